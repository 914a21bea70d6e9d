/*
 * Follows a received file through the import: repacking, replacing older files, the area's
 * files.bbs, distribution to the links and refusal. SetUp prepares groups, areas and links in
 * memory; a test alters them, writes them with tables() and then either runs a whole toss over the
 * inbound or calls repack_file, replace_files or import_tic itself. Direct calls of import_tic
 * stand between open_toss and close_toss. Results are read back from the directories, the attach
 * messages, the outgoing TICs and the console text.
 */
#include "send/import.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

#include "config/tables.h"
#include "send/send_frame.h"
#include "send/dupe_db.h"
#include "send/refuse.h"
#include "toss/toss_run.h"
#include "toss/toss_test_support.h"
#include "util/dir_list.h"

namespace kestov {
namespace {

using testing::file_exists;
using testing::make_dirs;
using testing::read_file;
using testing::toss_area;
using testing::toss_group;
using testing::toss_link;
using testing::write_file;

// Need not be a real archive, because the repack script merely copies it. The repacked file
// therefore has the same bytes and the same CRC.
const std::string ARJ_BYTES = "arj-Inhalt";
const ftn_addr UPLINK{2, 240, 1, 0};

// The repack command of the tests: copies the archive to the new extension
// and removes it when the errorlevel given is 0; exits with that errorlevel.
const char* REPACK_SCRIPT =
    "#!/bin/sh\n"
    "if [ \"$3\" = 0 ]; then cp \"$2\" \"${2%.*}.$1\" && rm \"$2\"; fi\n"
    "exit \"$3\"\n";

// Keeps the tables as plain vectors, so that a test can change one field of the usual setup, an
// uplink and one receiving link in a single area, before writing it out.
class ImportTest : public testing::toss_node_test {
 protected:
  void SetUp() override {
    toss_node_test::SetUp();
    groups = {toss_group{}};
    // The area checks for duplicates. Tests that import the same name more than once must clear
    // the flag or delete the dupe file between rounds.
    areas = {testing::make_area("FILES", AREA_DUPES)};
    links = {
        testing::make_link("Uplink Eins", UPLINK, "GEHEIM", {{"FILES", 3}}),
        testing::make_link("Down Zwei", {2, 240, 2, 0}, "", {{"FILES", 2}}),
    };
    write_file(host("repack.sh"), REPACK_SCRIPT);
  }

  // Writes the vectors as they are now; a later change to them takes effect with the next call.
  // Has to run before table_area and before a toss.
  void tables() { write_tables(groups, areas, links); }

  void set_errorlevel(int i, const std::string& text, int16_t code, int16_t action) {
    cfg().errorlevels[static_cast<size_t>(i)] = errorlevel_rec{text, code, action};
  }

  // The level becomes the script's third argument, after the extension and the archive. With 0 the
  // script makes the new file and removes the old one; with 5, say, it touches nothing and exits
  // with 5.
  void repack_with_level(int level) {
    cfg().repack_command = "sh d:\\repack.sh $DESTEXT$ $ARCHIVE$ " + std::to_string(level);
  }

  // The names in the area's directory.
  std::vector<std::string> area_files() { return names_in("files/files"); }

  area_rec table_area(const std::string& tag) {
    std::string pattern = tag;
    area_rec a;
    int index = 0;
    // A missing area is reported without ending the test, since the fatal ASSERT macros cannot be
    // used in a function that returns a value. The caller then goes on with an empty record.
    EXPECT_NE(find_area(pattern, a, index), nullptr) << tag;
    return a;
  }

  // Attach messages to a node of net 240 (destination node at offset 166).
  int messages_to(uint16_t node) {
    int n = 0;
    for (const std::string& name : names_in("net")) {
      std::string m = read_file(host("net/" + name));
      // Compares the low byte of the node number, enough for the nodes 1 to 7 used here. The size
      // check keeps the access inside a message that is too short. A link that gets file and TIC
      // counts 2, one that gets the file alone counts 1.
      if (m.size() > 167 && static_cast<uint8_t>(m[166]) == node) ++n;
    }
    return n;
  }

  // Stands in for a parsed TIC, so import_tic can be called with nothing but the file itself in
  // the inbound. The sender is set in the field, not in the text; distribution has to leave that
  // address out.
  tic_entry forward_entry(const std::string& file) {
    tic_entry e;
    e.tic_name = "abc00001.tic";
    e.inbound_dir = "d:\\in\\";
    e.area_tag = "FILES";
    e.from = UPLINK;
    e.file_name = file;
    e.text = "Area FILES\nFile " + file + "\nDesc Ein Test\n";
    return e;
  }

  std::vector<toss_group> groups;
  std::vector<toss_area> areas;
  std::vector<toss_link> links;
};

TEST_F(ImportTest, RepackResultFollowsTheErrorlevelTable) {
  struct repack_case {
    int level;
    std::vector<errorlevel_rec> table;
    int result;
    std::string message;  // empty: none
  };
  // The first row with the exit code decides, and its action is the result: of the two rows for 5
  // in the fifth case, "Erste" with action 2 wins over "Zweite" with 3. A code without a row, such
  // as 7, gives 1 and a text for unknown levels. Level 0 needs no row.
  const repack_case cases[] = {
      {0, {}, REPACK_DONE, ""},
      {5, {{"Kaputt", 5, 3}}, 3, "Fehler Nr.5: Kaputt."},
      {5, {{"Kaputt", 5, 1}}, 1, "Fehler Nr.5: Kaputt."},
      {5, {{"Egal", 5, 2}}, 2, "Fehler Nr.5: Egal."},
      {5, {{"Andere", 4, 3}, {"Erste", 5, 2}, {"Zweite", 5, 3}}, 2, "Fehler Nr.5: Erste."},
      {7, {{"Kaputt", 5, 3}}, 1, "Fehler Nr.7: Unbekanntes Errorlevel!."},
  };
  for (const repack_case& c : cases) {
    SCOPED_TRACE(c.level);
    faults.out.clear();
    // Clears all rows first, because a case fills just as many as it has and those of the case
    // before would otherwise still match.
    for (errorlevel_rec& e : cfg().errorlevels) e = errorlevel_rec{};
    for (size_t i = 0; i < c.table.size(); ++i) cfg().errorlevels[i] = c.table[i];
    // Removes the foo.zip made by the successful first case, along with the archive, so each case
    // starts with foo.arj alone.
    for (const std::string& n : names_in("in")) std::filesystem::remove(host("in/" + n));
    write_file(host("in/foo.arj"), ARJ_BYTES);
    repack_with_level(c.level);
    EXPECT_EQ(repack_file("zip", "d:\\in\\foo.arj"), c.result);
    EXPECT_TRUE(console_has("\xFE Packe \"d:\\in\\foo.arj\" in zip um\n")) << console();
    EXPECT_TRUE(console_has("\xFE F\x81hre \"sh d:\\repack.sh zip d:\\in\\foo.arj " + std::to_string(c.level) +
                            "\" aus...\n"))
        << console();
    if (c.message.empty()) {
      EXPECT_FALSE(console_has("Umpacken")) << console();
      EXPECT_EQ(read_file(host("in/foo.zip")), ARJ_BYTES);
    } else {
      EXPECT_TRUE(console_has("\xFE TIC d:\\in\\foo.arj: Umpacken nicht m\x94glich! " + c.message + "\n")) << console();
    }
  }
}

TEST_F(ImportTest, RepackIsSkippedWhenNotWanted) {
  struct skip_case {
    uint8_t flags;
    std::string target;
    std::string path;
    bool runs;
  };
  // REPACK_NOT_SAME compares extensions without regard to case, so "ZIP" leaves foo.zip alone too.
  // Without that flag even a zip is packed into zip again. An empty target extension or
  // REPACK_NEVER prevents the run altogether.
  const skip_case cases[] = {
      {REPACK_NOT_SAME, "zip", "d:\\in\\foo.zip", false},
      {REPACK_NOT_SAME, "ZIP", "d:\\in\\foo.zip", false},
      {REPACK_NOT_SAME, "zip", "d:\\in\\foo.arj", true},
      {0, "zip", "d:\\in\\foo.zip", true},
      {REPACK_NEVER, "zip", "d:\\in\\foo.arj", false},
      {0, "", "d:\\in\\foo.arj", false},
  };
  // The script touches no file at level 5, so none has to exist. This test enters no row for that
  // level, so a run shows as REPACK_LEAVE and can be told from REPACK_NOTHING.
  repack_with_level(5);
  for (const skip_case& c : cases) {
    SCOPED_TRACE(c.path + " " + c.target + " " + std::to_string(c.flags));
    faults.out.clear();
    cfg().repack_flags = c.flags;
    int result = repack_file(c.target, c.path);
    EXPECT_EQ(result, c.runs ? REPACK_LEAVE : REPACK_NOTHING);
    EXPECT_EQ(console_has("Packe"), c.runs) << console();
  }
}

// The 60 extra characters make the command too long once it is put together. It must fail before
// anything is started, which is why the line announcing the command may not appear.
TEST_F(ImportTest, TooLongRepackCommandLeavesTheTic) {
  cfg().repack_command = "sh d:\\repack.sh $DESTEXT$ $ARCHIVE$ 0 " + std::string(60, 'x');
  EXPECT_EQ(repack_file("zip", "d:\\in\\foo.arj"), REPACK_LEAVE);
  EXPECT_TRUE(console_has("Umpacken nicht m\x94glich! Fehler Nr.2:")) << console();
  EXPECT_FALSE(console_has("F\x81hre")) << console();
}

TEST_F(ImportTest, TossRepacksIntoTheGroupsFormat) {
  groups[0].repack = "zip";
  tables();
  repack_with_level(0);
  write_tic("abc00001.tic", tic_lines("foo.arj", ARJ_BYTES));
  write_file(host("in/foo.arj"), ARJ_BYTES);
  EXPECT_EQ(toss_command({}), 0);
  EXPECT_EQ(area_files(), (std::vector<std::string>{"files.bbs", "foo.zip"}));
  EXPECT_EQ(read_file(host("files/files/files.bbs")), "FOO.ZIP      Ein Test\r\n");
  EXPECT_TRUE(names_in("in").empty());
  // One outgoing TIC: Down Zwei gets it, while the uplink, as the sender, does not get its own
  // file back.
  ASSERT_EQ(names_in("out").size(), 1u);
  std::string tic = read_file(host("out/" + names_in("out")[0]));
  EXPECT_NE(tic.find("\r\nFile foo.zip\r\n"), std::string::npos) << tic;
  char crc[16];
  // Formats the CRC as the TIC should show it, in upper-case hexadecimal without leading zeros.
  std::snprintf(crc, sizeof crc, "%X", testing::standard_crc(ARJ_BYTES));
  EXPECT_NE(tic.find(std::string("\r\nCRC ") + crc + "\r\n"), std::string::npos) << "the new file's CRC: " << tic;
}

// Action 1 means leave everything for a later run: TIC and archive stay in the inbound, nothing is
// refused or sent, and the toss itself still ends with 0.
TEST_F(ImportTest, RepackThatAsksToWaitLeavesTicAndFile) {
  groups[0].repack = "zip";
  tables();
  repack_with_level(5);
  set_errorlevel(0, "Platte voll", 5, 1);
  write_tic("abc00001.tic", tic_lines("foo.arj", ARJ_BYTES));
  write_file(host("in/foo.arj"), ARJ_BYTES);
  EXPECT_EQ(toss_command({}), 0);
  EXPECT_EQ(names_in("in"), (std::vector<std::string>{"abc00001.tic", "foo.arj"}));
  EXPECT_TRUE(names_in("bad").empty());
  EXPECT_TRUE(area_files().empty());
  EXPECT_EQ(messages_to(2), 0);
}

TEST_F(ImportTest, RepackThatGivesNoFileLeavesTicAndFile) {
  groups[0].repack = "zip";
  tables();
  // The command "true" succeeds but makes no file. Exit code 0 is therefore not enough: the toss
  // must notice that foo.zip cannot be opened and leave the TIC in place.
  cfg().repack_command = "true $DESTEXT$ $ARCHIVE$";
  write_tic("abc00001.tic", tic_lines("foo.arj", ARJ_BYTES));
  write_file(host("in/foo.arj"), ARJ_BYTES);
  EXPECT_EQ(toss_command({}), 0);
  EXPECT_EQ(names_in("in"), (std::vector<std::string>{"abc00001.tic", "foo.arj"}));
  EXPECT_TRUE(console_has("Kann \"d:\\in\\foo.zip\" nicht \x94" "ffnen!")) << console();
  EXPECT_TRUE(names_in("bad").empty());
}

// The dupe check uses the name the file would have after repacking: foo.arj is refused because
// foo.zip is on record. It comes before the packing, so the packer is not started and the archive
// goes to the bad files as received.
TEST_F(ImportTest, RepackedNameThatIsADupeIsRefused) {
  groups[0].repack = "zip";
  tables();
  repack_with_level(0);
  ASSERT_EQ(open_duperecs(), 0);
  ASSERT_EQ(add_dupe_record(0, "foo.zip", true), 0);
  // Closed again before the toss, which opens the dupe records for itself.
  close_duperecs();
  write_tic("abc00001.tic", tic_lines("foo.arj", ARJ_BYTES));
  write_file(host("in/foo.arj"), ARJ_BYTES);
  EXPECT_EQ(toss_command({}), 0);
  EXPECT_EQ(names_in("bad"), (std::vector<std::string>{"abc00001.DUP", "foo.arj"}));
  EXPECT_TRUE(console_has("\xFE TIC abc00001.tic: foo.arj ist ein Dupe!\n")) << console();
  EXPECT_FALSE(console_has("Packe")) << console();
}

TEST_F(ImportTest, ReplaceFilesByPattern) {
  struct replace_case {
    std::string pattern;
    std::vector<std::string> left;
  };
  const std::vector<std::string> all = {"bar.zip", "files.bbs", "foo.zip", "foo1.zip", "foo2.zip", "readme"};
  // "foo*" also takes foo.zip, as the star may stand for nothing, while "foo?" needs one more
  // character and leaves it. "readme." names the file without an extension, and "*.*" takes it as
  // well. The list files.bbs survives even when named outright.
  const replace_case cases[] = {
      {"foo*.zip", {"bar.zip", "files.bbs", "readme"}},
      {"foo.zip", {"bar.zip", "files.bbs", "foo1.zip", "foo2.zip", "readme"}},
      {"foo?.zip", {"bar.zip", "files.bbs", "foo.zip", "readme"}},
      {"readme.", {"bar.zip", "files.bbs", "foo.zip", "foo1.zip", "foo2.zip"}},
      {"*.*", {"files.bbs"}},
      {"files.bbs", all},
      {"nichts.zip", all},
  };
  tables();
  area_rec area = table_area("FILES");
  for (const replace_case& c : cases) {
    SCOPED_TRACE(c.pattern);
    for (const std::string& n : area_files()) std::filesystem::remove(host("files/files/" + n));
    // Puts back what the case before deleted; each file holds its own name.
    for (const std::string& n : all) write_file(host("files/files/" + n), n);
    faults.out.clear();
    dir_list* listing = open_dir_list("d:\\files\\files\\");
    ASSERT_NE(listing, nullptr);
    EXPECT_EQ(replace_files(c.pattern, "neu.zip", listing, area, FORWARD), 0);
    close_dir_list(listing);
    EXPECT_EQ(area_files(), c.left);
    for (const std::string& n : all) {
      // Links report and effect: a file missing from the expected rest must have been announced as
      // replaced, and one still there must not.
      bool gone = std::find(c.left.begin(), c.left.end(), n) == c.left.end();
      EXPECT_EQ(console_has("\xFE Ersetze " + n + "\n"), gone) << n;
    }
  }
  // Nothing is replaced when the configuration forbids it.
  faults.out.clear();
  // Uses the files the loop left behind. Its last pattern matches nothing, so the full set is
  // still there for "*.*" to threaten.
  cfg().options = NO_REPLACE;
  dir_list* listing = open_dir_list("d:\\files\\files\\");
  EXPECT_EQ(replace_files("*.*", "neu.zip", listing, area, FORWARD), 0);
  close_dir_list(listing);
  EXPECT_EQ(area_files(), all);
  EXPECT_FALSE(console_has("Ersetze")) << console();
}

TEST_F(ImportTest, HatchNeverReplacesTheNewFileItself) {
  tables();
  area_rec area = table_area("FILES");
  write_file(host("files/files/foo1.zip"), "neu");
  write_file(host("files/files/foo2.zip"), "alt");
  dir_list* listing = open_dir_list("d:\\files\\files\\");
  // In a hatch the new file already lies in the area, so it must be spared although the pattern
  // fits it. The names are compared without regard to case, as the upper-case argument shows.
  EXPECT_EQ(replace_files("foo*.zip", "FOO1.ZIP", listing, area, LOCALHATCH), 0);
  close_dir_list(listing);
  EXPECT_EQ(area_files(), std::vector<std::string>{"foo1.zip"});
}

TEST_F(ImportTest, ReplacedFilesGoToTheReplaceArea) {
  areas[0].replace_area = "ALT";
  areas.push_back(testing::make_area("ALT"));
  tables();
  area_rec area = table_area("FILES");
  write_file(host("files/files/foo.zip"), "alt");
  dir_list* listing = open_dir_list("d:\\files\\files\\");
  // Pattern and new name are equal, yet the old file goes: with FORWARD the new one is not in the
  // area yet, so a file of that name is the older version. A hatch would spare it.
  EXPECT_EQ(replace_files("foo.zip", "foo.zip", listing, area, FORWARD), 0);
  close_dir_list(listing);
  EXPECT_TRUE(console_has("\xFE Verschiebe foo.zip nach \"d:\\files\\alt\\\"\n")) << console();
  EXPECT_EQ(read_file(host("files/alt/foo.zip")), "alt");
  EXPECT_TRUE(area_files().empty());
}

// An unknown replace area does not stop the replacement; the old file goes to the bad files. As
// foo.zip is taken there, it becomes foo~1.zip and the earlier file keeps its content.
TEST_F(ImportTest, ReplaceAreaThatIsMissingSendsToBadFilesWithoutOverwriting) {
  areas[0].replace_area = "WEG";
  tables();
  area_rec area = table_area("FILES");
  write_file(host("files/files/foo.zip"), "alt");
  write_file(host("bad/foo.zip"), "schon da");
  dir_list* listing = open_dir_list("d:\\files\\files\\");
  EXPECT_EQ(replace_files("foo.zip", "foo.zip", listing, area, FORWARD), 0);
  close_dir_list(listing);
  EXPECT_TRUE(console_has("\xFE Replacearea \"WEG\" nicht gefunden, verschiebe in Badfiles\n")) << console();
  EXPECT_EQ(read_file(host("bad/foo.zip")), "schon da");
  EXPECT_EQ(read_file(host("bad/foo~1.zip")), "alt");
}

// A Replaces line reaches the named file and also the one with the replace extension: "foo1.zip"
// removes foo1.zip and foo1.arj, "foo2.zip" removes foo2.arj. Words after the name are ignored,
// and bar.arj stays because no line names it.
TEST_F(ImportTest, ReplacesLinesOfTheTicWithTheReplaceExtension) {
  areas[0].replace_ext = "arj";
  tables();
  for (const char* n : {"foo1.zip", "foo1.arj", "foo2.arj", "bar.arj"}) write_file(host(std::string("files/files/") + n), n);
  std::vector<std::string> lines = tic_lines("foo3.zip", "neu");
  lines.push_back("Replaces foo1.zip");
  lines.push_back("Replaces foo2.zip Kommentar");
  write_tic("abc00001.tic", lines);
  write_file(host("in/foo3.zip"), "neu");
  EXPECT_EQ(toss_command({}), 0);
  EXPECT_EQ(area_files(), (std::vector<std::string>{"bar.arj", "files.bbs", "foo3.zip"}));
  EXPECT_TRUE(console_has("\xFE Suche Dateien zum Ersetzen.\t\t\n")) << console();
  EXPECT_EQ(read_file(host("files/files/files.bbs")), "FOO3.ZIP     Ein Test\r\n");
}

// A file that a Replaces line deletes leaves the area's files.bbs with its
// continuation lines; comments, empty lines and other entries stay.
TEST_F(ImportTest, DeletedFilesLeaveFilesBbs) {
  tables();
  for (const char* n : {"foo1.zip", "foo2.zip", "bar.zip"}) write_file(host(std::string("files/files/") + n), n);
  // The first entry has continuation lines of both kinds, starting with "+" and with a blank, and
  // the last has its name in lower case. Removal has to handle all three.
  write_file(host("files/files/files.bbs"),
             "-- Neue Dateien\r\n"
             "FOO1.ZIP     Alte Version eins\r\n"
             "+zweite Zeile\r\n"
             " dritte Zeile\r\n"
             "\r\n"
             "BAR.ZIP      Bleibt\r\n"
             " auch seine Fortsetzung\r\n"
             "foo2.zip     Alte Version zwei\r\n");
  std::vector<std::string> lines = tic_lines("foo3.zip", "neu");
  // The pattern fits the new foo3.zip as well, which must nevertheless be in the area at the end.
  lines.push_back("Replaces foo?.zip");
  write_tic("abc00001.tic", lines);
  write_file(host("in/foo3.zip"), "neu");
  EXPECT_EQ(toss_command({}), 0);
  EXPECT_EQ(area_files(), (std::vector<std::string>{"bar.zip", "files.bbs", "foo3.zip"}));
  EXPECT_EQ(read_file(host("files/files/files.bbs")),
            "-- Neue Dateien\r\n"
            "\r\n"
            "BAR.ZIP      Bleibt\r\n"
            " auch seine Fortsetzung\r\n"
            "FOO3.ZIP     Ein Test\r\n");
}

// A file moved to the replace area takes its entry along, into that area's
// files.bbs as its description kind places entries, in place of an older
// entry of its name there.
TEST_F(ImportTest, MovedFilesTakeTheirEntryToTheReplaceArea) {
  // The older FOO1.ZIP entry stands in the middle, so the cases can tell replacing it on the spot
  // from removing it and placing the moved entry by the area's own rule.
  const std::string old_alt = "AAA.ZIP      Erste\r\nFOO1.ZIP     Uralt\r\nZZZ.ZIP      Letzte\r\n";
  const std::string moved = "FOO1.ZIP     Alte Version eins\r\n+zweite Zeile\r\n";
  struct move_case {
    const char* what;
    uint16_t desc_kind;
    bool alt_bbs;
    std::string alt_after;  // empty: no files.bbs
  };
  // By default the moved entry goes to the end, with AREA_LIST_SORTED between AAA and ZZZ, and
  // with AREA_LIST_FIRST to the top. AREA_LIST_NONE leaves the list as it was, old FOO1.ZIP entry
  // included. Where no list exists, one is created with the moved entry alone.
  const move_case cases[] = {
      {"last", 0, true, "AAA.ZIP      Erste\r\nZZZ.ZIP      Letzte\r\n" + moved},
      {"name order", AREA_LIST_SORTED, true, "AAA.ZIP      Erste\r\n" + moved + "ZZZ.ZIP      Letzte\r\n"},
      {"first", AREA_LIST_FIRST, true, moved + "AAA.ZIP      Erste\r\nZZZ.ZIP      Letzte\r\n"},
      {"no entries", AREA_LIST_NONE, true, old_alt},
      {"no files.bbs yet", 0, false, moved},
  };
  for (const move_case& c : cases) {
    SCOPED_TRACE(c.what);
    faults.out.clear();
    // Built anew for each case, so nothing set for the case before carries over.
    areas = {testing::make_area("FILES", AREA_DUPES), testing::make_area("ALT")};
    areas[0].replace_area = "ALT";
    areas[1].desc_kind = c.desc_kind;
    tables();
    for (const std::string& n : names_in("files/alt")) std::filesystem::remove(host("files/alt/" + n));
    for (const std::string& n : area_files()) std::filesystem::remove(host("files/files/" + n));
    // The area checks for duplicates and each case imports foo3.zip. With the records of the case
    // before, the second import would be refused.
    std::filesystem::remove(home("dupefile.dat"));
    if (c.alt_bbs) write_file(host("files/alt/files.bbs"), old_alt);
    write_file(host("files/files/foo1.zip"), "alt");
    write_file(host("files/files/files.bbs"), moved + "BAR.ZIP      Bleibt\r\n");
    std::vector<std::string> lines = tic_lines("foo3.zip", "neu");
    lines.push_back("Replaces foo1.zip");
    write_tic("abc00001.tic", lines);
    write_file(host("in/foo3.zip"), "neu");
    EXPECT_EQ(toss_command({}), 0);
    EXPECT_EQ(read_file(host("files/alt/foo1.zip")), "alt");
    EXPECT_EQ(read_file(host("files/files/files.bbs")), "BAR.ZIP      Bleibt\r\nFOO3.ZIP     Ein Test\r\n");
    if (c.alt_after.empty())
      EXPECT_FALSE(file_exists(host("files/alt/files.bbs")));
    else
      EXPECT_EQ(read_file(host("files/alt/files.bbs")), c.alt_after);
  }
}

// A file moved to the bad-files directory (replace area unknown) leaves the
// area's list; the bad-files directory gets none.
TEST_F(ImportTest, FileMovedToBadFilesLeavesFilesBbs) {
  areas[0].replace_area = "WEG";
  tables();
  write_file(host("files/files/foo1.zip"), "alt");
  write_file(host("files/files/files.bbs"), "FOO1.ZIP     Alt\r\nBAR.ZIP      Bleibt\r\n");
  std::vector<std::string> lines = tic_lines("foo3.zip", "neu");
  lines.push_back("Replaces foo1.zip");
  write_tic("abc00001.tic", lines);
  write_file(host("in/foo3.zip"), "neu");
  EXPECT_EQ(toss_command({}), 0);
  EXPECT_EQ(read_file(host("bad/foo1.zip")), "alt");
  EXPECT_FALSE(file_exists(host("bad/files.bbs")));
  EXPECT_EQ(read_file(host("files/files/files.bbs")), "BAR.ZIP      Bleibt\r\nFOO3.ZIP     Ein Test\r\n");
}

TEST_F(ImportTest, PassthroughAreaUsesTheHoldDirectory) {
  areas[0].flags |= AREA_PASSTHRU;
  tables();
  write_tic("abc00001.tic", tic_lines("foo.zip", "inhalt"));
  write_file(host("in/foo.zip"), "inhalt");
  EXPECT_EQ(toss_command({}), 0);
  EXPECT_EQ(read_file(host("hold/foo.zip")), "inhalt");
  EXPECT_EQ(read_file(host("hold/files.bbs")), "FOO.ZIP      Ein Test\r\n");
  EXPECT_TRUE(area_files().empty());
  // The file counts as passthru and not as import, though it is still exported to the one
  // receiving link.
  EXPECT_TRUE(console_has("\xFE TICs    :       1     Import  :       0  Export  :       1\n")) << console();
  EXPECT_TRUE(console_has("\xFE Passthru:       1     Dupe    :       0  Bad     :       0\n")) << console();
  std::string m = read_file(host("net/2.msg"));
  // Stops before substr, which throws when its start lies behind the end of the string.
  ASSERT_GT(m.size(), 100u);
  // The length of 16 takes in the zero byte after the 15 characters of the path, so a longer path
  // in the message would fail.
  EXPECT_EQ(m.substr(72, 16), std::string("d:\\hold\\foo.zip\0", 16)) << "the file's attach names the held file";
}

TEST_F(ImportTest, DistributionSkipsSenderInactiveAndSendingOnlyLinks) {
  links = {
      testing::make_link("Uplink Eins", UPLINK, "GEHEIM", {{"FILES", 3}}),
      testing::make_link("Aktiv", {2, 240, 2, 0}, "", {{"FILES", 2}}),
      testing::make_link("Ruht", {2, 240, 3, 0}, "", {{"FILES", 2}}),
      testing::make_link("Sendet nur", {2, 240, 4, 0}, "", {{"FILES", 1}}),
      testing::make_link("Zweitadresse", {2, 240, 6, 0}, "", {{"FILES", 2}}),
      testing::make_link("Andere Area", {2, 240, 7, 0}, "", {{"ANDERE", 3}}),
  };
  // Leaves out USER_ACTIVE, which makes the link inactive. It is the one link whose result differs
  // between the two rounds.
  links[2].state = USER_TICS;
  // This link's main address did not send the file but its second one did. The sender check must
  // look at both, or the file would return to where it came from.
  links[4].second = UPLINK;
  for (bool all_links : {false, true}) {
    SCOPED_TRACE(all_links);
    for (const std::string& n : names_in("net")) std::filesystem::remove(host("net/" + n));
    for (const std::string& n : area_files()) std::filesystem::remove(host("files/files/" + n));
    areas[0].flags2 = all_links ? AREA_ALL_LINKS : 0;
    // Takes away the duplicate check that SetUp turned on, as both rounds import foo.zip.
    areas[0].flags = 0;
    tables();
    write_file(host("in/foo.zip"), "inhalt");
    tic_entry e = forward_entry("foo.zip");
    // Fetched after tables(), so the record carries the flags of this round.
    area_rec area = table_area("FILES");
    ASSERT_EQ(open_toss(FORWARD), 0);
    EXPECT_EQ(import_tic(e, area, "d:\\in\\", false, false, true, FORWARD), IMPORT_DONE);
    close_toss(FORWARD);
    EXPECT_EQ(messages_to(1), 0) << "the sender";
    EXPECT_EQ(messages_to(2), 2);
    EXPECT_EQ(messages_to(3), all_links ? 2 : 0) << "inactive";
    EXPECT_EQ(messages_to(4), 0) << "sends only";
    EXPECT_EQ(messages_to(6), 0) << "one of its addresses sent the file";
    EXPECT_EQ(messages_to(7), 0) << "not subscribed";
  }
}

TEST_F(ImportTest, LinkWithoutTicsGetsTheFileAlone) {
  // Active, but without USER_TICS: the link gets a message for the file, and no TIC may be written
  // for it.
  links[1].state = USER_ACTIVE;
  tables();
  write_file(host("in/foo.zip"), "inhalt");
  tic_entry e = forward_entry("foo.zip");
  area_rec area = table_area("FILES");
  ASSERT_EQ(open_toss(FORWARD), 0);
  EXPECT_EQ(import_tic(e, area, "d:\\in\\", false, false, true, FORWARD), IMPORT_DONE);
  close_toss(FORWARD);
  EXPECT_TRUE(names_in("out").empty());
  EXPECT_EQ(messages_to(2), 1);
}

TEST_F(ImportTest, NewfilehatchDuplicateIsCountedNotRefused) {
  tables();
  write_file(host("files/files/foo.zip"), "inhalt");
  ASSERT_EQ(open_toss(NEWFILEHATCH), 0);
  // Possible without opening the records here, because open_toss has already done so.
  ASSERT_EQ(add_dupe_record(0, "foo.zip", false), 0);
  tic_entry e;
  init_tic_entry(e, "FILES", "foo.zip", "", "NEWFILEHATCH");
  area_rec area = table_area("FILES");
  // The file is already in the area it is hatched into. A duplicate must therefore be counted and
  // reported but not moved to the bad files, which would take a good file out of its area.
  EXPECT_EQ(import_tic(e, area, "d:\\files\\files\\", true, true, false, NEWFILEHATCH), IMPORT_DUPE);
  EXPECT_EQ(run_counters().dupes, 1u);
  EXPECT_EQ(bad_tic_count(), 0u);
  close_toss(NEWFILEHATCH);
  EXPECT_TRUE(console_has("\xFE TIC NEWFILEHATCH: foo.zip ist ein Dupe!\n")) << console();
  EXPECT_EQ(read_file(host("files/files/foo.zip")), "inhalt");
  EXPECT_TRUE(names_in("bad").empty());
  EXPECT_EQ(messages_to(2), 0);
}

TEST_F(ImportTest, MoveThatFailsRefusesWithErr) {
  // The directory does not exist, so moving the file out of the inbound fails. Both TIC and file
  // must then go to the bad files, the TIC with the extension ERR, and no link may be told of the
  // file.
  areas[0].dir = "d:\\files\\fehlt\\";
  tables();
  write_tic("abc00001.tic", tic_lines("foo.zip", "inhalt"));
  write_file(host("in/foo.zip"), "inhalt");
  EXPECT_EQ(toss_command({}), 0);
  EXPECT_EQ(names_in("bad"), (std::vector<std::string>{"abc00001.ERR", "foo.zip"}));
  EXPECT_TRUE(console_has("\xFE Kann \"d:\\in\\foo.zip\" nicht verschieben! Fehler Nr.")) << console();
  EXPECT_TRUE(names_in("in").empty());
  EXPECT_EQ(messages_to(2), 0);
}

TEST_F(ImportTest, DupeRecordThatCannotBeWrittenLeavesTheFileInItsArea) {
  tables();
  faults.target = "dupefile.dat";
  // Lets the dupe file take its header but not the record, so the failure comes after the file has
  // been moved. The file stays in its area and the TIC alone is refused.
  faults.write_budget = 58;  // the header, no record
  write_tic("abc00001.tic", tic_lines("foo.zip", "inhalt"));
  write_file(host("in/foo.zip"), "inhalt");
  EXPECT_EQ(toss_command({}), 0);
  EXPECT_EQ(read_file(host("files/files/foo.zip")), "inhalt");
  EXPECT_EQ(names_in("bad"), std::vector<std::string>{"abc00001.ERR"});
  EXPECT_TRUE(console_has("\xFE Kann \"dupefile.dat\" nicht schreiben! Fehler Nr.12:")) << console();
  EXPECT_FALSE(console_has("nicht verschieben")) << console();
}

TEST_F(ImportTest, AreaThatSetsTheDateStampsTheFile) {
  // Replaces the flags from SetUp instead of adding to them, so the area does not check for
  // duplicates here.
  areas[0].flags = AREA_SET_DATE;
  tables();
  write_tic("abc00001.tic", tic_lines("foo.zip", "inhalt"));
  write_file(host("in/foo.zip"), "inhalt");
  EXPECT_EQ(toss_command({}), 0);
  struct stat st {};
  ASSERT_EQ(stat(host("files/files/foo.zip").c_str(), &st), 0);
  // The imported file must carry the time NOW and not the one it had in the inbound.
  EXPECT_EQ(st.st_mtime, NOW);
}

}  // namespace
}  // namespace kestov
