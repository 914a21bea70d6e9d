/*
 * Checks the DOS path and file-system layer against real temporary directories. A test puts files
 * on the host side, calls the layer with a DOS path, then compares the resolved host path, the
 * result and sys_errno, or what is left on disk. D: stands for the fixture's directory tmp, and E:
 * for a second one after map_drive_e. The current drive, the current directories and the drive
 * mapping are shared state, so a test that changes a drive variable calls reset_dos_state before
 * it relies on the new mapping. Two host wrappers, put in place with set_host, produce a late name
 * and fixed disk figures.
 */
#include "platform/dos_fs.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <string>

#include "platform/dos_error.h"
#include "platform/dos_file.h"
#include "platform/dos_replace.h"
#include "platform/host_env.h"
#include "testing/fixture.h"

namespace kestov {
namespace {

using testing::file_exists;
using testing::make_dirs;
using testing::read_file;
using testing::temp_dir;
using testing::write_file;

// Empty when getcwd fails, for example when the path does not fit into the 4096 bytes.
std::string host_cwd() {
  char buf[4096];
  return getcwd(buf, sizeof buf) ? std::string(buf) : std::string();
}

std::string with_backslashes(std::string s) {
  std::replace(s.begin(), s.end(), '/', '\\');
  return s;
}

// A test that changes the process's working directory must first store the old one in saved_cwd;
// while that is empty, TearDown leaves the working directory alone.
class PlatformFs : public testing::dos_test {
 protected:
  // Maps drive E: to a second temp directory.
  void map_drive_e() {
    // The variable has to be set before the reset, which reads the drive variables again. The
    // reset also forgets current directories, so call this before any dos_chdir whose effect the
    // test needs.
    setenv("KESTOV_DRIVE_E", second.path().c_str(), 1);
    reset_dos_state();
  }
  void TearDown() override {
    // Environment variables outlive the test object, so a mapping left here would reach later
    // tests in the same process.
    unsetenv("KESTOV_DRIVE_E");
    unsetenv("KESTOV_DRIVE_C");
    // chdir with an empty string fails, hence the test for a stored directory.
    if (!saved_cwd.empty()) {
      EXPECT_EQ(0, chdir(saved_cwd.c_str()));
    }
    dos_test::TearDown();
  }
  temp_dir second;
  std::string saved_cwd;
};

TEST_F(PlatformFs, DriveVariablesMapDrivesToHostDirectories) {
  map_drive_e();
  struct path_case {
    std::string dos;
    std::string host;
  };
  // A separator at the end is dropped except for the host root, and names need not exist:
  // "E:\sub\" gives sub under the second directory although nothing made it.
  const path_case cases[] = {
      {"d:\\a\\b.txt", tmp.path() + "/a/b.txt"},
      {"D:/a/b.txt", tmp.path() + "/a/b.txt"},
      {"d:\\", tmp.path()},
      {"e:\\x.dat", second.path() + "/x.dat"},
      {"E:\\sub\\", second.path() + "/sub"},
      {"q:\\kestov-no-such-dir\\x", "/kestov-no-such-dir/x"},  // no variable: the host root
      {"q:\\", "/"},
  };
  for (const path_case& c : cases) EXPECT_EQ(c.host, resolve_path(c.dos)) << c.dos;
}

TEST_F(PlatformFs, DriveVariableWithTrailingSlashIsTheSameDirectory) {
  // Two slashes, so that stripping just one would still show up as a doubled slash in the result.
  setenv("KESTOV_DRIVE_E", (second.path() + "//").c_str(), 1);
  reset_dos_state();
  EXPECT_EQ(second.path() + "/f", resolve_path("e:\\f"));
  EXPECT_EQ(second.path(), resolve_path("e:\\"));
}

TEST_F(PlatformFs, CurrentDriveStartsAsCWithTheWorkingDirectory) {
  std::string cwd = host_cwd();
  // Drive 2 is C:. While it maps to the host root, a working directory /srv/work reads as
  // "c:\srv\work".
  EXPECT_EQ(2, get_drive());
  EXPECT_EQ("c:" + with_backslashes(cwd == "/" ? std::string("/") : cwd), get_current_dir(2));
  EXPECT_EQ(cwd + "/kestov-no-such-file", resolve_path("kestov-no-such-file"));
  // A drive mapped elsewhere starts at its root.
  EXPECT_EQ("d:\\", get_current_dir(3));
  // A drive letter without a separator means relative to that drive's current directory, here the
  // root of D:.
  EXPECT_EQ(tmp.path() + "/x", resolve_path("d:x"));
}

TEST_F(PlatformFs, WorkingDirectoryBelowMappedDriveCIsRelativeToIt) {
  make_dirs(tmp.host("work/sub"));
  // Must come before chdir, or TearDown would have no directory to return to.
  saved_cwd = host_cwd();
  ASSERT_EQ(0, chdir(tmp.host("work/sub").c_str()));
  setenv("KESTOV_DRIVE_C", tmp.path().c_str(), 1);
  reset_dos_state();
  // The mapped directory is cut off the front of the working directory, and the rest, /work/sub,
  // becomes the DOS directory.
  EXPECT_EQ("c:\\work\\sub", get_current_dir(2));
  EXPECT_EQ(tmp.path() + "/work/sub/f.txt", resolve_path("f.txt"));
  // A leading separator starts at the directory C: is mapped to, not at the host's root.
  EXPECT_EQ(tmp.path() + "/f.txt", resolve_path("\\f.txt"));

  // Outside the mapped directory: the root of the drive.
  setenv("KESTOV_DRIVE_C", second.path().c_str(), 1);
  // The process still stands in tmp's work/sub, which is not below the second directory, so no DOS
  // path on C: can name it.
  reset_dos_state();
  EXPECT_EQ("c:\\", get_current_dir(2));
  EXPECT_EQ(second.path() + "/f.txt", resolve_path("f.txt"));
}

TEST_F(PlatformFs, RelativeAndAbsolutePathsFollowTheCurrentDirectory) {
  map_drive_e();
  make_dirs(tmp.host("in"));
  make_dirs(tmp.host("out"));
  make_dirs(second.host("sub"));
  // dos_chdir also selects the drive, so the paths without a letter below resolve on D:.
  ASSERT_EQ(0, dos_chdir("d:\\in"));
  EXPECT_EQ(3, get_drive());
  EXPECT_EQ("d:\\in", get_current_dir(3));
  struct path_case {
    std::string dos;
    std::string host;
  };
  // All rows start from d:\in. "..\out" goes up to the root and down into out, a doubled separator
  // counts as one, and an empty path means the current directory itself. "e:x" lands in the root
  // of E:, where no dos_chdir has been made yet.
  const path_case cases[] = {
      {"a.tic", tmp.path() + "/in/a.tic"},
      {".\\a.tic", tmp.path() + "/in/a.tic"},
      {"d:a.tic", tmp.path() + "/in/a.tic"},
      {"\\out\\b.tic", tmp.path() + "/out/b.tic"},
      {"/out/b.tic", tmp.path() + "/out/b.tic"},
      {"..\\out", tmp.path() + "/out"},
      {"d:\\in\\\\a.tic", tmp.path() + "/in/a.tic"},
      {"d:/in/./a.tic", tmp.path() + "/in/a.tic"},
      {"", tmp.path() + "/in"},
      {".", tmp.path() + "/in"},
      {"e:x", second.path() + "/x"},
  };
  for (const path_case& c : cases) EXPECT_EQ(c.host, resolve_path(c.dos)) << "\"" << c.dos << "\"";

  // Each drive keeps its own current directory.
  ASSERT_EQ(0, dos_chdir("e:\\sub"));
  EXPECT_EQ(4, get_drive());
  EXPECT_EQ("e:\\sub", get_current_dir(4));
  EXPECT_EQ("d:\\in", get_current_dir(3));
  EXPECT_EQ(second.path() + "/sub/y", resolve_path("y"));
  EXPECT_EQ(tmp.path() + "/in/y", resolve_path("d:y"));
  // Selecting a drive does not move its directory: D: is still in \in although the last dos_chdir
  // went to E:.
  ASSERT_EQ(0, set_drive(3));
  EXPECT_EQ(tmp.path() + "/in/y", resolve_path("y"));
}

TEST_F(PlatformFs, MixedCaseNamesAreFound) {
  write_file(tmp.host("IN/FOO.ZIP"), "zip");
  struct path_case {
    std::string dos;
    std::string host;
  };
  // Each component is looked up on its own: "in" takes the disk's spelling IN, while new.zip,
  // which does not exist, keeps the caller's. Once a component is missing or is a file, the rest
  // is appended as given.
  const path_case cases[] = {
      {"d:\\in\\foo.zip", tmp.path() + "/IN/FOO.ZIP"},
      {"D:\\In\\Foo.Zip", tmp.path() + "/IN/FOO.ZIP"},
      {"d:\\in\\", tmp.path() + "/IN"},
      {"d:\\in\\new.zip", tmp.path() + "/IN/new.zip"},          // missing: its own spelling
      {"d:\\nodir\\FOO.ZIP", tmp.path() + "/nodir/FOO.ZIP"},    // below a missing directory
      {"d:\\in\\foo.zip\\x", tmp.path() + "/IN/FOO.ZIP/x"},     // below a file
      {"d:\\in\\*.zip", tmp.path() + "/IN/*.zip"},              // wildcards stay
  };
  for (const path_case& c : cases) EXPECT_EQ(c.host, resolve_path(c.dos)) << c.dos;

  EXPECT_TRUE(dos_exists("d:\\in\\foo.zip"));
  dos_stat_info st;
  ASSERT_EQ(0, dos_stat("d:\\IN\\foo.ZIP", st));
  EXPECT_EQ(3, st.size);
  EXPECT_FALSE(st.is_dir);
  ASSERT_EQ(0, dos_stat("d:\\in", st));
  EXPECT_TRUE(st.is_dir);
  ASSERT_EQ(0, dos_chdir("d:\\in"));
  // The directory was given as "in", but it is reported as the disk spells it.
  EXPECT_EQ("d:\\IN", get_current_dir(3));
}

TEST_F(PlatformFs, ExactNameWinsOverOtherCase) {
  // Both files can exist side by side only on a case-sensitive host file system, which this test
  // needs.
  write_file(tmp.host("x/abc"), "lower");
  write_file(tmp.host("x/ABC"), "upper");
  EXPECT_EQ(tmp.path() + "/x/abc", resolve_path("d:\\x\\abc"));
  EXPECT_EQ(tmp.path() + "/x/ABC", resolve_path("d:\\x\\ABC"));
  // "Abc" has no exact match, so the first entry equal but for case is taken. Which one comes
  // first depends on the host's directory order, so both are accepted.
  std::string other = resolve_path("d:\\x\\Abc");
  EXPECT_TRUE(other == tmp.path() + "/x/abc" || other == tmp.path() + "/x/ABC") << other;
}

TEST_F(PlatformFs, DotDotNeverLeavesTheDriveRoot) {
  make_dirs(tmp.host("in"));
  EXPECT_EQ(tmp.path() + "/x", resolve_path("d:\\..\\..\\x"));
  // The first ".." leaves in for the root, and the other two have no effect there.
  EXPECT_EQ(tmp.path() + "/x", resolve_path("d:\\in\\..\\..\\..\\x"));
  ASSERT_EQ(0, dos_chdir("d:\\in"));
  EXPECT_EQ(tmp.path() + "/x", resolve_path("..\\..\\x"));
  ASSERT_EQ(0, dos_chdir(".."));
  EXPECT_EQ("d:\\", get_current_dir(3));
  // Going up from the root succeeds and stays there; it is not an error.
  ASSERT_EQ(0, dos_chdir("..\\.."));
  EXPECT_EQ("d:\\", get_current_dir(3));
  EXPECT_EQ(tmp.path(), resolve_path("."));
}

TEST_F(PlatformFs, CreatedNamesKeepTheProgramsSpelling) {
  ASSERT_EQ(0, dos_mkdir("d:\\out"));
  dos_file f;
  // The existing directory is found as "out" despite the "OUT" in the path, while the new file
  // takes the spelling given.
  ASSERT_EQ(0, f.open("d:\\OUT\\new.txt", "wb"));
  ASSERT_EQ(0, f.close());
  EXPECT_TRUE(file_exists(tmp.host("out/new.txt")));
}

TEST_F(PlatformFs, MkdirOfAnExistingNameFailsWithAccessDenied) {
  ASSERT_EQ(0, dos_mkdir("d:\\new"));
  // A case-sensitive host would gladly make NEW beside new, so the layer itself has to see that
  // they are one DOS name.
  EXPECT_EQ(-1, dos_mkdir("d:\\NEW"));
  EXPECT_EQ(DOS_EACCES, sys_errno);
  write_file(tmp.host("file"), "");
  EXPECT_EQ(-1, dos_mkdir("d:\\file"));
  EXPECT_EQ(DOS_EACCES, sys_errno);
  EXPECT_EQ(-1, dos_mkdir("d:\\missing\\sub"));
  EXPECT_EQ(DOS_ENOENT, sys_errno);
}

TEST_F(PlatformFs, RemoveAndRmdir) {
  write_file(tmp.host("Dir/F.TXT"), "x");
  // The directory still holds F.TXT; the rmdir further down succeeds once that file is removed.
  EXPECT_EQ(-1, dos_rmdir("d:\\dir"));
  EXPECT_EQ(DOS_ENOTEMPTY, sys_errno);
  EXPECT_EQ(0, dos_remove("d:\\dir\\f.txt"));
  EXPECT_FALSE(file_exists(tmp.host("Dir/F.TXT")));
  EXPECT_EQ(-1, dos_remove("d:\\dir\\f.txt"));
  EXPECT_EQ(DOS_ENOENT, sys_errno);
  EXPECT_EQ(0, dos_rmdir("d:\\dir"));
  EXPECT_FALSE(file_exists(tmp.host("Dir")));
}

TEST_F(PlatformFs, RenameNeverTakesAnExistingName) {
  write_file(tmp.host("a.txt"), "a");
  write_file(tmp.host("B.TXT"), "b");
  // b.txt is B.TXT to DOS. A bare host rename would have made a second file beside it, so both
  // contents are read back.
  EXPECT_EQ(-1, dos_rename("d:\\a.txt", "d:\\b.txt"));
  EXPECT_EQ(DOS_EACCES, sys_errno);
  EXPECT_EQ("a", read_file(tmp.host("a.txt")));
  EXPECT_EQ("b", read_file(tmp.host("B.TXT")));

  ASSERT_EQ(0, dos_rename("d:\\a.txt", "d:\\c.txt"));
  EXPECT_FALSE(file_exists(tmp.host("a.txt")));
  EXPECT_EQ("a", read_file(tmp.host("c.txt")));

  EXPECT_EQ(-1, dos_rename("d:\\missing", "d:\\other"));
  EXPECT_EQ(DOS_ENOENT, sys_errno);
}

// A host whose stat misses one path: as if another program made that name
// just after the layer had looked.
class late_name_host : public host_env_wrapper {
 public:
  using host_env_wrapper::host_env_wrapper;
  int stat(const std::string& p, host_stat& st) override {
    // Failures of the host interface are negative errno values. The comparison is with the exact
    // host path, and an empty hidden lets every call through.
    if (!hidden.empty() && p == hidden) return -ENOENT;
    return target_.stat(p, st);
  }
  std::string hidden;
};

TEST_F(PlatformFs, AnExclusiveRenameNeverTakesANameMadeMeanwhile) {
  write_file(tmp.host("a.bs$"), "mine");
  write_file(tmp.host("B.BSY"), "theirs");
  // First the plain case: the name is visible to the layer, though in other letters.
  EXPECT_EQ(-1, dos_rename_new("d:\\a.bs$", "d:\\b.bsy"));
  EXPECT_EQ(DOS_EACCES, sys_errno);

  write_file(tmp.host("late.bsy"), "theirs");
  late_name_host late(host_);
  late.hidden = tmp.host("late.bsy");
  // From here stat denies late.bsy although it is on disk, so a check made beforehand finds the
  // name free. The refusal has to come from the step that does the rename.
  set_host(&late);
  EXPECT_EQ(-1, dos_rename_new("d:\\a.bs$", "d:\\late.bsy"));
  EXPECT_EQ(DOS_EACCES, sys_errno);
  EXPECT_EQ("theirs", read_file(tmp.host("late.bsy")));
  EXPECT_EQ("mine", read_file(tmp.host("a.bs$")));
  // late is a local object, so the fixture's own host must be back before it goes out of scope.
  set_host(&host_);

  ASSERT_EQ(0, dos_rename_new("d:\\a.bs$", "d:\\c.bsy"));
  EXPECT_EQ("mine", read_file(tmp.host("c.bsy")));
  EXPECT_FALSE(file_exists(tmp.host("a.bs$")));
}

TEST_F(PlatformFs, ReplaceTakesThePlaceOfAnExistingFile) {
  write_file(tmp.host("data.$$$"), "new");
  write_file(tmp.host("DATA.DAT"), "old");
  // The target resolves to the existing DATA.DAT, so the new content appears under the old file's
  // spelling.
  ASSERT_EQ(0, dos_replace("d:\\data.$$$", "d:\\data.dat"));
  EXPECT_FALSE(file_exists(tmp.host("data.$$$")));
  EXPECT_FALSE(file_exists(tmp.host("data.dat")));  // no second file beside DATA.DAT
  EXPECT_EQ("new", read_file(tmp.host("DATA.DAT")));
  // With no file at the destination, the replace works as a plain rename; the source is then gone,
  // so the next call fails.
  ASSERT_EQ(0, dos_replace("d:\\data.dat", "d:\\fresh.dat"));
  EXPECT_EQ("new", read_file(tmp.host("fresh.dat")));
  EXPECT_EQ(-1, dos_replace("d:\\data.dat", "d:\\x.dat"));
  EXPECT_EQ(DOS_ENOENT, sys_errno);
}

TEST_F(PlatformFs, RenameThatOnlyChangesCaseTakesTheNewSpelling) {
  write_file(tmp.host("FOO.ZIP"), "zip");
  // Looking up foo.zip without regard to case finds the source itself. That must not count as a
  // taken destination, or the case of a name could not be changed.
  ASSERT_EQ(0, dos_rename("d:\\FOO.ZIP", "d:\\foo.zip"));
  std::vector<dos_dir_item> items;
  ASSERT_EQ(0, dos_list_dir("d:\\", items));
  std::vector<std::string> names;
  for (const dos_dir_item& i : items) names.push_back(i.name);
  std::sort(names.begin(), names.end());
  // The full listing shows that one entry is left, in the new spelling; reading the file alone
  // would not rule out a second one.
  EXPECT_EQ((std::vector<std::string>{".", "..", "foo.zip"}), names);
  EXPECT_EQ("zip", read_file(tmp.host("foo.zip")));
  ASSERT_EQ(0, dos_rename("d:\\foo.zip", "d:\\FOO.zip"));
  EXPECT_EQ("zip", read_file(tmp.host("FOO.zip")));
  ASSERT_EQ(0, dos_rename("d:\\FOO.zip", "d:\\FOO.zip"));  // the same name: nothing to do
  EXPECT_EQ("zip", read_file(tmp.host("FOO.zip")));
  ASSERT_EQ(0, dos_rename("d:\\FOO.zip", "d:\\foo.ZIP"));
  EXPECT_EQ("zip", read_file(tmp.host("foo.ZIP")));
  EXPECT_FALSE(file_exists(tmp.host("FOO.zip")));
}

TEST_F(PlatformFs, ChdirFailures) {
  write_file(tmp.host("file"), "");
  make_dirs(tmp.host("in"));
  ASSERT_EQ(0, dos_chdir("d:\\in"));
  EXPECT_EQ(-1, dos_chdir("d:\\file"));
  EXPECT_EQ(DOS_ENOTDIR, sys_errno);
  EXPECT_EQ(-1, dos_chdir("d:\\missing"));
  EXPECT_EQ(DOS_ENOENT, sys_errno);
  // Neither failed call has moved the current directory.
  EXPECT_EQ("d:\\in", get_current_dir(3));
}

TEST_F(PlatformFs, SetDriveAcceptsOnlyAToZ) {
  EXPECT_EQ(0, set_drive(0));
  EXPECT_EQ(0, get_drive());
  EXPECT_EQ(0, set_drive(25));
  EXPECT_EQ(25, get_drive());
  EXPECT_EQ(-1, set_drive(26));
  EXPECT_EQ(DOS_ENODEV, sys_errno);
  EXPECT_EQ(-1, set_drive(-1));
  // The refused numbers 26 and -1 leave the earlier choice, Z:, in force.
  EXPECT_EQ(25, get_drive());
}

TEST_F(PlatformFs, ResetBringsBackTheStartState) {
  make_dirs(tmp.host("in"));
  ASSERT_EQ(0, dos_chdir("d:\\in"));
  // The directory in still exists on disk; it is the remembered current directory that is dropped.
  reset_dos_state();
  EXPECT_EQ(2, get_drive());
  EXPECT_EQ("d:\\", get_current_dir(3));
}

TEST_F(PlatformFs, FileTimeAndReadOnly) {
  write_file(tmp.host("F.TXT"), "x");
  ASSERT_EQ(0, dos_set_file_time("d:\\f.txt", 1000000000));
  dos_stat_info st;
  ASSERT_EQ(0, dos_stat("d:\\f.txt", st));
  EXPECT_EQ(1000000000, st.mtime);
  EXPECT_FALSE(st.read_only);
  ASSERT_EQ(0, dos_set_read_only("d:\\f.txt", true));
  ASSERT_EQ(0, dos_stat("d:\\f.txt", st));
  EXPECT_TRUE(st.read_only);
  // Looks at the host's mode bits directly, so the test does not rest on dos_stat alone: read-only
  // takes the write permission from owner, group and others.
  struct stat hs;
  ASSERT_EQ(0, ::stat(tmp.host("F.TXT").c_str(), &hs));
  EXPECT_EQ(0u, hs.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH));
  ASSERT_EQ(0, dos_set_read_only("d:\\f.txt", false));
  ASSERT_EQ(0, dos_stat("d:\\f.txt", st));
  EXPECT_FALSE(st.read_only);
  EXPECT_EQ(-1, dos_set_file_time("d:\\missing", 1));
  EXPECT_EQ(DOS_ENOENT, sys_errno);
  EXPECT_EQ(-1, dos_set_read_only("d:\\missing", true));
  EXPECT_EQ(DOS_ENOENT, sys_errno);
}

TEST_F(PlatformFs, ListingHoldsEveryEntryButLongNames) {
  write_file(tmp.host("short.txt"), "12345");
  write_file(tmp.host("abcdefgh.txt"), "");           // 12 characters: fits
  write_file(tmp.host("abcdefghi.txt"), "");          // 13: left out
  write_file(tmp.host("a-very-long-name.zip"), "");   // left out
  make_dirs(tmp.host("SUB"));
  ASSERT_EQ(0, dos_set_file_time("d:\\short.txt", 1234567890));
  std::vector<dos_dir_item> items;
  ASSERT_EQ(0, dos_list_dir("D:\\", items));
  std::vector<std::string> names;
  for (const dos_dir_item& i : items) {
    names.push_back(i.name);
    if (i.name == "short.txt") {
      EXPECT_EQ(5, i.size);
      EXPECT_EQ(1234567890, i.mtime);
      EXPECT_FALSE(i.is_dir);
    }
    if (i.name == "SUB" || i.name == "." || i.name == "..") {
      EXPECT_TRUE(i.is_dir) << i.name;
    }
  }
  // The listing comes in host order, so it is sorted before comparing. Capitals sort before small
  // letters, which puts SUB ahead of abcdefgh.txt.
  std::sort(names.begin(), names.end());
  EXPECT_EQ((std::vector<std::string>{".", "..", "SUB", "abcdefgh.txt", "short.txt"}), names);
}

TEST_F(PlatformFs, ListingFailures) {
  write_file(tmp.host("file"), "");
  std::vector<dos_dir_item> items;
  EXPECT_EQ(-1, dos_list_dir("d:\\missing", items));
  EXPECT_EQ(DOS_ENOENT, sys_errno);
  // A path that exists but is a file gives a different error from a missing one.
  EXPECT_EQ(-1, dos_list_dir("d:\\file", items));
  EXPECT_EQ(DOS_ENOTDIR, sys_errno);
}

// Records which host directory the free space is asked for.
class disk_space_host : public host_env_wrapper {
 public:
  using host_env_wrapper::host_env_wrapper;
  int disk_space(const std::string& path, host_disk_space& space) override {
    asked = path;
    space.free_clusters = 1000;
    space.sectors_per_cluster = 1;
    space.bytes_per_sector = 4096;
    return 0;
  }
  std::string asked;
};

TEST_F(PlatformFs, DiskFreeComesFromTheDrivesHostDirectory) {
  dos_disk_free space;
  ASSERT_EQ(0, dos_get_disk_free(3, space));
  struct statvfs v;
  ASSERT_EQ(0, statvfs(tmp.path().c_str(), &v));
  // A cluster is reported as one sector of f_frsize bytes, the unit in which statvfs counts
  // f_bavail, so the two free counts compare directly.
  EXPECT_EQ(1u, space.sectors_per_cluster);
  EXPECT_EQ(v.f_frsize, space.bytes_per_sector);
  // Other writers may change the figure a little between the two calls.
  uint64_t diff = space.free_clusters > v.f_bavail ? space.free_clusters - v.f_bavail : v.f_bavail - space.free_clusters;
  // The counts are unsigned, so the smaller was taken from the larger to avoid wrapping round.
  // With 4096-byte blocks the tolerance is just under 4 MiB.
  EXPECT_LT(diff, 1024u);

  disk_space_host fake(host_);
  set_host(&fake);
  ASSERT_EQ(0, dos_get_disk_free(3, space));
  EXPECT_EQ(tmp.path(), fake.asked);
  EXPECT_EQ(1000u, space.free_clusters);
  EXPECT_EQ(4096u, space.bytes_per_sector);
  // Drive 16 is Q:, which has no variable and so is asked for at the host root.
  ASSERT_EQ(0, dos_get_disk_free(16, space));
  EXPECT_EQ("/", fake.asked);
  // 26 lies past Z:, so it fails with the same error as set_drive.
  EXPECT_EQ(-1, dos_get_disk_free(26, space));
  EXPECT_EQ(DOS_ENODEV, sys_errno);
  set_host(&host_);
}

TEST_F(PlatformFs, DiskFreeOfAMissingDriveDirectoryFails) {
  // Nothing creates "gone". The mapping itself is accepted, and the error shows when the free
  // space is asked for.
  setenv("KESTOV_DRIVE_E", tmp.host("gone").c_str(), 1);
  reset_dos_state();
  dos_disk_free space;
  EXPECT_EQ(-1, dos_get_disk_free(4, space));
  EXPECT_EQ(DOS_ENOENT, sys_errno);
}

// Needs no fixture, as the function only rewrites text: a separator at the end stays, and a drive
// letter or existing backslash passes unchanged.
TEST(PlatformHostToDos, SlashesBecomeBackslashes) {
  EXPECT_EQ("\\srv\\fido\\", host_to_dos("/srv/fido/"));
  EXPECT_EQ("kestov", host_to_dos("kestov"));
  EXPECT_EQ("c:\\x\\y", host_to_dos("c:\\x/y"));
}

}  // namespace
}  // namespace kestov
