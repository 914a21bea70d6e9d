// Test support: a temp directory mapped as a DOS drive, a host that records the
// console and turns process exits into exceptions, and a reset of every piece of
// process-wide state between tests.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>

#include "platform/host_env.h"

namespace kestov::testing {

// A fresh directory under /tmp, removed with everything in it at the end.
class temp_dir {
 public:
  temp_dir();
  ~temp_dir();
  temp_dir(const temp_dir&) = delete;
  temp_dir& operator=(const temp_dir&) = delete;
  const std::string& path() const { return path_; }  // host path, no trailing "/"
  // Host path of a relative name inside the directory.
  std::string host(const std::string& rel) const { return path_ + "/" + rel; }

 private:
  std::string path_;
};

// Thrown by the test host instead of ending the process.
struct process_exit_called {
  int code;
};

// Runs a call that must end the program and gives its exit code (-1, and a
// test failure, when it returns).
template <typename F>
int exit_code_of(F call) {
  try {
    call();
  } catch (const process_exit_called& e) {
    return e.code;
  }
  ADD_FAILURE() << "the program did not end";
  return -1;
}

// Records console output (both streams, raw code page 437 bytes), never
// translates, throws on exit, and can fix the clock.
class test_host : public host_env_wrapper {
 public:
  test_host() : host_env_wrapper(linux_host()) {}
  void console_write(int stream, const char* b, size_t n) override {
    (stream == 2 ? err : out).append(b, n);
  }
  bool console_is_utf8() override { return false; }
  bool stdin_is_terminal() override { return false; }
  bool key_waiting() override { return false; }
  int64_t now() override { return fixed_time ? fixed_time : target_.now(); }
  [[noreturn]] void exit_process(int code) override { throw process_exit_called{code}; }

  std::string out;
  std::string err;
  int64_t fixed_time = 0;  // 0 = the real clock
};

// Host file helpers for building fixtures and checking results byte for byte.
void write_file(const std::string& host_path, const std::string& bytes);
std::string read_file(const std::string& host_path);
bool file_exists(const std::string& host_path);
void make_dirs(const std::string& host_path);

// A setting of the test run from the environment; empty when it is not set.
std::string test_setting(const char* name);

// Runs body in a child process, a copy of this one, and gives the child's exit
// code (128 + the signal when a signal ended it): body's result, unless body
// ended the child before (std::_Exit, as a run stopped dead does). Nothing of
// the child reaches this process but what it left on disk.
int run_in_child(const std::function<int()>& body);

// Clears every piece of process-wide state (configuration, tables, log, home
// directory, current drive, error number).
void reset_process_state();

// A temp directory mapped as drive D: (KESTOV_DRIVE_D), the test host installed,
// process state reset before and after each test. D:\ is the temp directory.
class dos_test : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;
  // Host path of a DOS path below D:\ given relative ("in\\a.tic" -> <tmp>/in/a.tic).
  std::string host(const std::string& rel) const;

  temp_dir tmp;
  test_host host_;
};

}  // namespace kestov::testing
