/*
 * Runs the report senders against a test node and compares the netmails they leave, mostly as
 * whole texts. The fixture writes the group and area tables and patches the link record by byte
 * offset; store_link then turns that record and a list of subscriptions into the user_rec the
 * senders take, so patches must come before it. Netmails are read back by number, counted from 1
 * in each test in the order they were made, together with their subject. Log lines and error
 * reports are looked up in out().
 */
#include "robot/reports.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <string>

#include "platform/cp437.h"
#include "robot/robot_test_support.h"

namespace kestov {
namespace {

using testing::area_def;
using testing::DAY;
using testing::file_exists;
using testing::LINK_ADDR;
using testing::MARCH_5_1994;
using testing::PLAIN_ROBOT_ATTRIBUTE;
using testing::write_file;

// The ages in the expected texts count from this moment: CLOCK - 9 * DAY shows as 24 February, 9
// days.
constexpr int64_t CLOCK = MARCH_5_1994;  // Saturday, 5 March 1994 06:07:08 UTC
const std::string DASHES(78, '-');

// The subjects are spelled out again here, so a changed wording in reports.cc makes the tests
// fail.
const char* const QUERY_SUBJECT = "Ergebnis des Query Request";
const char* const LIST_SUBJECT = "Ergebnis des List Requests";
const char* const UNLINKED_SUBJECT = "Ergebnis des Unlinked Requests";
const char* const HELP_SUBJECT = "Hilfen wie man KESTOV auf meinem System verwendet";
const char* const INFO_SUBJECT = "Infos ueber Dein System";
const char* const STATEMENT_SUBJECT = "Ein Kontoauszug";
const char* const STATISTICS_SUBJECT = "Statistiken ueber die Areas, die Du hier bestellen kannst";

// The link's statistics: since 3 February, last transfer 3 March, 2048 KB and
// 31 files sent to it, 10 KB and 3 files received from it.
const std::string LINK_STATS =
    "\r\nEinige Statistiken seit Donnerstag, 03. Februar 94 06:07:08 (30 Tage):\r\n\r\n"
    "Das letzte Mal, dass Du Dateien von meinem System empfangen/an mein System gesendet hast war am "
    "Donnerstag, 03. M\x84rz 94 06:07:08 (vor 2 Tagen).\r\n\r\n"
    "Bisher hast Du 2048 KB/31 Dateien empfangen und 10 KB/3 Dateien gesendet.\r\n\r\n"
    "Das sind durchschnittlich 66 KB/1 Dateien pro Tag.\r\n";

// The name must come padded to 50 characters, the fixed width at which the list code prints it.
std::string group_header(const std::string& padded_name) {
  return "\r\n >      " + padded_name + "       KB/T  Files/T\r\n" + DASHES + "\r\n\r\n";
}
const std::string FIDO_HEADER = group_header("Fido Files                                        ");
const std::string LOKAL_HEADER = group_header("Lokal                                             ");
// Stands between the per-group part and the full list, so its absence shows that a list broke off
// early.
const std::string ALPHABETICAL = "\r\nDies ist eine alphabetische Liste:\r\n\r\n";
// Groups 1 and 3 count; 5 has no record and 7 is closed to the link. AAA_NEW and BBB are
// available, BBB and DDD are active: an active area need not be an available one. The counts do
// not depend on the list mode.
const std::string TOTALS_2_2_2 = "\r\nVerfuegbare Grupppen: 2  Verfuegbare Areas: 2  Aktive Areas: 2\r\n";

// Groups 1, 3 and 7; the link may see 1, 3 and 5 (which does not exist), has
// level 100 and is subscribed to BBB and to DDD, whose group it may no longer
// see. CCC's level is above the link's.
class report_test : public testing::robot_node_test {
 protected:
  void SetUp() override {
    robot_node_test::SetUp();
    write_groups({{1, "Fido Files"}, {3, "Lokal"}, {7, "Alt"}});
    // After tag and description come level, group, start, last activity, then bytes and files
    // received and sent. AAA_NEW runs for 9 days and averages over 10: 100 KB and 50 files give 10
    // and 5. BBB began an hour ago, so its rates are 0 in spite of 5 MB, and without a last
    // activity it has no statistics block.
    write_areas({
        {"AAA_NEW", "Neue Dateien", 10, 1, CLOCK - 9 * DAY, CLOCK - DAY, 100 * 1024, 50, 200 * 1024, 20},
        {"BBB", "Lokales", 0, 3, CLOCK - 3600, 0, 5 * 1024 * 1024, 7, 0, 0},
        {"CCC", "Zu hoch", 200, 1, 0, 0, 0, 0, 0, 0},
        {"DDD", "Alte Gruppe", 0, 7, 0, 0, 0, 0, 0, 0},
    });
    // Offsets 426 and 430 hold the start and the last transfer, 434 and 438 the bytes and files
    // sent to the link. 30 days ago averages over 31 days: 2048 KB give 66 KB and 31 files give 1
    // per day.
    link.u32(426, CLOCK - 30 * DAY).u32(430, CLOCK - 2 * DAY).u32(434, 2048 * 1024).u32(438, 31);
    // Bytes and files received from the link.
    link.u32(442, 10 * 1024).u32(446, 3);
  }

  // BBB lies in a group the link may see, DDD in one it may not, so DDD shows what a subscription
  // alone is worth.
  user_rec subscribed_link() { return store_link({{"BBB", 3}, {"DDD", 3}}); }
};

TEST_F(report_test, area_lists_by_mode) {
  struct list_case {
    int (*send)(const user_rec&);
    const char* subject;
    const char* log_line;
    std::string text;
  };
  // DDD turns up only in the alphabetical part, because the per-group part visits just the groups
  // the link may see. A group's header is written even when no line follows, as with Lokal in the
  // unlinked list. CCC, neither subscribed nor within the link's level, is missing from all three.
  const list_case cases[] = {
      {send_list, LIST_SUBJECT, "Sende Arealiste an Max Muster (2:240/1).",
       "Dies ist eine Liste aller fuer Dich verfuegbaren Areas auf meinem System.\r\n"
       "Areas, die mit einem '*' markiert sind, sind ausserdem aktiv:\r\n" +
           FIDO_HEADER + "  AAA_NEW         Neue Dateien                                     10        5\r\n" +
           LOKAL_HEADER + "* BBB             Lokales                                           0        0\r\n" +
           ALPHABETICAL + "  AAA_NEW         Neue Dateien                                     10        5\r\n" +
           "* BBB             Lokales                                           0        0\r\n" +
           "* DDD             Alte Gruppe                                       0        0\r\n" + TOTALS_2_2_2},
      {send_query, QUERY_SUBJECT, "Sende Query Info an Max Muster (2:240/1).",
       "Dies ist eine Liste aller fuer Dich aktiven Areas auf meinem System:\r\n" + FIDO_HEADER + LOKAL_HEADER +
           "BBB               Lokales                                           0        0\r\n" + ALPHABETICAL +
           "BBB               Lokales                                           0        0\r\n" +
           "DDD               Alte Gruppe                                       0        0\r\n" + TOTALS_2_2_2},
      {send_unlinked, UNLINKED_SUBJECT, "Sende Liste der abbestellten Areas an Max Muster (2:240/1).",
       "Dies ist eine Liste aller ungelinkten Areas auf meinem System:\r\n" + FIDO_HEADER +
           "AAA_NEW           Neue Dateien                                     10        5\r\n" + LOKAL_HEADER +
           ALPHABETICAL + "AAA_NEW           Neue Dateien                                     10        5\r\n" +
           TOTALS_2_2_2},
  };
  user_rec u = subscribed_link();
  int number = 0;
  for (const list_case& c : cases) {
    SCOPED_TRACE(c.subject);
    EXPECT_EQ(c.send(u), 0);
    // Each sender makes one netmail, so the number moves on with each case.
    EXPECT_EQ(text_of(++number, c.subject), c.text);
    EXPECT_NE(out().find(c.log_line), std::string::npos) << out();
  }
  // No sender made a second netmail or split its list.
  EXPECT_EQ(msg_count(), 3u);
}

TEST_F(report_test, statistics_show_the_link_and_every_area_it_may_have) {
  user_rec u = subscribed_link();
  EXPECT_EQ(send_statistics(u), 0);
  // AAA_NEW has a full block, while BBB and DDD have no last activity and keep just their title
  // line. Group headers and totals are absent in this mode.
  EXPECT_EQ(text_of(1, STATISTICS_SUBJECT),
            LINK_STATS + "\r\nHier sind einige Statistiken ueber die Areas auf meinem System:\r\n\r\n" +
                "  AAA_NEW         Neue Dateien\r\n"
                "\r\nStatistik seit    : Donnerstag, 24. Februar 94 06:07:08 (9 Tag(e))\r\n"
                "Letzter Vorgang   : Freitag, 04. M\x84rz 94 06:07:08 (1 Tag(e))\r\n"
                "KB empfangen      : 100\r\n"
                "Dateien empfangen : 50\r\n"
                "KB gesendet       : 200\r\n"
                "Dateien gesendet  : 20\r\n"
                "KB pro Tag        : 10\r\n"
                "Dateien pro Tag   : 5\r\n\r\n"
                "* BBB             Lokales\r\n"
                "* DDD             Alte Gruppe\r\n");
  EXPECT_NE(out().find("Sende Areastatistiken an Max Muster (2:240/1)."), std::string::npos) << out();
}

TEST_F(report_test, a_link_that_never_transferred_gets_no_statistics_block) {
  // Clears only the last transfer. The start and the counters stay set, so it is this field that
  // suppresses the block.
  link.u32(430, 0);
  user_rec u = store_link({});
  EXPECT_EQ(send_statistics(u), 0);
  std::string text = text_of(1, STATISTICS_SUBJECT);
  const std::string areas_follow = "\r\nHier sind einige Statistiken ueber die Areas auf meinem System:\r\n\r\n";
  // The areas' heading must be the very first text of the mail, with nothing of the link's block
  // before it.
  EXPECT_EQ(text.substr(0, areas_follow.size()), areas_follow);
}

TEST_F(report_test, info_tells_the_links_settings) {
  const std::string first =
      "\r\nEine kurze Uebersicht ueber Dein System:\r\n\r\n"
      "Aktiv             : Ja\r\n"
      "Security Level    : 100\r\n"
      "Richtung          : \r\n"
      "Bekommt TICs      : Ja\r\n"
      "Bekommt Notifys   : Nein\r\n"
      "Areas erzeugen    : Nein\r\n"
      "Areas bestellen   : Ja\r\n"
      "Areas abbestellen : Nein\r\n"
      "%PAUSE Kommando   : Nein\r\n"
      "%PWD Kommando     : Ja\r\n"
      "%COMPRESS Kommando: Nein\r\n"
      "%TIC Kommando     : Ja\r\n"
      "%NOTIFY Kommando  : Nein\r\n"
      "%RESCAN Kommando  : Ja\r\n"
      "Komprimiere TICs  : Ja\r\n"
      "Komprimiere Files : n/a\r\n"
      "Komprimierungstyp : none\r\n"
      "Dein Linker       : FileFix\r\n";
  // Group 5 is open to the link but has no record, and group 7 exists but is closed to it; neither
  // may appear.
  const std::string groups = "\r\nDu hast Zugriff auf diese Gruppen:\r\n\r\n - Fido Files\r\n - Lokal\r\n";
  // Default mode 0 (no direction), compression type 7, TIC packing on, the
  // rights to link, to change the password, to switch TICs and to rescan.
  link.u16(164, 0).u8(166, USER_PACK_TICS).u8(168, USER_ACTIVE | USER_TICS | USER_MAY_LINK | USER_MAY_PWD);
  // Offset 169 is the rights byte, 460 the compression type and 462 the name shown as "Dein
  // Linker".
  link.u8(169, USER_MAY_TIC | USER_MAY_RESCAN | USER_UPLINK).u16(460, 7).textz(462, "FileFix");
  user_rec u = store_link({});

  // The short form goes straight from the overview to the groups, without password or statistics.
  EXPECT_EQ(send_info(u, false), 0);
  EXPECT_EQ(text_of(1, INFO_SUBJECT), first + groups);
  EXPECT_NE(out().find("Sende Statusinfo an Max Muster (2:240/1)."), std::string::npos) << out();

  // The detailed form puts the settings between the same two blocks. No packer is configured yet,
  // so their heading is missing too.
  EXPECT_EQ(send_info(u, true), 0);
  EXPECT_EQ(text_of(2, INFO_SUBJECT),
            first + "Passwort          : SECRET\r\n\r\nDu bist ein Uplink.\r\n\r\n" + LINK_STATS + groups);

  cfg().packers[0].name = "ZIP";
  cfg().packers[1].name = "ARJ";
  cfg().packers[3].name = "LZH";  // behind the empty entry: not listed
  // The rights byte is replaced, not extended, so the uplink line disappears. With the last
  // transfer at 0 the groups follow directly on the packers. USER_ALL_GROUPS adds its sentence,
  // but the expected list still names the same two groups.
  link.u8(169, USER_ALL_GROUPS | USER_FORWARD).u32(430, 0);
  u = store_link({});
  EXPECT_EQ(send_info(u, true), 0);
  std::string detailed = text_of(3, INFO_SUBJECT);
  // Compared from the password on, because the new rights also change the yes/no lines above it.
  EXPECT_EQ(detailed.substr(detailed.find("Passwort")),
            "Passwort          : SECRET\r\n\r\nDu hast freien Zugriff auf alle Gruppen.\r\n"
            "Deine Arealink Requests werden geforwardet wenn nicht hier verfuegbar.\r\n\r\n"
            "Verfuegbare Packer:\r\n\r\n - ZIP\r\n - ARJ\r\n" +
                groups);
}

TEST_F(report_test, direction_and_compression_names) {
  struct name_case {
    uint16_t mode;
    uint16_t compression;
    const char* direction;
    const char* compression_name;
  };
  // Mode 3 is both directions, 1 sending and 2 receiving; 0x8000 sets neither bit. Compression 3
  // is the first number without a name of its own.
  const name_case cases[] = {
      {3, 0, "Du sendest und empfaengst Dateien", "Kestovar"},
      {1, 1, "Du sendest Dateien", "FileScan"},
      {2, 2, "Du empfaengst Dateien", "Allfix"},
      {0x8000, 3, "", "none"},
  };
  int number = 0;
  for (const name_case& c : cases) {
    SCOPED_TRACE(c.direction);
    // The record is patched and stored anew for each case, since the report reads the stored copy.
    link.u16(164, c.mode).u16(460, c.compression);
    user_rec u = store_link({});
    ASSERT_EQ(send_info(u, false), 0);
    std::string m = msg(++number);
    // The line end is part of the search text. Without it the empty direction would match whatever
    // follows the label.
    EXPECT_NE(m.find(std::string("Richtung          : ") + c.direction + "\r\n"), std::string::npos);
    EXPECT_NE(m.find(std::string("Komprimierungstyp : ") + c.compression_name + "\r\n"), std::string::npos);
  }
}

TEST_F(report_test, statement_is_not_yet_available) {
  user_rec u = store_link({});
  EXPECT_EQ(send_statement(u), 0);
  EXPECT_EQ(text_of(1, STATEMENT_SUBJECT), "Statements are not yet available\r\n");
  EXPECT_NE(out().find("Sende Kontoauszug an Max Muster (2:240/1)."), std::string::npos) << out();
}

TEST_F(report_test, netmail_settings_follow_the_link_and_the_configuration) {
  struct settings_case {
    uint8_t netmail_flags;
    uint8_t options;
    uint16_t attribute;
    const char* flags_words;
  };
  // Private and Local make 0x0101. Crash adds 0x0002, Hold 0x0200 and Kill/Sent 0x0080, so all
  // three give 0x0383. USER_PACK_TICS and ROBOT_DELETE must leave both the attribute and the flags
  // untouched.
  const settings_case cases[] = {
      {0, 0, 0x0101, ""},
      {USER_CRASH, 0, 0x0103, ""},
      {USER_HOLD, ROBOT_KILL_SENT, 0x0381, ""},
      {USER_DIR | USER_PACK_TICS, ROBOT_DELETE, 0x0101, "DIR"},
      {USER_CRASH | USER_HOLD | USER_DIR, ROBOT_KILL_SENT, 0x0383, "DIR"},
  };
  int number = 0;
  for (const settings_case& c : cases) {
    SCOPED_TRACE(c.attribute);
    link.u8(166, c.netmail_flags);
    cfg().options = c.options;
    user_rec u = store_link({});
    EXPECT_EQ(robot_attribute(u), c.attribute);
    EXPECT_EQ(send_statement(u), 0);
    // Checks the attribute and the flags in the written netmail, not just the value
    // robot_attribute returns.
    EXPECT_EQ(text_of(++number, STATEMENT_SUBJECT, c.attribute, c.flags_words), "Statements are not yet available\r\n");
  }
}

TEST_F(report_test, robot_mail_writes_the_first_text_and_closes_when_asked) {
  reply_msg* m =
      robot_mail("Max Muster", "Betreff", LINK_ADDR, PLAIN_ROBOT_ATTRIBUTE, 0, true, "Text %s %i%%\r\n", "mit", 100);
  // The message is already closed, so the pointer may be compared with nullptr but not used.
  EXPECT_NE(m, nullptr);
  EXPECT_EQ(text_of(1, "Betreff"), "Text mit 100%\r\n");

  reply_msg* open = robot_mail("Max Muster", "Offen", LINK_ADDR, PLAIN_ROBOT_ATTRIBUTE, 0, false, "%s", "A\r\n");
  ASSERT_NE(open, nullptr);
  // Goes by address because the writer may replace the pointer; the close below uses what it left.
  netmail_printf(&open, "B\r\n");
  EXPECT_EQ(close_netmail(open), 0);
  EXPECT_EQ(text_of(2, "Offen"), "A\r\nB\r\n");
}

TEST_F(report_test, a_netmail_that_cannot_be_made_is_reported_with_the_directory) {
  // No such directory exists on the test node, so opening a netmail fails for every sender below.
  cfg().netmail_dir = "d:\\nonet\\";
  user_rec u = store_link({});
  EXPECT_EQ(robot_mail("Max Muster", "Betreff", LINK_ADDR, PLAIN_ROBOT_ATTRIBUTE, 0, false, "x"), nullptr);
  EXPECT_NE(out().find("Kann \"d:\\nonet\\\" nicht öffnen! Fehler Nr."_cp), std::string::npos) << out();
  // The senders turn the nullptr into 1. send_help fails here too, before it looks for its file.
  EXPECT_EQ(send_query(u), 1);
  EXPECT_EQ(send_info(u, true), 1);
  EXPECT_EQ(send_statistics(u), 1);
  EXPECT_EQ(send_help(u), 1);
}

TEST_F(report_test, help_is_the_file_byte_for_byte) {
  // The length of 44 is needed: without it the string would end at the null byte in the middle.
  // The percent signs show that the text does not pass through a format, and the last line has no
  // line end.
  const std::string help = std::string("Hilfe %s %n %%\r\n\0mit Null\x01\xE1\r\nohne Zeilenende", 44);
  write_file(home("help.txt"), help);
  user_rec u = store_link({});
  EXPECT_EQ(send_help(u), 0);
  EXPECT_EQ(text_of(1, HELP_SUBJECT), help);
  EXPECT_NE(out().find("Sende Hilfen an Max Muster (2:240/1)."), std::string::npos) << out();
}

TEST_F(report_test, a_long_help_file_is_split_into_parts) {
  cfg().split_size = 3000;  // counts as 5000: parts end past 4000 bytes
  std::string help;
  // With about 11700 bytes in all, and parts that end soon after 4000, at least three parts must
  // come out. The "%s" and "%n" must survive the split unchanged.
  for (int i = 0; help.size() < 11000; ++i) help += "Zeile " + std::to_string(i) + ": %s und %n bleiben Text.\r\n";
  // Goes out as pieces of 255, 255 and 190 bytes.
  help += std::string(700, 'x');  // a last line longer than any piece
  write_file(home("help.txt"), help);
  user_rec u = store_link({});
  ASSERT_EQ(send_help(u), 0);

  std::string joined;
  int parts = static_cast<int>(msg_count());
  ASSERT_GE(parts, 3);
  for (int p = 1; p <= parts; ++p) {
    SCOPED_TRACE(p);
    std::string text = text_of(p, HELP_SUBJECT);
    // Later parts open with their own number, and all but the last close with the number of the
    // next. Both lines are checked and cut off, so that only the help text is left to join.
    if (p > 1) {
      std::string opening = "\r\n  *** Message aufgeteilt - Teil (" + std::to_string(p) + ") ***\r\n\r\n";
      ASSERT_EQ(text.substr(0, opening.size()), opening);
      text.erase(0, opening.size());
    }
    if (p < parts) {
      std::string closing = "\r\n  *** Message aufgeteilt - Teil (" + std::to_string(p + 1) + ") folgt ***\r\n";
      ASSERT_GE(text.size(), closing.size());
      ASSERT_EQ(text.substr(text.size() - closing.size()), closing);
      text.erase(text.size() - closing.size());
      // The split waits for the end of a piece, so a part can pass 4000 bytes by up to one piece
      // of 255, plus its closing line.
      EXPECT_LE(msg(p).size(), 4000u + 255u + closing.size() + 1) << "a part ends soon after 4000 bytes";
    }
    joined += text;
  }
  // Nothing may be lost or doubled where one part ends and the next begins.
  EXPECT_EQ(joined, help);
}

TEST_F(report_test, a_missing_help_file_leaves_an_empty_netmail) {
  user_rec u = store_link({});
  // The result is 1 although a netmail exists, because it was opened before the file was tried.
  EXPECT_EQ(send_help(u), 1);
  EXPECT_EQ(text_of(1, HELP_SUBJECT), "");
  // The number must be that of the failed open, which robot_mail_file keeps across closing the
  // netmail.
  EXPECT_NE(out().find("Kann \"d:\\home\\help.txt\" nicht öffnen! Fehler Nr.1:"_cp), std::string::npos) << out();
}

TEST_F(report_test, an_unreadable_area_table_ends_the_list_but_sends_it) {
  user_rec u = subscribed_link();  // loads the groups, links and subscriptions
  // Set after the link is stored, so the failure strikes when the list code loads the areas.
  faults.target = "areas.kv";
  faults.open_error = EACCES;
  // send_list does not pass on the failure of list_areas: the netmail was made, so the result is
  // 0.
  EXPECT_EQ(send_list(u), 0);
  std::string text = text_of(1, LIST_SUBJECT);
  // The first group's header is written before the areas are loaded, so the text ends right after
  // it.
  EXPECT_EQ(text.substr(text.size() - FIDO_HEADER.size()), FIDO_HEADER);
  EXPECT_EQ(text.find(ALPHABETICAL), std::string::npos);
  reply_msg* m = robot_mail("Max Muster", "Liste", LINK_ADDR, PLAIN_ROBOT_ATTRIBUTE, 0, false, "%s", "");
  ASSERT_NE(m, nullptr);
  // This mode skips the per-group part, so the 1 comes from the load in list_areas itself.
  EXPECT_EQ(list_areas(u, &m, LIST_STATISTICS), 1);
  close_netmail(m);
}

TEST_F(report_test, statistics_started_in_the_future_divide_by_nothing_wrong) {
  // A clock that was set wrong left starts one day and a week ahead.
  write_areas({{"FUTURE", "Zukunft", 0, 1, CLOCK + DAY, CLOCK + 7 * DAY, 4096 * 1024, 9, 0, 0}});
  // Both the start and the last transfer of the link lie one day ahead.
  link.u32(426, CLOCK + DAY).u32(430, CLOCK + DAY);
  user_rec u = store_link({{"FUTURE", 3}});
  EXPECT_EQ(send_statistics(u), 0);
  // The list works out its rates separately from the statistics block, so both ways are tried on
  // the same area.
  EXPECT_EQ(send_query(u), 0);
  std::string stats = text_of(1, STATISTICS_SUBJECT);
  // The age itself is shown as it is, negative; only the divisor is kept at 1 or more.
  EXPECT_NE(stats.find("Sonntag, 06. M\x84rz 94 06:07:08 (-1 Tage)"), std::string::npos) << stats;
  // With -1 days the divisor is 1, so the averages equal the totals of 2048 KB and 31 files.
  EXPECT_NE(stats.find("Das sind durchschnittlich 2048 KB/31 Dateien pro Tag.\r\n"), std::string::npos) << stats;
  EXPECT_NE(stats.find("KB pro Tag        : 4096\r\nDateien pro Tag   : 9\r\n"), std::string::npos) << stats;
  // The list shows no rates for an area with less than one full day, and -1 counts among those:
  // 4096 KB and 9 files give 0 and 0.
  EXPECT_NE(text_of(2, QUERY_SUBJECT)
                .find("FUTURE            Zukunft                                           0        0\r\n"),
            std::string::npos);
}

}  // namespace
}  // namespace kestov
