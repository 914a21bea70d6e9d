// Test support for the configuration and table tests: a node with its home
// directory at d:\home\, a host that can fill the disk or refuse a file, and a
// little writer that builds record bytes at their offsets independently of the
// codecs under test.
#pragma once

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>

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

// The test host with faults on demand: writes to files whose host path holds
// `target` fail with ENOSPC once `write_budget` bytes went through (-1: never),
// opens of such files fail with `open_error` (0: never), renames onto them with
// `rename_error` (0: never). Environment variables named in `env` are answered
// from there.
class fault_host : public test_host {
 public:
  std::map<std::string, std::string> env;
  std::string target;
  long write_budget = -1;
  int open_error = 0;
  int rename_error = 0;

  int open(const std::string& p, int f, int m) override {
    if (hits(p) && open_error) return -open_error;
    int fd = test_host::open(p, f, m);
    if (fd >= 0 && hits(p)) watched_.insert(fd);
    return fd;
  }
  long write(int fd, const void* b, size_t n) override {
    if (watched_.count(fd) && write_budget >= 0) {
      if (write_budget == 0) return -ENOSPC;
      if (static_cast<long>(n) > write_budget) n = static_cast<size_t>(write_budget);
      write_budget -= static_cast<long>(n);
    }
    return test_host::write(fd, b, n);
  }
  int close(int fd) override {
    watched_.erase(fd);
    return test_host::close(fd);
  }
  std::optional<std::string> get_env(const std::string& name) override {
    auto it = env.find(name);
    if (it != env.end()) return it->second;
    return test_host::get_env(name);
  }
  int rename(const std::string& a, const std::string& b) override {
    if (rename_error && hits(b)) return -rename_error;
    return test_host::rename(a, b);
  }

 private:
  bool hits(const std::string& p) const { return !target.empty() && p.find(target) != std::string::npos; }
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
