/*
 * Drives archiver lookup, the expansion of command templates and the start of programs through a
 * host that records each start, so that words, working directory and clock can be checked without
 * running anything. The fixture installs that host and blanks the packer table; a test that needs
 * an archiver fills the slots itself. The recorded starts and directories grow in step, so a count
 * covers the whole test unless the test clears them. Tests that need true exit codes or true
 * archives switch the same host to real starts, which are recorded as well.
 */
#include "send/archivers.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "config/config_file.h"
#include "log/log_file.h"
#include "platform/dos_error.h"
#include "platform/dos_fs.h"
#include "testing/fixture.h"

namespace kestov {
namespace {

using testing::file_exists;
using testing::make_dirs;
using testing::read_file;
using testing::write_file;

// Records every program start instead of running it (or runs it for real), and
// moves its clock on by the time each program "takes".
class archiver_host : public testing::test_host {
 public:
  // Recording and the clock step come before the choice of mode, so a real start is recorded and
  // timed too, even one that fails. In recording mode 0 means that the program was started; its
  // errorlevel goes back separately through exit_code.
  int run(const std::vector<std::string>& argv, const std::string& cwd, int& exit_code) override {
    runs.push_back(argv);
    cwds.push_back(cwd);
    clock += seconds_per_run;
    if (real) return target_.run(argv, cwd, exit_code);
    exit_code = exit_with;
    return 0;
  }
  int64_t now() override { return clock; }

  std::vector<std::vector<std::string>> runs;
  std::vector<std::string> cwds;
  bool real = false;
  int exit_with = 0;
  int64_t clock = 1000000;
  int64_t seconds_per_run = 0;
};

class ArchiverTest : public testing::dos_test {
 protected:
  void SetUp() override {
    dos_test::SetUp();
    set_host(&fake);
    for (packer_rec& p : cfg().packers) p = packer_rec{};
  }

  void set_packer(int i, const char* name, char letter, const char* unpack, const char* pack) {
    packer_rec& p = cfg().packers[static_cast<size_t>(i)];
    p.name = name;
    p.letter = letter;
    p.unpack = unpack;
    p.pack = pack;
  }

  std::string out() const { return fake.out; }

  archiver_host fake;
};

TEST_F(ArchiverTest, FindArchiverByLetterAndByName) {
  set_packer(0, "ZIP", 'Z', "u0", "p0");
  set_packer(1, "Arj", 'a', "u1", "p1");
  set_packer(2, "ARJ", 'A', "u2", "p2");  // never reached: the first match wins
  set_packer(3, "LHA", 0, "u3", "p3");    // makes no bundles
  set_packer(4, "", 'R', "u4", "p4");     // a letter without a name
  // By letter, only the first character of the type counts and case is ignored: "Z0c" finds slot
  // 0. An empty type must fail both ways, though slot 3 has letter 0 and slot 4 an empty name. By
  // name the whole word must agree, so "zi" finds nothing.
  struct {
    const char* type;
    bool by_letter;
    bool not_found;
    int index;
  } cases[] = {
      {"z", true, false, 0},   {"Z0c", true, false, 0}, {"a", true, false, 1},  {"A", true, false, 1},
      {"arj", false, false, 1}, {"ARJ", false, false, 1}, {"zip", false, false, 0}, {"lha", false, false, 3},
      {"l", true, true, -1},   {"x", true, true, -1},    {"rar", false, true, -1}, {"zi", false, true, -1},
      {"", true, true, -1},    {"", false, true, -1},   {"r", true, false, 4},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string("type \"") + c.type + "\" by_letter " + (c.by_letter ? "yes" : "no"));
    int index = -1;
    // find_archiver returns true when nothing was found, hence the comparison with not_found; the
    // index is checked only after a success.
    EXPECT_EQ(find_archiver(c.type, index, c.by_letter), c.not_found);
    if (!c.not_found) {
      EXPECT_EQ(index, c.index);
    }
  }
}

TEST_F(ArchiverTest, CommandLinesFromTemplates) {
  make_dirs(host("in"));
  make_dirs(host("out/1a2b3c4d"));
  struct {
    const char* name;
    const char* unpack;
    const char* pack;
    const char* archive;
    const char* work_dir;
    std::vector<std::string> files;
    // Unpacking takes the first letter of this name, or of the archive's extension when it is
    // empty: "zoo" finds Z for q.xyz. Packing needs the full name.
    const char* archiver;
    bool pack_mode;
    std::vector<std::string> argv;  // "@" stands for the temp directory's host path
    const char* cwd;                // relative to the temp directory; nullptr = the caller's
  } cases[] = {
      {"bundle unpacked into its directory", "unzip -o -qq $ARCHIVE$ $TEMPPATH$$FILENAMES$", "", "D:\\IN\\0000ABCD.Z0C",
       "d:\\in\\", {}, "", false, {"unzip", "-o", "-qq", "@/in/0000abcd.z0c", "*.*"}, "in"},
      {"placeholders in any case", "unzip $archive$ $TempPath$$Filenames$", "", "d:\\in\\a.z1c", "d:\\in\\", {}, "", false,
       {"unzip", "@/in/a.z1c", "*.*"}, "in"},
      {"without $TEMPPATH$ the directory stays", "unzip $ARCHIVE$", "", "d:\\in\\a.z1c", "d:\\in\\", {}, "", false,
       {"unzip", "@/in/a.z1c"}, nullptr},
      {"pack by name, file names given", "", "zip -j $ARCHIVE$ $FILENAMES$", "d:\\out\\1a2b3c4d.z0c",
       "d:\\out\\1a2b3c4d\\", {"a.tic", "b.tic"}, "ZIP", true, {"zip", "-j", "@/out/1a2b3c4d.z0c", "a.tic", "b.tic"},
       nullptr},
      {"names inside a word stay in that word", "", "zip -i$FILENAMES$ $ARCHIVE$", "d:\\out\\x.z0c", "d:\\out\\",
       {"a.tic", "b.tic"}, "zip", true, {"zip", "-ia.tic b.tic", "@/out/x.z0c"}, nullptr},
      {"a blank in the archive name never splits the word", "unzip $ARCHIVE$ $TEMPPATH$*", "", "d:\\in\\a b.z0c",
       "d:\\in\\", {}, "", false, {"unzip", "@/in/a b.z0c", "*"}, "in"},
      {"a value is never expanded again", "", "zip $ARCHIVE$ $FILENAMES$", "d:\\out\\x.z0c", "d:\\out\\",
       {"$ARCHIVE$", "x;rm -rf"}, "zip", true, {"zip", "@/out/x.z0c", "$ARCHIVE$", "x;rm -rf"}, nullptr},
      {"a lone dollar and an unknown placeholder are copied", "x $ $FOO$ a$$FILENAMES$b $ARCHIVE$", "",
       "d:\\in\\q.z2c", "d:\\in\\", {}, "", false, {"x", "$", "$FOO$", "a$*.*b", "@/in/q.z2c"}, nullptr},
      {"runs of blanks separate once", "  unzip   -o   $ARCHIVE$  ", "", "d:\\in\\q.z2c", "d:\\in\\", {}, "", false,
       {"unzip", "-o", "@/in/q.z2c"}, nullptr},
      {"unpack by the first letter of a given name", "unzip $ARCHIVE$", "", "d:\\in\\q.xyz", "d:\\in\\", {}, "zoo",
       false, {"unzip", "@/in/q.xyz"}, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    set_packer(0, "ZIP", 'Z', c.unpack, c.pack);
    fake.runs.clear();
    fake.cwds.clear();
    dos_chdir("c:\\");
    // Taken before the call: a template without $TEMPPATH$ must start its program in exactly this
    // directory.
    std::string before = resolve_path(get_current_dir(get_drive()));
    EXPECT_EQ(run_archiver(c.archive, c.work_dir, c.files, c.archiver, c.pack_mode), 0);
    ASSERT_EQ(fake.runs.size(), 1u);
    std::vector<std::string> want;
    for (std::string w : c.argv) {
      if (w.find('@') != std::string::npos) w.replace(w.find('@'), 1, tmp.path());
      want.push_back(w);
    }
    EXPECT_EQ(fake.runs[0], want);
    std::string want_cwd = c.cwd ? tmp.host(c.cwd) : before;
    EXPECT_EQ(fake.cwds[0], want_cwd);
  }
}

// Result 2 is kept for a type that no archiver matches; 1 stands for a failure of an archiver that
// was found. The starts are checked once after the loop, which covers all cases.
TEST_F(ArchiverTest, UnknownArchiverRunsNothing) {
  set_packer(0, "ZIP", 'Z', "unzip $ARCHIVE$", "zip $ARCHIVE$");
  set_packer(1, "NUL", 0, "nul $ARCHIVE$", "nul $ARCHIVE$");
  struct {
    const char* archive;
    const char* archiver;
    bool pack;
  } cases[] = {
      {"d:\\in\\0000abcd.a0c", "", false},  // no archiver has the letter A
      {"d:\\in\\0000abcd", "", false},      // no extension, no name: no type
      {"d:\\in\\0000abcd.n0c", "", false},  // letter 0 matches nothing
      {"d:\\out\\x.z0c", "rar", true},      // pack by an unknown name
      {"d:\\out\\x.z0c", "", true},         // pack by the extension "z0c": no such name
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.archive) + " archiver \"" + c.archiver + "\"");
    EXPECT_EQ(run_archiver(c.archive, "d:\\in\\", {}, c.archiver, c.pack), 2);
  }
  EXPECT_TRUE(fake.runs.empty());
}

TEST_F(ArchiverTest, DriveAndDirectoryRestoredAfterTheCall) {
  make_dirs(host("in/sub"));
  set_packer(0, "ZIP", 'Z', "unzip $ARCHIVE$ $TEMPPATH$", "");
  ASSERT_EQ(dos_chdir("d:\\in\\sub"), 0);
  // Drives are numbered from 0 for A:, so 2 is C: and 3 is D:. Each drive has its own current
  // directory, which is why three things must come back: the drive and both directories.
  ASSERT_EQ(set_drive(2), 0);  // C: current, D: remembers d:\in\sub
  std::string c_dir = get_current_dir(2);
  EXPECT_EQ(run_archiver("d:\\in\\x.zip", "d:\\in\\", {}, "", false), 0);
  ASSERT_EQ(fake.cwds.size(), 1u);
  // Shows that the directory was changed for the run; without this the checks that follow would
  // also pass if nothing had moved.
  EXPECT_EQ(fake.cwds[0], tmp.host("in"));
  EXPECT_EQ(get_drive(), 2);
  EXPECT_EQ(get_current_dir(3), "d:\\in\\sub");
  EXPECT_EQ(get_current_dir(2), c_dir);
}

TEST_F(ArchiverTest, FailuresGiveOne) {
  make_dirs(host("in"));
  set_packer(0, "ZIP", 'Z', "unzip $ARCHIVE$ $TEMPPATH$", "zip $ARCHIVE$");
  ASSERT_EQ(dos_chdir("d:\\in"), 0);

  // The archiver's errorlevel.
  fake.exit_with = 9;
  // Errorlevel 9 is reduced to 1. This one start is counted, and the total must then stay 1 to the
  // end of the test.
  EXPECT_EQ(run_archiver("d:\\in\\x.zip", "d:\\in\\", {}, "", false), 1);
  EXPECT_EQ(fake.runs.size(), 1u);

  // A working directory that cannot be entered: nothing runs, nothing moves.
  fake.exit_with = 0;
  EXPECT_EQ(run_archiver("d:\\in\\x.zip", "d:\\missing\\", {}, "", false), 1);
  EXPECT_EQ(fake.runs.size(), 1u);
  EXPECT_EQ(get_drive(), 3);
  EXPECT_EQ(get_current_dir(3), "d:\\in");

  // A command longer than 255 characters is not cut short and run: it fails.
  std::string long_archive = "d:\\in\\" + std::string(250, 'a') + ".zip";
  // The DOS path alone has 6 + 250 + 4 = 260 characters. sys_errno tells this failure apart from
  // the others that also return 1.
  EXPECT_EQ(run_archiver(long_archive, "d:\\in\\", {}, "", false), 1);
  EXPECT_EQ(sys_errno, DOS_E2BIG);
  EXPECT_EQ(fake.runs.size(), 1u);

  // An archiver without a pack command cannot run.
  set_packer(0, "ZIP", 'Z', "unzip $ARCHIVE$", "");
  // The name is found, so the empty template gives 1 and not the 2 of an unknown archiver.
  EXPECT_EQ(run_archiver("d:\\out\\x.zip", "d:\\in\\", {}, "zip", true), 1);
  EXPECT_EQ(fake.runs.size(), 1u);
}

TEST_F(ArchiverTest, ExpandCommandLengthLimit) {
  std::vector<command_value> values(1);
  values[0].placeholder = "$ARCHIVE$";
  values[0].values = {std::string(10, 'x')};
  std::vector<std::string> words;
  // "ab " + 10 characters = 13
  EXPECT_TRUE(expand_command("ab $ARCHIVE$", values, words, 13));
  EXPECT_EQ(words, (std::vector<std::string>{"ab", "xxxxxxxxxx"}));
  EXPECT_TRUE(values[0].found);
  EXPECT_FALSE(expand_command("ab $ARCHIVE$", values, words, 12));
  EXPECT_TRUE(words.empty());
  // found is set afresh by each call: this template has no placeholder, so the true from the first
  // call may not remain.
  EXPECT_TRUE(expand_command("ab", values, words, 12));
  EXPECT_FALSE(values[0].found);
}

TEST_F(ArchiverTest, RunProgramPassesFiftyWordsAndLogsTheLine) {
  std::string line = "prog";
  std::vector<std::string> want = {"prog"};
  // The line has 60 words, prog and w1 to w59, of which the first 50 are passed on: prog and w1 to
  // w49. The log still shows the whole line.
  for (int i = 1; i < 60; ++i) {
    line += " w" + std::to_string(i);
    if (i < 50) want.push_back("w" + std::to_string(i));
  }
  fake.exit_with = 3;
  EXPECT_EQ(run_program(line), 3);
  ASSERT_EQ(fake.runs.size(), 1u);
  EXPECT_EQ(fake.runs[0], want);
  EXPECT_NE(out().find("\xFE F\x81hre \"" + line + "\" aus...\n"), std::string::npos) << out();
}

TEST_F(ArchiverTest, RunProgramBooksExternalTime) {
  fake.seconds_per_run = 42;
  EXPECT_EQ(run_program("prog a"), 0);
  // Both ways of starting add to one total: 42 from the first, then 42 + 8 = 50.
  EXPECT_EQ(the_log().external_seconds, 42);
  fake.seconds_per_run = 8;
  EXPECT_EQ(run_program_words({"prog", "b"}), 0);
  EXPECT_EQ(the_log().external_seconds, 50);
}

TEST_F(ArchiverTest, RunProgramThatCannotStart) {
  // Only a real start can fail to find a program; the recorder would report success. The result -1
  // marks a failed start and so stays distinct from the errorlevels, which begin at 0.
  fake.real = true;
  EXPECT_EQ(run_program("kestov-no-such-program-here x"), -1);
  EXPECT_EQ(sys_errno, DOS_ENOENT);
  EXPECT_EQ(run_program(""), -1);
  EXPECT_NE(sys_errno, 0);
}

TEST_F(ArchiverTest, RunProgramErrorlevel) {
  fake.real = true;
  EXPECT_EQ(run_program("true"), 0);
  // A nonzero errorlevel is a result of the program and not an error of the start, so sys_errno
  // stays 0.
  EXPECT_EQ(run_program("false"), 1);
  EXPECT_EQ(sys_errno, 0);
}

// Real archivers from the distribution: pack the TICs of a link directory and
// unpack the bundle in the inbound, as the bundle jobs do.
struct real_archiver {
  const char* name;
  char letter;
  const char* unpack;
  const char* pack;
};

class ArchiverRealTest : public ArchiverTest, public ::testing::WithParamInterface<real_archiver> {};

TEST_P(ArchiverRealTest, PackAndUnpackBundle) {
  const real_archiver& a = GetParam();
  // A decoy in the first slot: its command exits with 1, so choosing the wrong slot makes
  // run_archiver fail.
  set_packer(0, "NUL", 'N', "false", "false");
  set_packer(1, a.name, a.letter, a.unpack, a.pack);
  fake.real = true;
  fake.seconds_per_run = 5;
  write_file(host("out/1a2b3c4d/kv000001.tic"), "Area TEST\r\nFile foo.zip\r\n");
  write_file(host("out/1a2b3c4d/kv000002.tic"), "Area TEST\r\nFile bar.zip\r\n");
  make_dirs(host("in"));
  // Or-ing 0x20 makes an ASCII letter lower case: Z (0x5A) gives z (0x7A) and the bundle
  // 1a2b3c4d.z0c. Clearing the same bit below makes the inbound name upper case.
  std::string bundle = std::string("d:\\out\\1a2b3c4d.") + static_cast<char>(a.letter | 0x20) + "0c";
  ASSERT_EQ(run_archiver(bundle, "d:\\out\\1a2b3c4d\\", {}, a.name, true), 0) << out();
  std::string bundle_host = tmp.host(std::string("out/1a2b3c4d.") + static_cast<char>(a.letter | 0x20) + "0c");
  ASSERT_TRUE(file_exists(bundle_host));

  // The mailer delivers it upper case; the unpacker finds it by its letter.
  std::string inbound_name = std::string("1A2B3C4D.") + static_cast<char>(a.letter & ~0x20) + "0C";
  write_file(host("in/" + inbound_name), read_file(bundle_host));
  ASSERT_EQ(run_archiver("d:\\in\\" + inbound_name, "d:\\in\\", {}, "", false), 0) << out();
  EXPECT_EQ(read_file(host("in/kv000001.tic")), "Area TEST\r\nFile foo.zip\r\n");
  EXPECT_EQ(read_file(host("in/kv000002.tic")), "Area TEST\r\nFile bar.zip\r\n");
  EXPECT_EQ(the_log().external_seconds, 10);
  EXPECT_EQ(fake.runs.size(), 2u);
}

// In the zip template $TEMPPATH$. becomes the word . and $FILENAMES$ becomes *.*, as no names are
// given. The last argument names each instance after its archiver, so these names must differ and
// hold only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Archivers, ArchiverRealTest,
    ::testing::Values(real_archiver{"ZIP", 'Z', "unzip -o -qq $ARCHIVE$ $TEMPPATH$$FILENAMES$",
                                    "zip -q -r -j $ARCHIVE$ $TEMPPATH$. -i $FILENAMES$"},
                      real_archiver{"ARJ", 'A', "arj e -y $ARCHIVE$ $TEMPPATH$$FILENAMES$",
                                    "arj a -y -e $ARCHIVE$ $TEMPPATH$$FILENAMES$"}),
    [](const ::testing::TestParamInfo<real_archiver>& param_info) { return std::string(param_info.param.name); });

}  // namespace
}  // namespace kestov
