// Test support for the console, log and start-up tests: a host that refuses
// writes to chosen files, a terminal whose keys and clock the test drives, and
// a guard that pins the time zone.
#pragma once

#include <cerrno>
#include <cstdlib>
#include <map>
#include <string>

#include "platform/dos_process.h"
#include "testing/fixture.h"

namespace kestov::testing {

// A recording test host whose writes fail with ENOSPC for files whose host
// path ends in fail_suffix (every file when it is "*").
class failing_host : public test_host {
 public:
  int open(const std::string& path, int flags, int perm) override {
    int fd = test_host::open(path, flags, perm);
    if (fd >= 0) paths_[fd] = path;
    return fd;
  }
  int close(int fd) override {
    paths_.erase(fd);
    return test_host::close(fd);
  }
  long write(int fd, const void* bytes, size_t n) override {
    if (fails(fd)) return -ENOSPC;
    return test_host::write(fd, bytes, n);
  }

  std::string fail_suffix;

 private:
  bool fails(int fd) const {
    if (fail_suffix.empty()) return false;
    if (fail_suffix == "*") return true;
    auto it = paths_.find(fd);
    if (it == paths_.end()) return false;
    const std::string& p = it->second;
    return p.size() >= fail_suffix.size() && p.compare(p.size() - fail_suffix.size(), fail_suffix.size(), fail_suffix) == 0;
  }
  std::map<int, std::string> paths_;
};

// A terminal on a virtual clock: sleeping advances the clock, and a key
// becomes waiting once the clock reaches key_at_ms (never when it is negative).
class terminal_host : public test_host {
 public:
  bool stdin_is_terminal() override { return true; }
  bool key_waiting() override { return key_at_ms >= 0 && clock_ms >= key_at_ms; }
  int read_key() override {
    ++keys_read;
    return key;
  }
  void sleep_ms(int ms) override { clock_ms += ms; }
  int64_t now() override { return 1000000 + clock_ms / 1000; }

  int64_t clock_ms = 0;
  int64_t key_at_ms = -1;
  int key = 'x';
  int keys_read = 0;
};

// Pins TZ for the test's lifetime and restores the old value afterwards.
class tz_guard {
 public:
  explicit tz_guard(const char* zone) {
    const char* old = std::getenv("TZ");
    had_ = old != nullptr;
    if (had_) old_ = old;
    setenv("TZ", zone, 1);
    set_time_zone();
  }
  ~tz_guard() {
    if (had_)
      setenv("TZ", old_.c_str(), 1);
    else
      unsetenv("TZ");
    set_time_zone();
  }
  tz_guard(const tz_guard&) = delete;
  tz_guard& operator=(const tz_guard&) = delete;

 private:
  bool had_ = false;
  std::string old_;
};

// 15 July 1994 12:03:27 UTC, a Friday.
inline constexpr int64_t JULY_15_1994 = 774273807;

}  // namespace kestov::testing
