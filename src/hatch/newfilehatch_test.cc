// NEWFILEHATCH against a node in a temp directory: the areas that take part,
// the time boundary, the names never sent, /i and /s, the area's time after
// a run, and the date on the command line.
#include "hatch/newfilehatch.h"

#include <gtest/gtest.h>
#include <utime.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "config/config_file.h"
#include "send/send_frame_test_support.h"

namespace kestov {
namespace {

using testing::file_exists;
using testing::read_file;
using testing::write_file;

// The four times rise in order and all lie before the clock of a run, MARCH_5_1994, so a stored
// time tells whether the run moved it. NODEDIFF last hatched at MAR_3, which makes MAR_2 too old,
// MAR_3 the boundary and MAR_4 new.
constexpr int64_t FEB_23 = 762000000;  // Wed Feb 23 10:40:00 1994
constexpr int64_t MAR_2 = 762600000;   // Wed Mar  2 09:20:00 1994
constexpr int64_t MAR_3 = 762700000;   // Thu Mar  3 13:06:40 1994
constexpr int64_t MAR_4 = 762800000;   // Fri Mar  4 16:53:20 1994

// These bits go straight into the flag byte of the stored record, so they must agree with the
// layout the area table is read with.
constexpr uint8_t NEWFILES = 0x80;
constexpr uint8_t DUPES = 0x02;

// The fields of an area record that these tests vary; write_areas puts each at its place in the
// disk record.
struct nfh_area {
  std::string tag;
  std::string dir;
  uint8_t flags;
  uint32_t last;
};

// Runs the command on a node with four areas and one link. The areas vector is the source of
// areas.kv: a test that changes it must call write_areas again before the next run. Output gathers
// in faults.out.
class NewfilehatchTest : public testing::send_node_test {
 protected:
  void SetUp() override {
    send_node_test::SetUp();
    // The directory files/ belongs to NODEDIFF, so a file left there by the base fixture could be
    // listed as new and upset the counts.
    std::filesystem::remove(host("files/foo.zip"));
    for (const char* d : {"nl", "old", "bad"}) testing::make_dirs(host(d));
    cfg().bad_dir = "d:\\bad\\";
    cfg().aka[1] = {};
    testing::link_def anna("Anna Alpha", {2, 240, 10, 0});
    // One link takes both node areas, so a file sent from either gives a single TIC in out/.
    anna.subscriptions = {{"NODEDIFF", USERAREA_SEND | USERAREA_RECEIVE}, {"NODELIST", USERAREA_RECEIVE}};
    write_link_table({anna});
    write_areas();
  }

  // In tag order, as the table keeps them.
  std::vector<nfh_area> areas = {
      {"FILES", "d:\\files2\\", NEWFILES, static_cast<uint32_t>(FEB_23)},
      {"NODEDIFF", "d:\\files\\", NEWFILES, static_cast<uint32_t>(MAR_3)},
      {"NODELIST", "d:\\nl\\", NEWFILES, static_cast<uint32_t>(FEB_23)},
      {"NODEOLD", "d:\\old\\", 0, static_cast<uint32_t>(FEB_23)},
  };

  // Replaces the whole table on disk, one record of AREA_DISK_SIZE bytes per entry, and so also
  // undoes any time an earlier run has stored.
  void write_areas() {
    std::string bytes;
    for (const nfh_area& a : areas) {
      testing::byte_writer w(AREA_DISK_SIZE);
      w.textz(0, a.tag).textz(112, a.dir).u8(196, a.flags).u32(254, a.last);
      bytes += w.str();
    }
    write_file(home("areas.kv"), bytes);
    // The reset makes the next run load the table just written. The configuration is carried
    // across it so that settings made in SetUp, such as bad_dir, stay in force.
    cfg_rec kept = cfg();
    reset_config_state();
    cfg() = kept;
  }

  // The stored time of the last new-file hatch of area i (table order).
  uint32_t stored_last(size_t i) {
    std::string bytes = read_file(home("areas.kv"));
    // The time sits at byte 254 of its record, low byte first. A file too short to hold it gives
    // 0, which no test expects.
    size_t at = i * AREA_DISK_SIZE + 254;
    if (bytes.size() < at + 4) return 0;
    // The casts to uint8_t stop bytes from 0x80 up being extended as negative numbers: MAR_3 is
    // 0x2D75E0E0, stored as E0 E0 75 2D. The top byte is widened before its shift so that it
    // cannot run into the sign bit of an int.
    return static_cast<uint32_t>(static_cast<uint8_t>(bytes[at]) | static_cast<uint8_t>(bytes[at + 1]) << 8 |
                                 static_cast<uint8_t>(bytes[at + 2]) << 16 |
                                 static_cast<uint32_t>(static_cast<uint8_t>(bytes[at + 3])) << 24);
  }

  void put(const std::string& rel, const std::string& bytes, int64_t mtime) {
    // The file is written first because writing sets its time to the present; utime then gives it
    // the time the test needs.
    write_file(host(rel), bytes);
    utimbuf times{static_cast<time_t>(mtime), static_cast<time_t>(mtime)};
    ASSERT_EQ(utime(host(rel).c_str(), &times), 0) << rel;
  }

  int run(const command_args& args) {
    // Clearing first means that checks after a second run see nothing of the first one's output.
    faults.out.clear();
    return newfilehatch_command(args);
  }

  std::vector<std::string> names_in(const std::string& rel) {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(host(rel))) names.push_back(e.path().filename());
    // A directory iterator promises no order, so the names are sorted before they are compared.
    std::sort(names.begin(), names.end());
    return names;
  }

  // A plain substring search: a text holding two lines also proves that they follow each other
  // directly.
  bool has_line(const std::string& line) { return faults.out.find(line) != std::string::npos; }

  // The new files of NODEDIFF and the names that are never sent.
  void fill_nodediff() {
    put("files/b.zip", "bbbb", MAR_4);
    put("files/a.zip", "aaa", MAR_3);  // exactly the area's last time
    put("files/old.zip", "old", MAR_2);
    // All of these are newer than the area's last time, so only their names can keep them out.
    for (const char* skipped : {"files.bbs", "descript.ion", "x.bak", "y.bak1", "tempfile.001", ".hidden"})
      put(std::string("files/") + skipped, "skip", MAR_4);
    // The directory gets the time of the test run, far later than MAR_3, so it is left out for
    // being a directory and not for its age.
    testing::make_dirs(host("files/subdir.new"));
  }
};

// A macro rather than a function, so that a failure is reported at the line of the test that used
// it, together with the whole output.
#define EXPECT_OUT(line) EXPECT_TRUE(has_line(line)) << "missing: " << ::testing::PrintToString(line) << "\n" << faults.out

TEST_F(NewfilehatchTest, InfoListsTheTakingPartAreasWithTheirTimes) {
  // NODEOLD matches the pattern but lacks the flag, while FILES has the flag but does not match;
  // both must be absent.
  EXPECT_EQ(run({"node*", "/i"}), 0);
  EXPECT_OUT("\xFE Area : NODEDIFF                 Letzter: Donnerstag, 03.03.94 13:06:40\n"
             "\xFE Area : NODELIST                 Letzter: Mittwoch, 23.02.94 10:40:00\n");
  EXPECT_EQ(faults.out.find("NODEOLD"), std::string::npos) << faults.out;
  EXPECT_EQ(faults.out.find("FILES"), std::string::npos) << faults.out;
  EXPECT_TRUE(names_in("out").empty());
  EXPECT_EQ(stored_last(1), static_cast<uint32_t>(MAR_3));
}

TEST_F(NewfilehatchTest, NewFilesFromTheLastTimeOnAreSentAndTheTimeAdvances) {
  fill_nodediff();
  // This replaces the filler files.bbs with a real entry. Its upper case name must still be found
  // for a.zip, whose TIC is checked for the description below.
  put("files/files.bbs", "A.ZIP        Erste Datei\r\n", MAR_4);
  ASSERT_EQ(run({"NODEDIFF"}), 0) << faults.out;

  EXPECT_OUT("\xFE Area : NODEDIFF                 Letzter: 03.03.94 13:06:40\n");
  // The literal is split before "e" because a hex escape takes in every hex digit that follows it.
  EXPECT_OUT("\xFE -> Newfilehatch : a.zip         Datum: 03.03.94  13:06:40  Gr\x94\xE1" "e:        3\n");
  EXPECT_OUT("\xFE -> Newfilehatch : b.zip         Datum: 04.03.94  16:53:20  Gr\x94\xE1" "e:        4\n");
  // Two files of 3 and 4 bytes give the total of 7.
  EXPECT_OUT("\xFE Gesamt:    Dateien :            2\t\t\t   Gr\x94\xE1" "e:        7\n\n");
  EXPECT_EQ(faults.out.find("old.zip"), std::string::npos) << faults.out;
  EXPECT_EQ(faults.out.find("skip"), std::string::npos);
  for (const char* skipped : {"files.bbs", "descript.ion", "x.bak", "y.bak1", "tempfile.001", ".hidden", "subdir"})
    EXPECT_EQ(faults.out.find(std::string(": ") + skipped), std::string::npos) << skipped;

  // Sent in name order, from where they lie.
  EXPECT_EQ(names_in("out"), (std::vector<std::string>{"kv000000.tic", "kv000001.tic"}));
  std::string first = read_file(host("out/kv000000.tic"));
  EXPECT_NE(first.find("\r\nOrigin 2:240/5@fidonet\r\n"), std::string::npos) << first;
  EXPECT_NE(first.find("\r\nFile a.zip\r\n"), std::string::npos) << first;
  EXPECT_NE(first.find("\r\nDesc Erste Datei\r\n"), std::string::npos) << first;
  EXPECT_NE(read_file(host("out/kv000001.tic")).find("\r\nFile b.zip\r\n"), std::string::npos);
  EXPECT_EQ(read_file(host("files/a.zip")), "aaa");
  EXPECT_EQ(read_file(host("files/files.bbs")), "A.ZIP        Erste Datei\r\n");
  EXPECT_EQ(msg_count(), 4u);

  // What is stored is the clock of the run, not the time of the newest file, which would be MAR_4.
  EXPECT_EQ(stored_last(1), static_cast<uint32_t>(testing::MARCH_5_1994));
  EXPECT_EQ(stored_last(2), static_cast<uint32_t>(FEB_23));  // not asked for
  // Attached where they lie.
  EXPECT_NE(read_file(host("net/2.msg")).find("d:\\files\\a.zip"), std::string::npos);
}

TEST_F(NewfilehatchTest, SimulationWithADateSendsAndChangesNothing) {
  fill_nodediff();
  ASSERT_EQ(run({"NODE*", "04.03.94", "/s"}), 0) << faults.out;
  // The line shows the threshold in use, here the date given at 00:00:01, and not the stored time.
  // It leaves out a.zip of 3 March and keeps b.zip of 16:53:20 that day.
  EXPECT_OUT("\xFE Area : NODEDIFF                 Letzter: 04.03.94 00:00:01\n");
  EXPECT_OUT("\xFE -> Newfilehatch : b.zip         Datum: 04.03.94  16:53:20  Gr\x94\xE1" "e:        4\n");
  EXPECT_OUT("\xFE Gesamt:    Dateien :            1\t\t\t   Gr\x94\xE1" "e:        4\n\n");
  EXPECT_OUT("\xFE Area : NODELIST                 Letzter: 04.03.94 00:00:01\n");
  EXPECT_EQ(faults.out.find("a.zip"), std::string::npos) << faults.out;
  EXPECT_TRUE(names_in("out").empty());
  EXPECT_EQ(msg_count(), 0u);
  EXPECT_EQ(stored_last(1), static_cast<uint32_t>(MAR_3));
}

TEST_F(NewfilehatchTest, DateIsUsedForTheRunAndNeverStored) {
  fill_nodediff();
  // From 2 March on: old.zip too.
  ASSERT_EQ(run({"NODEDIFF", "02.03.94"}), 0) << faults.out;
  // The stored MAR_3 would have left out old.zip; the threshold of 2 March 00:00:01 lets in its
  // 09:20:00.
  EXPECT_EQ(names_in("out").size(), 3u);
  EXPECT_EQ(stored_last(1), static_cast<uint32_t>(testing::MARCH_5_1994));
}

TEST_F(NewfilehatchTest, AreaThatCannotBeListedKeepsItsTimeAndTheOthersGoOn) {
  // NODELIST's directory d:\nl\ exists; FILES's d:\files2\ does not.
  put("nl/nodelist.063", "liste", MAR_4);
  // FILES comes first in the table and fails, so the 1 must survive the successes of the areas
  // after it.
  EXPECT_EQ(run({"*"}), 1);
  EXPECT_OUT("\xFE Kann \"d:\\files2\\\" nicht \x94" "ffnen! Fehler Nr.1: Datei oder Verzeichnis existiert nicht.\n");
  EXPECT_OUT("\xFE -> Newfilehatch : nodelist.063  Datum: 04.03.94  16:53:20  Gr\x94\xE1" "e:        5\n");
  EXPECT_EQ(stored_last(0), static_cast<uint32_t>(FEB_23));
  // NODEDIFF has no files here; an area listed without failure advances even when nothing was
  // sent.
  EXPECT_EQ(stored_last(1), static_cast<uint32_t>(testing::MARCH_5_1994));
  EXPECT_EQ(stored_last(2), static_cast<uint32_t>(testing::MARCH_5_1994));
  EXPECT_EQ(stored_last(3), static_cast<uint32_t>(FEB_23));
}

TEST_F(NewfilehatchTest, DuplicateIsCountedAndTheAreaStillAdvances) {
  areas[1].flags = NEWFILES | DUPES;
  write_areas();
  put("files/a.zip", "aaa", MAR_4);
  ASSERT_EQ(run({"NODEDIFF"}), 0) << faults.out;
  // The first run moved the area's time past MAR_4, so without this step back the second run would
  // not offer a.zip again and no duplicate could arise.
  areas[1].last = static_cast<uint32_t>(MAR_2);
  write_areas();
  ASSERT_EQ(run({"NODEDIFF"}), 0) << faults.out;
  EXPECT_OUT("\xFE TIC NEWFILEHATCH: a.zip ist ein Dupe!\n");
  // A duplicate adds to neither the count nor the size, yet is no failure, so the result stays 0.
  EXPECT_OUT("\xFE Gesamt:    Dateien :            0\t\t\t   Gr\x94\xE1" "e:        0\n\n");
  EXPECT_EQ(names_in("out").size(), 1u);
  EXPECT_TRUE(names_in("bad").empty());
  EXPECT_TRUE(file_exists(host("files/a.zip")));
  EXPECT_EQ(stored_last(1), static_cast<uint32_t>(testing::MARCH_5_1994));
}

TEST_F(NewfilehatchTest, NoMatchingAreaDoesNothing) {
  // The file is newer than the area's time, so only the missing flag keeps it from being sent.
  put("old/x.zip", "x", MAR_4);
  EXPECT_EQ(run({"NODEOLD"}), 0);
  EXPECT_EQ(faults.out.find("Area :"), std::string::npos) << faults.out;
  EXPECT_EQ(run({"NIX*", "/i"}), 0);
  EXPECT_EQ(faults.out.find("Area :"), std::string::npos) << faults.out;
  EXPECT_TRUE(names_in("out").empty());
  EXPECT_EQ(msg_count(), 0u);
}

TEST_F(NewfilehatchTest, ArgumentsGiveDateAndOptions) {
  struct args_case {
    command_args args;
    int result;
    int64_t date;
    std::string out;
  };
  // The last day accepted is 19.01.38: it gives 2147472001, below the 32-bit limit of 2147483647,
  // while one day more adds 86400 and passes it.
  const std::vector<args_case> cases = {
      {{"X"}, 0, 0, ""},
      {{"X", "/s"}, NEWFILEHATCH_SIMULATE, 0, ""},
      {{"X", "-I", "/S"}, NEWFILEHATCH_SIMULATE | NEWFILEHATCH_INFO, 0, ""},
      {{"X", "/info"}, NEWFILEHATCH_INFO, 0, ""},
      // Decimal: 08 and 09 are a day and a month like any other.
      {{"X", "08.09.94"}, 0, 778982401, ""},
      {{"X", "09.08.94", "/s"}, NEWFILEHATCH_SIMULATE, 776390401, ""},
      {{"X", "1.7.94"}, 0, 773020801, ""},
      // Left to the calendar: 31 February is 3 March.
      {{"X", "31.02.94"}, 0, 762652801, ""},
      {{"X", "01.07.24"}, 0, 1719792001, ""},
      {{"X", "01.07.124"}, 0, 1719792001, ""},
      {{"X", "01.07.2024"}, 0, 1719792001, ""},
      {{"X", "01.01.70"}, 0, 1, ""},
      {{"X", "19.01.38"}, 0, 2147472001, ""},
      {{"X", "32.01.94"}, NEWFILEHATCH_INVALID, 0, "\xFE Ung\x81ltiges Datum: 32.01.94\n"},
      {{"X", "01.13.94"}, NEWFILEHATCH_INVALID, 0, "\xFE Ung\x81ltiges Datum: 01.13.94\n"},
      {{"X", "00.01.94"}, NEWFILEHATCH_INVALID, 0, "\xFE Ung\x81ltiges Datum: 00.01.94\n"},
      {{"X", "20.01.38"}, NEWFILEHATCH_INVALID, 0, "\xFE Ung\x81ltiges Datum: 20.01.38\n"},
      {{"X", "01.07"}, NEWFILEHATCH_INVALID, 0, "\xFE Ung\x81ltiges Datum: 01.07\n"},
      {{"X", "01.07.94x"}, NEWFILEHATCH_INVALID, 0, "\xFE Ung\x81ltiges Datum: 01.07.94x\n"},
      {{"X", "1234567.1.94"}, NEWFILEHATCH_INVALID, 0, "\xFE Ung\x81ltiges Datum: 1234567.1.94\n"},
      {{"X", "/x"}, NEWFILEHATCH_INVALID, 0, "\xFE Ung\x81ltige Option: /x\n"},
      {{"X", "/s", "s"}, NEWFILEHATCH_INVALID, 0, "\xFE Ung\x81ltige Option: s\n"},
      {{"X", "/"}, NEWFILEHATCH_INVALID, 0, "\xFE Ung\x81ltige Option: /\n"},
      // A date only in the second place.
      {{"X", "/s", "01.07.94"}, NEWFILEHATCH_INVALID, 0, "\xFE Ung\x81ltige Option: 01.07.94\n"},
  };
  for (const args_case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    faults.out.clear();
    // Starting from -1 shows that a missing date is actively set to 0.
    int64_t date = -1;
    EXPECT_EQ(parse_newfilehatch_args(date, c.args), c.result);
    if (c.result != NEWFILEHATCH_INVALID) {
      EXPECT_EQ(date, c.date);
    }
    EXPECT_EQ(faults.out, c.out);
  }
  // An invalid date ends the command before anything is done.
  EXPECT_EQ(run({"NODEDIFF", "32.01.94"}), 1);
  EXPECT_EQ(stored_last(1), static_cast<uint32_t>(MAR_3));
}

}  // namespace
}  // namespace kestov
