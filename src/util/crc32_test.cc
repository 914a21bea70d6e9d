/*
 * Checks the buffer and file checksums against a separate table-driven CRC, which is itself pinned
 * to known constants first. Seeded pseudo-random bytes supply long inputs that are the same in
 * every run. The file tests write through host paths and read the same files back through DOS
 * paths on drive d:. They vary length, start value and tail, and expect 0 where a file cannot be
 * read.
 */
#include "util/crc32.h"

#include <gtest/gtest.h>

#include <array>
#include <string>

#include "testing/fixture.h"

namespace kestov {
namespace {

// The byte-table algorithm written out, independent of the code under test.
std::array<uint32_t, 256> reference_table() {
  std::array<uint32_t, 256> t{};
  for (uint32_t n = 0; n < 256; ++n) {
    uint32_t c = n;
    // Eight shifts, one per bit of the index: a set low bit is shifted out and the polynomial is
    // folded in.
    for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
    t[n] = c;
  }
  return t;
}

uint32_t reference_crc(const std::string& bytes, uint32_t start) {
  static const std::array<uint32_t, 256> table = reference_table();
  uint32_t crc = start;
  // The low byte of the register, mixed with the input byte, picks the table entry.
  for (unsigned char b : bytes) crc = (crc >> 8) ^ table[(crc ^ b) & 0xFF];
  return ~crc;
}

std::string pseudo_random_bytes(size_t n, uint32_t seed) {
  std::string s(n, '\0');
  uint32_t x = seed;
  for (char& c : s) {
    // Unsigned arithmetic wraps modulo 2^32, so a seed gives the same bytes everywhere; the output
    // comes from bits 16 to 23.
    x = x * 1103515245u + 12345u;
    c = static_cast<char>(x >> 16);
  }
  return s;
}

TEST(CrcReference, TableIsTheStandardOne) {
  std::array<uint32_t, 256> t = reference_table();
  EXPECT_EQ(t[1], 0x77073096u);
  EXPECT_EQ(t[255], 0x2D02EF8Du);
  EXPECT_EQ(reference_crc("123456789", 0xFFFFFFFFu), 0xCBF43926u);
}

TEST(CrcBuffer, CheckValue) {
  EXPECT_EQ(crc32_buffer("123456789", 0xFFFFFFFFu, 9), 0xCBF43926u);
}

TEST(CrcBuffer, EmptyGivesTheComplementOfStart) {
  EXPECT_EQ(crc32_buffer("", 0xFFFFFFFFu, 0), 0u);
  EXPECT_EQ(crc32_buffer(nullptr, 0xFFFFFFFFu, 0), 0u);
  // A length of 0 must leave the byte "x" unread, so the result is just the complemented start
  // value.
  EXPECT_EQ(crc32_buffer("x", 0x12345678u, 0), ~0x12345678u);
}

TEST(CrcBuffer, AnyStartValueBehavesLikeTheTable) {
  const uint32_t starts[] = {0xFFFFFFFFu, 0u, 1u, 0x12345678u, 0x80000000u, 0xDEADBEEFu};
  // The explicit length 3 keeps the leading zero byte, which would otherwise end the literal.
  const std::string texts[] = {"", "a", "123456789", "2:240/5.0", std::string("\0\xff\x80", 3),
                               pseudo_random_bytes(1000, 7)};
  for (uint32_t start : starts) {
    for (const std::string& text : texts) {
      EXPECT_EQ(crc32_buffer(text.data(), start, text.size()), reference_crc(text, start))
          << std::hex << "start 0x" << start << " length " << std::dec << text.size();
    }
  }
}

class CrcFile : public testing::dos_test {};

TEST_F(CrcFile, CheckValue) {
  testing::write_file(host("check.txt"), "123456789");
  EXPECT_EQ(crc32_file("d:\\check.txt", 0xFFFFFFFFu, 0), 0xCBF43926u);
  // DOS names ignore case.
  EXPECT_EQ(crc32_file("D:\\CHECK.TXT", 0xFFFFFFFFu, 0), 0xCBF43926u);
}

TEST_F(CrcFile, EmptyFileGivesZero) {
  testing::write_file(host("empty"), "");
  EXPECT_EQ(crc32_file("d:\\empty", 0xFFFFFFFFu, 0), 0u);
}

TEST_F(CrcFile, MissingFileGivesZero) {
  EXPECT_EQ(crc32_file("d:\\missing.zip", 0xFFFFFFFFu, 0), 0u);
  EXPECT_EQ(crc32_file("d:\\nodir\\missing.zip", 0xFFFFFFFFu, 0), 0u);
}

// The directory exists, so this differs from the missing path above, yet the result is the same 0.
TEST_F(CrcFile, DirectoryGivesZero) {
  testing::make_dirs(host("sub"));
  EXPECT_EQ(crc32_file("d:\\sub", 0xFFFFFFFFu, 0), 0u);
}

TEST_F(CrcFile, FileLargerThanOneChunk) {
  // More than two buffers of 100,000 bytes, and not a multiple of one.
  std::string bytes = pseudo_random_bytes(250001, 42);
  testing::write_file(host("big.zip"), bytes);
  EXPECT_EQ(crc32_file("d:\\big.zip", 0xFFFFFFFFu, 0), reference_crc(bytes, 0xFFFFFFFFu));
}

// With a 100,000-byte buffer the data ends exactly on a piece boundary, so no short piece closes
// the chain.
TEST_F(CrcFile, ExactMultipleOfTheMinimumChunk) {
  std::string bytes = pseudo_random_bytes(200000, 3);
  testing::write_file(host("even.zip"), bytes);
  EXPECT_EQ(crc32_file("d:\\even.zip", 0xFFFFFFFFu, 0), reference_crc(bytes, 0xFFFFFFFFu));
}

TEST_F(CrcFile, NonDefaultStart) {
  std::string bytes = pseudo_random_bytes(150000, 9);
  testing::write_file(host("start.bin"), bytes);
  EXPECT_EQ(crc32_file("d:\\start.bin", 0x12345678u, 0), reference_crc(bytes, 0x12345678u));
  EXPECT_EQ(crc32_file("d:\\start.bin", 0u, 0), reference_crc(bytes, 0u));
}

TEST_F(CrcFile, TailIsLeftOut) {
  std::string bytes = pseudo_random_bytes(120000, 5);
  testing::write_file(host("tail.bin"), bytes);
  // Of 120,000 bytes, a tail of 20000 leaves 100,000 and a tail of 119999 leaves a single byte.
  const uint32_t tails[] = {1, 4, 20000, 119999};
  for (uint32_t tail : tails) {
    EXPECT_EQ(crc32_file("d:\\tail.bin", 0xFFFFFFFFu, tail),
              reference_crc(bytes.substr(0, bytes.size() - tail), 0xFFFFFFFFu))
        << "tail " << tail;
  }
  // Leaving out the whole file, or more, processes nothing.
  EXPECT_EQ(crc32_file("d:\\tail.bin", 0xFFFFFFFFu, 120000), 0u);
  // The size minus this tail is negative; it is clamped to 0 and no byte enters the checksum.
  EXPECT_EQ(crc32_file("d:\\tail.bin", 0xFFFFFFFFu, 500000), 0u);
}

TEST_F(CrcFile, FileStaysUsableForOthers) {
  // The file is read without a lock and closed again: it can be removed and
  // written afterwards.
  testing::write_file(host("again.txt"), "123456789");
  EXPECT_EQ(crc32_file("d:\\again.txt", 0xFFFFFFFFu, 0), 0xCBF43926u);
  testing::write_file(host("again.txt"), "a");
  EXPECT_EQ(crc32_file("d:\\again.txt", 0xFFFFFFFFu, 0), reference_crc("a", 0xFFFFFFFFu));
}

// A host whose reads fail from the second one on.
class failing_read_host : public testing::test_host {
 public:
  // The first read passes through to the real target, so a valid partial checksum exists before
  // the failure.
  long read(int fd, void* b, size_t n) override {
    if (++reads >= 2) return -5;  // EIO
    return target_.read(fd, b, n);
  }
  int reads = 0;
};

TEST_F(CrcFile, ReadErrorGivesZero) {
  std::string bytes = pseudo_random_bytes(300000, 11);
  testing::write_file(host("bad.zip"), bytes);
  failing_read_host failing;
  set_host(&failing);
  uint32_t crc = crc32_file("d:\\bad.zip", 0xFFFFFFFFu, 0);
  // The fixture's host goes back before the local one is destroyed at the end of the test.
  set_host(&host_);
  // Without a second read the error would never have occurred and the zero below would prove
  // nothing.
  EXPECT_GE(failing.reads, 2);
  EXPECT_EQ(crc, 0u);
}

}  // namespace
}  // namespace kestov
