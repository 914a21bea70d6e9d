/*
 * Runs the matcher over a table of patterns, texts and expected results, and the check for
 * wildcard characters over a smaller table. A failing row prints its strings and the loop goes on,
 * so one run shows every row that broke. Two more tests build their input in code: views that stop
 * inside a buffer or hold zero bytes, which C string rows cannot express, and a text long enough
 * to expose runaway backtracking. The tests share no changing state and can run alone or in any
 * order.
 */
#include "util/wildcard.h"

#include <gtest/gtest.h>

#include <string>

namespace kestov {
namespace {

struct match_case {
  // The compiler resolves its own escapes first: "\\*" in a row is the two characters \* for the
  // matcher, and "\\\\" is an escaped backslash.
  const char* pattern;
  const char* text;
  // True only when the pattern covers the whole text: "ab" does not match "abc", though it matches
  // its beginning.
  bool matches;
};

// Some rows force a star to give way. For "*ab" on "aab" the star first takes nothing, "a" fits,
// "b" meets the second "a", and only a retry with one "a" in the star succeeds. A malformed
// pattern fails even where the text alone could settle the result: "abc\" does not match "abc".
const match_case MATCH_CASES[] = {
    // Literals, exact and case-sensitive.
    {"", "", true},
    {"", "a", false},
    {"abc", "abc", true},
    {"abc", "abd", false},
    {"abc", "ab", false},
    {"ab", "abc", false},
    {"A", "a", false},
    {"file.zip", "file.zip", true},
    // ? takes exactly one character.
    {"?", "", false},
    {"?", "x", true},
    {"?", "xy", false},
    {"a?c", "abc", true},
    {"a?c", "ac", false},
    {"???", "ab", false},
    // * takes any run, the empty one included.
    {"*", "", true},
    {"*", "anything", true},
    {"**", "", true},
    {"a*", "a", true},
    {"a**", "a", true},
    {"a*?", "a", false},
    {"a*?", "ab", true},
    {"a?*", "a", false},
    {"*?", "", false},
    {"*?", "x", true},
    {"*?*?", "x", false},
    {"*?*?", "xy", true},
    {"*.*", "readme", false},
    {"*.*", "readme.", true},
    {"*.*", "readme.txt", true},
    {"*.*", ".", true},
    {"*.tic", "abc00012.tic", true},
    {"*.tic", "abc00012.tic.bak", false},
    {"*.tic", "tic", false},
    {"*c", "abcabc", true},
    {"*bc", "abcabd", false},
    {"a*b*c", "aXbYc", true},
    {"a*b*c", "aXcYb", false},
    {"*ab*cd", "xxabyyabzzcd", true},
    {"*ab", "aab", true},
    {"*a?", "xa", false},
    {"*a?", "xab", true},
    {"*x*", "abc", false},
    // Sets.
    {"*.[a-z][0-9i]c", "x.tic", true},
    {"*.[a-z][0-9i]c", "00a1b2c3.a0c", true},
    {"*.[a-z][0-9i]c", "x.TIC", false},
    {"*.[a-z][0-9i]c", "x.tac", false},
    {"*.[a-z][0-9i]c", "x.t9c", true},
    {"*.[a-z][0-9i]c", ".t9c", true},
    {"*.[a-z][0-9i]c", "t9c", false},
    {"*.fi[0-9A-F]", "nodelist.fi7", true},
    {"*.fi[0-9A-F]", "nodelist.fiC", true},
    {"*.fi[0-9A-F]", "nodelist.fic", false},
    {"*.fi[0-9A-F]", "nodelist.fiG", false},
    {"[abc]", "b", true},
    {"[abc]", "d", false},
    {"[abc]", "", false},
    {"[abc]", "ab", false},
    {"[z-a]", "m", true},
    {"[a-z]", "m", true},
    {"[z-a]", "A", false},
    {"[!a-c]", "d", true},
    {"[!a-c]", "b", false},
    {"[^a-c]", "d", true},
    {"[^a-c]", "a", false},
    {"[!a-c]", "", false},
    {"[-a]", "-", true},
    {"[-a]", "a", true},
    {"[-a]", "b", false},
    {"[a-c-]", "-", true},  // a "-" behind a range is a plain member
    {"[a-c-]", "d", false},
    {"[ab-d]", "c", true},
    {"[ab-d]", "a", true},
    {"[a\\-c]", "-", true},
    {"[a\\-c]", "b", false},
    {"[\\-a]", "-", true},
    {"[a-\\]]", "]", true},
    {"[a-\\]]", "^", true},  // ']' (93) to 'a' (97) holds '^' (94)
    {"[a-\\]]", "b", false},
    {"[\\]]", "]", true},
    {"[\\]]", "x", false},
    {"[\\\\]", "\\", true},
    {"[\\!a]", "!", true},
    {"[\\!a]", "b", false},
    {"[[]", "[", true},
    {"[*?]", "*", true},
    {"[*?]", "x", false},
    {"x[0-9][0-9]", "x42", true},
    {"x[0-9][0-9]", "x4a", false},
    {"*[0-9]", "abc7", true},
    {"*[0-9]", "abc", false},
    {"*[0-9].msg", "17.msg", true},
    {"\xe4[\x80-\xff]", "\xe4\x94", true},  // bytes above 127 compare unsigned
    {"[\x80-\xff]", "a", false},
    // Escapes.
    {"\\*", "*", true},
    {"\\*", "a", false},
    {"\\?", "?", true},
    {"\\?", "x", false},
    {"a\\[b", "a[b", true},
    {"\\\\", "\\", true},
    {"\\a", "a", true},
    {"*\\*", "abc*", true},
    {"*\\*", "abc", false},
    {"*\\.zip", "a.zip", true},
    {"d:\\\\in\\\\*", "d:\\in\\x.tic", true},
    // Malformed patterns match nothing.
    {"\\", "\\", false},
    {"\\", "", false},
    {"abc\\", "abc\\", false},
    {"abc\\", "abc", false},
    {"*\\", "x\\", false},
    {"[]", "]", false},
    {"[]", "", false},
    {"[!]", "x", false},
    {"[^]", "x", false},
    {"[]a]", "a", false},
    {"[a-]", "a", false},
    {"[a-]", "-", false},
    {"[ab-]", "a", false},
    {"[abc", "a", false},
    {"[abc", "[abc", false},
    {"[a-", "a", false},
    {"[\\", "\\", false},
    {"[a\\", "a", false},
    {"*[", "x", false},
    {"*[", "[", false},
    {"x*[ab", "xa", false},
};

TEST(WildcardMatch, Table) {
  for (const match_case& c : MATCH_CASES) {
    EXPECT_EQ(match_pattern(c.pattern, c.text), c.matches)
        << "pattern \"" << c.pattern << "\" text \"" << c.text << "\"";
  }
}

TEST(WildcardMatch, PatternAndTextAreViewsNotTerminatedStrings) {
  // A view ending before a zero byte of its buffer still sees its own end.
  std::string buffer = "abcd";
  // "cd" lies right behind the pattern view; a matcher that looked for a terminator would read
  // "abcd" and fail.
  EXPECT_TRUE(match_pattern(std::string_view(buffer).substr(0, 2), "ab"));
  EXPECT_FALSE(match_pattern("ab", std::string_view(buffer).substr(0, 3)));
  // An embedded zero byte is an ordinary character.
  EXPECT_TRUE(match_pattern(std::string_view("a\0b", 3), std::string_view("a\0b", 3)));
  // The text needs its explicit length, since a plain literal would become the one-character view
  // "a".
  EXPECT_TRUE(match_pattern("a?b", std::string_view("a\0b", 3)));
}

// The text has no "b", so a matcher that retried every star would try all placements of six "a" in
// 2000 characters, about 9e16. No time limit is set here: such a matcher would hang, not fail an
// expectation.
TEST(WildcardMatch, LongTextWithManyStarsFinishes) {
  std::string text(2000, 'a');
  EXPECT_FALSE(match_pattern("*a*a*a*a*a*a*b", text));
  EXPECT_TRUE(match_pattern("*a*a*a*a*a*a*a", text));
}

struct wild_case {
  const char* text;
  bool wild;
};

TEST(WildcardHas, Table) {
  // A backslash counts as wild because it starts an escape, so a path such as d:\dir is reported
  // too. The characters ], -, ! and ^ mean something only inside a set and do not count without a
  // "[".
  const wild_case cases[] = {
      {"file.zip", false}, {"", false},        {"*.zip", true},     {"file?.zip", true},
      {"[ab].zip", true},  {"d:\\dir", true},  {"a]b", false},      {"a-b!^", false},
      {"d:/dir/x", false}, {"NODELIST.Z12", false},
  };
  for (const wild_case& c : cases) EXPECT_EQ(has_wildcards(c.text), c.wild) << "text \"" << c.text << "\"";
}

}  // namespace
}  // namespace kestov
