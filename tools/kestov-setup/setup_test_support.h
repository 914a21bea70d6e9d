// Test support for kestov-setup: a node's directories on drive D:, a small
// valid text to build on, the tool run in the process with its output caught,
// and little-endian byte builders that know nothing of the codecs under test.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "setup_commands.h"
#include "testing/fixture.h"

namespace kestov::setup::testing {

struct run_result {
  int code = 0;
  std::string out;
  std::string err;
};

// The directories of a node below D:\ (the test's temp directory).
inline const char* const NODE_DIRS[] = {"home", "netmail", "in", "secure", "out", "bad",
                                        "hold", "acc",     "files", "files/a", "files/b"};

// [system] and [directories] of a valid node on drive D:, 11 lines.
inline std::string base_text() {
  return "[system]\n"
         "addresses = [\"2:240/5\", \"2:240/5.1\"]\n"
         "log_file = 'd:\\home\\kestov.log'\n"
         "\n"
         "[directories]\n"
         "netmail = 'd:\\netmail\\'\n"
         "inbound = 'd:\\in\\'\n"
         "outbound = 'd:\\out\\'\n"
         "bad = 'd:\\bad\\'\n"
         "passthru_hold = 'd:\\hold\\'\n"
         "accounts = 'd:\\acc\\'\n";
}

// A group FILES (number 1), two areas A and B, a link 2:240/1 subscribed to A.
inline std::string tables_text() {
  return "\n[[group]]\n"
         "number = 1\n"
         "name = \"FILES\"\n"
         "\n[[area]]\n"
         "tag = \"A\"\n"
         "group = \"FILES\"\n"
         "directory = 'd:\\files\\a\\'\n"
         "\n[[area]]\n"
         "tag = \"B\"\n"
         "group = \"FILES\"\n"
         "directory = 'd:\\files\\b\\'\n"
         "\n[[link]]\n"
         "name = \"Max Mustermann\"\n"
         "addresses = [\"2:240/1\"]\n"
         "password = \"GEHEIM\"\n"
         "flags = [\"USER_ACTIVE\"]\n"
         "[link.areas]\n"
         "A = [\"SEND\", \"RECEIVE\"]\n";
}

class setup_test : public kestov::testing::dos_test {
 protected:
  void SetUp() override {
    dos_test::SetUp();
    for (const char* d : NODE_DIRS) kestov::testing::make_dirs(host(d));
  }

  // Runs kestov-setup in this process.
  run_result run(const std::vector<std::string>& args) {
    run_result r;
    setup_io io{[&r](const std::string& t) { r.out += t; }, [&r](const std::string& t) { r.err += t; }};
    r.code = run_setup(args, io);
    return r;
  }
  // Writes the text as home/kestov.toml and compiles it.
  run_result compile(const std::string& text) {
    kestov::testing::write_file(host("home/kestov.toml"), text);
    return run({"compile", "d:\\home\\kestov.toml"});
  }
  std::string file(const std::string& rel) { return kestov::testing::read_file(host(rel)); }
  bool exists(const std::string& rel) { return kestov::testing::file_exists(host(rel)); }
  void put(const std::string& rel, const std::string& bytes) { kestov::testing::write_file(host(rel), bytes); }
};

// Byte builders for expected file contents.
inline void put_le16(std::string& b, size_t off, uint16_t v) {
  b[off] = static_cast<char>(v & 0xFF);
  b[off + 1] = static_cast<char>(v >> 8);
}
inline void put_le32(std::string& b, size_t off, uint32_t v) {
  for (int i = 0; i < 4; ++i) b[off + i] = static_cast<char>((v >> (8 * i)) & 0xFF);
}
inline void put_bytes(std::string& b, size_t off, const std::string& s) { b.replace(off, s.size(), s); }
inline void put_addr_bytes(std::string& b, size_t off, uint16_t z, uint16_t n, uint16_t f, uint16_t p) {
  put_le16(b, off, z);
  put_le16(b, off + 2, n);
  put_le16(b, off + 4, f);
  put_le16(b, off + 6, p);
}
inline uint16_t le16_at(const std::string& b, size_t off) {
  return static_cast<uint16_t>(static_cast<uint8_t>(b[off]) | (static_cast<uint8_t>(b[off + 1]) << 8));
}
inline uint32_t le32_at(const std::string& b, size_t off) {
  uint32_t v = 0;
  for (int i = 3; i >= 0; --i) v = (v << 8) | static_cast<uint8_t>(b[off + i]);
  return v;
}

}  // namespace kestov::setup::testing
