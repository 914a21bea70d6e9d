/*
 * Checks that settings written by format_bso_settings come back unchanged through
 * parse_bso_settings, and that a malformed line is refused with its line number and an exact
 * message. The first test compares the written text as a whole, so the header lines, the order of
 * the keys and the form of the addresses are all fixed by it. The second runs a table of bad texts
 * through the parser.
 */
#include "bso/bso_settings.h"

#include <gtest/gtest.h>

#include <string>

namespace kestov {
namespace {

TEST(BsoSettings, WrittenLineByLineAndReadBack) {
  bso_settings s;
  s.outbound = "\\srv\\fido\\outbound\\";
  s.zone = 2;
  // Node 6 stands before point 5.1, and the expected text keeps that order. A point of 0 is left
  // off the written address: {2, 240, 6, 0} becomes 2:240/6, {2, 240, 5, 1} becomes 2:240/5.1.
  s.packet_passwords = {{{2, 240, 6, 0}, "Secret"}, {{2, 240, 5, 1}, "PUNKT"}};
  const std::string text =
      "# kestov-bso: the outbound of the mailer and the links' packet passwords.\n"
      "# Written by kestov-setup compile from kestov.toml; edit kestov.toml instead.\n"
      "outbound \\srv\\fido\\outbound\\\n"
      "zone 2\n"
      "packet_password 2:240/6 Secret\n"
      "packet_password 2:240/5.1 PUNKT\n";
  EXPECT_EQ(format_bso_settings(s), text);

  bso_settings back;
  bso_settings_problem problem;
  ASSERT_TRUE(parse_bso_settings(text, back, problem)) << problem.text;
  EXPECT_EQ(back.outbound, s.outbound);
  EXPECT_EQ(back.zone, 2);
  EXPECT_EQ(back.packet_passwords, s.packet_passwords);
  EXPECT_EQ(packet_password_of(back, {2, 240, 6, 0}), "Secret");
  EXPECT_EQ(packet_password_of(back, {2, 240, 5, 1}), "PUNKT");
  // The point 2:240/5.1 has a password, but its node 2:240/5 does not inherit it: the lookup gives
  // the empty string.
  EXPECT_EQ(packet_password_of(back, {2, 240, 5, 0}), "");

  // Only what is given is written; DOS line ends and trailing blanks are read.
  EXPECT_EQ(format_bso_settings(bso_settings{}).find("\noutbound "), std::string::npos);
  // back still holds zone 2 and two passwords from the first parse; the checks below for 0 and
  // empty show that nothing of them survives.
  ASSERT_TRUE(parse_bso_settings("outbound d:\\out\\  \r\n\r\n  \n", back, problem)) << problem.text;
  EXPECT_EQ(back.outbound, "d:\\out\\");
  EXPECT_EQ(back.zone, 0);
  EXPECT_TRUE(back.packet_passwords.empty());
}

TEST(BsoSettings, WrongLinesAreRefusedWithTheirNumber) {
  struct {
    const char* text;
    int line;
    const char* problem;
  } cases[] = {
      {"outbound\n", 1, "outbound must be one directory ending in a backslash"},
      {"outbound d:\\out\n", 1, "outbound must be one directory ending in a backslash"},
      {"outbound d:\\a b\\\n", 1, "outbound must be one directory ending in a backslash"},
      {"# x\nzone two\n", 2, "zone must be a number from 0 to 65535"},
      {"zone 65536\n", 1, "zone must be a number from 0 to 65535"},
      {"zone -1\n", 1, "zone must be a number from 0 to 65535"},
      {"packet_password 240/6 pw\n", 1, "packet_password needs a full address"},
      {"packet_password 2:240/6x pw\n", 1, "packet_password needs a full address"},
      {"packet_password 0:240/6 pw\n", 1, "packet_password needs a full address"},
      {"packet_password 2:240/6\n", 1, "a packet password is 1 to 8 printable characters without blanks"},
      {"packet_password 2:240/6 123456789\n", 1, "a packet password is 1 to 8 printable characters without blanks"},
      {"packet_password 2:240/6 zwei worte\n", 1, "a packet password is 1 to 8 printable characters without blanks"},
      {"packet_password 2:240/6 gr\x81n\n", 1, "a packet password is 1 to 8 printable characters without blanks"},
      {"\n\noutbox d:\\out\\\n", 3, "unknown key \"outbox\""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    bso_settings s;
    bso_settings_problem problem;
    EXPECT_FALSE(parse_bso_settings(c.text, s, problem));
    EXPECT_EQ(problem.line, c.line);
    EXPECT_EQ(problem.text, c.problem);
  }
}

}  // namespace
}  // namespace kestov
