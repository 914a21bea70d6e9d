// What the fuzz targets share: a node in a temp directory that every drive
// letter maps to, a host that keeps the fuzzed code inside it, and helpers to
// lay an input down as the files a loader reads.
//
// Each target defines LLVMFuzzerTestOneInput. Built with -fsanitize=fuzzer it
// is a libFuzzer program (scripts/fuzz); built with fuzz_replay.cc instead it
// replays the seed corpus and the kept findings under ctest, with any compiler.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

namespace kestov::fuzz {

// The bytes of one input.
inline std::string_view input_bytes(const uint8_t* data, size_t size) {
  return {reinterpret_cast<const char*>(data), size};
}

// Stops the run: a fuzz target calls it when an input breaks a promise the
// code makes (libFuzzer and the replay runner report the input).
[[noreturn]] void broken(const char* what);
inline void expect(bool holds, const char* what) {
  if (!holds) broken(what);
}

// The node the loaders read: a temp directory (made once per process, removed
// at its end) holding "home", the home directory of KESTOV. Every drive letter
// maps to it, and the host refuses any path outside it and any program start,
// so that a fuzzed path in a record can never reach the real file system.
// The clock stands still, the console is silent and fsync costs nothing.
class fuzz_node {
 public:
  // The process's node, installed as the host on first use.
  static fuzz_node& get();

  // Starts an input afresh: the run state reset (every file closed, every
  // table and cache dropped), the home directory set, the node's files
  // removed except the directory "home" itself.
  void start_input();
  // A new run on the same files: the run state reset and the home directory
  // set again (what a second program run would find).
  void new_run();
  // Writes a file of the node; rel is relative to the node, "/"-separated.
  void put(const std::string& rel, std::string_view bytes);

  const std::string& root() const { return root_; }

 private:
  fuzz_node();
  ~fuzz_node();
  std::string root_;
};

// Runs a call that may end the program on purpose (fatal_exit on a damaged
// file): the host turns the exit into an exception caught here. Gives the exit
// code, or -1 when the call returned.
template <typename F>
int exit_code_of(F call);

// The parts of an input that holds several files: split at every
// FILE_SEPARATOR, always exactly `count` parts (missing ones empty, the last
// part keeps any further separators).
inline constexpr std::string_view FILE_SEPARATOR = "\n@@next-file@@\n";
std::vector<std::string_view> split_files(std::string_view input, size_t count);

struct process_exit_thrown {
  int code;
};

template <typename F>
int exit_code_of(F call) {
  try {
    call();
  } catch (const process_exit_thrown& e) {
    return e.code;
  }
  return -1;
}

}  // namespace kestov::fuzz
