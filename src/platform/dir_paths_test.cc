// Remembered directory paths: a path below a directory resolved before costs
// no stat per component, and what other programs do to the directories shows
// at once.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/dos_error.h"
#include "platform/dos_file.h"
#include "platform/dos_fs.h"
#include "platform/host_env.h"
#include "testing/fixture.h"

namespace kestov {
namespace {

using testing::file_exists;
using testing::make_dirs;
using testing::read_file;
using testing::write_file;

// Counts the calls that look at paths, by path.
class path_counting_host : public host_env_wrapper {
 public:
  using host_env_wrapper::host_env_wrapper;
  int stat(const std::string& p, host_stat& st) override {
    ++stats_of[p];
    ++looks;
    return target_.stat(p, st);
  }
  int lstat(const std::string& p, host_stat& st) override {
    ++looks;
    return target_.lstat(p, st);
  }
  int list_dir(const std::string& p, std::vector<std::string>& n) override {
    ++looks;
    return target_.list_dir(p, n);
  }
  int open(const std::string& p, int f, int m) override {
    ++opens_of[p];
    return target_.open(p, f, m);
  }
  std::map<std::string, int> stats_of;
  std::map<std::string, int> opens_of;
  int looks = 0;  // stat, lstat and list calls
};

class PlatformDirPaths : public testing::dos_test {
 protected:
  void SetUp() override {
    dos_test::SetUp();
    counter = std::make_unique<path_counting_host>(host_);
    set_host(counter.get());
  }
  void TearDown() override {
    set_host(&host_);
    dos_test::TearDown();
  }
  std::string read_dos(const std::string& path) {
    dos_file f;
    if (f.open(path, "rb") != 0) return "(not opened)";
    std::string bytes(64, '\0');
    bytes.resize(f.read(bytes.data(), bytes.size()));
    f.close();
    return bytes;
  }

  std::unique_ptr<path_counting_host> counter;
};

TEST_F(PlatformDirPaths, RememberedDirectoryCostsNoStatPerComponent) {
  for (int i = 1; i <= 5; ++i) write_file(host("a/b/c/d/f" + std::to_string(i)), "x");
  ASSERT_TRUE(dos_exists("d:\\a\\b\\c\\d\\f1"));
  const std::string ancestors[] = {host("a"), host("a/b"), host("a/b/c")};
  for (const std::string& a : ancestors) EXPECT_EQ(1, counter->stats_of[a]) << a;

  for (int i = 2; i <= 5; ++i) {
    std::string name = "f" + std::to_string(i);
    SCOPED_TRACE(name);
    int looks = counter->looks;
    dos_stat_info st;
    ASSERT_EQ(0, dos_stat("d:\\a\\b\\c\\d\\" + name, st));
    EXPECT_EQ(1, st.size);
    EXPECT_EQ(1, counter->looks - looks);  // the stat of the file itself
    EXPECT_EQ("x", read_dos("d:\\a\\b\\c\\d\\" + name));
    EXPECT_EQ(1, counter->looks - looks);  // opened without a look
  }
  // A name that does not exist yet: its directory is asked, not its parents.
  EXPECT_EQ(host("a/b/c/d/new.txt"), resolve_path("d:\\a\\b\\c\\d\\new.txt"));
  dos_file f;
  ASSERT_EQ(0, f.open("d:\\a\\b\\c\\d\\new.txt", "wb"));
  ASSERT_EQ(0, f.close());
  EXPECT_TRUE(file_exists(host("a/b/c/d/new.txt")));
  for (const std::string& a : ancestors) EXPECT_EQ(1, counter->stats_of[a]) << a;
  EXPECT_EQ(0, counter->stats_of[host("a/b/c/d/F2")]);
}

struct rename_case {
  const char* what;
  const char* made;     // directory made first, with sub/f in it
  const char* renamed;  // its new name on the host
  const char* asked;    // the directory as the program spells it before and after
  const char* asked_new;
};

// Another program renames a directory whose path we remember: the new name
// works at once, the old one names nothing.
TEST_F(PlatformDirPaths, DirectoryRenamedByTheHostIsNoticed) {
  const rename_case cases[] = {
      {"found as spelled", "out1", "OUTB1", "out1", "outb1"},
      {"found in another case", "Out2", "Outb2", "out2", "outb2"},
      {"found in another case, asked in it", "Out3", "OUTB3", "Out3", "Outb3"},
  };
  for (const rename_case& c : cases) {
    SCOPED_TRACE(c.what);
    write_file(host(std::string(c.made) + "/sub/f"), "content");
    std::string old_dir = std::string("d:\\") + c.asked + "\\sub\\";
    std::string new_dir = std::string("d:\\") + c.asked_new + "\\sub\\";
    ASSERT_EQ(host(std::string(c.made) + "/sub/f"), resolve_path(old_dir + "f"));
    ASSERT_TRUE(dos_exists(old_dir + "f"));
    std::filesystem::rename(host(c.made), host(c.renamed));

    EXPECT_EQ(host(std::string(c.renamed) + "/sub/f"), resolve_path(new_dir + "f"));
    EXPECT_TRUE(dos_exists(new_dir + "F"));
    EXPECT_EQ("content", read_dos(new_dir + "f"));
    EXPECT_EQ(host(std::string(c.asked) + "/sub/f"), resolve_path(old_dir + "f"));
    EXPECT_FALSE(dos_exists(old_dir + "f"));
    dos_stat_info st;
    EXPECT_EQ(-1, dos_stat(old_dir + "f", st));
    EXPECT_EQ(DOS_ENOENT, sys_errno);
    dos_file f;
    EXPECT_EQ(-1, f.open(old_dir + "new.txt", "wb"));
    EXPECT_EQ(DOS_ENOENT, sys_errno);
    EXPECT_EQ(-1, dos_remove(old_dir + "f"));
    EXPECT_EQ(DOS_ENOENT, sys_errno);
  }
}

// A directory renamed away and made again in another case: the remembered
// spelling fails on the host, and the path is resolved afresh.
TEST_F(PlatformDirPaths, DirectoryReplacedByATwinIsFound) {
  write_file(host("out/sub/f"), "old");
  ASSERT_EQ("old", read_dos("d:\\out\\sub\\f"));
  std::filesystem::rename(host("out"), host("gone"));
  write_file(host("OUT/sub/f"), "new");

  EXPECT_EQ(host("OUT/sub/f"), resolve_path("d:\\out\\sub\\f"));
  EXPECT_EQ("new", read_dos("d:\\out\\sub\\f"));
  dos_stat_info st;
  ASSERT_EQ(0, dos_stat("d:\\out\\sub\\f", st));
  EXPECT_EQ(3, st.size);
  dos_file f;
  ASSERT_EQ(0, f.open("d:\\out\\sub\\g", "wb"));
  ASSERT_EQ(0, f.close());
  EXPECT_TRUE(file_exists(host("OUT/sub/g")));
  ASSERT_EQ(0, dos_remove("d:\\out\\sub\\f"));
  EXPECT_FALSE(file_exists(host("OUT/sub/f")));
  EXPECT_EQ("old", read_file(host("gone/sub/f")));
}

// A twin of a directory made later: the exact spelling keeps winning when it
// was there first, and takes over when it comes later.
TEST_F(PlatformDirPaths, CaseTwinMadeLater) {
  write_file(host("lower/f"), "lower");
  write_file(host("UPPER/f"), "upper");
  write_file(host("UPPER/g"), "only upper");
  ASSERT_EQ("lower", read_dos("d:\\lower\\f"));
  ASSERT_EQ("upper", read_dos("d:\\upper\\f"));
  ASSERT_TRUE(dos_exists("d:\\upper\\g"));

  write_file(host("LOWER/f"), "twin");
  write_file(host("upper/f"), "exact");
  EXPECT_EQ(host("lower/f"), resolve_path("d:\\lower\\f"));
  EXPECT_EQ("lower", read_dos("d:\\lower\\f"));
  EXPECT_EQ("twin", read_dos("d:\\LOWER\\f"));
  EXPECT_EQ(host("upper/f"), resolve_path("d:\\upper\\f"));
  EXPECT_EQ("exact", read_dos("d:\\upper\\f"));
  EXPECT_EQ("upper", read_dos("d:\\UPPER\\f"));
  // g lies only in the twin that no longer answers to "upper".
  EXPECT_FALSE(dos_exists("d:\\upper\\g"));
  EXPECT_EQ(host("upper/g"), resolve_path("d:\\upper\\g"));
  EXPECT_TRUE(dos_exists("d:\\UPPER\\g"));
}

// The program renames and removes directories itself: paths below the old
// name name nothing, those below the new one work.
TEST_F(PlatformDirPaths, OwnDirectoryRenameAndRemoval) {
  write_file(host("a/sub/f"), "f");
  ASSERT_TRUE(dos_exists("d:\\a\\sub\\f"));
  ASSERT_EQ(0, dos_rename("d:\\a", "d:\\b"));
  EXPECT_FALSE(dos_exists("d:\\a\\sub\\f"));
  EXPECT_EQ(host("a/sub/f"), resolve_path("d:\\a\\sub\\f"));
  EXPECT_EQ("f", read_dos("d:\\b\\sub\\f"));
  dos_file f;
  EXPECT_EQ(-1, f.open("d:\\a\\sub\\new", "wb"));
  EXPECT_EQ(DOS_ENOENT, sys_errno);

  ASSERT_EQ(0, dos_remove("d:\\b\\sub\\f"));
  ASSERT_EQ(0, dos_rmdir("d:\\b\\sub"));
  EXPECT_FALSE(dos_exists("d:\\b\\sub\\f"));
  EXPECT_EQ(-1, f.open("d:\\b\\sub\\new", "wb"));
  EXPECT_EQ(DOS_ENOENT, sys_errno);
  ASSERT_EQ(0, dos_mkdir("d:\\B\\SUB"));
  EXPECT_TRUE(file_exists(host("b/SUB")));
  ASSERT_EQ(0, f.open("d:\\b\\sub\\new", "wb"));
  ASSERT_EQ(0, f.close());
  EXPECT_TRUE(file_exists(host("b/SUB/new")));
}

// Renames a directory away and makes a twin of it, as another program
// would, right when the program creates a file below it.
class racing_host : public host_env_wrapper {
 public:
  using host_env_wrapper::host_env_wrapper;
  int open(const std::string& p, int f, int m) override {
    if (p == trigger) {
      trigger.clear();
      std::filesystem::rename(dir, dir + ".gone");
      std::filesystem::create_directory(twin);
    }
    return target_.open(p, f, m);
  }
  int mkdir(const std::string& p) override {
    if (p == trigger) {
      trigger.clear();
      std::filesystem::rename(dir, dir + ".gone");
      std::filesystem::create_directory(twin);
    }
    return target_.mkdir(p);
  }
  std::string trigger, dir, twin;
};

// The directory goes between the lookup and the create: the create is tried
// once more with the path resolved afresh, not refused as missing.
TEST_F(PlatformDirPaths, DirectoryGoneBeforeTheCreateIsResolvedAfresh) {
  racing_host racer(host_);
  set_host(&racer);
  struct race_case {
    const char* what;
    bool mkdir;
  };
  const race_case cases[] = {{"file", false}, {"directory", true}};
  for (const race_case& c : cases) {
    SCOPED_TRACE(c.what);
    std::string name = c.mkdir ? "race2" : "race1";
    make_dirs(host(name));
    std::string d = "d:\\" + name + "\\";
    ASSERT_EQ(host(name + "/old"), resolve_path(d + "old"));  // remembered
    racer.trigger = host(name + "/new");
    racer.dir = host(name);
    std::string twin = c.mkdir ? "RACE2" : "RACE1";
    racer.twin = host(twin);
    if (c.mkdir) {
      ASSERT_EQ(0, dos_mkdir(d + "new"));
    } else {
      dos_file f;
      ASSERT_EQ(0, f.open(d + "new", "wb"));
      ASSERT_EQ(0, f.close());
    }
    EXPECT_TRUE(file_exists(host(twin + "/new")));
    EXPECT_FALSE(file_exists(host(name + ".gone/new")));
  }
  set_host(counter.get());
}

// A path component that is a file, or missing, is never remembered as a
// directory.
TEST_F(PlatformDirPaths, FilesAndMissingComponentsStayUnresolved) {
  write_file(host("IN/FOO.ZIP"), "zip");
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    EXPECT_EQ(host("IN/FOO.ZIP/x"), resolve_path("d:\\in\\foo.zip\\x"));
    EXPECT_FALSE(dos_exists("d:\\in\\foo.zip\\x"));
    EXPECT_EQ(host("nodir/FOO.ZIP"), resolve_path("d:\\nodir\\FOO.ZIP"));
  }
  // The file becomes a directory, the missing directory appears.
  std::filesystem::remove(host("IN/FOO.ZIP"));
  write_file(host("IN/FOO.ZIP/X"), "x");
  write_file(host("NoDir/foo.zip"), "z");
  EXPECT_EQ(host("IN/FOO.ZIP/X"), resolve_path("d:\\in\\foo.zip\\x"));
  EXPECT_EQ("x", read_dos("d:\\in\\foo.zip\\x"));
  EXPECT_EQ(host("NoDir/foo.zip"), resolve_path("d:\\nodir\\FOO.ZIP"));
}

}  // namespace
}  // namespace kestov
