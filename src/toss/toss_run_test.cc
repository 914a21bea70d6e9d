/*
 * Checks the toss from outside, by its console text, the files it leaves and the saved
 * configuration. The summary is tested alone with counters set by hand, then whole runs are made
 * over an empty inbound, a mixed one and one with a TIC that cannot be opened. The runs share a
 * small node with one area, so the expected totals follow from the number of TICs written.
 */
#include "toss/toss_run.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <string>
#include <vector>

#include "send/send_frame.h"
#include "toss/inbound_scan.h"
#include "send/refuse.h"
#include "toss/toss_test_support.h"

namespace kestov {
namespace {

using testing::file_exists;
using testing::read_file;
using testing::toss_group;
using testing::write_file;

// The same address as the default sender in tic_lines, so a TIC written with the defaults comes
// from a known link.
const ftn_addr UPLINK{2, 240, 1, 0};

// One area with the uplink as sender and two further subscribers, so that one imported file gives
// two exports. The uplink's password equals the default one in tic_lines, which check_addressee
// compares.
class TossRunTest : public testing::toss_node_test {
 protected:
  void SetUp() override {
    toss_node_test::SetUp();
    write_tables({toss_group{}}, {testing::make_area("FILES")},
                 {testing::make_link("Uplink Eins", UPLINK, "GEHEIM", {{"FILES", 3}}),
                  testing::make_link("Down Zwei", {2, 240, 2, 0}, "", {{"FILES", 2}}),
                  testing::make_link("Down Drei", {2, 240, 3, 0}, "", {{"FILES", 2}})});
  }
};

TEST_F(TossRunTest, SummaryLines) {
  struct summary_case {
    int64_t seconds;
    send_counters counters;
    uint32_t bad;
    unsigned tics;
    std::string expected;
  };
  // The counters stand in the order imported, exported, passthru, dupes, one value the summary
  // does not print, bytes in and bytes out. In the first case 7 / 3725 and 14 / 3725 both round to
  // 0.00; in the second 8 / 4 gives 2.00 and 10 / 4 gives 2.50.
  const summary_case cases[] = {
      {3725, {7, 14, 2, 1, 0, 123456, 246912}, 3, 10,
       "\xFE TICs    :      10     Import  :       7  Export  :      14\n"
       "\xFE Passthru:       2     Dupe    :       1  Bad     :       3\n"
       "\xFE Tosszeit:   1:02:05   TICs/Sek:  In: 0.00  Out: 0.00\n"
       "\xFE Inbound :    123456 b Outbound:    246912 b\n"},
      {4, {8, 10, 0, 0, 0, 0, 0}, 0, 8,
       "\xFE TICs    :       8     Import  :       8  Export  :      10\n"
       "\xFE Passthru:       0     Dupe    :       0  Bad     :       0\n"
       "\xFE Tosszeit:   0:00:04   TICs/Sek:  In: 2.00  Out: 2.50\n"
       "\xFE Inbound :         0 b Outbound:         0 b\n"},
      // Less than a second counts as one second in the rates.
      {0, {3, 6, 0, 0, 0, 0, 0}, 0, 3,
       "\xFE TICs    :       3     Import  :       3  Export  :       6\n"
       "\xFE Passthru:       0     Dupe    :       0  Bad     :       0\n"
       "\xFE Tosszeit:   0:00:00   TICs/Sek:  In: 3.00  Out: 6.00\n"
       "\xFE Inbound :         0 b Outbound:         0 b\n"},
  };
  for (const summary_case& c : cases) {
    SCOPED_TRACE(c.seconds);
    // Console output piles up in this string, so without clearing it the exact comparison would
    // also see the lines of earlier cases.
    faults.out.clear();
    run_counters() = c.counters;
    set_bad_tic_count(c.bad);
    toss_summary(c.seconds, c.tics);
    EXPECT_EQ(console(), c.expected);
  }
}

TEST_F(TossRunTest, EmptyInboundDoesNothingButPackWaitingTics) {
  EXPECT_EQ(toss_command({}), 0);
  EXPECT_TRUE(console_has("\xFE Keine TICs gefunden - nichts zu tun!\n")) << console();
  EXPECT_FALSE(console_has("TICs    :")) << console();
  // The early return comes before save_all, and the fixture writes only the table files, so this
  // file can exist only if the run saved.
  EXPECT_FALSE(file_exists(home("kestov.cfg"))) << "nothing is saved";
}

TEST_F(TossRunTest, TenTicsOfWhichThreeAreRefused) {
  for (int i = 0; i < 10; ++i) {
    std::string file = "datei" + std::to_string(i) + ".zip";
    std::string bytes = "Inhalt " + std::to_string(i);
    // No link has the address 2:240/99, so the first three TICs are refused at the user lookup,
    // before their files are checked.
    std::string from = i < 3 ? "2:240/99" : "2:240/1";
    char tic[16];
    std::snprintf(tic, sizeof tic, "abc%05d.tic", i);
    write_tic(tic, tic_lines(file, bytes, "FILES", from));
    write_file(host("in/" + file), bytes);
  }
  EXPECT_EQ(toss_command({}), 0);
  EXPECT_TRUE(console_has("\xFE 10 TICs gefunden.\n")) << console();
  EXPECT_TRUE(console_has("\xFE Tosse eingehende Dateien:\n")) << console();
  // The umlaut is expected as the single byte 0x84, its place in code page 437, because the
  // message is converted before it is printed.
  EXPECT_TRUE(console_has("\xFE R\x84ume auf.\n")) << console();
  EXPECT_TRUE(console_has("\xFE TICs    :      10     Import  :       7  Export  :      14\n")) << console();
  EXPECT_TRUE(console_has("\xFE Passthru:       0     Dupe    :       0  Bad     :       3\n")) << console();
  // Each content, such as "Inhalt 3", has 8 bytes: 7 imports make 56, and sending each to two
  // links makes 112.
  EXPECT_TRUE(console_has("\xFE Inbound :        56 b Outbound:       112 b\n")) << console();
  // A refused TIC takes its file along, so three refusals leave six names here.
  EXPECT_EQ(names_in("bad").size(), 6u);
  EXPECT_EQ(names_in("files/files").size(), 8u);  // seven files and files.bbs
  EXPECT_TRUE(names_in("in").empty());
  // The run's totals reach the configuration.
  std::string c = read_file(home("kestov.cfg"));
  // Ends the test on a short file, before the fixed offsets below are read.
  ASSERT_GE(c.size(), 6567u);
  EXPECT_EQ(static_cast<uint8_t>(c[6553]), 7);
  EXPECT_EQ(static_cast<uint8_t>(c[6555]), 14);
}

TEST_F(TossRunTest, TicThatCannotBeOpenedCountsOnlyAsFound) {
  write_tic("abc00001.tic", tic_lines("foo.zip", "foo"));
  write_file(host("in/foo.zip"), "foo");
  write_tic("abc00002.tic", tic_lines("bar.zip", "bar"));
  write_file(host("in/bar.zip"), "bar");
  // Opening this one TIC fails with EACCES. The scan has still counted it, so the summary shows 2
  // TICs but 1 import, and it is not booked as bad. It stays in the inbound with its file.
  faults.target = "abc00002.tic";
  faults.open_error = EACCES;
  EXPECT_EQ(toss_command({}), 0);
  EXPECT_TRUE(console_has("\xFE TICs    :       2     Import  :       1  Export  :       2\n")) << console();
  EXPECT_TRUE(console_has("Bad     :       0")) << console();
  EXPECT_TRUE(file_exists(host("in/abc00002.tic")));
  EXPECT_TRUE(file_exists(host("in/bar.zip")));
}

}  // namespace
}  // namespace kestov
