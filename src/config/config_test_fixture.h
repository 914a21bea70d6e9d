// Test support for the configuration and table tests: a node with its home
// directory at d:\home\, a host that can fill the disk or refuse a file, and a
// little writer that builds record bytes at their offsets independently of the
// codecs under test.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <cerrno>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "util/home.h"
#include "testing/fixture.h"

namespace kestov::testing {

// Builds bytes field by field: little-endian numbers, texts copied without a
// terminator (the rest of the field stays as it was, zero unless set).
class byte_writer {
 public:
  explicit byte_writer(size_t size, char fill = '\0') : bytes_(size, fill) {}
  byte_writer& u8(size_t off, uint8_t v) {
    bytes_.at(off) = static_cast<char>(v);
    return *this;
  }
  byte_writer& u16(size_t off, uint16_t v) {
    u8(off, static_cast<uint8_t>(v));
    return u8(off + 1, static_cast<uint8_t>(v >> 8));
  }
  byte_writer& u32(size_t off, uint32_t v) {
    u16(off, static_cast<uint16_t>(v));
    return u16(off + 2, static_cast<uint16_t>(v >> 16));
  }
  byte_writer& text(size_t off, const std::string& s) {
    for (size_t i = 0; i < s.size(); ++i) bytes_.at(off + i) = s[i];
    return *this;
  }
  // A text and its zero terminator.
  byte_writer& textz(size_t off, const std::string& s) {
    text(off, s);
    return u8(off + s.size(), 0);
  }
  byte_writer& addr(size_t off, uint16_t zone, uint16_t net, uint16_t node, uint16_t point) {
    return u16(off, zone).u16(off + 2, net).u16(off + 4, node).u16(off + 6, point);
  }
  byte_writer& fill(size_t off, size_t n, char c) {
    for (size_t i = 0; i < n; ++i) bytes_.at(off + i) = c;
    return *this;
  }
  const std::string& str() const { return bytes_; }
  const uint8_t* data() const { return reinterpret_cast<const uint8_t*>(bytes_.data()); }
  size_t size() const { return bytes_.size(); }

 private:
  std::string bytes_;
};

// The kinds of host call that the fault sweeps count, fail and stop at: every
// call on files and directories and every program run (not the clock, the
// environment or the console).
enum class host_call : int {
  open, read, write, close, seek, truncate, sync, lock, fstat, stat, lstat, list_dir,
  rename, unlink, mkdir, rmdir, set_times, set_read_only, disk_space, run,
};
inline constexpr int HOST_CALL_KINDS = static_cast<int>(host_call::run) + 1;

inline const char* host_call_name(host_call c) {
  static constexpr const char* names[HOST_CALL_KINDS] = {
      "open", "read", "write", "close", "seek", "truncate", "sync", "lock", "fstat", "stat", "lstat", "list_dir",
      "rename", "unlink", "mkdir", "rmdir", "set_times", "set_read_only", "disk_space", "run"};
  return names[static_cast<int>(c)];
}

// One injected fault: the nth call (counted from 1) of its kind fails with
// minus error; a write with short_write instead takes only the first half of
// its bytes (at least one) and says so, as a disk that fills up does.
struct call_fault {
  host_call call = host_call::open;
  long nth = 0;  // 0: no fault
  int error = EIO;
  bool short_write = false;
};

// The test host with faults on demand: writes to files whose host path holds
// `target` fail with ENOSPC once `write_budget` bytes went through (-1: never),
// reads of such files fail with EIO once `read_budget` bytes were read (-1:
// never), opens of such files fail with `open_error` (0: never), renames onto
// them with `rename_error` (0: never). Environment variables named in `env`
// are answered from there.
//
// For the sweeps it also counts every host call (`calls` by kind, `total_calls`
// over all kinds), fails the call that `fault` names, and stops the run dead
// at call number `stop_at`: that call does not happen, `on_stop` runs (a run
// in a child process ends there with std::_Exit) or, without one, the call
// throws process_exit_called{137} as a kill would end the program; from then
// on no call has any effect (files are still closed, so that nothing stays
// open), whatever the unwinding still tries to write.
class fault_host : public test_host {
 public:
  std::map<std::string, std::string> env;
  std::string target;
  long write_budget = -1;
  long read_budget = -1;
  int open_error = 0;
  int rename_error = 0;

  std::array<long, HOST_CALL_KINDS> calls{};
  long total_calls = 0;
  call_fault fault;
  bool fault_hit = false;  // the fault's call came
  long stop_at = 0;        // 0: never
  std::function<void()> on_stop;
  bool dead = false;

  // Counting starts again from 0; fault, stop and death are cleared.
  void start_counting() {
    calls = {};
    total_calls = 0;
    fault = call_fault{};
    fault_hit = false;
    stop_at = 0;
    dead = false;
  }

  int open(const std::string& p, int f, int m) override {
    if (int e = step(host_call::open)) return -e;
    if (hits(p) && open_error) return -open_error;
    int fd = test_host::open(p, f, m);
    if (fd >= 0 && hits(p)) watched_.insert(fd);
    return fd;
  }
  long read(int fd, void* b, size_t n) override {
    if (int e = step(host_call::read)) return -e;
    if (watched_.count(fd) && read_budget >= 0) {
      if (read_budget == 0) return -EIO;
      if (static_cast<long>(n) > read_budget) n = static_cast<size_t>(read_budget);
      read_budget -= static_cast<long>(n);
    }
    return test_host::read(fd, b, n);
  }
  long write(int fd, const void* b, size_t n) override {
    bool short_write = false;
    if (int e = step(host_call::write, &short_write)) return -e;
    if (short_write && n > 1) n /= 2;
    if (watched_.count(fd) && write_budget >= 0) {
      if (write_budget == 0) return -ENOSPC;
      if (static_cast<long>(n) > write_budget) n = static_cast<size_t>(write_budget);
      write_budget -= static_cast<long>(n);
    }
    return test_host::write(fd, b, n);
  }
  int close(int fd) override {
    watched_.erase(fd);
    if (dead) return test_host::close(fd);
    int e = step(host_call::close);
    // A failed close has closed the descriptor all the same, as on Linux.
    int r = test_host::close(fd);
    return e ? -e : r;
  }
  int64_t seek(int fd, int64_t o, int w) override {
    if (int e = step(host_call::seek)) return -e;
    return test_host::seek(fd, o, w);
  }
  int truncate(int fd, int64_t s) override {
    if (int e = step(host_call::truncate)) return -e;
    return test_host::truncate(fd, s);
  }
  // Counted, but never forced to the disk: a test loses no power, and an
  // fsync on every saved table would make the sweeps slow.
  int sync(int) override {
    if (int e = step(host_call::sync)) return -e;
    return 0;
  }
  int lock(int fd, bool w) override {
    if (int e = step(host_call::lock)) return -e;
    return test_host::lock(fd, w);
  }
  int fstat(int fd, host_stat& st) override {
    if (int e = step(host_call::fstat)) return -e;
    return test_host::fstat(fd, st);
  }
  int stat(const std::string& p, host_stat& st) override {
    if (int e = step(host_call::stat)) return -e;
    return test_host::stat(p, st);
  }
  int lstat(const std::string& p, host_stat& st) override {
    if (int e = step(host_call::lstat)) return -e;
    return test_host::lstat(p, st);
  }
  int list_dir(const std::string& p, std::vector<std::string>& n) override {
    if (int e = step(host_call::list_dir)) return -e;
    return test_host::list_dir(p, n);
  }
  int rename(const std::string& a, const std::string& b) override {
    if (int e = step(host_call::rename)) return -e;
    if (rename_error && hits(b)) return -rename_error;
    return test_host::rename(a, b);
  }
  int unlink(const std::string& p) override {
    if (int e = step(host_call::unlink)) return -e;
    return test_host::unlink(p);
  }
  int mkdir(const std::string& p) override {
    if (int e = step(host_call::mkdir)) return -e;
    return test_host::mkdir(p);
  }
  int rmdir(const std::string& p) override {
    if (int e = step(host_call::rmdir)) return -e;
    return test_host::rmdir(p);
  }
  int set_times(const std::string& p, int64_t a, int64_t m) override {
    if (int e = step(host_call::set_times)) return -e;
    return test_host::set_times(p, a, m);
  }
  int set_read_only(const std::string& p, bool r) override {
    if (int e = step(host_call::set_read_only)) return -e;
    return test_host::set_read_only(p, r);
  }
  int disk_space(const std::string& p, host_disk_space& s) override {
    if (int e = step(host_call::disk_space)) return -e;
    return test_host::disk_space(p, s);
  }
  int run(const std::vector<std::string>& a, const std::string& c, int& e) override {
    if (int error = step(host_call::run)) return -error;
    return test_host::run(a, c, e);
  }
  std::optional<std::string> get_env(const std::string& name) override {
    auto it = env.find(name);
    if (it != env.end()) return it->second;
    return test_host::get_env(name);
  }

 private:
  bool hits(const std::string& p) const { return !target.empty() && p.find(target) != std::string::npos; }

  // Counts a call: 0 to let it happen, or the error it fails with (every call
  // after a stop fails, so that it has no effect). A write whose fault is a
  // short one happens, and *short_write says so.
  int step(host_call c, bool* short_write = nullptr) {
    if (dead) return EIO;
    ++calls[static_cast<size_t>(c)];
    ++total_calls;
    if (stop_at != 0 && total_calls == stop_at) {
      dead = true;
      if (on_stop) on_stop();
      throw process_exit_called{137};
    }
    if (fault.nth == 0 || fault.call != c || calls[static_cast<size_t>(c)] != fault.nth) return 0;
    fault_hit = true;
    if (fault.short_write && short_write) {
      *short_write = true;
      return 0;
    }
    return fault.error;
  }

  std::set<int> watched_;
};

// A node whose home directory is d:\home\ (host: <tmp>/home), with the clock
// fixed at 774230400 (15 July 1994) and the fault host installed.
class node_test : public dos_test {
 protected:
  static constexpr int64_t NOW = 774230400;

  void SetUp() override {
    dos_test::SetUp();
    make_dirs(host("home"));
    faults.env["KESTOV"] = "d:\\home";
    faults.fixed_time = NOW;
    set_host(&faults);
    ASSERT_EQ(set_home_path("d:\\kestov.exe", "KESTOV"), 0);
  }
  std::string home(const std::string& name) const { return host("home/" + name); }
  const std::string& out() const { return faults.out; }

  fault_host faults;
};

}  // namespace kestov::testing
