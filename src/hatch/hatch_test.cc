// HATCH against a node in a temp directory: which file is found (current
// directory, area directory, explicit paths), where it goes, the TIC a link
// gets byte for byte, the refusals, and the safe forms (no file in the area
// overwritten unless a Replaces line names it, no kept file moved away).
#include "hatch/hatch.h"

#include <gtest/gtest.h>
#include <utime.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "config/config_file.h"
#include "platform/dos_fs.h"
#include "send/send_frame_test_support.h"

namespace kestov {
namespace {

using testing::file_exists;
using testing::read_file;
using testing::write_file;

// Times of the files (UTC), in this order.
constexpr int64_t FEB_23 = 762000000;  // Wed Feb 23 10:40:00 1994
constexpr int64_t MAR_2 = 762600000;
constexpr int64_t MAR_3 = 762700000;
constexpr int64_t MAR_4 = 762800000;

constexpr uint8_t DUPES_FLAG = 0x02;

// The Path line of every TIC written at the fixed clock (5 March 1994 06:07:08).
const std::string PATH_LINE = "Path 2:240/5@fidonet 762847628 Sat Mar 05 06:07:08 1994 UTC (KVDOSX V0.76.\xE1)\r\n";

class HatchTest : public testing::send_node_test {
 protected:
  void SetUp() override {
    send_node_test::SetUp();
    for (const char* d : {"work", "in", "bad"}) testing::make_dirs(host(d));
    cfg().bad_dir = "d:\\bad\\";
    // One own address in the zone's domain: every TIC's SeenBy line holds it alone.
    cfg().aka[1] = {};
    write_link_table({testing::link_def("Anna Alpha", {2, 240, 10, 0})});
    std::filesystem::remove(host("files/foo.zip"));
    ASSERT_EQ(dos_chdir("d:\\work"), 0);
  }

  void set_area_flags(uint8_t flags) {
    testing::byte_writer a(AREA_DISK_SIZE);
    a.textz(0, "TESTAREA").textz(112, "d:\\files\\").u8(196, flags);
    write_file(home("areas.kv"), a.str());
  }

  int hatch(const command_args& args) {
    faults.out.clear();
    return hatch_command(args);
  }

  void put(const std::string& rel, const std::string& bytes, int64_t mtime = FEB_23) {
    write_file(host(rel), bytes);
    utimbuf times{static_cast<time_t>(mtime), static_cast<time_t>(mtime)};
    ASSERT_EQ(utime(host(rel).c_str(), &times), 0) << rel;
  }

  std::vector<std::string> names_in(const std::string& rel) {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(host(rel))) names.push_back(e.path().filename());
    std::sort(names.begin(), names.end());
    return names;
  }

  // The subjects of the attach messages, in message order.
  std::vector<std::string> subjects() {
    std::vector<std::string> all;
    for (int n = 1; msg_exists(n); ++n) all.push_back(std::string(msg(n).c_str() + 72));
    return all;
  }

  bool has_line(const std::string& line) { return faults.out.find(line) != std::string::npos; }
};

#define EXPECT_OUT(line) EXPECT_TRUE(has_line(line)) << "missing: " << (line) << "\n" << faults.out

TEST_F(HatchTest, FileIsMovedIntoTheAreaAndTheLinkGetsItsTic) {
  put("work/new.zip", "neue Datei!");
  put("files/old.zip", "alt");
  ASSERT_EQ(hatch({"testarea", "new.zip", "/d:\"A", "new", "file\"", "/m:NEWZIP", "/r:old.zip", "/r"}), 0);

  EXPECT_OUT("\xFE Hatche Datei: new.zip\n");
  EXPECT_OUT("\xFE Ersetze old.zip\n");
  EXPECT_TRUE(names_in("work").empty());
  EXPECT_EQ(names_in("files"), (std::vector<std::string>{"files.bbs", "new.zip"}));
  EXPECT_EQ(read_file(host("files/new.zip")), "neue Datei!");
  EXPECT_EQ(read_file(host("files/files.bbs")), "NEW.ZIP      A new file\r\n");

  char crc[16];
  std::snprintf(crc, sizeof crc, "%X", testing::zlib_crc("neue Datei!"));
  EXPECT_EQ(read_file(host("out/kv000000.tic")),
            "Created by Kestovar-286/DOSX V0.76.\xE1\r\n"
            "Area TESTAREA\r\n"
            "Origin 2:240/5@fidonet\r\n"
            "From 2:240/5\r\n"
            "To Anna Alpha, 2:240/10\r\n"
            "File new.zip\r\n"
            "Magic newzip\r\n"
            "Replaces old.zip\r\n"
            "Replaces new.zip\r\n"
            "Size 11\r\n"
            "Date 762000000 Wed Feb 23 10:40:00 1994\r\n"
            "CRC " + std::string(crc) + "\r\n"
            "Desc A new file\r\n" +
                PATH_LINE +
                "SeenBy 2:240/5\r\n"
                "Pw SECRET\r\n");
  EXPECT_EQ(subjects(), (std::vector<std::string>{"d:\\out\\kv000000.tic", "d:\\files\\new.zip"}));
  testing::expect_msg(msg(1), testing::attach_bytes("d:\\out\\kv000000.tic", "Anna Alpha", {2, 240, 10, 0}, 0x0111, "KFS"),
                      "TIC attach");
}

TEST_F(HatchTest, NewestMatchOfTheCurrentAndTheAreaDirectoryWins) {
  struct file {
    std::string rel;
    int64_t time;
  };
  struct newest_case {
    std::string pattern;
    std::vector<file> files;
    std::string hatched;
    std::vector<std::string> work_after;  // the current directory's names afterwards
  };
  const std::vector<newest_case> cases = {
      // The area's file is newer: it is sent from where it lies.
      {"nodelist.*", {{"work/nodelist.123", MAR_2}, {"files/nodelist.130", MAR_3}}, "nodelist.130", {"nodelist.123"}},
      // The current directory's is newer: it moves into the area.
      {"ndl.*", {{"work/ndl.200", MAR_4}, {"files/ndl.190", MAR_3}}, "ndl.200", {}},
      // The area's file must be strictly newer.
      {"eq.*", {{"work/eq.1", MAR_3}, {"files/eq.2", MAR_3}}, "eq.1", {}},
      // The newest of several in one directory.
      {"w?.zip", {{"work/w1.zip", MAR_2}, {"work/w2.zip", MAR_4}, {"work/w3.zip", MAR_3}}, "w2.zip",
       {"w1.zip", "w3.zip"}},
      // A name found only in the area's directory; the case of the argument does not matter.
      {"ONLY.ZIP", {{"files/only.zip", MAR_2}}, "only.zip", {}},
  };
  for (const newest_case& c : cases) {
    SCOPED_TRACE(c.pattern);
    for (const std::string& name : names_in("work")) std::filesystem::remove(host("work/" + name));
    for (const file& f : c.files) put(f.rel, f.rel, f.time);
    ASSERT_EQ(hatch({"TESTAREA", c.pattern}), 0) << faults.out;
    EXPECT_OUT("\xFE Hatche Datei: " + c.hatched + "\n");
    EXPECT_EQ(names_in("work"), c.work_after);
    ASSERT_TRUE(file_exists(host("files/" + c.hatched)));
    // The file keeps its content whether it moved or stayed.
    std::string origin = read_file(host("files/" + c.hatched));
    EXPECT_TRUE(origin == "work/" + c.hatched || origin == "files/" + c.hatched) << origin;
    EXPECT_EQ(subjects().back(), "d:\\files\\" + c.hatched);
  }
}

TEST_F(HatchTest, ExplicitPathSearchesOnlyItsDirectory) {
  struct path_case {
    std::vector<std::string> args;
    std::string hatched;  // empty: nothing found
    bool kept_in_source;
  };
  const std::vector<path_case> cases = {
      {{"TESTAREA", "d:\\in\\one.zip"}, "one.zip", false},
      {{"TESTAREA", "d:\\in\\two.zip", "/n"}, "two.zip", true},
      {{"TESTAREA", "D:/IN/THREE.ZIP"}, "three.zip", false},
      {{"TESTAREA", "\\in\\f*.zip"}, "four.zip", false},  // the newest of four.zip and five.zip
      {{"TESTAREA", "d:six.zip"}, "six.zip", false},       // the current directory of drive D:
      // The current directory holds seven.zip, d:\in\ does not.
      {{"TESTAREA", "d:\\in\\seven.zip"}, "", true},
  };
  put("in/one.zip", "1");
  put("in/two.zip", "2");
  put("in/three.zip", "3");
  put("in/four.zip", "4", MAR_3);
  put("in/five.zip", "5", MAR_2);
  put("work/six.zip", "6");
  put("work/seven.zip", "7");
  // A newer file of the pattern in the area's directory is not looked at.
  put("files/fresh.zip", "x", MAR_4);
  for (const path_case& c : cases) {
    SCOPED_TRACE(c.args[1]);
    int result = hatch(c.args);
    if (c.hatched.empty()) {
      EXPECT_EQ(result, 1);
      EXPECT_OUT("\xFE Keine passenden Dateien f\x81r \"seven.zip\" gefunden!\n");
      continue;
    }
    EXPECT_EQ(result, 0) << faults.out;
    EXPECT_OUT("\xFE Hatche Datei: " + c.hatched + "\n");
    EXPECT_TRUE(file_exists(host("files/" + c.hatched)));
    std::string source = c.hatched == "six.zip" ? "work/six.zip" : "in/" + c.hatched;
    EXPECT_EQ(file_exists(host(source)), c.kept_in_source);
  }
  EXPECT_TRUE(file_exists(host("in/five.zip")));
  EXPECT_TRUE(file_exists(host("work/seven.zip")));
}

TEST_F(HatchTest, FileInTheAreasDirectoryStaysWhereItIs) {
  // Named by a path, or found with the area's directory as the current one:
  // the file must not be moved onto itself (nor to the bad files).
  put("files/tool.zip", "Werkzeug");
  put("files/kit.zip", "Baukasten");
  ASSERT_EQ(hatch({"TESTAREA", "d:\\files\\tool.zip"}), 0) << faults.out;
  ASSERT_EQ(dos_chdir("d:\\files"), 0);
  ASSERT_EQ(hatch({"TESTAREA", "kit.zip"}), 0) << faults.out;
  EXPECT_EQ(read_file(host("files/tool.zip")), "Werkzeug");
  EXPECT_EQ(read_file(host("files/kit.zip")), "Baukasten");
  EXPECT_TRUE(names_in("bad").empty());
  EXPECT_EQ(names_in("out"), (std::vector<std::string>{"kv000000.tic", "kv000001.tic"}));
}

TEST_F(HatchTest, RefusedBeforeAnythingIsMoved) {
  struct refusal_case {
    command_args args;
    std::string line;
  };
  const std::vector<refusal_case> cases = {
      {{"TEST*", "new.zip"}, "\xFE Hier mag ich keine Wildcards in den Areanamen...!\n"},
      {{"TEST[A]REA", "new.zip"}, "\xFE Hier mag ich keine Wildcards in den Areanamen...!\n"},
      {{"nope", "new.zip"}, "\xFE Area \"NOPE\" haben wir hier nicht!\n"},
      {{"TESTAREA", "gibts.nicht"}, "\xFE Keine passenden Dateien f\x81r \"gibts.nicht\" gefunden!\n"},
      // A name longer than a listing holds is never cut to another one.
      {{"TESTAREA", "new.zipandmore"}, "\xFE Keine passenden Dateien f\x81r \"new.zipandmore\" gefunden!\n"},
      {{"TESTAREA", "new.zip", "/x"}, "\xFE Ung\x81ltige Option: \"/x\"!\n"},
      {{"TESTAREA", "new.zip", "/d:\"Gut\"", "Rest"}, "\xFE Ung\x81ltige Option: \"Rest\"!\n"},
  };
  put("work/new.zip", "neu");
  put("work/new.zipandmo", "neu");
  for (const refusal_case& c : cases) {
    EXPECT_EQ(hatch(c.args), 1) << c.args[0] << " " << c.args[1];
    EXPECT_OUT(c.line);
  }
  EXPECT_EQ(names_in("work"), (std::vector<std::string>{"new.zip", "new.zipandmo"}));
  EXPECT_TRUE(names_in("files").empty());
  EXPECT_TRUE(names_in("out").empty());
  EXPECT_EQ(msg_count(), 0u);
}

TEST_F(HatchTest, FileOfTheSameNameInTheAreaIsReplacedOnlyWhenNamed) {
  put("files/same.zip", "alt");
  struct replace_case {
    command_args args;
    int result;
    std::string line;  // on refusal
  };
  const std::vector<replace_case> cases = {
      {{"TESTAREA", "same.zip"}, 1,
       "\xFE Kann \"d:\\work\\same.zip\" nicht verschieben! Fehler Nr.7: Datei existiert bereits.\n"},
      {{"TESTAREA", "same.zip", "/n"}, 1,
       "\xFE Kann \"d:\\work\\same.zip\" nicht nach \"d:\\files\\same.zip\" kopieren! Fehler Nr.7: Datei existiert "
       "bereits.\n"},
      {{"TESTAREA", "same.zip", "/r:other.zip"}, 1,
       "\xFE Kann \"d:\\work\\same.zip\" nicht verschieben! Fehler Nr.7: Datei existiert bereits.\n"},
      {{"TESTAREA", "same.zip", "/r:sa*.zip"}, 0, ""},
  };
  for (const replace_case& c : cases) {
    SCOPED_TRACE(c.args.back());
    put("work/same.zip", "neu");
    EXPECT_EQ(hatch(c.args), c.result) << faults.out;
    if (c.result != 0) {
      EXPECT_OUT(c.line);
      EXPECT_EQ(read_file(host("files/same.zip")), "alt");
      EXPECT_EQ(read_file(host("work/same.zip")), "neu");
      EXPECT_TRUE(names_in("out").empty());
    } else {
      EXPECT_EQ(read_file(host("files/same.zip")), "neu");
      EXPECT_FALSE(file_exists(host("work/same.zip")));
    }
  }
  // /r names the hatched file itself.
  put("work/same.zip", "neuer");
  EXPECT_EQ(hatch({"TESTAREA", "same.zip", "/r"}), 0) << faults.out;
  EXPECT_EQ(read_file(host("files/same.zip")), "neuer");
  EXPECT_TRUE(names_in("bad").empty());
}

TEST_F(HatchTest, DuplicateIsRefusedButAKeptFileStaysWhereItIs) {
  set_area_flags(DUPES_FLAG);
  put("work/dup.zip", "erste");
  ASSERT_EQ(hatch({"TESTAREA", "dup.zip"}), 0) << faults.out;

  // With /n the sysop keeps the file: it is reported, and stays.
  put("work/dup.zip", "zweite");
  EXPECT_EQ(hatch({"TESTAREA", "dup.zip", "/n"}), 2);
  EXPECT_OUT("\xFE TIC LOCALHATCH  : dup.zip ist ein Dupe!\n");
  EXPECT_EQ(read_file(host("work/dup.zip")), "zweite");
  // The area's own file, sent again, stays in the area.
  ASSERT_EQ(dos_chdir("d:\\in"), 0);
  EXPECT_EQ(hatch({"TESTAREA", "dup.zip"}), 2);
  EXPECT_EQ(read_file(host("files/dup.zip")), "erste");
  EXPECT_TRUE(names_in("bad").empty());

  // A file HATCH would move goes to the bad files.
  ASSERT_EQ(dos_chdir("d:\\work"), 0);
  EXPECT_EQ(hatch({"TESTAREA", "dup.zip"}), 2);
  EXPECT_EQ(names_in("bad"), std::vector<std::string>{"dup.zip"});
  EXPECT_EQ(read_file(host("bad/dup.zip")), "zweite");
  EXPECT_EQ(read_file(host("files/dup.zip")), "erste");
  EXPECT_EQ(names_in("out"), std::vector<std::string>{"kv000000.tic"});
}

TEST_F(HatchTest, WithoutDescriptionTheAreasEntryTravels) {
  cfg().desc_continuation = '+';
  put("files/foo.zip", "Inhalt");
  write_file(host("files/files.bbs"), "FOO.ZIP      Great tool\r\n+version 2\r\nBAR.ZIP      Other\r\n");
  ASSERT_EQ(hatch({"TESTAREA", "foo.zip"}), 0) << faults.out;
  std::string tic = read_file(host("out/kv000000.tic"));
  EXPECT_NE(tic.find("\r\nDesc Great tool\r\nLDesc Great tool\r\nLDesc version 2\r\nPath "), std::string::npos) << tic;
  EXPECT_EQ(read_file(host("files/files.bbs")), "BAR.ZIP      Other\r\nFOO.ZIP      Great tool\r\n+version 2\r\n");
}

}  // namespace
}  // namespace kestov
