/*
 * Checks the code page 437 conversions against expected bytes written as hex escapes. Fixed pairs
 * run through both run-time functions, then all 256 bytes go out and back, bad input is judged by
 * its question marks, and the _cp suffix is compared with finished bytes.
 */
#include "platform/cp437.h"

#include <gtest/gtest.h>

#include <string>

namespace kestov {
namespace {

TEST(PlatformCp437, KnownBytesToUtf8) {
  struct conv_case {
    std::string cp437;
    std::string utf8;
  };
  const conv_case cases[] = {
      {"abc\t\r\n", "abc\t\r\n"},
      {"\xFE", "\xE2\x96\xA0"},               // ■
      {"\x81", "\xC3\xBC"},                   // ü
      {"\x84\x94\x8E\x99\x9A", "\xC3\xA4\xC3\xB6\xC3\x84\xC3\x96\xC3\x9C"},  // äöÄÖÜ
      {"\xE1", "\xC3\x9F"},                   // ß
      {"\xC4", "\xE2\x94\x80"},               // ─
      {"\xFF", "\xC2\xA0"},                   // no-break space
      {std::string("\x00", 1), std::string("\x00", 1)},
  };
  for (const conv_case& c : cases) {
    EXPECT_EQ(c.utf8, cp437_to_utf8(c.cp437)) << "cp437 " << c.cp437;
    EXPECT_EQ(c.cp437, utf8_to_cp437(c.utf8)) << "utf8 " << c.utf8;
  }
}

TEST(PlatformCp437, EveryByteSurvivesTheRoundTrip) {
  std::string all;
  for (int i = 0; i < 256; ++i) all += static_cast<char>(i);
  // Holds only while no code point appears twice in the table: the reverse lookup returns the
  // first match.
  EXPECT_EQ(all, utf8_to_cp437(cp437_to_utf8(all)));
}

TEST(PlatformCp437, UnknownCharactersAndBrokenUtf8BecomeQuestionMarks) {
  struct conv_case {
    std::string utf8;
    std::string cp437;
  };
  // A valid character without a byte costs one "?" whatever its length; invalid bytes cost one
  // each. ED A0 80 gives three: ED fails as a surrogate, then A0 and 80 are stray.
  const conv_case cases[] = {
      {"\xE2\x82\xAC", "?"},        // € has no byte
      {"a\xF0\x9F\x98\x80z", "a?z"},  // a four-byte character
      {"a\x80z", "a?z"},            // a stray continuation byte
      {"a\xC3", "a?"},              // cut short at the end
      {"\xC0\xAF", "??"},           // an overlong form
      {"\xED\xA0\x80", "???"},      // a surrogate
  };
  for (const conv_case& c : cases) EXPECT_EQ(c.cp437, utf8_to_cp437(c.utf8)) << "utf8 " << c.utf8;
}

TEST(PlatformCp437, LiteralSuffixGivesCp437Bytes) {
  EXPECT_EQ(std::string("F\x81hre Kommando"), std::string("Führe Kommando"_cp));
  EXPECT_EQ(std::string("\xFE "), std::string("■ "_cp));
  EXPECT_EQ(std::string("Ung\x81ltiges Argument"), std::string("Ungültiges Argument"_cp));
}

}  // namespace
}  // namespace kestov
