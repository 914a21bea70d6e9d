/*
 * Follows NOTIFY from its words to the netmails it sends. Option letters and choices of links are
 * first checked alone, as plain text; then whole commands run against a node with four links whose
 * users.kv is put together byte by byte. After each command the loaded tables are dropped, so the
 * next one sees what was saved, while message numbers go on counting within a test. The monthly
 * rule is checked by moving the node's clock.
 */
#include "robot/notify.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/cp437.h"
#include "robot/notify_args.h"
#include "robot/robot_test_support.h"

namespace kestov {
namespace {

using testing::byte_writer;
using testing::DAY;
using testing::MARCH_5_1994;
using testing::read_file;
using testing::write_file;

constexpr int64_t CLOCK = MARCH_5_1994;  // Saturday, 5 March 1994 06:07:08 UTC
const char* const INFO_SUBJECT = "Infos ueber Dein System";
const char* const LIST_SUBJECT = "Ergebnis des List Requests";
const char* const QUERY_SUBJECT = "Ergebnis des Query Request";

class notify_args_test : public testing::dos_test {};

TEST_F(notify_args_test, option_letters_and_invalid_words) {
  struct option_case {
    command_args args;
    int result;
    unsigned bits;
    std::string said;
  };
  // "/list" counts by its second character, and "/n" without a colon is taken without looking for
  // a name. In the last row the name has no closing quote and runs to the last word: the parser's
  // index jumps onto "/z" and that word is never judged, whereas "/z" after "/t:*" is refused.
  const option_case cases[] = {
      {{"/t:*", "/l", "-Q", "/u", "/D", "/h", "/s", "/x", "/a"}, 0, 0xFF, ""},
      // Only the letter counts; /t and /n need no colon.
      {{"/list", "-tx", "/n"}, 0, NOTIFY_LIST, ""},
      {{"/t:*", "/z"}, 1, 0, "Ungültige Option: \"/z\"!\n"},
      {{"/t:*", "Meier\""}, 1, 0, "Ungültige Option: \"Meier\"\"!\n"},
      {{"/t:*", "/"}, 1, 0, "Ungültige Option: \"/\"!\n"},
      {{"/t:*", ""}, 1, 0, "Ungültige Option: \"\"!\n"},
      // The words that continue a quoted name are no options.
      {{"/n:\"Hans", "Meier\"", "/q"}, 0, NOTIFY_QUERY, ""},
      {{"/n:\"Hans", "von", "der", "Meier\"", "/a"}, 0, NOTIFY_AUTO, ""},
      // A name whose closing quote never comes takes the rest of the words.
      {{"/a", "/n:\"Hans", "/z"}, 0, NOTIFY_AUTO, ""},
  };
  for (const option_case& c : cases) {
    host_.out.clear();
    unsigned bits = 0;
    EXPECT_EQ(parse_notify_options(c.args, bits), c.result) << ::testing::PrintToString(c.args);
    // After a refusal bits may already hold the options before the bad word, so it is compared
    // only on success.
    if (c.result == 0) {
      EXPECT_EQ(bits, c.bits) << ::testing::PrintToString(c.args);
    }
    // Messages come out in CP437 behind the byte FE and a blank; the expected text is UTF-8 here
    // and has to be converted, which makes the ü a single byte.
    EXPECT_EQ(host_.out, c.said.empty() ? "" : "\xFE " + utf8_to_cp437(c.said)) << ::testing::PrintToString(c.args);
  }
}

TEST_F(notify_args_test, choices_by_address_and_by_name) {
  struct choice_case {
    command_args args;
    std::vector<std::pair<bool, std::string>> choices;  // by name, pattern
  };
  // The closing quote is taken off before the cut to 79 characters. /n:"" holds both quotes in one
  // word and gives an empty pattern. After /n:" alone the next word is joined with a blank, which
  // stays in front: " MEIER". An unclosed name swallows /t:* as text, so that row has one choice
  // and not two.
  const choice_case cases[] = {
      {{"/t:2:240/*", "/l", "-T:1:*"}, {{false, "2:240/*"}, {false, "1:*"}}},
      {{"/n:\"*meier*\"", "/q"}, {{true, "*MEIER*"}}},
      {{"-N:\"Hans", "Meier\""}, {{true, "HANS MEIER"}}},
      {{"/n:\"Hans", "von", "der", "Meier\"", "/t:*"}, {{true, "HANS VON DER MEIER"}, {false, "*"}}},
      {{"/n:\"\""}, {{true, ""}}},
      // A lone opening quote: the name goes on in the next word.
      {{"/n:\"", "Meier\""}, {{true, " MEIER"}}},
      {{"/n:\"Hans", "/t:*"}, {{true, "HANS /T:*"}}},
      {{"/n:\"" + std::string(100, 'x') + "\""}, {{true, std::string(MAX_NAME_PATTERN, 'X')}}},
      // A pattern is only text: what looks like a path stays a pattern.
      {{"/n:\"..\\..\\etc\\*\""}, {{true, "..\\..\\ETC\\*"}}},
  };
  for (const choice_case& c : cases) {
    std::vector<notify_selector> got = notify_selectors(c.args);
    std::vector<std::pair<bool, std::string>> seen;
    for (const notify_selector& s : got) seen.emplace_back(s.by_name, s.pattern);
    EXPECT_EQ(seen, c.choices) << ::testing::PrintToString(c.args);
  }
}

struct notify_link {
  std::string name;
  ftn_addr addr;
  uint8_t state = USER_ACTIVE;
  uint32_t last_notify = 0;
};

// Four links in address order, two groups and two areas. Hans Meier and
// Eva MEIER want notifies.
class notify_test : public testing::robot_node_test {
 protected:
  void SetUp() override {
    robot_node_test::SetUp();
    write_groups({{1, "Fido Files"}});
    write_areas({{"AAA", "Erste", 0, 1}, {"BBB", "Zweite", 0, 1}});
    links = {
        {"Hans Meier", {2, 240, 1, 0}, USER_ACTIVE | USER_NOTIFY},
        {"Eva MEIER", {2, 240, 2, 0}, USER_ACTIVE | USER_NOTIFY},
        {"Max Muster", {2, 240, 3, 0}},
        {"Heinz Meierhof", {2, 241, 7, 0}},
    };
  }

  // users.kv and userarea.kv from links; every link may see group 1 and is
  // subscribed to AAA.
  void write_links() {
    cfg_rec kept = cfg();
    reset_config_state();
    cfg() = kept;
    std::string users;
    std::string userareas;
    for (const notify_link& l : links) {
      // One record of fixed size per link, in the order of links; the userarea blocks keep the
      // same order. The time stored at 450 is the field last_notify_of reads back.
      byte_writer u(USER_DISK_SIZE);
      u.textz(0, l.name).addr(36, l.addr.zone, l.addr.net, l.addr.node, l.addr.point).textz(84, "SECRET");
      u.u8(168, l.state).u8(170, 0x02).u32(450, l.last_notify);
      users += u.str();
      userareas += testing::table_data::userarea_block(l.name, l.addr, {{"AAA", 3}});
    }
    write_file(home("users.kv"), users);
    write_file(home("userarea.kv"), userareas);
  }

  int notify(const command_args& args) {
    int result = notify_command(args);
    // The next command reads the tables as they were saved.
    cfg_rec kept = cfg();
    // Without the reset a command could go on with the table in memory, and a time that never
    // reached users.kv would not be noticed.
    reset_config_state();
    cfg() = kept;
    return result;
  }

  // The recipients and subjects of messages from..to, in order.
  std::vector<std::pair<std::string, std::string>> sent(int from, int to) {
    std::vector<std::pair<std::string, std::string>> mails;
    for (int n = from; n <= to; ++n) {
      std::string m = msg(n);
      // The message header takes 190 bytes, with the recipient at 36 and the subject at 72, both
      // read up to their zero byte. A missing or short message is reported and skipped, so the
      // list still shows the others.
      if (m.size() < 190) {
        ADD_FAILURE() << n << ".msg missing";
        continue;
      }
      mails.emplace_back(std::string(m.c_str() + 36), std::string(m.c_str() + 72));
    }
    return mails;
  }

  uint32_t last_notify_of(size_t index) {
    std::string users = read_file(home("users.kv"));
    size_t at = index * USER_DISK_SIZE + 450;
    if (users.size() < at + 4) return 0xFFFFFFFF;
    // Low byte first. Each char goes through uint8_t, or bytes from 0x80 on could spread their
    // sign; the top byte is widened before the shift by 24, which could otherwise reach the sign
    // bit of int.
    return static_cast<uint32_t>(static_cast<uint8_t>(users[at]) | static_cast<uint8_t>(users[at + 1]) << 8 |
                                 static_cast<uint8_t>(users[at + 2]) << 16 |
                                 static_cast<uint32_t>(static_cast<uint8_t>(users[at + 3])) << 24);
  }

  std::vector<notify_link> links;
};

TEST_F(notify_test, links_are_chosen_by_address_and_by_name) {
  struct choice_case {
    command_args args;
    std::vector<std::pair<std::string, std::string>> mails;
    std::vector<std::string> logged;
  };
  // Mails come in the order of the links, not of the words: with /n:"*MEIER" and /t:2:241/7, Hans
  // and Eva match by name, and Heinz Meierhof, whose name goes on after MEIER, by address. For
  // each link the info comes first, then what the options add. A pattern that fits nobody is no
  // error.
  const choice_case cases[] = {
      {{"/t:2:240/*", "/l"},
       {{"Hans Meier", INFO_SUBJECT}, {"Hans Meier", LIST_SUBJECT},
        {"Eva MEIER", INFO_SUBJECT}, {"Eva MEIER", LIST_SUBJECT},
        {"Max Muster", INFO_SUBJECT}, {"Max Muster", LIST_SUBJECT}},
       {"Erzeuge Notify für Hans Meier (2:240/1)", "Erzeuge Notify für Eva MEIER (2:240/2)",
        "Erzeuge Notify für Max Muster (2:240/3)"}},
      {{"/q", "/n:\"*meier*\""},
       {{"Hans Meier", INFO_SUBJECT}, {"Hans Meier", QUERY_SUBJECT},
        {"Eva MEIER", INFO_SUBJECT}, {"Eva MEIER", QUERY_SUBJECT},
        {"Heinz Meierhof", INFO_SUBJECT}, {"Heinz Meierhof", QUERY_SUBJECT}},
       {"Erzeuge Notify für Heinz Meierhof (2:241/7)"}},
      // A name with a blank, as two words.
      {{"/n:\"Hans", "Meier\""}, {{"Hans Meier", INFO_SUBJECT}}, {"Erzeuge Notify für Hans Meier (2:240/1)"}},
      {{"/n:\"*MEIER\"", "/t:2:241/7"}, {{"Hans Meier", INFO_SUBJECT}, {"Eva MEIER", INFO_SUBJECT},
                                        {"Heinz Meierhof", INFO_SUBJECT}}, {}},
      // Chosen twice: notified twice.
      {{"/t:2:240/3", "/n:\"max*\""}, {{"Max Muster", INFO_SUBJECT}, {"Max Muster", INFO_SUBJECT}}, {}},
      {{"/t:3:*"}, {}, {}},
  };
  write_links();
  int next = 1;
  for (const choice_case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    faults.out.clear();
    EXPECT_EQ(notify(c.args), 0);
    // Message numbers run on through the rows: the first takes 1 to 6, the second 7 to 12, the
    // third 13. With no mails expected, last is next - 1 and sent gives an empty list; the check
    // that message last + 1 is missing still catches a stray one.
    int last = next + static_cast<int>(c.mails.size()) - 1;
    EXPECT_EQ(sent(next, last), c.mails);
    EXPECT_FALSE(msg_exists(last + 1));
    next = last + 1;
    for (const std::string& line : c.logged)
      EXPECT_NE(out().find("\xFE " + utf8_to_cp437(line) + "\n"), std::string::npos) << out();
  }
}

TEST_F(notify_test, automatic_notifies_once_a_month_to_links_that_want_them) {
  write_links();
  EXPECT_EQ(notify({"/t:*", "/a"}), 0);
  EXPECT_EQ(sent(1, 2), (std::vector<std::pair<std::string, std::string>>{{"Hans Meier", INFO_SUBJECT},
                                                                          {"Eva MEIER", INFO_SUBJECT}}));
  EXPECT_FALSE(msg_exists(3));
  // The time is kept in users.kv; links without USER_NOTIFY keep theirs.
  EXPECT_EQ(last_notify_of(0), static_cast<uint32_t>(CLOCK));
  EXPECT_EQ(last_notify_of(1), static_cast<uint32_t>(CLOCK));
  EXPECT_EQ(last_notify_of(2), 0u);

  // Later the same month, and chosen twice: nothing.
  faults.fixed_time = CLOCK + 20 * DAY;  // 25 March
  EXPECT_EQ(notify({"/t:*", "/n:\"*\"", "/a", "/l"}), 0);
  EXPECT_FALSE(msg_exists(3));

  // April: again, and chosen twice, once only.
  faults.fixed_time = CLOCK + 27 * DAY;  // 1 April
  // The first choice stores 1 April in the link record that the second choice is then tested with,
  // so notify_due finds the current month and nothing more is sent.
  EXPECT_EQ(notify({"/t:*", "/n:\"*\"", "/a", "/l"}), 0);
  EXPECT_EQ(sent(3, 6), (std::vector<std::pair<std::string, std::string>>{{"Hans Meier", INFO_SUBJECT},
                                                                          {"Hans Meier", LIST_SUBJECT},
                                                                          {"Eva MEIER", INFO_SUBJECT},
                                                                          {"Eva MEIER", LIST_SUBJECT}}));
  EXPECT_FALSE(msg_exists(7));
  EXPECT_EQ(last_notify_of(0), static_cast<uint32_t>(CLOCK + 27 * DAY));
  // The list loaded the subscriptions: storing the times kept them.
  std::string userareas;
  for (const notify_link& l : links) userareas += testing::table_data::userarea_block(l.name, l.addr, {{"AAA", 3}});
  EXPECT_EQ(read_file(home("userarea.kv")), userareas);
}

TEST_F(notify_test, a_notify_is_due_in_another_month_or_year) {
  // 1 March 1994 00:00:00 UTC, the month's first second.
  const int64_t march_1 = CLOCK - 4 * DAY - (6 * 3600 + 7 * 60 + 8);
  struct due_case {
    uint8_t state;
    int64_t last;
    int due;
  };
  // The calendar month and year decide, not the time that has passed: the second before 1 March is
  // due on 5 March, 1 March itself is not. 365 days before 5 March 1994 is 5 March 1993, the same
  // month number, so there only the year makes the difference.
  const due_case cases[] = {
      {USER_NOTIFY, 0, 1},                    // never
      {USER_NOTIFY, march_1, 0},              // this month
      {USER_NOTIFY, CLOCK, 0},
      {USER_NOTIFY, march_1 - 1, 1},          // 28 February 23:59:59
      {USER_NOTIFY, CLOCK - 365 * DAY, 1},    // March a year ago
      {USER_NOTIFY, CLOCK + 365 * DAY, 1},    // March of a clock that was a year ahead
      {USER_ACTIVE, 0, 0},                    // does not want notifies
  };
  for (const due_case& c : cases) {
    SCOPED_TRACE(c.last);
    links = {{"Hans Meier", {2, 240, 1, 0}, c.state, static_cast<uint32_t>(c.last)}};
    write_links();
    ASSERT_EQ(load_users(), 0);
    user_rec copy;
    ASSERT_NE(get_user_at(0, copy), nullptr);
    EXPECT_EQ(notify_due(copy), c.due);
    // When due, the caller's record must carry the new time too, as notify_command tests it again
    // for the next choice; when not due, the old time stays.
    EXPECT_EQ(copy.last_notify, c.due ? static_cast<uint32_t>(CLOCK) : static_cast<uint32_t>(c.last));
    user_rec stored;
    ASSERT_NE(get_user_at(0, stored), nullptr);
    EXPECT_EQ(stored.last_notify, copy.last_notify) << "the table has the time";
  }
}

TEST_F(notify_test, an_invalid_option_sends_nothing) {
  write_links();
  // The options are read before the users are loaded, so one bad word stops the command even when
  // a valid choice stands before it.
  EXPECT_EQ(notify({"/t:*", "/z"}), 1);
  EXPECT_EQ(msg_count(), 0u);
  EXPECT_EQ(out(), "\xFE Ung\x81ltige Option: \"/z\"!\n");
}

TEST_F(notify_test, a_report_that_cannot_be_made_fails_the_command_but_not_the_others) {
  write_links();  // and no help.txt: every help netmail fails to find its file
  // Results are joined with OR and a failure stops neither the link's other reports nor the next
  // link: the three failing helps turn the result to 1, and 3 links with 2 netmails each still
  // make 6.
  EXPECT_EQ(notify({"/t:2:240/*", "/h"}), 1);
  // Info and (empty) help for each of the three links.
  EXPECT_EQ(msg_count(), 6u);
}

// The info netmail: without /d the settings and the groups only; with /d also
// the password, the rights and the link's statistics.
TEST_F(notify_test, the_detailed_info_adds_password_rights_and_statistics) {
  link.u8(168, USER_ACTIVE | USER_TICS | USER_NOTIFY).u8(169, USER_UPLINK).u16(164, 3).textz(462, "FileFix");
  link.u32(426, CLOCK - 30 * DAY).u32(430, CLOCK - 2 * DAY).u32(434, 2048 * 1024).u32(438, 31);
  link.u32(442, 10 * 1024).u32(446, 3);
  write_groups({{1, "Fido Files"}, {3, "Lokal"}});
  store_link({});
  const std::string first =
      "\r\nEine kurze Uebersicht ueber Dein System:\r\n\r\n"
      "Aktiv             : Ja\r\n"
      "Security Level    : 100\r\n"
      "Richtung          : Du sendest und empfaengst Dateien\r\n"
      "Bekommt TICs      : Ja\r\n"
      "Bekommt Notifys   : Ja\r\n"
      "Areas erzeugen    : Nein\r\n"
      "Areas bestellen   : Nein\r\n"
      "Areas abbestellen : Nein\r\n"
      "%PAUSE Kommando   : Nein\r\n"
      "%PWD Kommando     : Nein\r\n"
      "%COMPRESS Kommando: Nein\r\n"
      "%TIC Kommando     : Nein\r\n"
      "%NOTIFY Kommando  : Nein\r\n"
      "%RESCAN Kommando  : Nein\r\n"
      "Komprimiere TICs  : Nein\r\n"
      "Komprimiere Files : n/a\r\n"
      "Komprimierungstyp : Kestovar\r\n"
      "Dein Linker       : FileFix\r\n";
  const std::string groups = "\r\nDu hast Zugriff auf diese Gruppen:\r\n\r\n - Fido Files\r\n - Lokal\r\n";
  const std::string detail =
      "Passwort          : SECRET\r\n\r\nDu bist ein Uplink.\r\n\r\n"
      "\r\nEinige Statistiken seit Donnerstag, 03. Februar 94 06:07:08 (30 Tage):\r\n\r\n"
      "Das letzte Mal, dass Du Dateien von meinem System empfangen/an mein System gesendet hast war am "
      "Donnerstag, 03. M\x84rz 94 06:07:08 (vor 2 Tagen).\r\n\r\n"
      "Bisher hast Du 2048 KB/31 Dateien empfangen und 10 KB/3 Dateien gesendet.\r\n\r\n"
      "Das sind durchschnittlich 66 KB/1 Dateien pro Tag.\r\n";

  // This test does not call write_links: the one link is the stored Max Muster at 2:240/1, an
  // address that belongs to Hans Meier in the other tests.
  EXPECT_EQ(notify({"/t:2:240/1"}), 0);
  EXPECT_EQ(text_of(1, INFO_SUBJECT), first + groups);
  EXPECT_EQ(notify({"/d", "/n:\"max muster\""}), 0);
  // The detail goes between the settings and the groups, within the same netmail: two commands
  // leave two messages.
  EXPECT_EQ(text_of(2, INFO_SUBJECT), first + detail + groups);
  EXPECT_EQ(msg_count(), 2u);
}

}  // namespace
}  // namespace kestov
