/*
 * Runs rescan_area() over files written to a scratch directory and checks the reply, the TICs, the
 * netmails, the logs and the statistics. add_file() sets the modification time, on which both
 * limits depend, and rescan() takes link and area from the tables before the call. SetUp() opens
 * the reply as message 1, so what a rescan sends starts at message 2; loops open a new reply for
 * each case. Times are counted from TODAY, the midnight of the fixed clock's day, because ages are
 * taken in whole days.
 */
#include "robot/rescan.h"

#include <gtest/gtest.h>
#include <utime.h>

#include <filesystem>
#include <string>
#include <vector>

#include "robot/request_test_support.h"

namespace kestov::testing {
namespace {

const ftn_addr ANNA{2, 241, 1, 0};

constexpr int64_t DAY = 86400;
// Midnight (UTC) of the fixed clock's day, Saturday 5 March 1994.
constexpr int64_t TODAY = MARCH_5_1994 / DAY * DAY;

bool contains(const std::string& haystack, const std::string& needle) {
  return haystack.find(needle) != std::string::npos;
}

// Upper case and without leading zeros, as the TIC has it. A 32-bit CRC needs at most eight
// digits, so the buffer is large enough.
std::string crc_hex(const std::string& bytes) {
  char text[16];
  std::snprintf(text, sizeof text, "%X", zlib_crc(bytes));
  return text;
}

// TESTAREA in d:\files\ (group 1) holds no files; Anna receives it and may
// rescan.
class RescanTest : public request_node_test {
 protected:
  // foo.zip is removed so that the totals count just the files a test adds. The directory of GONE
  // is not created, which makes opening it fail. The account file starts empty, so its whole
  // content can be compared later.
  void SetUp() override {
    request_node_test::SetUp();
    std::filesystem::remove(host("files/foo.zip"));
    write_links({{.name = "Anna Link", .addr = ANNA, .subscriptions = {{"TESTAREA", 3}}, .account = "anna"}});
    write_areas({{.tag = "TESTAREA"}, {.tag = "PASSAREA", .flags = AREA_PASSTHRU}, {.tag = "GONE", .dir = "d:\\gone\\"}});
    write_file(host("acc/anna.acc"), "");
    open_reply();
  }

  void add_file(const std::string& name, const std::string& bytes, int64_t mtime) {
    write_file(host("files/" + name), bytes);
    utimbuf times{static_cast<time_t>(mtime), static_cast<time_t>(mtime)};
    // A failed ASSERT leaves this helper but not the test that called it.
    ASSERT_EQ(utime(host("files/" + name).c_str(), &times), 0);
  }

  // The link is kept in a member because the sends update that copy and a test looks at it
  // afterwards. The area is a temporary that rescan_area() copies, so its statistics have to be
  // read from the table again.
  int rescan(const std::string& tag, int max_days, int max_count, bool show) {
    anna = link_of(ANNA);
    return rescan_area(anna, table_area(tag), request, max_days, max_count, show);
  }

  size_t tic_count() {
    size_t n = 0;
    for (const auto& e : std::filesystem::directory_iterator(host("out")))
      if (e.path().extension() == ".tic") ++n;
    return n;
  }

  user_rec anna;
};

// b.zip is written first to show that the order of sending comes from the sorted names and not
// from the disk.
TEST_F(RescanTest, SendsEveryFileWithItsTicAndAttaches) {
  const std::string a_bytes(2048, 'a');
  const std::string b_bytes(3000, 'b');
  add_file("b.zip", b_bytes, TODAY - 3 * DAY + 100);
  // 22028 seconds are 6 * 3600 + 7 * 60 + 8, so the TIC must say 06:07:08 on the day three days
  // before TODAY.
  add_file("a.zip", a_bytes, TODAY - 3 * DAY + 22028);  // Wednesday, 06:07:08

  EXPECT_EQ(rescan("TESTAREA", 0, 0, false), 0) << out();
  EXPECT_TRUE(request.reply_needed);
  // 2048 + 3000 are 5048 bytes, which integer division by 1024 makes 4 KByte.
  EXPECT_EQ(reply_text(), "Area rescannt       : TESTAREA\r\n >   2 Dateien/4 KByte gefunden.\r\n");
  EXPECT_TRUE(contains(out(), "Rescanne Area: TESTAREA\n")) << out();

  // Name order: a.zip gets the first TIC.
  EXPECT_EQ(read_file(host("out/kv000000.tic")),
            "Created by Kestovar-286/DOSX V0.76.\xE1\r\n"
            "Area TESTAREA\r\n"
            "Origin 2:240/5@fidonet\r\n"
            "From 2:240/5\r\n"
            "To Anna Link, 2:241/1\r\n"
            "Dest 2:241/1\r\n"
            "File a.zip\r\n"
            "Size 2048\r\n"
            "Date 762588428 Wed Mar  2 06:07:08 1994\r\n"
            "CRC " + crc_hex(a_bytes) + "\r\n"
            "Path 2:240/5@fidonet 762847628 Sat Mar 05 06:07:08 1994 UTC (KVDOSX V0.76.\xE1)\r\n"
            "Pw SECRET\r\n");
  EXPECT_TRUE(contains(read_file(host("out/kv000001.tic")), "File b.zip\r\n"));
  EXPECT_EQ(tic_count(), 2u);

  // After the reply (1): TIC and file of a.zip, then of b.zip.
  const uint16_t attach = 0x0111;
  expect_msg(msg(2), attach_bytes("d:\\out\\kv000000.tic", "Anna Link", ANNA, attach, "KFS"), "a.zip TIC");
  expect_msg(msg(3), attach_bytes("d:\\files\\a.zip", "Anna Link", ANNA, attach, ""), "a.zip");
  expect_msg(msg(4), attach_bytes("d:\\out\\kv000001.tic", "Anna Link", ANNA, attach, "KFS"), "b.zip TIC");
  expect_msg(msg(5), attach_bytes("d:\\files\\b.zip", "Anna Link", ANNA, attach, ""), "b.zip");
  // The reply and two messages for each of the two files.
  EXPECT_EQ(msg_count(), 5u);

  EXPECT_EQ(read_file(host("acc/anna.acc")),
            "Sent 762847628, Anna Link@2:241/1, a.zip, 2048, TESTAREA, RESCAN\r\n"
            "Sent 762847628, Anna Link@2:241/1, b.zip, 3000, TESTAREA, RESCAN\r\n");
  EXPECT_EQ(read_file(home("areas.log")), "05.03.94 RESCANNED 2:241/1" + std::string(12, ' ') + " TESTAREA\r\n");
  // The send run was closed; link and area statistics count both files.
  EXPECT_EQ(cfg().last_send, static_cast<uint32_t>(MARCH_5_1994));
  // The send counts in the caller's copy as well as in the table, which the next line reads: 5048
  // bytes for both files.
  EXPECT_EQ(anna.files_to, 2u);
  EXPECT_EQ(link_of(ANNA).bytes_to, 5048u);
  EXPECT_EQ(table_area("TESTAREA").files_sent, 2u);
}

// Three different checks drop these entries: the leading dot for .hidden, the directory bit for
// sub and is_area_housekeeping() for the rest. keep.zip shows that the filter does not take
// everything.
TEST_F(RescanTest, HousekeepingFilesDirectoriesAndHiddenFilesStayBehind) {
  for (const char* name : {"files.bbs", "descript.ion", "old.bak", "x.bak.zip", "tempfile.001", ".hidden"})
    add_file(name, "x", TODAY);
  make_dirs(host("files/sub"));
  add_file("keep.zip", "k", TODAY);

  EXPECT_EQ(rescan("TESTAREA", 0, 0, false), 0) << out();
  EXPECT_EQ(reply_text(), "Area rescannt       : TESTAREA\r\n >   1 Dateien/0 KByte gefunden.\r\n");
  EXPECT_EQ(tic_count(), 1u);
  EXPECT_TRUE(contains(read_file(host("out/kv000000.tic")), "File keep.zip\r\n"));
  // The reply, the TIC and keep.zip.
  EXPECT_EQ(msg_count(), 3u);
}

TEST_F(RescanTest, ShowModeListsWithoutSending) {
  add_file("a.zip", std::string(2048, 'a'), TODAY - 3 * DAY + 22028);
  // 1023 * 1024 + 5 bytes are cut to 1023K in the list. The totals add bytes before dividing: 2048
  // + 1047557 = 1049605, which gives 1025. The time is later than the clock but on the same day.
  add_file("big.arj", std::string(1023 * 1024 + 5, 'b'), TODAY + 13 * 3600 + 5 * 60 + 9);

  EXPECT_EQ(rescan("TESTAREA", 0, 0, true), 0) << out();
  // The listing shows local time, so these values hold as long as the test node's local time is
  // UTC.
  EXPECT_EQ(reply_text(),
            "Area rescannt       : TESTAREA\r\n"
            " > a.zip              2K  02.03.94  06:07:08\r\n"
            " > big.arj         1023K  05.03.94  13:05:09\r\n"
            " >   2 Dateien/1025 KByte gefunden.\r\n");
  EXPECT_EQ(tic_count(), 0u);
  EXPECT_EQ(msg_count(), 1u);
  // No send run was started.
  EXPECT_EQ(cfg().last_send, 0u);
  EXPECT_FALSE(contains(out(), "Sende"));
}

// Both dates are cut to whole days before they are subtracted. A single second before midnight
// thus makes b8.zip eight days old, and 8 > 7 drops it, while a7.zip at exactly 7 stays. A future
// date would give a negative age and counts as 0.
TEST_F(RescanTest, DayLimitKeepsFilesUpToThatAge) {
  add_file("a7.zip", "1", TODAY - 7 * DAY);          // exactly seven days old
  add_file("b8.zip", "2", TODAY - 7 * DAY - 1);      // the day before: eight days
  add_file("c0.zip", "3", TODAY + 20 * 3600);        // later today
  add_file("d-.zip", "4", TODAY + 3 * DAY);          // dated after today: age 0
  add_file("e1.zip", "5", TODAY - 1);                // yesterday

  EXPECT_EQ(rescan("TESTAREA", 7, 0, true), 0) << out();
  std::string text = reply_text();
  EXPECT_TRUE(contains(text, "Area rescannt       : TESTAREA  Max. Tage  : 7\r\n")) << text;
  for (const char* kept : {"a7.zip", "c0.zip", "d-.zip", "e1.zip"}) EXPECT_TRUE(contains(text, kept)) << kept;
  EXPECT_FALSE(contains(text, "b8.zip")) << text;
  EXPECT_TRUE(contains(text, " >   4 Dateien/0 KByte gefunden.\r\n")) << text;
  EXPECT_TRUE(contains(out(), "Rescanne Area: TESTAREA  Max. Tage  : 7\n")) << out();
}

// A case for the count limit. The files are listed by name because the rescan reads them in that
// order, and the order decides which table slot a file gets.
struct count_case {
  const char* what;
  std::vector<std::pair<std::string, int64_t>> files;  // name, time (in name order)
  int max_days;
  int max_count;
  std::string listed;  // names shown, in order
  bool found_line;
};

TEST_F(RescanTest, CountLimitKeepsTheNewestInTableOrder) {
  // Three days in a row, all well within the 30 days used below.
  const int64_t mon = TODAY - 5 * DAY, tue = TODAY - 4 * DAY, wed = TODAY - 3 * DAY;
  // In the first case the table holds a.zip (wed) and b.zip (mon); c.zip (tue) is newer than the
  // oldest, b.zip, and takes its slot. In the second the oldest is in slot 0, so c.zip comes out
  // ahead of b.zip. Of two files equally old the later slot is given up, and a file of the same
  // age as the oldest does not replace it. A file beyond the day limit does not reach the table.
  const std::vector<count_case> cases = {
      {"newest two of three", {{"a.zip", wed}, {"b.zip", mon}, {"c.zip", tue}}, 0, 2, "a.zip c.zip", false},
      {"the oldest goes first", {{"a.zip", mon}, {"b.zip", tue}, {"c.zip", wed}}, 0, 2, "c.zip b.zip", false},
      {"last of equally old goes", {{"a.zip", mon}, {"b.zip", mon}, {"c.zip", tue}}, 0, 2, "a.zip c.zip", false},
      {"not strictly newer stays out", {{"a.zip", tue}, {"b.zip", mon}, {"c.zip", mon}}, 0, 2, "a.zip b.zip", false},
      {"more room than files", {{"a.zip", mon}, {"b.zip", tue}}, 0, 5, "a.zip b.zip", false},
      {"count and days", {{"a.zip", wed}, {"b.zip", mon}, {"c.zip", tue}}, 30, 2, "a.zip c.zip", true},
      {"days drop before the count", {{"a.zip", wed}, {"b.zip", TODAY - 40 * DAY}}, 30, 2, "a.zip", true},
  };
  for (const count_case& c : cases) {
    SCOPED_TRACE(c.what);
    // Files of the case before would compete for the table's slots.
    for (const auto& e : std::filesystem::directory_iterator(host("files"))) std::filesystem::remove_all(e.path());
    for (const auto& [name, t] : c.files) add_file(name, "x", t);
    request = robot_request{};
    open_reply();
    EXPECT_EQ(rescan("TESTAREA", c.max_days, c.max_count, true), 0);
    std::string text = reply_text();
    std::string listed;
    // Collects the names from the listing. A file line has its name right after " > ", up to the
    // next blank; the line with the totals has more blanks there and is skipped. The step of 3
    // moves past the marker in both cases.
    for (size_t pos = 0; (pos = text.find(" > ", pos)) != std::string::npos; pos += 3) {
      if (text.compare(pos, 5, " >   ") == 0) continue;
      if (!listed.empty()) listed += ' ';
      listed += text.substr(pos + 3, text.find(' ', pos + 3) - pos - 3);
    }
    EXPECT_EQ(listed, c.listed) << text;
    // The totals appear when there is no count limit or when there is a day limit as well; a count
    // limit alone leaves them out.
    EXPECT_EQ(contains(text, "KByte gefunden"), c.found_line) << text;
    EXPECT_TRUE(contains(text, "  Max. Anzahl: " + std::to_string(c.max_count))) << text;
  }
}

// With a count limit nothing is sent until the whole directory has been read. c.zip then replaces
// b.zip, the oldest, in the second slot, so it gets the second TIC.
TEST_F(RescanTest, CountLimitSendsTheChosenFiles) {
  add_file("a.zip", "a", TODAY - 3 * DAY);
  add_file("b.zip", "b", TODAY - 5 * DAY);
  add_file("c.zip", "c", TODAY - 4 * DAY);
  EXPECT_EQ(rescan("TESTAREA", 0, 2, false), 0) << out();
  EXPECT_EQ(reply_text(), "Area rescannt       : TESTAREA  Max. Anzahl: 2\r\n");
  EXPECT_TRUE(contains(read_file(host("out/kv000000.tic")), "File a.zip\r\n"));
  EXPECT_TRUE(contains(read_file(host("out/kv000001.tic")), "File c.zip\r\n"));
  EXPECT_EQ(tic_count(), 2u);
}

// An area without files is a rescan that ran, not a refusal: it returns 0 and prints its totals.
TEST_F(RescanTest, EmptyAreaAnswersWithZeroes) {
  EXPECT_EQ(rescan("TESTAREA", 0, 0, false), 0);
  EXPECT_EQ(reply_text(), "Area rescannt       : TESTAREA\r\n >   0 Dateien/0 KByte gefunden.\r\n");
  EXPECT_EQ(msg_count(), 1u);
}

TEST_F(RescanTest, RefusalsAreAnsweredAndSendNothing) {
  struct refusal_case {
    const char* what;
    std::string tag;
    uint16_t default_mode;
    int max_count;
    std::string reply;
    std::string console;
  };
  // Mode 1 lacks the receive bit. The count -1 is turned down before the directory is opened,
  // since it cannot size a table, and is answered like a lack of memory.
  const std::vector<refusal_case> cases = {
      {"passthrough", "PASSAREA", 3, 0, "Rescan nicht m\x94glich: PASSAREA (Area ist passthrough.)\r\n", ""},
      {"sends only", "TESTAREA", 1, 0, "Rescan nicht m\x94glich: TESTAREA (Du empf\x84ngst diese Area nicht.)\r\n", ""},
      {"no directory", "GONE", 3, 0,
       "Rescan nicht m\x94glich: GONE (Datei oder Verzeichnis existiert nicht)\r\n",
       "Kann \"d:\\gone\\\" nicht \x94" "ffnen! Fehler Nr.1: Datei oder Verzeichnis existiert nicht."},
      {"count no table can hold", "TESTAREA", 3, -1,
       "Rescan nicht m\x94glich: TESTAREA (Nicht genug Speicher, um Deinen Request auszuf\x81hren. Bitte w\x84hle "
       "weniger Dateien mit \"R=n\")\r\n",
       "rescan_area(): rescan_data: Zu wenig Speicher!"},
  };
  // There is something to send, so an empty outbound directory is due to the refusal.
  add_file("a.zip", "a", TODAY);
  for (const refusal_case& c : cases) {
    SCOPED_TRACE(c.what);
    // The link has no subscriptions here. rescan_area() does not look at them; it goes by
    // default_mode.
    write_links({{.name = "Anna Link", .addr = ANNA, .default_mode = c.default_mode, .account = "anna"}});
    request = robot_request{};
    open_reply();
    EXPECT_EQ(rescan(c.tag, 0, c.max_count, false), 1);
    EXPECT_TRUE(request.reply_needed);
    EXPECT_EQ(reply_text(), c.reply);
    if (!c.console.empty()) {
      EXPECT_TRUE(contains(out(), c.console)) << out();
    }
    // The console line and the areas.log entry are written after the last check, so a refused
    // rescan leaves neither.
    EXPECT_FALSE(contains(out(), "Rescanne")) << out();
    EXPECT_EQ(tic_count(), 0u);
  }
  EXPECT_FALSE(file_exists(home("areas.log")));
}

// Files whose TIC cannot be written are reported; the rescan goes on.
TEST_F(RescanTest, FailedSendsDoNotStopTheRescan) {
  add_file("a.zip", "a", TODAY);
  add_file("b.zip", "b", TODAY);
  // A directory that does not exist, so writing the TICs fails.
  cfg().outbound_dir = "d:\\nowhere\\";
  EXPECT_EQ(rescan("TESTAREA", 0, 0, false), 0);
  // A file is counted before it is sent, so the totals include the two that failed; their 2 bytes
  // come to 0 KByte.
  EXPECT_EQ(reply_text(), "Area rescannt       : TESTAREA\r\n >   2 Dateien/0 KByte gefunden.\r\n");
  EXPECT_TRUE(contains(out(), "Sende  : a.zip")) << out();
  EXPECT_TRUE(contains(out(), "Sende  : b.zip")) << out();
}

}  // namespace
}  // namespace kestov::testing
