// What the benchmarks share: a host that keeps the console quiet, a clock, and
// a plain file writer for building a node.
#pragma once

#include <chrono>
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

inline void write_bytes(const std::filesystem::path& path, const std::string& bytes) {
  std::ofstream f(path, std::ios::binary | std::ios::trunc);
  f.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

}  // namespace kestov::bench
