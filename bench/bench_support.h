// What the benchmarks share: a host that keeps the console quiet, a clock, a
// plain file writer for building a node, and the temp directory it lies in.
#pragma once

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "platform/host_env.h"

namespace kestov::bench {

// Keeps the console quiet: the loaders and savers report at every step.
class quiet_host : public host_env_wrapper {
 public:
  quiet_host() : host_env_wrapper(linux_host()) {}
  void console_write(int, const char*, size_t) override {}
};

using clock_type = std::chrono::steady_clock;

inline double ms_since(clock_type::time_point start) {
  return std::chrono::duration<double, std::milli>(clock_type::now() - start).count();
}

inline double seconds_since(clock_type::time_point start) {
  return std::chrono::duration<double>(clock_type::now() - start).count();
}

// A fresh directory "<temp>/<prefix>-XXXXXX" for a benchmark's node; an empty
// path (reported) when none can be made.
inline std::filesystem::path make_bench_dir(const std::string& prefix) {
  std::string tmpl = (std::filesystem::temp_directory_path() / (prefix + "-XXXXXX")).string();
  if (!mkdtemp(tmpl.data())) {
    std::perror("mkdtemp");
    return {};
  }
  return tmpl;
}

inline void write_bytes(const std::filesystem::path& path, const std::string& bytes) {
  std::ofstream f(path, std::ios::binary | std::ios::trunc);
  f.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

}  // namespace kestov::bench
