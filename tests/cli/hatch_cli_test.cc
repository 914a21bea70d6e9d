// End-to-end runs of HATCH and NEWFILEHATCH with the real binaries: a node
// made by `kestov-setup init` and compiled from our own text, kestov started
// in a work directory of the sysop's with the words a shell hands over, and
// the hatched files, files.bbs, the links' TICs, TIC archives and attach
// messages checked.
#include <gtest/gtest.h>
#include <unistd.h>
#include <utime.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "cli_support.h"
#include "send/send_frame_test_support.h"
#include "testing/fixture.h"

#ifdef KESTOV_SETUP_BINARY

namespace kestov {
namespace {

namespace fs = std::filesystem;
using testing::file_exists;
using testing::make_dirs;
using testing::read_file;
using testing::run_program;
using testing::run_result;
using testing::write_file;

// True when text equals pattern, where in the pattern "#" stands for a digit
// and "~" for a letter.
bool matches(const std::string& pattern, const std::string& text) {
  // Both wildcards stand for exactly one byte, so texts of different length can never match, and
  // the equal length keeps the index below valid for both strings.
  if (pattern.size() != text.size()) return false;
  for (size_t i = 0; i < pattern.size(); ++i) {
    // isdigit and isalpha are undefined for negative values, and the TIC holds bytes above 7F such
    // as E1, hence the unsigned copy.
    unsigned char c = static_cast<unsigned char>(text[i]);
    bool ok = pattern[i] == '#'   ? std::isdigit(c) != 0
              : pattern[i] == '~' ? std::isalpha(c) != 0
                                  : pattern[i] == text[i];
    if (!ok) return false;
  }
  return true;
}

// gmtime_r ignores the time zone of the test process, so the result agrees with kestov(), which
// runs with TZ=UTC0. The formatted text and its final zero must fit 64 bytes.
std::string utc_text(const char* format, time_t t) {
  char text[64];
  std::tm tm{};
  gmtime_r(&t, &tm);
  std::strftime(text, sizeof text, format, &tm);
  return text;
}

// The CRC-32 as a TIC writes it: upper-case hexadecimal without leading zeros.
std::string hex_crc(const std::string& bytes) {
  // %X pads nothing: a sum of 0000BEEF becomes "BEEF".
  char text[16];
  std::snprintf(text, sizeof text, "%X", testing::zlib_crc(bytes));
  return text;
}

// A host path as the program keeps it: a DOS path without drive.
std::string dos(std::string path) {
  // "/tmp/a/b.zip" becomes "\tmp\a\b.zip", the form in which the attach subjects name a file.
  std::replace(path.begin(), path.end(), '/', '\\');
  return path;
}

// The process id keeps test processes running side by side apart, the counter the fixtures within
// one process: process 4711 gets "/tmp/kvhatch-cli-4711-0", then "-1".
std::string lower_temp_path() {
  static std::atomic<int> counter{0};
  return "/tmp/kvhatch-cli-" + std::to_string(getpid()) + "-" + std::to_string(counter++);
}

// Thu Mar  3 13:06:40 1994 UTC: the time of the files the sysop hatches.
constexpr int64_t MAR_3 = 762700000;
// 100000 seconds, or 27:46:40 hours, after MAR_3: Fri Mar 4 16:53:20 1994 UTC, the time the
// NEWFILEHATCH listing must show.
constexpr int64_t MAR_4 = 762800000;

// The address of the link "Down Zwei" in compile(); the name of its TIC archive is derived from
// it, so both must stay the same.
const ftn_addr DOWN_TWO{2, 240, 3, 0};

// Gives each test its own tree: a node made by init, a work directory with the files to hatch, and
// a capture directory for output. A test calls compile() first, then lays out files with put(),
// runs kestov() and compares what lies in the directories, the netmail and the log.
class HatchCliTest : public ::testing::Test {
 protected:
  // The capture directory has to exist before the first setup() call, because run_program creates
  // the output files but not their directory. Clearing root first removes what an earlier process
  // with the same id may have left.
  void SetUp() override {
    fs::remove_all(root);
    make_dirs(root + "/capture");
    run_result r = setup({"init", node});
    // A fatal failure here makes googletest skip the test body; TearDown still removes the tree.
    ASSERT_EQ(r.code, 0) << r.err;
    make_dirs(node + "/files/files");
    make_dirs(work);
  }
  void TearDown() override { fs::remove_all(root); }

  // One area; the uplink sends into it, Down Eins receives it with TICs, Down
  // Zwei (when asked for) receives its TICs packed into archives.
  void compile(bool with_archive_link) {
    // The paths of this fixture are spliced in as host paths. In TOML a [link.areas] table belongs
    // to the [[link]] before it, so the two must stay together when links are added or moved.
    std::string text =
        "[system]\n"
        "addresses = [\"2:240/5\"]\n"
        "domains = [{ zones = [1, 6], domain = \"fidonet\" }]\n"
        "log_file = \"" + home + "/kestov.log\"\n"
        "log_level = 2\n"
        "area_action_log = \"" + home + "/areas.log\"\n"
        "\n[directories]\n"
        "netmail = \"" + node + "/netmail\"\n"
        "inbound = \"" + node + "/in\"\n"
        "outbound = \"" + node + "/out\"\n"
        "bad = \"" + node + "/bad\"\n"
        "passthru_hold = \"" + node + "/hold\"\n"
        "accounts = \"" + node + "/acc\"\n"
        "\n[descriptions]\ncontinuation = \"+\"\n"
        "\n[[packer]]\nname = \"zip\"\nletter = \"Z\"\n"
        "unpack = \"unzip -o -qq $ARCHIVE$ $TEMPPATH$\"\npack = \"zip -j -q -r $ARCHIVE$ . $TEMPPATH$\"\n"
        "\n[[group]]\nnumber = 0\nname = \"FILES\"\n"
        "\n[[area]]\ntag = \"FILES\"\ndescription = \"Allerlei\"\ngroup = \"FILES\"\n"
        "directory = \"" + node + "/files/files\"\nflags = [\"AREA_NEWFILES\"]\n"
        "\n[[link]]\nname = \"Uplink Eins\"\naddresses = [\"2:240/1\"]\npassword = \"GEHEIM\"\n"
        "flags = [\"USER_ACTIVE\", \"USER_TICS\"]\ngroups = [\"FILES\"]\n"
        "[link.areas]\nFILES = [\"SEND\"]\n"
        "\n[[link]]\nname = \"Down Eins\"\naddresses = [\"2:240/2\"]\npassword = \"DOWNPW\"\n"
        "flags = [\"USER_ACTIVE\", \"USER_TICS\"]\ngroups = [\"FILES\"]\n"
        "[link.areas]\nFILES = [\"RECEIVE\"]\n";
    // Appending works because a new [[link]] header closes the tables before it; without this
    // block there are no archives and Down Eins is the sole receiver.
    if (with_archive_link)
      text +=
          "\n[[link]]\nname = \"Down Zwei\"\naddresses = [\"2:240/3\"]\npassword = \"ZWEIPW\"\n"
          "flags = [\"USER_ACTIVE\", \"USER_TICS\"]\nnetmail = [\"USER_PACK_TICS\"]\npacker = \"zip\"\n"
          "compression = \"Kestovar\"\ngroups = [\"FILES\"]\n"
          "[link.areas]\nFILES = [\"RECEIVE\"]\n";
    write_file(home + "/kestov.toml", text);
    run_result r = setup({"compile", "--home", home});
    // ASSERT leaves this function alone, not the calling test: after a failed compile the test
    // still goes on to its kestov() run, so look at the first failure reported.
    ASSERT_EQ(r.code, 0) << r.err;
  }

  run_result setup(const std::vector<std::string>& args) {
    return run_program(KESTOV_SETUP_BINARY, args, {{"LC_ALL", "C"}}, root + "/capture");
  }
  // kestov in the sysop's work directory; LC_ALL=C keeps the console in code page 437.
  run_result kestov(const std::vector<std::string>& args) {
    // The working directory lets the tests name files as a user would, "a.zip" without a path.
    // TZ=UTC0 makes the printed dates comparable with utc_text().
    return run_program(KESTOV_BINARY, args, {{"LC_ALL", "C"}, {"TZ", "UTC0"}, {"KESTOV", home}}, root + "/capture",
                       work);
  }

  void put(const std::string& path, const std::string& bytes, int64_t mtime) {
    write_file(path, bytes);
    // Writing sets the time to now, so the wanted time has to be set afterwards. The second value
    // is the modification time, the first the access time.
    utimbuf times{static_cast<time_t>(mtime), static_cast<time_t>(mtime)};
    ASSERT_EQ(utime(path.c_str(), &times), 0) << path;
  }

  std::vector<std::string> names_in(const std::string& dir) const {
    std::vector<std::string> names;
    // The iterator gives entries in no defined order, so they are sorted below to be compared with
    // fixed lists. A missing directory throws; an empty one gives an empty list.
    for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename());
    std::sort(names.begin(), names.end());
    return names;
  }

  // The subjects of the attach messages to 2:240/<node>.
  std::vector<std::string> subjects_to(uint16_t dest_node) const {
    std::vector<std::string> subjects;
    for (const std::string& name : names_in(node + "/netmail")) {
      std::string m = read_file(node + "/netmail/" + name);
      // The size check keeps offsets 72 and 166 inside the message. One byte of the node number is
      // compared, which suits the nodes 1 to 3 used here; a number above 255 would never match.
      if (m.size() < 190 || static_cast<uint8_t>(m[166]) != dest_node) continue;
      // The conversion from a C string stops at the first zero byte, so the padding of the field
      // is not taken along.
      subjects.push_back(std::string(m.c_str() + 72));
    }
    // Sorted by subject, so that expected lists do not depend on the names of the message files.
    std::sort(subjects.begin(), subjects.end());
    return subjects;
  }

  std::string log() const { return read_file(home + "/kestov.log"); }

  // Members are initialized in the order of declaration, and each path is built from ones above
  // it: root must stay first and node before home and area_dir.
  const std::string root = lower_temp_path();
  const std::string node = root + "/node";
  const std::string home = node + "/home";
  const std::string work = root + "/work";
  const std::string area_dir = node + "/files/files";
};

TEST_F(HatchCliTest, DescriptionTypedAsAShellUserDoesReachesTheTic) {
  compile(false);
  // Both files in work fit the wildcard and differ by one day in age; the older week00.zip is
  // already in the area.
  put(work + "/week01.zip", "Woche 1", MAR_3 - 86400);
  put(work + "/week02.zip", "Woche 2", MAR_3);
  put(area_dir + "/week00.zip", "Woche 0", MAR_3 - 2 * 86400);
  // The shell has removed the quotes of '/d:Weekly list $d$' and 'week*.zip'.
  time_t before = std::time(nullptr);
  run_result r = kestov({"HATCH", "FILES", "week*.zip", "/d:Weekly list $d$", "/r"});
  time_t after = std::time(nullptr);
  ASSERT_EQ(r.code, 0) << r.out << r.err;

  EXPECT_NE(r.out.find("\xFE Hatche Datei: week02.zip\n"), std::string::npos) << r.out;
  // The newer of the two matches was moved into the area. The older one stays in work, and
  // week00.zip is left alone.
  EXPECT_EQ(names_in(work), std::vector<std::string>{"week01.zip"});
  EXPECT_EQ(names_in(area_dir), (std::vector<std::string>{"files.bbs", "week00.zip", "week02.zip"}));
  // $d$ becomes the date of the run. If midnight passed during it, the date before the run is kept
  // when files.bbs holds it, else the later one is taken.
  std::string day = utc_text("%d.%m.%y", before);
  if (utc_text("%d.%m.%y", after) != day && read_file(area_dir + "/files.bbs").find(day) == std::string::npos)
    day = utc_text("%d.%m.%y", after);
  // The name is in upper case and filled up to 13 columns, where the description starts: ten
  // characters and three blanks here.
  EXPECT_EQ(read_file(area_dir + "/files.bbs"), "WEEK02.ZIP   Weekly list " + day + "\r\n");

  ASSERT_EQ(names_in(node + "/out"), std::vector<std::string>{"kv000000.tic"});
  std::string tic = read_file(node + "/out/kv000000.tic");
  // Size and Date come from the hatched file: "Woche 2" has 7 bytes and the time is MAR_3. The
  // Path line carries the time of the run instead, so its digits and letters are wildcards.
  std::string expected =
      "Created by Kestovar-286/DOSX V0.76.\xE1\r\n"
      "Area FILES\r\n"
      "Areadesc Allerlei\r\n"
      "Origin 2:240/5@fidonet\r\n"
      "From 2:240/5\r\n"
      "To Down Eins, 2:240/2\r\n"
      "File week02.zip\r\n"
      "Replaces week02.zip\r\n"
      "Size 7\r\n"
      "Date 762700000 Thu Mar  3 13:06:40 1994\r\n"
      "CRC " + hex_crc("Woche 2") + "\r\n"
      "Desc Weekly list " + day + "\r\n"
      "Path 2:240/5@fidonet ########## ~~~ ~~~ ## ##:##:## #### UTC (KVDOSX V0.76.\xE1)\r\n"
      "SeenBy 2:240/5\r\n"
      "Pw DOWNPW\r\n";
  EXPECT_TRUE(matches(expected, tic)) << ::testing::PrintToString(tic);
  // Two messages for one hatch, the file and its TIC.
  EXPECT_EQ(subjects_to(2),
            (std::vector<std::string>{dos(area_dir + "/week02.zip"), dos(node + "/out/kv000000.tic")}));
  // The uplink has SEND alone for the area and so receives nothing.
  EXPECT_TRUE(subjects_to(1).empty());
}

TEST_F(HatchCliTest, QuotesHandedOverByTheShellGiveTheSameDescription) {
  compile(false);
  put(work + "/a.zip", "a", MAR_3);
  put(work + "/b.zip", "b", MAR_3);
  put(work + "/c.zip", "c", MAR_3);
  // '/d:"Zwei Worte"', /d:Eins typed without quotes, and -D: with a blank after the quote.
  ASSERT_EQ(kestov({"HATCH", "FILES", "a.zip", "/d:\"Zwei Worte\""}).code, 0);
  // /n leaves the source where it is: b.zip is the one file still in work at the end.
  ASSERT_EQ(kestov({"HATCH", "FILES", "b.zip", "/d:Eins", "/n"}).code, 0);
  ASSERT_EQ(kestov({"HATCH", "FILES", "c.zip", "-D: mit Blank", "/m:Magisch"}).code, 0);
  // The three runs add their lines in order. The quotes are gone from the first description, while
  // the blank after -D: survives, giving C.ZIP one blank more before its text.
  EXPECT_EQ(read_file(area_dir + "/files.bbs"),
            "A.ZIP        Zwei Worte\r\nB.ZIP        Eins\r\nC.ZIP         mit Blank\r\n");
  EXPECT_EQ(names_in(work), std::vector<std::string>{"b.zip"});
  // TIC names count on from run to run, so the third hatch wrote number 2. Its magic name is in
  // lower case although it was typed "Magisch".
  std::string c_tic = read_file(node + "/out/kv000002.tic");
  EXPECT_NE(c_tic.find("\r\nMagic magisch\r\n"), std::string::npos) << c_tic;
}

TEST_F(HatchCliTest, RefusalsEndWithExitCodeTwoAndChangeNothing) {
  compile(false);
  put(work + "/new.zip", "neu", MAR_3);
  struct refusal_case {
    std::vector<std::string> args;
    std::string line;
  };
  // The lines are bare texts; the loop adds the square for the console and the line end for the
  // log. An area name is reported in upper case, a file name as typed. The last case shows that a
  // good option before the bad one does not save the run.
  const std::vector<refusal_case> cases = {
      {{"HATCH", "FILE*", "new.zip"}, "Hier mag ich keine Wildcards in den Areanamen...!"},
      {{"HATCH", "nope", "new.zip"}, "Area \"NOPE\" haben wir hier nicht!"},
      {{"HATCH", "FILES", "none.zip"}, "Keine passenden Dateien f\x81r \"none.zip\" gefunden!"},
      {{"HATCH", "FILES", "new.zip", "/d:Gut", "/q"}, "Ung\x81ltige Option: \"/q\"!"},
  };
  for (const refusal_case& c : cases) {
    run_result r = kestov(c.args);
    EXPECT_EQ(r.code, 2) << c.line;
    EXPECT_NE(r.out.find("\xFE " + c.line + "\n"), std::string::npos) << r.out;
    // The log may hold lines of earlier cases too, but the four texts differ, so a hit belongs to
    // this case.
    EXPECT_NE(log().find(c.line + "\r\n"), std::string::npos) << log();
  }
  // One look after the loop covers all four runs: the source is still there, and no files.bbs,
  // area file or TIC has appeared.
  EXPECT_EQ(names_in(work), std::vector<std::string>{"new.zip"});
  EXPECT_TRUE(names_in(area_dir).empty());
  EXPECT_TRUE(names_in(node + "/out").empty());
}

TEST_F(HatchCliTest, TossThenHatchAddToTheLinksTicArchive) {
  compile(true);
  // A TIC from the uplink for foo.zip, and the sysop's new.zip.
  put(node + "/in/foo.zip", "Inhalt von foo", MAR_3);
  // The TIC has to fit the configuration and the file: area FILES, the uplink's password GEHEIM
  // and the CRC of the very bytes written to foo.zip.
  write_file(node + "/in/abc00001.tic",
             "Area FILES\r\nOrigin 2:240/1\r\nFrom 2:240/1\r\nTo 2:240/5\r\nFile foo.zip\r\nDesc Von oben\r\n"
             "Crc " + hex_crc("Inhalt von foo") + "\r\nPath 2:240/1 774000000\r\nSeenby 2:240/1\r\nPw GEHEIM\r\n");
  put(work + "/new.zip", "neu hier", MAR_4);
  // Two commands in one call: TOSS takes no arguments here, and HATCH gets the remaining words.
  run_result r = kestov({"TOSS", "HATCH", "FILES", "new.zip", "/d:Neu hier"});
  ASSERT_EQ(r.code, 0) << r.out << r.err;

  // One archive for Down Zwei holds the TICs of both commands; only the
  // first command made an attach message for it.
  std::string archive = node + "/out/" + testing::hash_name(DOWN_TWO) + ".z0c";
  std::vector<std::string> out_names = names_in(node + "/out");
  EXPECT_EQ(out_names.size(), 3u);  // Down Eins's two TICs and the archive
  ASSERT_TRUE(file_exists(archive)) << ::testing::PrintToString(out_names);
  // Three subjects, not four: the archive is named once although two TICs went into it.
  EXPECT_EQ(subjects_to(3),
            (std::vector<std::string>{dos(area_dir + "/foo.zip"), dos(area_dir + "/new.zip"), dos(archive)}));
  std::string listing = root + "/capture/listing";
  // -Z1 prints one member name per line, so the newlines counted below are the number of TICs.
  ASSERT_EQ(std::system(("unzip -Z1 '" + archive + "' > '" + listing + "'").c_str()), 0);
  std::string names = read_file(listing);
  EXPECT_EQ(std::count(names.begin(), names.end(), '\n'), 2) << names;
  std::string contents = root + "/capture/contents";
  // -p writes all members one after another, so a single text can be searched for lines of both
  // TICs.
  ASSERT_EQ(std::system(("unzip -p '" + archive + "' > '" + contents + "'").c_str()), 0);
  std::string tics = read_file(contents);
  EXPECT_NE(tics.find("\r\nFile foo.zip\r\n"), std::string::npos) << tics;
  EXPECT_NE(tics.find("\r\nFile new.zip\r\n"), std::string::npos) << tics;
  // The password of Down Zwei, not the DOWNPW of the other link.
  EXPECT_NE(tics.find("\r\nPw ZWEIPW\r\n"), std::string::npos) << tics;
  // Nothing may remain under the archive's name without its extension.
  EXPECT_FALSE(fs::exists(node + "/out/" + testing::hash_name(DOWN_TWO)));
  // Two files, each with a message of its own and one for its TIC.
  EXPECT_EQ(subjects_to(2).size(), 4u);
  EXPECT_TRUE(subjects_to(1).empty());
}

TEST_F(HatchCliTest, NewfilehatchSimulatesSendsAndRefusesABadDate) {
  compile(false);
  // old.zip lies before the date given below and new.zip on it; new.bak has the same time as
  // new.zip and differs by name alone.
  put(area_dir + "/old.zip", "alt", MAR_3);
  put(area_dir + "/new.zip", "neu", MAR_4);
  put(area_dir + "/new.bak", "alt", MAR_4);

  // With /s the files are listed but nothing is sent. The date 04.03.94 is taken as one second
  // past midnight, so new.zip at 16:53:20 counts as new.
  run_result r = kestov({"NEWFILEHATCH", "FILES", "04.03.94", "/s"});
  ASSERT_EQ(r.code, 0) << r.out << r.err;
  EXPECT_NE(r.out.find("\xFE Area : FILES                    Letzter: 04.03.94 00:00:01\n"), std::string::npos)
      << r.out;
  // The literal is split because "e" is a hexadecimal digit and would otherwise be read as part of
  // the escape E1. The size 3 is that of "neu".
  EXPECT_NE(r.out.find("\xFE -> Newfilehatch : new.zip       Datum: 04.03.94  16:53:20  Gr\x94\xE1" "e:        3\n"),
            std::string::npos)
      << r.out;
  EXPECT_EQ(r.out.find("old.zip"), std::string::npos);
  EXPECT_EQ(r.out.find("new.bak"), std::string::npos);
  EXPECT_TRUE(names_in(node + "/out").empty());

  r = kestov({"NEWFILEHATCH", "FILES", "32.01.94"});
  EXPECT_EQ(r.code, 2);
  EXPECT_NE(log().find("Ung\x81ltiges Datum: 32.01.94\r\n"), std::string::npos) << log();

  // Never hatched before: every file is new.
  r = kestov({"NEWFILEHATCH", "files"});
  ASSERT_EQ(r.code, 0) << r.out << r.err;
  // The TIC numbers start at 0, so neither the simulation nor the refused date used one up.
  // new.bak is again left out.
  EXPECT_EQ(subjects_to(2), (std::vector<std::string>{dos(area_dir + "/new.zip"), dos(area_dir + "/old.zip"),
                                                      dos(node + "/out/kv000000.tic"),
                                                      dos(node + "/out/kv000001.tic")}));
  // The area's time is now; the next run finds nothing new.
  time_t now = std::time(nullptr);
  r = kestov({"NEWFILEHATCH", "FILES", "/i"});
  EXPECT_NE(r.out.find(", " + utc_text("%d.%m.%y", now) + " "), std::string::npos) << r.out;
  r = kestov({"NEWFILEHATCH", "FILES"});
  EXPECT_NE(r.out.find("Gesamt:    Dateien :            0"), std::string::npos) << r.out;
  // Still the two TICs of the run before.
  EXPECT_EQ(names_in(node + "/out").size(), 2u);
}

}  // namespace
}  // namespace kestov

#endif  // KESTOV_SETUP_BINARY
