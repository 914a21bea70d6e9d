/*
 * Drives complete send runs against a scratch directory tree and compares the results byte for
 * byte: TIC files, netmail messages, console text, stored tables and account logs. A typical test
 * loads a link and an area from the tables, opens a run with open_toss, forwards foo.zip and ends
 * with close_toss. The configuration, the run counters, the TIC counter and the captured console
 * text are shared state that carries over from one case to the next in a looped test, so those
 * tests reset it or count along. Account lines are collected in memory during a run, which is why
 * the account log is read after close_toss or flush_run_logs.
 */
#include "send/send_frame.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "config/config_state.h"
#include "config/config_file.h"
#include "config/table_flags.h"
#include "config/tables.h"
#include "log/log_file.h"
#include "platform/dos_fs.h"
#include "send/send_frame_test_support.h"
#include "send/dupe_db.h"

namespace kestov::testing {
namespace {

// The fourth number is the point and is left out of the printed form when it is 0: ANNA appears as
// 2:241/1 in the expected texts below.
const ftn_addr ANNA{2, 241, 1, 0};
const ftn_addr BERT{2, 241, 2, 0};
const ftn_addr CARL{2, 242, 7, 3};

// Gives the checksum as a TIC writes it: upper-case hex digits without leading zeros. It is
// computed from the bytes in memory, so the expected value does not depend on the file that the
// send code reads.
std::string crc_hex(const std::string& bytes) {
  char text[16];
  std::snprintf(text, sizeof text, "%X", zlib_crc(bytes));
  return text;
}

bool contains(const std::string& haystack, const std::string& needle) {
  return haystack.find(needle) != std::string::npos;
}

// The fixture starts with a table of one active link that gets TICs and whose account log is
// anna.acc. Tests that need other links or flags write the table again or change the copy that
// they pass on.
class SendFrameTest : public send_node_test {
 protected:
  void SetUp() override {
    // The override hides the base class's SetUp, so it has to be called by hand.
    send_node_test::SetUp();
    write_link_table({{"Anna Link", ANNA, 0, USER_ACTIVE | USER_TICS, "anna"}});
  }

  // Forwards foo.zip of TESTAREA to the link in a send run of its own.
  int forward_once(user_rec& link, send_kind kind = FORWARD) {
    // Entry and area are local, so the caller sees neither the size, date and CRC filled in nor
    // the area's new statistics. The link is passed on by reference and comes back with its own.
    // The caller opens and closes the run.
    tic_entry entry = make_entry();
    area_rec area = table_area("TESTAREA");
    return forward_to_link(entry, area, link, attach_sender_name(), kind);
  }
};

// \xE1 is the sharp s of code page 437. The blank after it also ends the hex escape, which would
// otherwise take in the digits that follow.
TEST_F(SendFrameTest, SenderName) { EXPECT_EQ(attach_sender_name(), "Kestovar V0.76.\xE1 286/DOSX"); }

// The order of the messages is part of the contract: the TIC's attach is made first and gets
// number 1, the file's gets number 2. If the second one fails, the first can still be taken back.
TEST_F(SendFrameTest, ForwardWritesTicThenTicAttachThenFileAttach) {
  ASSERT_EQ(open_toss(FORWARD), 0);
  user_rec anna = table_link(ANNA);
  tic_entry entry = make_entry();
  area_rec area = table_area("TESTAREA");
  EXPECT_EQ(forward_to_link(entry, area, anna, attach_sender_name(), FORWARD), 0) << out();

  std::string tic = read_file(host("out/kv000000.tic"));
  EXPECT_TRUE(contains(tic, "Area TESTAREA\r\n")) << tic;
  EXPECT_TRUE(contains(tic, "To Anna Link, 2:241/1\r\n")) << tic;
  EXPECT_TRUE(contains(tic, "File foo.zip\r\n")) << tic;
  EXPECT_TRUE(contains(tic, "Size 16\r\n")) << tic;
  EXPECT_TRUE(contains(tic, "CRC " + crc_hex(FOO_BYTES) + "\r\n")) << tic;
  EXPECT_TRUE(contains(tic, "Desc A test file\r\n")) << tic;
  EXPECT_TRUE(contains(tic, "Pw SECRET\r\n")) << tic;
  // The name kv000000.tic used the value 0, and taking the name moved the counter on to 1.
  EXPECT_EQ(cfg().tic_counter, 1u);

  EXPECT_EQ(msg_count(), 2u);
  // 0x0111 is the attribute word with no options set: private, file attached and local. KFS stands
  // in the TIC's message alone, because forward_to_link passes kfs as true just for that one.
  expect_msg(msg(1), attach_bytes("d:\\out\\kv000000.tic", "Anna Link", ANNA, 0x0111, "KFS"), "TIC attach");
  expect_msg(msg(2), attach_bytes("d:\\files\\foo.zip", "Anna Link", ANNA, 0x0111, ""), "file attach");

  // The leading \xFE and blank do not stand in the format strings of forward_to_link; they are put
  // in front of the line when it is logged.
  EXPECT_TRUE(contains(out(), "\xFE -> route an: Anna Link (2:241/1)\n")) << out();
  EXPECT_TRUE(contains(out(), "\xFE    TIC: kv000000.tic\n")) << out();
  EXPECT_FALSE(contains(out(), "Sende  :")) << out();
  close_toss(FORWARD);
}

TEST_F(SendFrameTest, PassthroughFileIsSentFromTheHoldDirectory) {
  write_file(host("hold/foo.zip"), FOO_BYTES);
  ASSERT_EQ(open_toss(FORWARD), 0);
  user_rec anna = table_link(ANNA);
  anna.state = USER_ACTIVE;  // no TICs: one message only
  tic_entry entry = make_entry();
  area_rec area = table_area("TESTAREA");
  // Setting the flag in the copy is enough, since the file's directory is worked out from the area
  // record passed in. The message's subject then shows that the hold directory was taken instead
  // of d:\files\.
  area.flags |= AREA_PASSTHRU;
  EXPECT_EQ(forward_to_link(entry, area, anna, attach_sender_name(), FORWARD), 0) << out();
  EXPECT_EQ(msg_count(), 1u);
  expect_msg(msg(1), attach_bytes("d:\\hold\\foo.zip", "Anna Link", ANNA, 0x0111, ""), "passthrough");
  close_toss(FORWARD);
}

TEST_F(SendFrameTest, LinkWithoutTicsGetsOnlyTheFile) {
  ASSERT_EQ(open_toss(FORWARD), 0);
  user_rec anna = table_link(ANNA);
  // The assignment replaces the whole state and so drops USER_TICS. write_link_tic is then
  // skipped, which leaves the TIC counter at 0 and the outbound without a TIC.
  anna.state = USER_ACTIVE;
  EXPECT_EQ(forward_once(anna), 0) << out();
  EXPECT_EQ(msg_count(), 1u);
  expect_msg(msg(1), attach_bytes("d:\\files\\foo.zip", "Anna Link", ANNA, 0x0111, ""), "file attach");
  EXPECT_FALSE(file_exists(host("out/kv000000.tic")));
  EXPECT_EQ(cfg().tic_counter, 0u);
  EXPECT_FALSE(contains(out(), "TIC:")) << out();
  // The counter tells of files, not messages: it is 1 here with one message and would also be 1
  // for a link that gets a TIC message as well.
  EXPECT_EQ(run_counters().exported, 1u);
  close_toss(FORWARD);
}

// The attribute word and the FLAGS line follow the link's netmail flags and
// the kill/sent option; the TIC's message alone carries KFS.
TEST_F(SendFrameTest, AttributesAndFlagsOfTheAttaches) {
  struct flag_case {
    const char* what;
    uint8_t netmail_flags;
    uint8_t options;
    uint16_t attribute;
    const char* tic_flags;
    const char* file_flags;
  };
  // The flags add up on top of 0x0111: crash 0x0002, kill/sent 0x0080, hold 0x0200. All together
  // give 0x0111 + 0x0002 + 0x0080 + 0x0200 = 0x0393. Direct changes no attribute bit; it shows up
  // in the FLAGS line of both messages.
  const flag_case cases[] = {
      {"plain", 0, 0, 0x0111, "KFS", ""},
      {"crash", USER_CRASH, 0, 0x0113, "KFS", ""},
      {"hold", USER_HOLD, 0, 0x0311, "KFS", ""},
      {"direct", USER_DIR, 0, 0x0111, "DIR KFS", "DIR"},
      {"kill/sent", 0, ROBOT_KILL_SENT, 0x0191, "KFS", ""},
      {"other options change nothing", USER_PACK_FILES, ROBOT_DELETE | NO_REPLACE, 0x0111, "KFS", ""},
      {"all together", USER_CRASH | USER_HOLD | USER_DIR, ROBOT_KILL_SENT, 0x0393, "DIR KFS", "DIR"},
  };
  ASSERT_EQ(open_toss(FORWARD), 0);
  int number = 1;
  for (const flag_case& c : cases) {
    SCOPED_TRACE(c.what);
    // Options and netmail flags are overwritten whole for each case. That matters because
    // forwarding stores the link back into the table, flags included, and the next case reads it
    // from there.
    cfg().options = c.options;
    user_rec anna = table_link(ANNA);
    anna.netmail_flags = c.netmail_flags;
    // Each case makes two messages and one TIC, so half the message number, rounded down, is the
    // TIC's number: message 5 belongs to kv000002.tic. The decimal digits match the hexadecimal
    // name because the seven cases get no further than 6.
    std::string tic = "d:\\out\\kv" + std::string(6 - std::to_string(number / 2).size(), '0') +
                      std::to_string(number / 2) + ".tic";
    ASSERT_EQ(forward_once(anna), 0) << out();
    expect_msg(msg(number), attach_bytes(tic, "Anna Link", ANNA, c.attribute, c.tic_flags), "TIC attach");
    expect_msg(msg(number + 1), attach_bytes("d:\\files\\foo.zip", "Anna Link", ANNA, c.attribute, c.file_flags),
               "file attach");
    number += 2;
  }
  close_toss(FORWARD);
}

// "d:\" followed by directories of up to eight characters: a directory path
// of exactly n characters (n at least 5).
std::string dir_of_length(size_t n) {
  // The root "d:\" already counts for three characters, and the loop adds whole directory names,
  // each with its backslash, until n is reached.
  std::string dir = "d:\\";
  while (dir.size() < n) {
    size_t left = n - dir.size();
    // Up to nine characters fit in one last name of at most eight plus its backslash. With ten
    // left, taking nine would leave one, a backslash without a name, so eight are taken and two
    // remain. For n = 13: 3 + 8 = 11, then "x\" makes 13. For n = 28: 3 + 9 + 9 = 21, then six x
    // and a backslash.
    if (left <= 9)
      dir += std::string(left - 1, 'x') + "\\";
    else if (left == 10)
      dir += "abcdefg\\";
    else
      dir += "abcdefgh\\";
  }
  return dir;
}

// Turns a DOS directory into a path relative to the test's drive: the three characters "d:\" go,
// and backslashes become slashes. The trailing slash stays, so a file name can be appended
// directly. The argument must have at least three characters, or substr throws.
std::string host_rel(const std::string& dos_dir) {
  std::string rel = dos_dir.substr(3);
  for (char& c : rel)
    if (c == '\\') c = '/';
  return rel;
}

// With ATTACH_TOGETHER, file and TIC share one message while both paths add
// up to at most 70 characters (a subject of at most 71).
TEST_F(SendFrameTest, AttachTogetherAtTheSeventyCharacterBoundary) {
  struct together_case {
    size_t file_path;
    size_t tic_path;
    bool option;
    bool together;
  };
  // 40 + 30 is exactly 70 and is joined, giving a subject of 71 with the blank. 40 + 31 and 41 +
  // 30 pass the limit by one, once through each path. The cases without the option show that short
  // paths alone do not join the messages.
  const together_case cases[] = {
      {40, 30, true, true},  {40, 31, true, false}, {41, 30, true, false},
      {40, 30, false, false}, {20, 19, true, true},  {20, 19, false, false},
  };
  ASSERT_EQ(open_toss(FORWARD), 0);
  int number = 1;
  for (const together_case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.file_path << " + " << c.tic_path << (c.option ? " together" : ""));
    // The directory gets what the file name leaves over: 12 characters for a TIC name and 7 for
    // foo.zip. A TIC path of 30 thus needs an outbound of 18, a file path of 40 a directory of 33.
    std::string outbound = dir_of_length(c.tic_path - 12);
    std::string files = dir_of_length(c.file_path - 7);
    make_dirs(host(host_rel(outbound)));
    make_dirs(host(host_rel(files)));
    write_file(host(host_rel(files) + "foo.zip"), FOO_BYTES);
    cfg().outbound_dir = outbound;
    cfg().options = c.option ? ATTACH_TOGETHER : 0;
    char name[16];
    // The name has to be formed before the copy is forwarded, because forwarding uses the
    // counter's value and moves it on. The counter runs through all the cases.
    std::snprintf(name, sizeof name, "kv%06x.tic", static_cast<unsigned>(cfg().tic_counter));
    std::string tic = outbound + name;
    std::string file = files + "foo.zip";
    // Checks the helper's arithmetic first: with a wrong length, the case would test some other
    // sum than the boundary.
    ASSERT_EQ(tic.size(), c.tic_path);
    ASSERT_EQ(file.size(), c.file_path);

    user_rec anna = table_link(ANNA);
    tic_entry entry = make_entry();
    area_rec area = table_area("TESTAREA");
    area.dir = files;
    ASSERT_EQ(forward_to_link(entry, area, anna, attach_sender_name(), FORWARD), 0) << out();
    EXPECT_TRUE(file_exists(host(host_rel(outbound) + name)));
    if (c.together) {
      std::string subject = file + " " + tic;
      expect_msg(msg(number), attach_bytes(subject, "Anna Link", ANNA, 0x0111, ""), "together");
      // A joined copy leaves no second message, so the expected number moves on by one here and by
      // two in the other branch. The joined message carries no KFS, since it is made as the file's
      // attach.
      EXPECT_FALSE(msg_exists(number + 1));
      number += 1;
    } else {
      expect_msg(msg(number), attach_bytes(tic, "Anna Link", ANNA, 0x0111, "KFS"), "TIC alone");
      expect_msg(msg(number + 1), attach_bytes(file, "Anna Link", ANNA, 0x0111, ""), "file alone");
      number += 2;
    }
  }
  close_toss(FORWARD);
}

TEST_F(SendFrameTest, PathTooLongForTheSubjectIsReportedNotCut) {
  // 66 + 7 for foo.zip is 73, two more than a subject holds. The paths are checked before anything
  // is written, so a refused copy has nothing to take back.
  std::string files = dir_of_length(66);  // the file path has 73 characters
  make_dirs(host(host_rel(files)));
  write_file(host(host_rel(files) + "foo.zip"), FOO_BYTES);
  ASSERT_EQ(open_toss(FORWARD), 0);
  user_rec anna = table_link(ANNA);
  tic_entry entry = make_entry();
  area_rec area = table_area("TESTAREA");
  area.dir = files;
  EXPECT_EQ(forward_to_link(entry, area, anna, attach_sender_name(), FORWARD), 1) << out();
  // Neither the file's message (it would name another file) nor the TIC and
  // its message (a TIC without its file): the path is reported, not cut.
  EXPECT_EQ(msg_count(), 0u);
  EXPECT_FALSE(file_exists(host("out/kv000000.tic")));
  EXPECT_TRUE(contains(out(), "\xFE \"" + files + "foo.zip\": Fehler Nr.35: Name zu lang.\n")) << out();
  EXPECT_EQ(run_counters().exported, 0u);
  close_toss(FORWARD);
}

TEST_F(SendFrameTest, SizeDateAndCrcComeFromTheFileWhenMissing) {
  // A known file time makes the TIC's Date line predictable; otherwise it would be the moment at
  // which the file was written.
  ASSERT_EQ(dos_set_file_time("d:\\files\\foo.zip", JULY_4_1994), 0);
  ASSERT_EQ(open_toss(FORWARD), 0);
  user_rec anna = table_link(ANNA);
  tic_entry entry = make_entry();
  area_rec area = table_area("TESTAREA");
  ASSERT_EQ(forward_to_link(entry, area, anna, attach_sender_name(), FORWARD), 0) << out();
  // The values are filled into the caller's entry, so the next link that gets the same entry needs
  // neither another look at the file nor another CRC run.
  EXPECT_EQ(entry.size, 16);
  EXPECT_EQ(entry.date, JULY_4_1994);
  EXPECT_EQ(entry.crc, zlib_crc(FOO_BYTES));
  std::string tic = read_file(host("out/kv000000.tic"));
  // The number and the text give the same moment: 773316256 is 8950 whole days and 36256 seconds,
  // and 36256 seconds are 10:04:16.
  EXPECT_TRUE(contains(tic, "Size 16\r\nDate 773316256 Mon Jul  4 10:04:16 1994\r\nCRC " + crc_hex(FOO_BYTES) +
                                "\r\n"))
      << tic;
  // \x81 is the u umlaut of code page 437. The message ends in a carriage return instead of a new
  // line, so the tabs written after the calculation go over it on the same console line.
  EXPECT_TRUE(contains(out(), "\xFE Berechne CRC 32 f\x81r \"foo.zip\".\r\t\t\t\t\t\t\t\r")) << out();
  close_toss(FORWARD);
}

TEST_F(SendFrameTest, GivenSizeDateAndCrcAreKept) {
  ASSERT_EQ(open_toss(FORWARD), 0);
  user_rec anna = table_link(ANNA);
  tic_entry entry = make_entry();
  // 99 differs from the file's real 16 bytes on purpose. With size and date both given the file is
  // not examined, so the wrong value must come through to the TIC and to the outbound byte count.
  entry.size = 99;
  entry.date = JULY_4_1994;
  entry.crc = 0xABCDEF;
  area_rec area = table_area("TESTAREA");
  ASSERT_EQ(forward_to_link(entry, area, anna, attach_sender_name(), FORWARD), 0) << out();
  EXPECT_EQ(entry.size, 99);
  EXPECT_EQ(entry.crc, 0xABCDEFu);
  std::string tic = read_file(host("out/kv000000.tic"));
  EXPECT_TRUE(contains(tic, "Size 99\r\n")) << tic;
  EXPECT_TRUE(contains(tic, "CRC ABCDEF\r\n")) << tic;
  EXPECT_FALSE(contains(out(), "Berechne CRC")) << out();
  EXPECT_EQ(run_counters().out_bytes, 99u);
  close_toss(FORWARD);
}

TEST_F(SendFrameTest, MissingFileGivesATicWithoutSizeDateAndCrc) {
  ASSERT_EQ(open_toss(FORWARD), 0);
  user_rec anna = table_link(ANNA);
  tic_entry entry = make_entry("gone.zip");
  entry.size = 500;  // the date is missing, so both come from the file
  area_rec area = table_area("TESTAREA");
  // A file that cannot be examined does not stop the copy. Size and date are both set to 0, the
  // CRC stays 0, and the TIC leaves out the three lines instead of stating zeros.
  ASSERT_EQ(forward_to_link(entry, area, anna, attach_sender_name(), FORWARD), 0) << out();
  EXPECT_EQ(entry.size, 0);
  EXPECT_EQ(entry.date, 0);
  EXPECT_EQ(entry.crc, 0u);
  std::string tic = read_file(host("out/kv000000.tic"));
  EXPECT_FALSE(contains(tic, "Size ")) << tic;
  EXPECT_FALSE(contains(tic, "Date ")) << tic;
  EXPECT_FALSE(contains(tic, "CRC ")) << tic;
  EXPECT_EQ(msg_count(), 2u);
  expect_msg(msg(2), attach_bytes("d:\\files\\gone.zip", "Anna Link", ANNA, 0x0111, ""), "file attach");
  close_toss(FORWARD);
}

// A file sent to three links counts three times for the run and the links,
// once for the area; close_toss adds the run to the configuration's totals.
TEST_F(SendFrameTest, StatisticsAndRunTotals) {
  write_link_table({{"Anna Link", ANNA, 0, USER_ACTIVE | USER_TICS, ""},
                    {"Bert Link", BERT, 0, USER_ACTIVE, ""},
                    {"Carl Point", CARL, 0, USER_ACTIVE | USER_TICS, ""}});
  // The starting totals lie just below their limits so that the run carries them over: 65535 + 2
  // and 65534 + 3 are both 65537, which a 16-bit field keeps as 1. The outbound bytes do the same
  // in 32 bits, where 0xFFFFFFF0 + 48 becomes 32.
  cfg().total_imported = 65535;
  cfg().total_exported = 65534;
  cfg().total_passthru = 7;
  cfg().total_in_bytes = 1000;
  cfg().total_out_bytes = 0xFFFFFFF0u;
  cfg().first_send = 0;
  ASSERT_EQ(open_toss(FORWARD), 0);
  // These have to be set after open_toss, which puts the counters back to 0.
  run_counters().imported = 2;  // as the toss books its imports
  run_counters().passthru = 1;
  run_counters().in_bytes = 32;
  // Entry and area stay the same for the three links. The first copy sets area_counted in the
  // entry, and that mark keeps the two later copies from counting the area again; a new entry for
  // each link would give three.
  tic_entry entry = make_entry();
  area_rec area = table_area("TESTAREA");
  for (const ftn_addr& a : {ANNA, BERT, CARL}) {
    user_rec link = table_link(a);
    ASSERT_EQ(forward_to_link(entry, area, link, attach_sender_name(), FORWARD), 0) << out();
  }
  EXPECT_EQ(run_counters().exported, 3u);
  EXPECT_EQ(run_counters().out_bytes, 48u);
  EXPECT_EQ(entry.area_counted, 1);
  for (const ftn_addr& a : {ANNA, BERT, CARL}) {
    SCOPED_TRACE(format_addr(a));
    user_rec link = table_link(a);
    EXPECT_EQ(link.files_to, 1u);
    EXPECT_EQ(link.bytes_to, 16u);
    EXPECT_EQ(link.last_transfer, static_cast<uint32_t>(MARCH_5_1994));
    EXPECT_EQ(link.subscription_count(), 1u);  // storing the statistics keeps them
  }
  area_rec stored = table_area("TESTAREA");
  EXPECT_EQ(stored.files_sent, 1u);
  EXPECT_EQ(stored.bytes_sent, 16u);
  EXPECT_EQ(stored.last_activity, static_cast<uint32_t>(MARCH_5_1994));
  EXPECT_EQ(area.files_sent, 1u);  // the caller's copy is current too

  // The bit is already set by what went before, so it is cleared here; the check after close_toss
  // then proves that closing the run marks the configuration for saving.
  the_config().tables_changed &= ~TABLE_CONFIG;
  close_toss(FORWARD);
  EXPECT_EQ(cfg().first_send, static_cast<uint32_t>(MARCH_5_1994));
  EXPECT_EQ(cfg().last_send, static_cast<uint32_t>(MARCH_5_1994));
  EXPECT_EQ(cfg().total_imported, 1u);  // 16-bit counts wrap
  EXPECT_EQ(cfg().total_exported, 1u);
  EXPECT_EQ(cfg().total_passthru, 8u);
  EXPECT_EQ(cfg().total_in_bytes, 1032u);
  EXPECT_EQ(cfg().total_out_bytes, 0xFFFFFFF0u + 48u);
  EXPECT_TRUE(the_config().tables_changed & TABLE_CONFIG);

  // Written back: the link and area records at their offsets.
  ASSERT_EQ(save_all(), 0) << out();
  std::string users = read_file(home("users.kv"));
  // The file is a row of records of fixed size. In a link's record the time of the last transfer,
  // the bytes and the files follow one another from offset 430 as 32-bit numbers; the loop finds
  // them in record i at i * USER_DISK_SIZE + 430.
  ASSERT_EQ(users.size(), 3 * USER_DISK_SIZE);
  for (size_t i = 0; i < 3; ++i) {
    byte_writer stats(12);
    stats.u32(0, MARCH_5_1994).u32(4, 16).u32(8, 1);
    EXPECT_EQ(users.substr(i * USER_DISK_SIZE + 430, 12), stats.str()) << i;
  }
  std::string areas = read_file(home("areas.kv"));
  byte_writer area_stats(20);
  // In the area's block the time stands first, but bytes and files follow at 12 and 16; the eight
  // bytes between belong to fields that sending leaves alone.
  area_stats.u32(0, MARCH_5_1994).u32(12, 16).u32(16, 1);
  EXPECT_EQ(areas.substr(262, 20), area_stats.str());
}

// A link copy taken before the subscriptions were loaded must not drop them
// when its statistics are stored.
TEST_F(SendFrameTest, StatisticsKeepTheSubscriptionsOfAnEarlyCopy) {
  ASSERT_EQ(load_users(), 0);
  user_rec early;
  ASSERT_NE(find_user(ANNA, early), nullptr);
  // The premise of the test: a copy that already had its subscriptions would pass without
  // book_statistics fetching them from the table.
  ASSERT_FALSE(early.subs);
  ASSERT_EQ(open_toss(FORWARD), 0);
  ASSERT_EQ(forward_once(early), 0) << out();
  user_rec stored = table_link(ANNA);
  EXPECT_EQ(stored.files_to, 1u);
  ASSERT_EQ(stored.subscription_count(), 1u);
  EXPECT_EQ(stored.subs->entries[0].tag, "TESTAREA");
  close_toss(FORWARD);
}

TEST_F(SendFrameTest, FirstSendTimeIsKept) {
  // A first send time other than 0 is left alone, while the last one is set by every close, even
  // of a run that sent nothing.
  cfg().first_send = 1000;
  cfg().last_send = 2000;
  ASSERT_EQ(open_toss(FORWARD), 0);
  close_toss(FORWARD);
  EXPECT_EQ(cfg().first_send, 1000u);
  EXPECT_EQ(cfg().last_send, static_cast<uint32_t>(MARCH_5_1994));
}

TEST_F(SendFrameTest, OpenTossResetsTheCountersAndOpensTheRun) {
  // Seven different values, none of them 0, so that a counter missed by the reset would show up in
  // the sum.
  run_counters() = {1, 2, 3, 4, 5, 6, 7};
  ASSERT_EQ(open_toss(FORWARD), 0);
  EXPECT_EQ(run_counters().imported + run_counters().exported + run_counters().passthru + run_counters().dupes +
                run_counters().bad_tics + run_counters().in_bytes + run_counters().out_bytes,
            0u);
  // The SeenBy buffer lives from open_toss to close_toss, and the pointer is nullptr again
  // afterwards. Callers must fetch it anew in each run.
  EXPECT_NE(send_seenby_buffer(), nullptr);
  EXPECT_TRUE(file_exists(home("dupefile.dat")));
  close_toss(FORWARD);
  EXPECT_EQ(send_seenby_buffer(), nullptr);
}

TEST_F(SendFrameTest, RescanOpensNoDupeRecords) {
  // Shows that the counters are reset before open_toss returns early for a rescan.
  run_counters().dupes = 9;
  ASSERT_EQ(open_toss(RESCAN), 0);
  EXPECT_EQ(run_counters().dupes, 0u);
  EXPECT_EQ(send_seenby_buffer(), nullptr);
  EXPECT_FALSE(file_exists(home("dupefile.dat")));
  close_toss(RESCAN);
  EXPECT_EQ(cfg().last_send, static_cast<uint32_t>(MARCH_5_1994));
}

// The toss must see that the dupe records are missing: it then keeps its TICs.
TEST_F(SendFrameTest, OpenTossFailsWhenTheDupeRecordsCannotBeOpened) {
  // A directory under the name of the dupe file makes opening it fail without any injected fault.
  make_dirs(home("dupefile.dat"));
  run_counters().exported = 4;
  EXPECT_EQ(open_toss(FORWARD), 1);
  EXPECT_EQ(run_counters().exported, 0u);
  // \x94 is the o umlaut of code page 437. The literal is split behind it because the next letter,
  // f, is a hex digit and would be read as part of the escape.
  EXPECT_TRUE(contains(out(), "\xFE Kann \"duperecs\" nicht \x94" "ffnen! Fehler Nr.")) << out();
  // Closing is allowed after a failed open: no SeenBy buffer was allocated by then, and close_toss
  // still brings the run to its end.
  close_toss(FORWARD);
  // A rescan does not need them.
  faults.out.clear();
  EXPECT_EQ(open_toss(RESCAN), 0);
  EXPECT_EQ(out(), "");
  close_toss(RESCAN);
}

TEST_F(SendFrameTest, RescanReadsFilesBbsOncePerRunAndAfreshInTheNext) {
  write_file(host("files/bar.zip"), "bar");
  write_file(host("files/files.bbs"), "foo.zip   First text\r\nbar.zip   Bar text\r\n");
  write_link_table({{"Anna Link", ANNA, 0, USER_ACTIVE | USER_TICS, ""}});
  user_rec anna = table_link(ANNA);
  area_rec area = table_area("TESTAREA");
  // Each call starts with a new entry without a description, so the Desc line in the TIC can come
  // from FILES.BBS alone. Area and link are shared and collect the statistics of all the calls.
  auto send = [&](const char* file) {
    tic_entry entry;
    init_tic_entry(entry, "TESTAREA", file, "", "RESCAN");
    EXPECT_EQ(forward_to_link(entry, area, anna, attach_sender_name(), RESCAN), 0) << out();
  };
  ASSERT_EQ(open_toss(RESCAN), 0);
  send("foo.zip");
  send("bar.zip");  // from the text read for foo.zip: both descriptions right
  close_toss(RESCAN);
  EXPECT_TRUE(contains(read_file(host("out/kv000000.tic")), "Desc First text\r\n"));
  EXPECT_TRUE(contains(read_file(host("out/kv000001.tic")), "Desc Bar text\r\n"));
  // Changed between two runs, to a text of the same length: the next run reads it anew.
  write_file(host("files/files.bbs"), "foo.zip   Other text\r\nbar.zip   Bar text\r\n");
  ASSERT_EQ(open_toss(RESCAN), 0);
  send("foo.zip");
  close_toss(RESCAN);
  // The TIC counter belongs to the configuration and not to the run, so the second run goes on
  // with number 2.
  EXPECT_TRUE(contains(read_file(host("out/kv000002.tic")), "Desc Other text\r\n"));
}

TEST_F(SendFrameTest, RescanSendsWithDescriptionAndWithoutSeenBy) {
  write_file(host("files/files.bbs"), "foo.zip   A fine file\r\n");
  // Bert is there to give the SeenBy check a meaning: as a second link that gets the area, he
  // would appear in a SeenBy line of an ordinary forward.
  write_link_table({{"Anna Link", ANNA, 0, USER_ACTIVE | USER_TICS, "anna"},
                    {"Bert Link", BERT, 0, USER_ACTIVE | USER_TICS, ""}});
  // A new account log would begin with AlreadyLinked lines for the link's subscriptions. An empty
  // file that is already there keeps them out, and the log can be compared as a whole.
  write_file(host("acc/anna.acc"), "");
  ASSERT_EQ(open_toss(RESCAN), 0);
  user_rec anna = table_link(ANNA);
  tic_entry entry;
  init_tic_entry(entry, "TESTAREA", "foo.zip", "", "RESCAN");
  area_rec area = table_area("TESTAREA");
  ASSERT_EQ(forward_to_link(entry, area, anna, attach_sender_name(), RESCAN), 0) << out();
  EXPECT_TRUE(contains(out(), "\xFE Sende  : foo.zip\n")) << out();
  EXPECT_FALSE(contains(out(), "route an")) << out();
  EXPECT_FALSE(contains(out(), "TIC:")) << out();
  std::string tic = read_file(host("out/kv000000.tic"));
  EXPECT_TRUE(contains(tic, "Desc A fine file\r\n")) << tic;
  EXPECT_FALSE(contains(tic, "SeenBy")) << tic;
  close_toss(RESCAN);  // writes the account lines out, for a rescan too
  // 762847628 is the test clock's time on 5 March 1994. It is followed by the link's name and
  // address, then file name, size, area tag and kind word.
  EXPECT_EQ(read_file(host("acc/anna.acc")), "Sent 762847628, Anna Link@2:241/1, foo.zip, 16, TESTAREA, RESCAN\r\n");
}

TEST_F(SendFrameTest, ForwardedTicCarriesSortedSeenBy) {
  write_link_table({{"Anna Link", ANNA, 0, USER_ACTIVE | USER_TICS, ""},
                    {"Bert Link", BERT, 0, USER_ACTIVE | USER_TICS, ""}});
  ASSERT_EQ(open_toss(FORWARD), 0);
  user_rec anna = table_link(ANNA);
  ASSERT_EQ(forward_once(anna), 0) << out();
  // The expected text runs without a gap from the line before the SeenBy lines to the password
  // line. It therefore proves the order, and also that Anna, who gets this TIC, is not listed in
  // it.
  std::string tic = read_file(host("out/kv000000.tic"));
  // Own addresses of the zone's domain and the other receiving link.
  EXPECT_TRUE(contains(tic, "(KVDOSX V0.76.\xE1)\r\nSeenBy 2:240/5\r\nSeenBy 2:240/5.1\r\nSeenBy 2:241/2\r\nPw "))
      << tic;
  close_toss(FORWARD);
}

// An attach message's subject holds 71 characters. A copy whose file path is
// longer is not made at all: no TIC, no message, nothing booked or counted;
// a path of exactly 71 characters still goes.
TEST_F(SendFrameTest, FilePathLongerThanASubjectMakesNoCopy) {
  const std::string dir = "d:\\files\\aaaaaaaa\\aaaaaaaa\\aaaaaaaa\\aaaaaaaa\\aaaaaaaa\\bbbbb\\";  // 60
  ASSERT_EQ(dir.size(), 60u);
  make_dirs(host("files/aaaaaaaa/aaaaaaaa/aaaaaaaa/aaaaaaaa/aaaaaaaa/bbbbb"));
  // The area table is replaced by a single record in which tag and directory alone are filled, at
  // offsets 0 and 112.
  byte_writer row(AREA_DISK_SIZE);
  row.textz(0, "LONGAREA").textz(112, dir);
  write_file(home("areas.kv"), row.str());
  // 60 + 11 for foobar1.zip is 71 and just fits; 60 + 12 for foobar12.zip is 72 and does not. The
  // short name at the end shows that a refused copy does not disturb the next run.
  const struct {
    std::string file_name;
    bool sent;
  } cases[] = {{"foobar1.zip", true}, {"foobar12.zip", false}, {"foo.zip", true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file_name);
    write_file(host("files/aaaaaaaa/aaaaaaaa/aaaaaaaa/aaaaaaaa/aaaaaaaa/bbbbb/" + c.file_name), FOO_BYTES);
    // With the old messages gone and the TIC counter at 0, each case starts again at message 1 and
    // kv000000.tic.
    for (const auto& e : std::filesystem::directory_iterator(host("net"))) std::filesystem::remove(e.path());
    faults.out.clear();
    cfg().tic_counter = 0;
    ASSERT_EQ(open_toss(FORWARD), 0);
    user_rec anna = table_link(ANNA);
    // The link's and the area's statistics last through the loop in the tables, so a refused copy
    // is compared with the counts before it and not with 0.
    uint32_t files_before = anna.files_to;
    area_rec area = table_area("LONGAREA");
    uint32_t area_files_before = area.files_sent;
    tic_entry entry = make_entry(c.file_name);
    int result = forward_to_link(entry, area, anna, attach_sender_name(), FORWARD);
    std::string path = dir + c.file_name;
    if (c.sent) {
      EXPECT_EQ(result, 0) << out();
      EXPECT_EQ(msg_count(), 2u);
      expect_msg(msg(2), attach_bytes(path, "Anna Link", ANNA, 0x0111, ""), "file attach");
      EXPECT_EQ(run_counters().exported, 1u);
      // Removed because the next case expects an empty outbound.
      std::filesystem::remove(host("out/kv000000.tic"));
    } else {
      EXPECT_EQ(result, 1);
      EXPECT_TRUE(contains(out(), "\xFE \"" + path + "\": Fehler Nr.35: ")) << out();
      EXPECT_EQ(msg_count(), 0u);
      EXPECT_TRUE(std::filesystem::is_empty(host("out")));
      // The path check comes before a TIC name is taken, so a refused copy uses up no number.
      EXPECT_EQ(cfg().tic_counter, 0u);
      EXPECT_EQ(run_counters().exported, 0u);
      EXPECT_EQ(run_counters().out_bytes, 0u);
      EXPECT_EQ(anna.files_to, files_before);
      EXPECT_EQ(table_link(ANNA).files_to, files_before);
      EXPECT_EQ(table_area("LONGAREA").files_sent, area_files_before);
      EXPECT_EQ(entry.area_counted, 0);
    }
    close_toss(FORWARD);
    // The log is kept from case to case, so it is searched for this case's file name. The comma
    // after the name keeps a longer name from matching.
    std::string account = file_exists(host("acc/anna.acc")) ? read_file(host("acc/anna.acc")) : "";
    EXPECT_EQ(contains(account, "Sent 762847628, Anna Link@2:241/1, " + c.file_name + ","), c.sent) << account;
  }
}

// The TIC of a link, and a link's TIC archive, lie in the outbound under a
// twelve-character name: an outbound that leaves no room for it in a subject
// makes no copy for a link that gets TICs; a link without TICs still gets the
// file.
TEST_F(SendFrameTest, OutboundTooLongForATicSubject) {
  // 59 + 12 is 71, the longest TIC path that a subject takes; the other outbound has 60 characters
  // and would need 72. The check reckons with the longest attached name, before any TIC name is
  // known.
  const std::string out59 = "d:\\out\\cccccccc\\cccccccc\\cccccccc\\cccccccc\\cccccccc\\dddddd\\";
  ASSERT_EQ(out59.size(), 59u);
  make_dirs(host("out/cccccccc/cccccccc/cccccccc/cccccccc/cccccccc/dddddd"));
  make_dirs(host("out/cccccccc/cccccccc/cccccccc/cccccccc/cccccccc/ddddddd"));
  const struct {
    std::string outbound;
    uint8_t state;
    size_t messages;
  } cases[] = {
      {out59, USER_ACTIVE | USER_TICS, 2},
      {"d:\\out\\cccccccc\\cccccccc\\cccccccc\\cccccccc\\cccccccc\\ddddddd\\", USER_ACTIVE | USER_TICS, 0},
      {"d:\\out\\cccccccc\\cccccccc\\cccccccc\\cccccccc\\cccccccc\\ddddddd\\", USER_ACTIVE, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.outbound + " " + std::to_string(c.state));
    for (const auto& e : std::filesystem::directory_iterator(host("net"))) std::filesystem::remove(e.path());
    faults.out.clear();
    cfg().outbound_dir = c.outbound;
    ASSERT_EQ(open_toss(FORWARD), 0);
    user_rec anna = table_link(ANNA);
    anna.state = c.state;
    int result = forward_once(anna);
    EXPECT_EQ(msg_count(), c.messages) << out();
    // A copy counts once whether it took one message or two.
    EXPECT_EQ(run_counters().exported, c.messages == 0 ? 0u : 1u);
    EXPECT_EQ(result, c.messages == 0 ? 1 : 0);
    if (c.messages == 0) {
      EXPECT_TRUE(contains(out(), "\xFE \"" + c.outbound + "\": Fehler Nr.35: ")) << out();
    }
    close_toss(FORWARD);
  }
}

TEST_F(SendFrameTest, AccountLogLineOfEachForward) {
  ASSERT_EQ(open_toss(NEWFILEHATCH), 0);
  user_rec anna = table_link(ANNA);
  ASSERT_EQ(forward_once(anna, NEWFILEHATCH), 0) << out();
  close_toss(NEWFILEHATCH);
  // A new account log starts with the link's subscriptions.
  EXPECT_EQ(read_file(host("acc/anna.acc")),
            "AlreadyLinked 762847628, Anna Link@2:241/1, TESTAREA\r\n"
            "Sent 762847628, Anna Link@2:241/1, foo.zip, 16, TESTAREA, NEWFILEHATCH\r\n");
}

TEST_F(SendFrameTest, LogFileTransferLines) {
  // The last value is the link's second address, which address index 1 picks in the final case.
  write_link_table({{"Anna Link", ANNA, 0, USER_ACTIVE, "anna", "", 0, {2, 241, 100, 0}}});
  struct transfer_case {
    int kind;
    bool sent;
    int addr_index;
    const char* line;
  };
  const transfer_case cases[] = {
      {FORWARD, true, 0, "Sent 762847628, Anna Link@2:241/1, foo.zip, 16, TESTAREA, FORWARD\r\n"},
      {LOCALHATCH, true, 0, "Sent 762847628, Anna Link@2:241/1, foo.zip, 16, TESTAREA, LOCALHATCH\r\n"},
      {NEWFILEHATCH, true, 0, "Sent 762847628, Anna Link@2:241/1, foo.zip, 16, TESTAREA, NEWFILEHATCH\r\n"},
      {RESCAN, true, 0, "Sent 762847628, Anna Link@2:241/1, foo.zip, 16, TESTAREA, RESCAN\r\n"},
      {7, true, 0, "Sent 762847628, Anna Link@2:241/1, foo.zip, 16, TESTAREA, ???\r\n"},
      {FORWARD, false, 0, "Received 762847628, Anna Link@2:241/1, foo.zip, 16, TESTAREA\r\n"},
      {FORWARD, false, 1, "Received 762847628, Anna Link@2:241/100, foo.zip, 16, TESTAREA\r\n"},
  };
  user_rec anna = table_link(ANNA);
  tic_entry entry = make_entry();
  // Set by hand, because log_file_transfer takes the size from the entry and does not look at the
  // file.
  entry.size = 16;
  area_rec area = table_area("TESTAREA");
  for (const transfer_case& c : cases) {
    SCOPED_TRACE(c.line);
    // Emptied for each case, so that the file afterwards holds exactly the one line under test.
    write_file(host("acc/anna.acc"), "");
    EXPECT_EQ(log_file_transfer(entry, area, anna, c.kind, c.sent, c.addr_index), 0);
    flush_run_logs(true);
    EXPECT_EQ(read_file(host("acc/anna.acc")), c.line);
  }
}

TEST_F(SendFrameTest, LogFileTransferWithoutAccountLogOrWritable) {
  user_rec anna = table_link(ANNA);
  tic_entry entry = make_entry();
  area_rec area = table_area("TESTAREA");
  // A link with an empty account name keeps no account log. That counts as success, and nothing is
  // created.
  anna.account_name.clear();
  EXPECT_EQ(log_file_transfer(entry, area, anna, FORWARD, true, 0), 0);
  EXPECT_TRUE(std::filesystem::is_empty(host("acc")));

  anna.account_name = "anna";
  cfg().accounts_dir = "d:\\noacc\\";
  // The line is collected; the file that cannot be written is reported when
  // the lines are written out.
  EXPECT_EQ(log_file_transfer(entry, area, anna, FORWARD, true, 0), 0);
  EXPECT_FALSE(contains(out(), "d:\\noacc\\anna.acc")) << out();
  flush_run_logs(true);
  EXPECT_TRUE(contains(out(), "d:\\noacc\\anna.acc")) << out();
}

TEST_F(SendFrameTest, TicThatCannotBeCreatedAbandonsTheLink) {
  // The fault hits the TIC alone, by its file name. write_link_tic fails before a message is
  // begun, so nothing has to be taken back.
  faults.target = "kv000000.tic";
  faults.open_error = EACCES;
  ASSERT_EQ(open_toss(FORWARD), 0);
  user_rec anna = table_link(ANNA);
  EXPECT_EQ(forward_once(anna), 1);
  EXPECT_EQ(msg_count(), 0u);
  EXPECT_TRUE(contains(out(), "Kann \"d:\\out\\kv000000.tic\" nicht \x94" "ffnen! Fehler Nr.6: ")) << out();
  // Only a copy that went out is booked.
  EXPECT_EQ(run_counters().exported, 0u);
  EXPECT_EQ(table_link(ANNA).files_to, 0u);
  close_toss(FORWARD);
  EXPECT_FALSE(file_exists(host("acc/anna.acc")));
}

TEST_F(SendFrameTest, LinkTicDirectoryThatCannotBeMade) {
  // A plain file stands where the outbound directory should be, so no directory can be made
  // beneath it.
  write_file(host("plain"), "not a directory");
  cfg().outbound_dir = "d:\\plain\\";
  ASSERT_EQ(open_toss(FORWARD), 0);
  user_rec anna = table_link(ANNA);
  anna.netmail_flags = USER_PACK_TICS;
  EXPECT_EQ(forward_once(anna), 1);
  EXPECT_EQ(msg_count(), 0u);
  // The TICs of a link with TIC archives wait in a directory of the outbound named after the hash
  // of its address.
  std::string dir = "d:\\plain\\" + hash_name(ANNA) + "\\";
  EXPECT_TRUE(contains(out(), "\xFE Kann \"" + dir + "\" nicht erzeugen! Fehler Nr.")) << out();
}

TEST_F(SendFrameTest, PackedLinkGetsTheFileNowAndTheTicInItsDirectory) {
  ASSERT_EQ(open_toss(FORWARD), 0);
  user_rec anna = table_link(ANNA);
  anna.netmail_flags = USER_PACK_TICS | USER_CRASH;
  cfg().options = ATTACH_TOGETHER;  // nothing to join: the TIC waits
  ASSERT_EQ(forward_once(anna), 0) << out();
  std::string dir = hash_name(ANNA);
  // This is looked at before the run is closed, because close_toss packs the waiting TICs into the
  // link's archive.
  EXPECT_TRUE(file_exists(host("out/" + dir + "/kv000000.tic")));
  EXPECT_FALSE(file_exists(host("out/kv000000.tic")));
  EXPECT_EQ(msg_count(), 1u);
  expect_msg(msg(1), attach_bytes("d:\\files\\foo.zip", "Anna Link", ANNA, 0x0113, ""), "file attach");
  EXPECT_TRUE(contains(out(), "\xFE    TIC: kv000000.tic\n")) << out();
}

TEST_F(SendFrameTest, AttachThatCannotBeMadeTakesTheCopyBack) {
  // The netmail directory does not exist. The TIC is written first and its attach fails next, so
  // this goes through take_back with a TIC but without a message number.
  cfg().netmail_dir = "d:\\nonet\\";
  ASSERT_EQ(open_toss(FORWARD), 0);
  user_rec anna = table_link(ANNA);
  EXPECT_EQ(forward_once(anna), 1);
  EXPECT_FALSE(file_exists(host("out/kv000000.tic"))) << "no TIC without its messages";
  EXPECT_TRUE(contains(out(), "Kann \"d:\\nonet\\\" nicht \x94" "ffnen! Fehler Nr.1: ")) << out();
  EXPECT_EQ(table_link(ANNA).files_to, 0u);
  close_toss(FORWARD);
  EXPECT_FALSE(file_exists(host("acc/anna.acc"))) << "no account line for a copy that did not go out";
}

// Counts the host calls that cost per forwarded copy.
class counting_host : public host_env_wrapper {
 public:
  using host_env_wrapper::host_env_wrapper;
  // Counted before the call is handed on, so attempts that fail count too.
  int open(const std::string& p, int f, int m) override {
    ++opens;
    return target_.open(p, f, m);
  }
  int sync(int fd) override {
    ++syncs;
    return target_.sync(fd);
  }
  int list_dir(const std::string& p, std::vector<std::string>& n) override {
    ++lists;
    return target_.list_dir(p, n);
  }
  int opens = 0;
  int syncs = 0;
  int lists = 0;
};

// What one more copy costs does not grow with the netmail directory or the
// number of subscriptions: the same files are opened, nothing is synced, and
// no directory is listed more often for a larger node.
TEST_F(SendFrameTest, CostPerCopyDoesNotGrowWithTheNode) {
  // An ASSERT that fails in here leaves just the lambda, not the test. The results are then still
  // 0, and the check for three opens reports it.
  auto per_copy = [&](int messages, int links, int& opens, int& syncs, int& lists) {
    for (int i = 1; i <= messages; ++i) write_file(host("net/" + std::to_string(1000 + i) + ".msg"), "x");
    std::vector<link_def> defs;
    for (int i = 0; i < links; ++i) {
      defs.push_back({"Link " + std::to_string(i), {2, 300, static_cast<uint16_t>(i + 1), 0}, 0,
                      USER_ACTIVE | USER_TICS, "l" + std::to_string(i)});
      // An account log is looked up once per link and run, when its first
      // line comes, not per copy: existing files keep that lookup out of the
      // count.
      write_file(host("acc/l" + std::to_string(i) + ".acc"), "");
    }
    write_link_table(defs);
    // Resetting the state throws the configuration away together with the tables, so it is saved
    // and put back around the reset.
    cfg_rec kept = cfg();
    reset_config_state();  // the new tables are read again
    cfg() = kept;
    ASSERT_EQ(open_toss(FORWARD), 0);
    tic_entry entry = make_entry();
    area_rec area = table_area("TESTAREA");
    user_rec first = table_link({2, 300, 1, 0});
    // This copy bears what is needed once: it fills in size, date and CRC of the shared entry and
    // books the area. The copies counted after it no longer read the file.
    ASSERT_EQ(forward_to_link(entry, area, first, attach_sender_name(), FORWARD), 0);  // warms up
    counting_host counter(faults);
    set_host(&counter);
    const int copies = 5;
    for (int i = 0; i < copies; ++i) {
      // The links are taken from the end of the table, with 6 links the nodes 6 down to 2. Node 1
      // had the first copy, so no link gets the file twice, and in the large table a search would
      // have far to go.
      user_rec link = table_link({2, 300, static_cast<uint16_t>(links - i), 0});
      ASSERT_EQ(forward_to_link(entry, area, link, attach_sender_name(), FORWARD), 0);
    }
    // The old host must be back before the lambda returns, as the counter is a local object. Doing
    // it ahead of close_toss also keeps the writing of the logs out of the count.
    set_host(&faults);
    close_toss(FORWARD);
    // The opens are given per copy; syncs and directory listings remain totals over the five
    // copies.
    opens = counter.opens / copies;
    syncs = counter.syncs;
    lists = counter.lists;
  };
  int small_opens = 0, small_syncs = 0, small_lists = 0;
  per_copy(0, 6, small_opens, small_syncs, small_lists);
  // TIC, two messages; the account lines wait for the end of the toss.
  EXPECT_EQ(small_opens, 3);
  EXPECT_EQ(small_syncs, 0);
  // Both directories are emptied, so the large node differs from the small one just by what
  // per_copy puts there.
  std::filesystem::remove_all(host("net"));
  std::filesystem::remove_all(host("out"));
  make_dirs(host("net"));
  make_dirs(host("out"));
  int big_opens = 0, big_syncs = 0, big_lists = 0;
  per_copy(500, 200, big_opens, big_syncs, big_lists);
  EXPECT_EQ(big_opens, small_opens);
  EXPECT_EQ(big_syncs, 0);
  // The number of listings may be other than 0, but it must not rise with 500 messages and 200
  // links.
  EXPECT_EQ(big_lists, small_lists);
}

}  // namespace
}  // namespace kestov::testing
