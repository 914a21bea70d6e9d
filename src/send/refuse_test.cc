/*
 * Runs refuse_tic against real files in a temporary tree that stands for drive d:, and checks the
 * result code, the files left in each directory, the bad TICs counter and the exact screen text.
 * The fixture gives each test a fresh inbound with one TIC and its file; a test then bends the
 * entry, the configuration or the host before the call. The later tests cover failing moves, file
 * names that point elsewhere, names already taken, and a stop between the two moves. Steps within
 * a test build on each other, because every refusal changes the tree the next one finds.
 */
#include "send/refuse.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <stdexcept>
#include <string>

#include "config/config_file.h"
#include "config/config_test_fixture.h"
#include "log/messages.h"
#include "platform/dos_error.h"

namespace kestov {
namespace {

using testing::file_exists;
using testing::make_dirs;
using testing::read_file;
using testing::write_file;

const std::string TIC_TEXT = "Area NEWFILES\r\nFile foo.zip\r\n";
const std::string FILE_BYTES = "PK\x03\x04 the file";

// The progress line of one move that succeeds by renaming.
std::string moved(const std::string& name) {
  // The 13 backspaces are the ones move_to_bad prints after the progress text. A failed move ends
  // its line with a bare line end instead of "100%", so this string matches successful moves only.
  return "Verschiebe " + name + " in Badfiles -   0% verschoben..." + std::string(13, '\b') + "100%\r\n";
}

// Inbound d:\in\ holding abc00012.tic and foo.zip, bad-files directory d:\bad\.
class RefuseTest : public testing::node_test {
 protected:
  void SetUp() override {
    node_test::SetUp();
    make_dirs(host("in"));
    make_dirs(host("bad"));
    // The trailing backslash is required: refuse.cc joins directory and name by plain
    // concatenation, so "d:\\bad\\" + "foo.zip" gives d:\bad\foo.zip.
    cfg().bad_dir = "d:\\bad\\";
    cfg().inbound_dir = "d:\\in\\";
    write_file(host("in/abc00012.tic"), TIC_TEXT);
    write_file(host("in/foo.zip"), FILE_BYTES);
    entry.tic_name = "abc00012.tic";
    entry.inbound_dir = "d:\\in\\";
    entry.area_tag = "NEWFILES";
    entry.file_name = "foo.zip";
  }

  // Every file below the drive with its contents (directories as "<dir>").
  std::map<std::string, std::string> tree() const {
    // Keys are paths relative to the temporary root, as in "in/foo.zip"; the + 1 drops the
    // separator after the root. Directories are entered too, so that one created or removed by
    // mistake also shows when two trees are compared.
    std::map<std::string, std::string> files;
    for (const auto& e : std::filesystem::recursive_directory_iterator(tmp.path())) {
      std::string rel = e.path().string().substr(tmp.path().size() + 1);
      files[rel] = e.is_directory() ? std::string("<dir>") : read_file(e.path().string());
    }
    return files;
  }

  tic_entry entry;
};

TEST_F(RefuseTest, CodesAreTheThreeLettersInTableOrder) {
  // Must follow the order of the enumeration, since refusal_text uses the code's value as its
  // index into the table.
  const char* expected[] = {"ERR", "NOU", "NOA", "NOS", "N4U", "UNK", "NOC",
                            "MIS", "CRC", "SIZ", "DAT", "PWD", "DUP"};
  // An ASSERT, because the loop below indexes expected up to REFUSAL_COUNT and would read past its
  // end if the table had grown.
  ASSERT_EQ(std::size(expected), static_cast<size_t>(REFUSAL_COUNT));
  for (int i = 0; i < REFUSAL_COUNT; ++i) {
    SCOPED_TRACE(expected[i]);
    EXPECT_EQ(static_cast<int>(refusal_codes[i].code), i);
    EXPECT_STREQ(refusal_codes[i].extension, expected[i]);
    EXPECT_STREQ(refusal_text(static_cast<refusal>(i)), expected[i]);
  }
  // 13 is the first value past the table and -1 the first below it. Both casts are well defined
  // because the enumeration has int as its fixed underlying type.
  EXPECT_STREQ(refusal_text(static_cast<refusal>(REFUSAL_COUNT)), "???");
  EXPECT_STREQ(refusal_text(static_cast<refusal>(-1)), "???");
}

TEST_F(RefuseTest, EveryCodeMovesFileAndTicUnderTheirBadNames) {
  struct {
    refusal code;
    const char* tic_name;  // in the bad-files directory
    bool file_moves;
  } cases[] = {
      {refusal::ERR, "abc00012.ERR", true}, {refusal::NOU, "abc00012.NOU", true},
      {refusal::NOA, "abc00012.NOA", true}, {refusal::NOS, "abc00012.NOS", true},
      {refusal::N4U, "abc00012.N4U", true}, {refusal::UNK, "abc00012.UNK", true},
      {refusal::NOC, "abc00012.NOC", true}, {refusal::MIS, "abc00012.MIS", false},
      {refusal::CRC, "abc00012.CRC", true}, {refusal::SIZ, "abc00012.SIZ", true},
      {refusal::DAT, "abc00012.DAT", true}, {refusal::PWD, "abc00012.PWD", true},
      {refusal::DUP, "abc00012.DUP", true},
  };
  uint32_t count = 0;
  // Each case needs the directories set up anew: the previous refusal took the TIC away, and a
  // foo.zip left in the bad-files directory would make the next one arrive as foo~1.zip.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.tic_name);
    std::filesystem::remove_all(host("bad"));
    make_dirs(host("bad"));
    write_file(host("in/abc00012.tic"), TIC_TEXT);
    write_file(host("in/foo.zip"), FILE_BYTES);
    faults.out.clear();

    EXPECT_EQ(refuse_tic(entry, c.code, "d:\\in\\", false), 0);
    // The counter is not reset between cases, so it must grow by exactly one per refusal, however
    // many files the refusal moved.
    EXPECT_EQ(bad_tic_count(), ++count);

    std::map<std::string, std::string> bad{{c.tic_name, TIC_TEXT}};
    std::map<std::string, std::string> in;
    // MIS leaves the file alone even when, as here, a file of that name does lie in the inbound.
    if (c.file_moves)
      bad["foo.zip"] = FILE_BYTES;
    else
      in["foo.zip"] = FILE_BYTES;
    std::map<std::string, std::string> seen_bad, seen_in;
    for (const auto& e : std::filesystem::directory_iterator(host("bad")))
      seen_bad[e.path().filename().string()] = read_file(e.path().string());
    for (const auto& e : std::filesystem::directory_iterator(host("in")))
      seen_in[e.path().filename().string()] = read_file(e.path().string());
    // Whole directories are compared, so a stray extra file fails the case as well as a missing
    // one.
    EXPECT_EQ(seen_bad, bad);
    EXPECT_EQ(seen_in, in);
    // Also fixes the order of the moves: the file's progress line must come before the TIC's.
    EXPECT_EQ(out(), (c.file_moves ? moved("foo.zip") : std::string()) + moved("abc00012.tic"));
  }
}

TEST_F(RefuseTest, KeepTicMovesOnlyTheFileAndStillCounts) {
  set_bad_tic_count(5);
  EXPECT_EQ(refuse_tic(entry, refusal::DUP, "d:\\in\\", true), 0);
  EXPECT_EQ(bad_tic_count(), 6u);
  EXPECT_EQ(read_file(host("bad/foo.zip")), FILE_BYTES);
  EXPECT_EQ(read_file(host("in/abc00012.tic")), TIC_TEXT);
  EXPECT_FALSE(file_exists(host("in/foo.zip")));
  EXPECT_EQ(out(), moved("foo.zip"));
}

TEST_F(RefuseTest, MovesFromTheGivenDirectory) {
  make_dirs(host("hatch"));
  write_file(host("hatch/new.txt"), "hatched");
  entry.file_name = "new.txt";
  EXPECT_EQ(refuse_tic(entry, refusal::ERR, "d:\\hatch\\", true), 0);
  EXPECT_EQ(read_file(host("bad/new.txt")), "hatched");
  EXPECT_FALSE(file_exists(host("hatch/new.txt")));
  EXPECT_TRUE(file_exists(host("in/foo.zip")));
}

TEST_F(RefuseTest, MissingBadDirectoryLeavesBothInTheInbound) {
  // With the directory gone the search for a free name finds nothing in the way, so the wanted
  // name is accepted and it is the move itself that fails.
  std::filesystem::remove_all(host("bad"));
  EXPECT_NE(refuse_tic(entry, refusal::N4U, "d:\\in\\", false), 0);
  EXPECT_EQ(bad_tic_count(), 1u);
  EXPECT_EQ(read_file(host("in/abc00012.tic")), TIC_TEXT);
  EXPECT_EQ(read_file(host("in/foo.zip")), FILE_BYTES);
  const std::string failed = "Datei oder Verzeichnis existiert nicht.\n";
  // Both failures are expected in the output: a file that cannot be moved does not keep refuse_tic
  // from trying the TIC.
  EXPECT_EQ(out(), "Verschiebe foo.zip in Badfiles -   0% verschoben..." + std::string(13, '\b') + "\r\n" +
                       "\xFE Kann \"foo.zip\" nicht verschieben! Fehler Nr.1: " + failed +
                       "Verschiebe abc00012.tic in Badfiles -   0% verschoben..." + std::string(13, '\b') +
                       "\r\n" + "\xFE Kann \"abc00012.tic\" nicht verschieben! Fehler Nr.1: " + failed);
}

TEST_F(RefuseTest, MissingFileIsReportedAndTheTicStillMoves) {
  std::filesystem::remove(host("in/foo.zip"));
  // The result is nonzero for the file's failed move although the TIC arrives under its bad name.
  EXPECT_NE(refuse_tic(entry, refusal::CRC, "d:\\in\\", false), 0);
  EXPECT_EQ(read_file(host("bad/abc00012.CRC")), TIC_TEXT);
  EXPECT_NE(out().find("\xFE Kann \"foo.zip\" nicht verschieben! Fehler Nr.1: "), std::string::npos) << out();
}

TEST_F(RefuseTest, AMissingFileIsNoFailureOfTheRunButOneThatCannotMoveIs) {
  // A run stopped between the two moves of a refusal took the file already:
  // the next run's report is no failure of its own. A file that is there and
  // cannot be moved is one.
  std::filesystem::rename(host("in/foo.zip"), host("bad/foo.zip"));
  // Taken as a base value; only the change caused by each refusal counts. In the first one the
  // source does not exist, so move_to_bad prints the message without counting a failure.
  unsigned failures = failures_reported();
  EXPECT_NE(refuse_tic(entry, refusal::PWD, "d:\\in\\", false), 0);
  EXPECT_EQ(read_file(host("bad/abc00012.PWD")), TIC_TEXT);
  EXPECT_EQ(read_file(host("bad/foo.zip")), FILE_BYTES);
  EXPECT_EQ(failures_reported(), failures) << out();

  write_file(host("in/abc00012.tic"), TIC_TEXT);
  write_file(host("in/foo.zip"), FILE_BYTES);
  // Renaming and opening are both made to fail, so that a move done by copying cannot succeed
  // either. The source is still in the inbound this time, which makes move_to_bad report a counted
  // failure.
  faults.target = "/bad/";
  faults.rename_error = EACCES;
  faults.open_error = EACCES;
  EXPECT_NE(refuse_tic(entry, refusal::PWD, "d:\\in\\", false), 0);
  EXPECT_GT(failures_reported(), failures) << out();
}

TEST_F(RefuseTest, EmptyBadDirectoryNameMovesNothingIntoTheCurrentDirectory) {
  // An empty directory name joined to foo.zip would be a relative path. free_bad_name therefore
  // gives up with DOS_ENOENT before anything is moved.
  cfg().bad_dir.clear();
  std::map<std::string, std::string> before = tree();
  EXPECT_NE(refuse_tic(entry, refusal::NOU, "d:\\in\\", false), 0);
  EXPECT_EQ(tree(), before);
}

// A TIC's File value comes from outside: whatever it holds, only the TIC may
// leave the inbound, and nothing else on the drive changes.
TEST_F(RefuseTest, UnsafeFileValueMovesOnlyTheTic) {
  // The decoys lie where the names below would lead: d:\secret.dat for the climbing and absolute
  // forms, the inbound copy for the plain name, and keep.dat for a path back into the bad-files
  // directory.
  write_file(host("secret.dat"), "decoy");
  write_file(host("in/secret.dat"), "inbound decoy");
  write_file(host("bad/keep.dat"), "old refusal");
  // Rows with unsafe false show that refuse_tic's own check of the name is enough without the
  // parser's mark. The last name has 14 characters, over the limit of 12.
  struct {
    const char* file_name;
    bool unsafe;
    refusal code;
  } cases[] = {
      {"", true, REFUSAL_UNSAFE_FILE},
      {"", true, refusal::NOU},
      {"..\\secret.dat", true, refusal::NOU},
      {"..\\secret.dat", false, refusal::NOU},
      {"../secret.dat", false, refusal::NOU},
      {"d:\\secret.dat", false, refusal::NOU},
      {"d:secret.dat", false, refusal::NOU},
      {"\\secret.dat", false, refusal::NOU},
      {"..", false, refusal::NOU},
      {".", false, refusal::NOU},
      {"", false, refusal::NOU},
      {"..\\bad\\keep.dat", false, refusal::DUP},
      {"secret.dat", true, refusal::NOU},  // marked unsafe by the parser: not even a plain name is used
      {"abcdefghi.zips", false, refusal::NOU},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.file_name) + (c.unsafe ? " (unsafe)" : "") + " " + refusal_text(c.code));
    // Most cases share the code NOU; without this the second TIC would arrive as abc000~1.NOU.
    std::filesystem::remove(host("bad/abc00012." + std::string(refusal_text(c.code))));
    write_file(host("in/abc00012.tic"), TIC_TEXT);
    // The snapshot is taken after the TIC is written back and then altered by the one permitted
    // change, the TIC's move.
    std::map<std::string, std::string> expected = tree();
    expected.erase("in/abc00012.tic");
    expected["bad/abc00012." + std::string(refusal_text(c.code))] = TIC_TEXT;
    faults.out.clear();

    entry.file_name = c.file_name;
    entry.file_name_unsafe = c.unsafe;
    // Skipping the file on account of its name is not a failure, so the result stays 0.
    EXPECT_EQ(refuse_tic(entry, c.code, "d:\\in\\", false), 0);
    EXPECT_EQ(tree(), expected);
    EXPECT_EQ(out(), moved("abc00012.tic"));
  }
  EXPECT_EQ(read_file(host("secret.dat")), "decoy");
}

TEST_F(RefuseTest, UnsafeTicNameMovesNothing) {
  write_file(host("secret.dat"), "decoy");
  entry.tic_name = "..\\secret.dat";
  // Keeps the file step out of the way, so that only the check of the TIC's name is exercised.
  entry.file_name_unsafe = true;
  std::map<std::string, std::string> before = tree();
  EXPECT_NE(refuse_tic(entry, refusal::NOU, "d:\\in\\", false), 0);
  EXPECT_EQ(tree(), before);
  // No progress line appears, as the name is turned down before move_to_bad is called. The byte
  // \x81 is "ü" in the DOS code page.
  EXPECT_EQ(out(), "\xFE Kann \"..\\secret.dat\" nicht verschieben! Fehler Nr.9: Ung\x81ltiges Argument.\n");
}

// Were the file step not skipped, it would carry the TIC off as abc00012.tic and the TIC's own
// move would find nothing.
TEST_F(RefuseTest, FileNamedLikeItsTicMovesOnlyAsTheTic) {
  entry.file_name = "abc00012.tic";
  EXPECT_EQ(refuse_tic(entry, refusal::NOA, "d:\\in\\", false), 0);
  EXPECT_EQ(read_file(host("bad/abc00012.NOA")), TIC_TEXT);
  EXPECT_FALSE(file_exists(host("bad/abc00012.tic")));
  EXPECT_EQ(out(), moved("abc00012.tic"));
}

// An earlier refusal of the same names stays as it was; the new arrival takes
// the next free numbered name, and the log says so.
TEST_F(RefuseTest, NameTakenInBadFilesIsNeverReplaced) {
  write_file(host("bad/abc00012.N4U"), "older tic");
  write_file(host("bad/foo.zip"), "older file");
  // With foo.zip and foo~1.zip both taken, the search goes on to foo~2.zip.
  write_file(host("bad/foo~1.zip"), "oldest file");
  EXPECT_EQ(refuse_tic(entry, refusal::N4U, "d:\\in\\", false), 0);
  EXPECT_EQ(read_file(host("bad/abc00012.N4U")), "older tic");
  EXPECT_EQ(read_file(host("bad/foo.zip")), "older file");
  EXPECT_EQ(read_file(host("bad/foo~1.zip")), "oldest file");
  EXPECT_EQ(read_file(host("bad/foo~2.zip")), FILE_BYTES);
  // "abc00012" plus "~1" would be ten characters, so the base is cut to six before the suffix is
  // added.
  EXPECT_EQ(read_file(host("bad/abc000~1.N4U")), TIC_TEXT);
  EXPECT_FALSE(file_exists(host("in/foo.zip")));
  EXPECT_FALSE(file_exists(host("in/abc00012.tic")));
  EXPECT_EQ(out(), "\xFE Badfiles enth\x84lt schon foo.zip, verschiebe als foo~2.zip\n" + moved("foo.zip") +
                       "\xFE Badfiles enth\x84lt schon abc00012.N4U, verschiebe als abc000~1.N4U\n" +
                       moved("abc00012.tic"));
}

TEST_F(RefuseTest, NameTakenInAnotherCaseCountsAsTaken) {
  write_file(host("bad/FOO.ZIP"), "older file");
  write_file(host("bad/abc00012.mis"), "older tic");
  entry.file_name_unsafe = false;
  EXPECT_EQ(refuse_tic(entry, refusal::MIS, "d:\\in\\", false), 0);
  EXPECT_EQ(read_file(host("bad/abc00012.mis")), "older tic");
  EXPECT_EQ(read_file(host("bad/abc000~1.MIS")), TIC_TEXT);

  // The MIS refusal left foo.zip in the inbound, so a second TIC can now bring it against FOO.ZIP.
  // The new name is built from the wanted one and keeps its lower case.
  write_file(host("in/abc00013.tic"), TIC_TEXT);
  entry.tic_name = "abc00013.tic";
  EXPECT_EQ(refuse_tic(entry, refusal::DUP, "d:\\in\\", false), 0);
  EXPECT_EQ(read_file(host("bad/FOO.ZIP")), "older file");
  EXPECT_EQ(read_file(host("bad/foo~1.zip")), FILE_BYTES);
}

// The suffix counts towards the eight characters: "~1" leaves six of "abcdefgh", "~10" only five.
// "readme" fits uncut with its suffix, and "a.b.c" is split at its first dot, giving a~1.b.c.
TEST_F(RefuseTest, NumberedNamesKeepEightCharacterBases) {
  struct {
    const char* file;
    std::vector<std::string> taken;
    const char* expected;
  } cases[] = {
      {"abcdefgh.zip", {"abcdefgh.zip"}, "abcdef~1.zip"},
      {"abcdefgh.zip", {"abcdefgh.zip", "abcdef~1.zip", "abcdef~2.zip", "abcdef~3.zip", "abcdef~4.zip",
                        "abcdef~5.zip", "abcdef~6.zip", "abcdef~7.zip", "abcdef~8.zip", "abcdef~9.zip"},
       "abcde~10.zip"},
      {"readme", {"readme"}, "readme~1"},
      {"a.b.c", {"a.b.c"}, "a~1.b.c"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.expected);
    std::filesystem::remove_all(host("bad"));
    make_dirs(host("bad"));
    for (const std::string& t : c.taken) write_file(host("bad/" + t), "taken");
    write_file(host(std::string("in/") + c.file), "new");
    entry.file_name = c.file;
    // keep_tic is set so that the TIC stays in the inbound and only the file's numbering is
    // tested.
    EXPECT_EQ(refuse_tic(entry, refusal::DUP, "d:\\in\\", true), 0);
    EXPECT_EQ(read_file(host(std::string("bad/") + c.expected)), "new");
    for (const std::string& t : c.taken) EXPECT_EQ(read_file(host("bad/" + t)), "taken") << t;
  }
}

// A host that dies when the TIC is renamed into the bad-files directory, as
// a run stopped between the two moves.
class crash_host : public testing::fault_host {
 public:
  // Throws before the base class renames anything, so the TIC is still in place. The file's move,
  // whose target holds no ".N4U", goes through as usual.
  int rename(const std::string& a, const std::string& b) override {
    if (b.find(".N4U") != std::string::npos) throw std::runtime_error("stopped");
    return fault_host::rename(a, b);
  }
};

TEST_F(RefuseTest, StopBetweenTheMovesLeavesTheFileInBadFilesAndTheTicInTheInbound) {
  crash_host crash;
  crash.fixed_time = NOW;
  // crash is local to this test, so faults must be put back before it goes out of scope.
  // EXPECT_THROW catches the exception and lets the test run on to that line.
  set_host(&crash);
  EXPECT_THROW(refuse_tic(entry, refusal::N4U, "d:\\in\\", false), std::runtime_error);
  set_host(&faults);
  EXPECT_EQ(read_file(host("bad/foo.zip")), FILE_BYTES);
  EXPECT_EQ(read_file(host("in/abc00012.tic")), TIC_TEXT);
  EXPECT_FALSE(file_exists(host("in/foo.zip")));

  // The next run finds the TIC without its file and refuses it as such.
  EXPECT_EQ(refuse_tic(entry, refusal::MIS, "d:\\in\\", false), 0);
  // MIS skips the file step, so the foo.zip moved before the stop is neither looked for nor given
  // a numbered twin.
  EXPECT_EQ(read_file(host("bad/abc00012.MIS")), TIC_TEXT);
  EXPECT_EQ(read_file(host("bad/foo.zip")), FILE_BYTES);
}

}  // namespace
}  // namespace kestov
