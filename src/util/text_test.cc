/*
 * Checks the text helpers against fixed tables and single strings, with stress on bytes that are
 * easily misjudged: control characters, the neighbours of the letters and values above 127.
 * Helpers that work in place are also checked for returning the very string they were given.
 */
#include "util/text.h"

#include <gtest/gtest.h>

#include <string>

namespace kestov {
namespace {

struct trim_case {
  std::string text;
  std::string left;  // after trim_left
  std::string both;  // after trim_spaces
};

TEST(TextTrim, Table) {
  const trim_case cases[] = {
      {"abc", "abc", "abc"},
      {" \t abc\r\n", "abc\r\n", "abc"},
      {"", "", ""},
      {" \t\n\v\f\r", "", ""},
      {"a b  ", "a b  ", "a b"},
      {"  a b", "a b", "a b"},
      // Only the six white-space bytes count; 0xFF (a blank in code page 437)
      // and other high bytes are text.
      {"\xff" "abc\xff", "\xff" "abc\xff", "\xff" "abc\xff"},
      {"\x1f" "a", "\x1f" "a", "\x1f" "a"},
      {" \xe1 ", "\xe1 ", "\xe1"},
      {std::string("\0 a", 3), std::string("\0 a", 3), std::string("\0 a", 3)},
  };
  // Each function gets its own copy, since trimming changes its argument.
  for (const trim_case& c : cases) {
    std::string left = c.text;
    EXPECT_EQ(&trim_left(left), &left);
    EXPECT_EQ(left, c.left) << "trim_left of \"" << c.text << "\"";
    std::string both = c.text;
    EXPECT_EQ(&trim_spaces(both), &both);
    EXPECT_EQ(both, c.both) << "trim_spaces of \"" << c.text << "\"";
  }
}

TEST(TextWhite, ExactlySixBytes) {
  // The counter is an int because an unsigned char would wrap from 255 to 0 and never end the
  // loop.
  for (int c = 0; c < 256; ++c) {
    bool expected = c == 9 || c == 10 || c == 11 || c == 12 || c == 13 || c == 32;
    EXPECT_EQ(is_white(static_cast<unsigned char>(c)), expected) << "byte " << c;
  }
}

TEST(TextReplace, EveryOccurrence) {
  std::string s = "a.b.c..";
  EXPECT_EQ(&replace_char(s, '.', '_'), &s);
  EXPECT_EQ(s, "a_b_c__");
  std::string none = "abc";
  replace_char(none, 'x', 'y');
  EXPECT_EQ(none, "abc");
  std::string high = "\x81x\x81";
  replace_char(high, '\x81', 'u');
  EXPECT_EQ(high, "uxu");
}

TEST(TextCase, AsciiLettersOnly) {
  // "@", "[", "`" and "{" lie directly beside the ranges A to Z and a to z, so a bound that is off
  // by one would change them.
  std::string s = "AbC.ZIP \x8e\x84 [@]`{";  // Ä ä stay as they are
  EXPECT_EQ(&str_lower(s), &s);
  EXPECT_EQ(s, "abc.zip \x8e\x84 [@]`{");
  // This starts from the lower-cased text, so every letter has to be changed.
  EXPECT_EQ(&str_upper(s), &s);
  EXPECT_EQ(s, "ABC.ZIP \x8e\x84 [@]`{");
  EXPECT_EQ(lower_copy("D:\\FIDO\\In\\"), "d:\\fido\\in\\");
  EXPECT_EQ(upper_copy("fileecho_1"), "FILEECHO_1");
}

struct compare_case {
  const char* a;
  const char* b;
  int sign;
};

TEST(TextCompare, NoCaseTable) {
  const compare_case cases[] = {
      {"abc", "ABC", 0},     {"", "", 0},        {"a", "", 1},         {"", "a", -1},
      {"abc", "abd", -1},    {"ABD", "abc", 1},  {"abc", "abcd", -1},  {"Z", "a", 1},
      {"_", "a", -1},  // "_" (95) sorts before "a" (97), as with lower-casing
      {"\x8e", "\x84", 1},   // no case folding above 127; compared unsigned
      {"\x84", "a", 1},
  };
  for (const compare_case& c : cases) {
    int r = compare_nocase(c.a, c.b);
    // Only the sign matters: "a" against an empty text returns 97, not 1.
    int sign = r < 0 ? -1 : r > 0 ? 1 : 0;
    EXPECT_EQ(sign, c.sign) << c.a << " vs " << c.b;
    // equal_nocase has its own loop, so it is held to the same table.
    EXPECT_EQ(equal_nocase(c.a, c.b), c.sign == 0) << c.a << " vs " << c.b;
  }
}

TEST(TextPrintf, ShortAndLong) {
  EXPECT_EQ(str_printf("%s:%u/%u", "2", 240u, 5u), "2:240/5");
  EXPECT_EQ(str_printf("%03i", 7), "007");
  EXPECT_EQ(str_printf("%s", ""), "");
  // The result has 1002 characters and must arrive uncut.
  std::string longer(1000, 'x');
  EXPECT_EQ(str_printf("<%s>", longer.c_str()), "<" + longer + ">");
}

}  // namespace
}  // namespace kestov
