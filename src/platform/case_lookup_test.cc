#include "platform/case_lookup.h"

#include <dirent.h>
#include <gtest/gtest.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/dos_error.h"
#include "platform/dos_file.h"
#include "platform/dos_fs.h"
#include "platform/dos_replace.h"
#include "platform/host_env.h"
#include "testing/fixture.h"

namespace kestov {
namespace {

using testing::make_dirs;
using testing::write_file;

constexpr int64_t SECOND_NS = 1'000'000'000;

// Counts listings and probes, moves the clock, and can hold one directory's
// stamp still the way a coarse file-system clock does: changes then leave
// its times and size as they were first seen.
class lookup_host : public host_env_wrapper {
 public:
  using host_env_wrapper::host_env_wrapper;
  int list_dir(const std::string& p, std::vector<std::string>& n) override {
    ++lists;
    ++lists_of[p];
    return target_.list_dir(p, n);
  }
  int lstat(const std::string& p, host_stat& st) override {
    ++lstats;
    return target_.lstat(p, st);
  }
  int stat(const std::string& p, host_stat& st) override {
    ++stats;
    ++stats_of[p];
    int r = target_.stat(p, st);
    if (r == 0 && !frozen_dir.empty() && p == frozen_dir) {
      if (!frozen) frozen = st;
      st.size = frozen->size;
      st.mtime = frozen->mtime;
      st.mtime_ns = frozen->mtime_ns;
      st.ctime_ns = frozen->ctime_ns;
    }
    return r;
  }
  int64_t now_ns() override { return target_.now_ns() + clock_shift_ns; }

  int lists = 0;
  std::map<std::string, int> lists_of;
  int lstats = 0;
  int stats = 0;
  std::map<std::string, int> stats_of;
  int64_t clock_shift_ns = 0;
  std::string frozen_dir;
  std::optional<host_stat> frozen;
};

// The first entry of a host directory equal to name ignoring case, in the
// order the host lists them.
std::string first_listed(const std::string& dir, const std::string& name) {
  DIR* d = opendir(dir.c_str());
  if (!d) return "";
  std::string found;
  while (struct dirent* e = readdir(d)) {
    if (strcasecmp(e->d_name, name.c_str()) == 0) {
      found = e->d_name;
      break;
    }
  }
  closedir(d);
  return found;
}

class PlatformCaseLookup : public testing::dos_test {
 protected:
  void SetUp() override {
    dos_test::SetUp();
    lookup = std::make_unique<lookup_host>(host_);
    set_host(lookup.get());
  }
  void TearDown() override {
    set_host(&host_);
    dos_test::TearDown();
  }
  // A directory below D:\ holding count files that play no part.
  void fill_dir(const std::string& dir, int count) {
    make_dirs(host(dir));
    for (int i = 0; i < count; ++i) write_file(host(dir + "/x" + std::to_string(i) + ".dat"), "");
  }
  // The directory's last change lies well in the past as the layer sees it.
  void settle() { lookup->clock_shift_ns = 10 * SECOND_NS; }
  // The directory changed a moment ago as the layer sees it, however long the
  // test takes.
  void keep_busy() { lookup->clock_shift_ns = -60 * SECOND_NS; }
  // Lets the file system's clock move on, so that a change made now shows in
  // a directory's stamp even after a change of ours a moment ago (a step of
  // that clock is at most 10 ms on a local disk).
  static void next_clock_step() { usleep(20000); }

  std::unique_ptr<lookup_host> lookup;
};

struct situation {
  const char* what;
  bool settled;    // the directory's last change lies in the past
  bool frozen;     // the directory's stamp does not move (a coarse clock)
  int files;       // other entries in the directory
  const char* looked_for;
  const char* created;  // by another program, after the first look
};

const situation SITUATIONS[] = {
    {"just changed", false, false, 3, "foo.tic", "FOO.TIC"},
    {"just changed, coarse clock", false, true, 3, "foo.tic", "FOO.TIC"},
    {"just changed, large", false, false, 1000, "foo.tic", "FOO.TIC"},
    {"just changed, coarse clock, large", false, true, 1000, "12.msg", "12.MSG"},
    {"just changed, large, mixed case asked", false, false, 1000, "Foo.Tic", "FOO.TIC"},
    {"settled", true, false, 3, "foo.tic", "FOO.TIC"},
    {"settled, large", true, false, 1000, "12.msg", "12.Msg"},
};

TEST_F(PlatformCaseLookup, FileCreatedByAnotherProgramIsFound) {
  for (const situation& s : SITUATIONS) {
    SCOPED_TRACE(s.what);
    std::string dir = std::string("out") + std::to_string(&s - SITUATIONS);
    fill_dir(dir, s.files);
    reset_dos_state();
    lookup->clock_shift_ns = s.settled ? 10 * SECOND_NS : 0;
    lookup->frozen_dir = s.frozen ? host(dir) : "";
    lookup->frozen.reset();
    std::string dos_dir = "d:\\" + dir + "\\";
    // The layer has looked at the directory (twice: listed, then remembered).
    EXPECT_EQ(host(dir) + "/" + s.looked_for, resolve_path(dos_dir + s.looked_for));
    EXPECT_EQ(host(dir) + "/other.tic", resolve_path(dos_dir + "other.tic"));
    write_file(host(dir) + "/" + s.created, "new");
    EXPECT_EQ(host(dir) + "/" + s.created, resolve_path(dos_dir + s.looked_for));
    EXPECT_TRUE(dos_exists(dos_dir + s.looked_for));
  }
}

TEST_F(PlatformCaseLookup, SettledDirectoryIsReadOnce) {
  fill_dir("big", 300);
  write_file(host("big/ABC.TIC"), "");
  settle();
  for (int i = 0; i < 50; ++i) {
    std::string name = "n" + std::to_string(i) + ".tic";
    EXPECT_EQ(host("big/" + name), resolve_path("d:\\big\\" + name)) << name;
  }
  EXPECT_EQ(host("big/ABC.TIC"), resolve_path("d:\\big\\abc.tic"));
  EXPECT_EQ(host("big/ABC.TIC"), resolve_path("d:\\BIG\\Abc.Tic"));
  EXPECT_EQ(1, lookup->lists_of[host("big")]);
  EXPECT_EQ(1, lookup->lists_of[tmp.path()]);  // for "BIG"
  EXPECT_EQ(0, lookup->lstats);
}

// A directory that another program changed a moment ago is not read for
// every new file we write into it: probed for the first, read once more while
// our own change is the last, and kept up to date with our files after that.
TEST_F(PlatformCaseLookup, BusyDirectoryIsNotReadForEveryNewFile) {
  fill_dir("net", 1000);
  keep_busy();
  ASSERT_EQ(host("net/1.msg"), resolve_path("d:\\net\\1.msg"));
  EXPECT_EQ(1, lookup->lists);
  for (int n = 2; n <= 20; ++n) {
    std::string name = std::to_string(n) + ".msg";
    dos_file f;
    ASSERT_EQ(0, f.open("d:\\net\\" + name, "wbx")) << name;
    ASSERT_EQ(0, f.close());
  }
  EXPECT_LE(lookup->lists, 2);
  EXPECT_LE(lookup->lstats, 8);
  int lists = lookup->lists;
  // Another program's file, made after our last one and in a later step of
  // the file system's clock (in the same step it would go unseen until the
  // next change: the window we accept).
  next_clock_step();
  write_file(host("net/21.MSG"), "");
  EXPECT_EQ(host("net/21.MSG"), resolve_path("d:\\net\\21.msg"));
  EXPECT_EQ(host("net/20.msg"), resolve_path("d:\\net\\20.MSG"));
  EXPECT_EQ(lists, lookup->lists);
}

struct own_change_case {
  const char* what;
  std::function<int(const std::string& d)> change;  // d: "d:\o1\" and so on
  const char* asked;     // a name the change concerns, in another case
  const char* expected;  // its host spelling afterwards
};

int create_file(const std::string& path, const char* mode) {
  dos_file f;
  if (f.open(path, mode) != 0) return -1;
  return f.close();
}

// Our own creates, renames, removes, mkdirs and rmdirs in a directory whose
// listing was current are taken over: the directory is neither read nor
// probed again, and a new name costs one stat of the directory.
TEST_F(PlatformCaseLookup, OwnChangesKeepTheListing) {
  const own_change_case cases[] = {
      {"create", [](const std::string& d) { return create_file(d + "new.tic", "wb"); }, "NEW.TIC", "new.tic"},
      {"create exclusively", [](const std::string& d) { return create_file(d + "new.tic", "wbx"); }, "New.Tic",
       "new.tic"},
      {"create for appending", [](const std::string& d) { return create_file(d + "new.tic", "ab"); }, "NEW.tic",
       "new.tic"},
      {"rename", [](const std::string& d) { return dos_rename(d + "old.tic", d + "new.tic"); }, "NEW.TIC",
       "new.tic"},
      {"rename away", [](const std::string& d) { return dos_rename(d + "old.tic", d + "new.tic"); }, "OLD.TIC",
       "OLD.TIC"},
      {"rename from elsewhere",
       [](const std::string& d) { return dos_rename("d:\\elsewhere\\" + d.substr(3, d.size() - 4) + ".tic",
                                                    d + "new.tic"); },
       "NEW.TIC", "new.tic"},
      {"replace", [](const std::string& d) { return dos_replace(d + "old.tic", d + "new.tic"); }, "NEW.TIC",
       "new.tic"},
      {"remove", [](const std::string& d) { return dos_remove(d + "old.tic"); }, "Old.Tic", "Old.Tic"},
      {"mkdir", [](const std::string& d) { return dos_mkdir(d + "newdir"); }, "NEWDIR", "newdir"},
      {"rmdir", [](const std::string& d) { return dos_rmdir(d + "olddir"); }, "OLDDIR", "OLDDIR"},
  };
  make_dirs(host("elsewhere"));
  for (const own_change_case& c : cases) {
    SCOPED_TRACE(c.what);
    std::string dir = "o" + std::to_string(&c - cases);
    fill_dir(dir, 1000);
    write_file(host(dir + "/old.tic"), "old");
    make_dirs(host(dir + "/olddir"));
    write_file(host("elsewhere/" + dir + ".tic"), "new");
    std::string d = "d:\\" + dir + "\\";
    settle();
    ASSERT_EQ(host(dir + "/first.tic"), resolve_path(d + "first.tic"));
    ASSERT_EQ(1, lookup->lists_of[host(dir)]);
    // From now on every change of the directory is a moment ago.
    keep_busy();
    ASSERT_EQ(0, c.change(d));
    EXPECT_EQ(host(dir + "/" + c.expected), resolve_path(d + c.asked));
    for (int i = 0; i < 10; ++i) {
      std::string name = "kv" + std::to_string(100000 + i) + ".tic";
      int stats = lookup->stats;
      int dir_stats = lookup->stats_of[host(dir)];
      EXPECT_EQ(host(dir + "/" + name), resolve_path(d + name)) << name;
      EXPECT_EQ(1, lookup->stats - stats) << name;
      EXPECT_EQ(1, lookup->stats_of[host(dir)] - dir_stats) << name;
    }
    EXPECT_EQ(1, lookup->lists_of[host(dir)]);
    EXPECT_EQ(0, lookup->lstats);
  }
}

struct foreign_case {
  const char* what;
  bool quiet;           // else every change of the directory is a moment ago
  bool foreign_first;   // the other program's file comes before our change
  bool we_create;       // our change: a new file, else a removal
};

// Another program's FOO.TIC is found whether it came just before or just
// after a change of our own: our change never makes a listing that missed it
// look current.
TEST_F(PlatformCaseLookup, ForeignFileAroundAnOwnChangeIsFound) {
  const foreign_case cases[] = {
      {"quiet, foreign after our create", true, false, true},
      {"quiet, foreign after our removal", true, false, false},
      {"quiet, foreign before our create", true, true, true},
      {"quiet, foreign before our removal", true, true, false},
      {"busy, foreign after our create", false, false, true},
      {"busy, foreign after our removal", false, false, false},
      {"busy, foreign before our create", false, true, true},
      {"busy, foreign before our removal", false, true, false},
  };
  for (const foreign_case& c : cases) {
    SCOPED_TRACE(c.what);
    std::string dir = "f" + std::to_string(&c - cases);
    fill_dir(dir, 1000);
    write_file(host(dir + "/old.tic"), "");
    std::string d = "d:\\" + dir + "\\";
    settle();
    ASSERT_EQ(host(dir + "/foo.tic"), resolve_path(d + "foo.tic"));  // listed: missing
    if (!c.quiet) keep_busy();
    auto ours = [&] { return c.we_create ? create_file(d + "mine.tic", "wbx") : dos_remove(d + "old.tic"); };
    auto theirs = [&] {
      struct stat before, after;
      ASSERT_EQ(0, ::stat(host(dir).c_str(), &before));
      next_clock_step();
      write_file(host(dir + "/FOO.TIC"), "theirs");
      ASSERT_EQ(0, ::stat(host(dir).c_str(), &after));
      ASSERT_TRUE(before.st_mtim.tv_sec != after.st_mtim.tv_sec || before.st_mtim.tv_nsec != after.st_mtim.tv_nsec);
    };
    if (c.foreign_first) {
      theirs();
      next_clock_step();
      ASSERT_EQ(0, ours());
    } else {
      ASSERT_EQ(0, ours());
      theirs();
    }
    EXPECT_EQ(host(dir + "/FOO.TIC"), resolve_path(d + "foo.tic"));
    EXPECT_TRUE(dos_exists(d + "Foo.Tic"));
    dos_file f;
    ASSERT_EQ(0, f.open(d + "foo.tic", "rb"));
    char buf[16] = {};
    EXPECT_EQ(6u, f.read(buf, sizeof buf));
    EXPECT_EQ(std::string("theirs"), std::string(buf, 6));
    f.close();
    // Our own change is known too.
    if (c.we_create) {
      EXPECT_EQ(host(dir + "/mine.tic"), resolve_path(d + "MINE.TIC"));
    } else {
      EXPECT_EQ(host(dir + "/OLD.TIC"), resolve_path(d + "OLD.TIC"));
    }
  }
}

// Our rename that gives a name the spelling of another one's twin cannot
// tell where the host lists it: the answer still follows the host's order.
TEST_F(PlatformCaseLookup, OwnRenameBesideATwinFollowsTheListingOrder) {
  fill_dir("t", 1000);
  write_file(host("t/ab.tic"), "1");
  write_file(host("t/Ab.TIC"), "2");
  settle();
  ASSERT_EQ(host("t/x.tic"), resolve_path("d:\\t\\x.tic"));
  keep_busy();
  int r = dos_rename("d:\\t\\ab.tic", "d:\\t\\AB.tic");
  if (r == 0) {
    EXPECT_TRUE(testing::file_exists(host("t/AB.tic")));
  }
  EXPECT_EQ(host("t/" + first_listed(host("t"), "ab.tic")), resolve_path("d:\\t\\aB.tic"));
  EXPECT_EQ(host("t/Ab.TIC"), resolve_path("d:\\t\\Ab.TIC"));
}

TEST_F(PlatformCaseLookup, OfTwoSpellingsTheFirstListedWins) {
  for (bool settled : {false, true}) {
    SCOPED_TRACE(settled ? "settled" : "just changed");
    reset_dos_state();
    std::string dir = settled ? "a" : "b";
    fill_dir(dir, 1000);
    write_file(host(dir + "/12.MSG"), "");
    write_file(host(dir + "/12.Msg"), "");
    lookup->clock_shift_ns = settled ? 10 * SECOND_NS : 0;
    std::string expected = host(dir + "/" + first_listed(host(dir), "12.msg"));
    EXPECT_EQ(host(dir + "/other.msg"), resolve_path("d:\\" + dir + "\\other.msg"));
    EXPECT_EQ(expected, resolve_path("d:\\" + dir + "\\12.msg"));
    EXPECT_EQ(expected, resolve_path("d:\\" + dir + "\\12.mSG"));
  }
}

TEST_F(PlatformCaseLookup, OwnCreatesRenamesAndRemovesAreSeen) {
  for (bool settled : {false, true}) {
    SCOPED_TRACE(settled ? "settled" : "just changed");
    reset_dos_state();
    std::string dir = settled ? "s" : "r";
    fill_dir(dir, 1000);
    lookup->clock_shift_ns = settled ? 10 * SECOND_NS : 0;
    std::string d = "d:\\" + dir + "\\";
    EXPECT_EQ(host(dir + "/NEW.TXT"), resolve_path(d + "NEW.TXT"));  // missing
    dos_file f;
    ASSERT_EQ(0, f.open(d + "new.txt", "wb"));
    ASSERT_EQ(0, f.close());
    EXPECT_EQ(host(dir + "/new.txt"), resolve_path(d + "NEW.TXT"));
    ASSERT_EQ(0, dos_rename(d + "NEW.TXT", d + "Other.txt"));
    EXPECT_EQ(host(dir + "/Other.txt"), resolve_path(d + "other.txt"));
    EXPECT_EQ(host(dir + "/NEW.TXT"), resolve_path(d + "NEW.TXT"));
    ASSERT_EQ(0, dos_remove(d + "other.txt"));
    EXPECT_EQ(host(dir + "/OTHER.TXT"), resolve_path(d + "OTHER.TXT"));
    EXPECT_FALSE(dos_exists(d + "other.txt"));
  }
}

TEST_F(PlatformCaseLookup, DanglingLinkIsFoundAsAListingShowsIt) {
  struct link_case {
    const char* what;
    bool settled;
    int files;
  };
  const link_case cases[] = {{"just changed, large", false, 1000}, {"settled", true, 3}};
  for (const link_case& c : cases) {
    SCOPED_TRACE(c.what);
    reset_dos_state();
    std::string dir = std::string("l") + std::to_string(&c - cases);
    fill_dir(dir, c.files);
    lookup->clock_shift_ns = c.settled ? 10 * SECOND_NS : -60 * SECOND_NS;
    std::string d = "d:\\" + dir + "\\";
    EXPECT_EQ(host(dir + "/first.tic"), resolve_path(d + "first.tic"));
    ASSERT_EQ(0, symlink("nowhere", host(dir + "/FOO.TIC").c_str()));
    EXPECT_EQ(host(dir + "/FOO.TIC"), resolve_path(d + "foo.tic"));  // probed, or read again
    EXPECT_EQ(host(dir + "/FOO.TIC"), resolve_path(d + "Foo.tic"));  // probed, or remembered
  }
}

TEST_F(PlatformCaseLookup, ReplacedDirectoryIsReadAgain) {
  make_dirs(host("out"));
  settle();
  EXPECT_EQ(host("out/foo.tic"), resolve_path("d:\\out\\foo.tic"));
  std::filesystem::rename(host("out"), host("old"));
  make_dirs(host("out"));
  write_file(host("out/FOO.TIC"), "");
  EXPECT_EQ(host("out/FOO.TIC"), resolve_path("d:\\out\\foo.tic"));
}

TEST_F(PlatformCaseLookup, ManyDirectoriesStayCorrect) {
  settle();
  for (int i = 0; i < 40; ++i) write_file(host("d" + std::to_string(i) + "/X.TIC"), "");
  for (int round = 0; round < 2; ++round) {
    for (int i = 0; i < 40; ++i) {
      std::string dir = "d" + std::to_string(i);
      EXPECT_EQ(host(dir + "/X.TIC"), resolve_path("d:\\" + dir + "\\x.tic")) << round;
      EXPECT_EQ(host(dir + "/y.tic"), resolve_path("d:\\" + dir + "\\y.tic")) << round;
    }
  }
  write_file(host("d0/Y.TIC"), "");
  EXPECT_EQ(host("d0/Y.TIC"), resolve_path("d:\\d0\\y.tic"));
}

TEST_F(PlatformCaseLookup, FailuresFindNothing) {
  write_file(host("file"), "");
  settle();
  EXPECT_EQ(host("file/x"), resolve_path("d:\\FILE\\x"));       // below a file
  EXPECT_EQ(host("gone/x"), resolve_path("d:\\gone\\x"));       // below a missing directory
  EXPECT_EQ(std::nullopt, find_entry_ignoring_case(host("gone"), "x"));
  EXPECT_EQ(std::nullopt, find_entry_ignoring_case(host("file"), "x"));
  EXPECT_EQ(std::optional<std::string>("file"), find_entry_ignoring_case(tmp.path(), "FILE"));
}

std::vector<std::string> sorted(std::vector<std::string> v) {
  std::sort(v.begin(), v.end());
  return v;
}

TEST_F(PlatformCaseLookup, DirectoryNamesAndTheirGeneration) {
  make_dirs(host("net"));
  write_file(host("net/1.msg"), "");
  write_file(host("net/2.MSG"), "");
  write_file(host("net/2.msg"), "");
  write_file(host("net/a_name_longer_than_12.msg"), "");
  make_dirs(host("net/sub"));
  settle();
  std::vector<std::string> names;
  uint64_t g = 0;
  ASSERT_EQ(0, dos_dir_names("d:\\net\\", names, g));
  EXPECT_EQ(sorted(names), (std::vector<std::string>{"1.msg", "2.MSG", "2.msg", "sub"}));
  EXPECT_NE(0u, g);
  EXPECT_EQ(1, lookup->lists_of[host("net")]);
  // Asked again while nothing changed: the same names, not read again.
  std::vector<std::string> again;
  uint64_t g2 = 0;
  ASSERT_EQ(0, dos_dir_names("D:\\NET", again, g2));
  EXPECT_EQ(sorted(again), sorted(names));
  EXPECT_EQ(g, g2);
  EXPECT_EQ(1, lookup->lists_of[host("net")]);

  // Our own creates, renames and removes keep the generation, and the names
  // follow them.
  dos_file f;
  ASSERT_EQ(0, f.open("d:\\net\\3.msg", "wbx"));
  ASSERT_EQ(0, f.close());
  ASSERT_EQ(0, dos_rename("d:\\net\\1.msg", "d:\\net\\4.msg"));
  ASSERT_EQ(0, dos_remove("d:\\net\\2.MSG"));
  EXPECT_EQ(g, dos_dir_generation("d:\\net\\"));
  ASSERT_EQ(0, dos_dir_names("d:\\net\\", names, g2));
  EXPECT_EQ(g, g2);
  EXPECT_EQ(sorted(names), (std::vector<std::string>{"2.msg", "3.msg", "4.msg", "sub"}));
  EXPECT_EQ(1, lookup->lists_of[host("net")]);

  // Another program's change gives a new generation and the names read afresh.
  next_clock_step();
  write_file(host("net/50.msg"), "");
  EXPECT_EQ(0u, dos_dir_generation("d:\\net\\"));
  ASSERT_EQ(0, dos_dir_names("d:\\net\\", names, g2));
  EXPECT_NE(g, g2);
  EXPECT_NE(0u, g2);
  EXPECT_EQ(sorted(names), (std::vector<std::string>{"2.msg", "3.msg", "4.msg", "50.msg", "sub"}));
  EXPECT_EQ(g2, dos_dir_generation("d:\\net\\"));
}

TEST_F(PlatformCaseLookup, NamesReadTooSoonAfterAForeignChangeGiveNoGeneration) {
  fill_dir("busy", 3);
  keep_busy();
  std::vector<std::string> names;
  uint64_t g = 1;
  ASSERT_EQ(0, dos_dir_names("d:\\busy\\", names, g));
  EXPECT_EQ(3u, names.size());
  EXPECT_EQ(0u, g);
  EXPECT_EQ(0u, dos_dir_generation("d:\\busy\\"));
  // Once our own change is the last one, the listing holds again.
  dos_file f;
  ASSERT_EQ(0, f.open("d:\\busy\\1.msg", "wbx"));
  ASSERT_EQ(0, f.close());
  ASSERT_EQ(0, dos_dir_names("d:\\busy\\", names, g));
  EXPECT_EQ(4u, names.size());
  EXPECT_NE(0u, g);
  EXPECT_EQ(g, dos_dir_generation("d:\\busy\\"));
}

TEST_F(PlatformCaseLookup, DirectoryNamesOfWhatIsNoDirectory) {
  write_file(host("file"), "");
  settle();
  struct bad_case {
    const char* dir;
    int error;
  } cases[] = {{"d:\\gone\\", DOS_ENOENT}, {"d:\\file\\", DOS_ENOTDIR}, {"d:\\gone\\deeper\\", DOS_ENOENT}};
  for (const bad_case& c : cases) {
    SCOPED_TRACE(c.dir);
    std::vector<std::string> names{"stale"};
    uint64_t g = 7;
    EXPECT_EQ(-1, dos_dir_names(c.dir, names, g));
    EXPECT_EQ(c.error, sys_errno);
    EXPECT_TRUE(names.empty());
    EXPECT_EQ(0u, g);
    EXPECT_EQ(0u, dos_dir_generation(c.dir));
  }
  // A remembered directory that has gone is looked up afresh.
  make_dirs(host("was"));
  write_file(host("was/x.msg"), "");
  std::vector<std::string> names;
  uint64_t g = 0;
  ASSERT_EQ(0, dos_dir_names("d:\\was\\", names, g));
  std::filesystem::remove_all(host("was"));
  EXPECT_EQ(0u, dos_dir_generation("d:\\was\\"));
  EXPECT_EQ(-1, dos_dir_names("d:\\was\\", names, g));
  EXPECT_EQ(DOS_ENOENT, sys_errno);
}

// In a directory whose listing is trusted, the question whether a name is
// taken costs one stat of the directory; the answers stay those of the host.
TEST_F(PlatformCaseLookup, ExistsAsksATrustedListingFirst) {
  fill_dir("out", 200);
  write_file(host("out/FOO.TIC"), "");
  ASSERT_EQ(0, symlink("nowhere", host("out/dead.tic").c_str()));
  settle();
  EXPECT_EQ(host("out/new.tic"), resolve_path("d:\\out\\new.tic"));  // reads and trusts the listing
  struct exists_case {
    const char* name;
    bool exists;
  } cases[] = {{"new.tic", false}, {"foo.tic", true}, {"FOO.TIC", true}, {"dead.tic", false}, {"x7.dat", true}};
  for (const exists_case& c : cases) {
    SCOPED_TRACE(c.name);
    lookup->stats = 0;
    EXPECT_EQ(c.exists, dos_exists(std::string("d:\\out\\") + c.name));
    if (std::string(c.name) == "new.tic") {
      EXPECT_EQ(1, lookup->stats);
    }
  }
  EXPECT_EQ(1, lookup->lists_of[host("out")]);
  // Another program's file is seen at once.
  next_clock_step();
  write_file(host("out/NEW.TIC"), "");
  EXPECT_TRUE(dos_exists("d:\\out\\new.tic"));
}

// A new file in a directory whose generation was checked a moment ago: the
// listing answers for every spelling of the name, and only a listing of that
// same generation does.
TEST_F(PlatformCaseLookup, NewFileInACheckedDirectory) {
  fill_dir("net", 100);
  write_file(host("net/7.MSG"), "fremd");
  settle();
  std::vector<std::string> names;
  uint64_t g = 0;
  ASSERT_EQ(0, dos_dir_names("d:\\net\\", names, g));
  ASSERT_NE(0u, g);

  lookup->stats = 0;
  dos_file f;
  ASSERT_EQ(0, f.open_new("d:\\net\\8.msg", "wbx", share_mode::exclusive, g));
  ASSERT_EQ(0, f.close());
  EXPECT_TRUE(std::filesystem::exists(host("net/8.msg")));
  EXPECT_EQ(1, lookup->stats);  // the directory's stamp after the create, to keep the listing
  EXPECT_EQ(g, dos_dir_generation("d:\\net\\"));

  // Taken under another spelling: refused as the host refuses the same one.
  lookup->stats = 0;
  EXPECT_EQ(-1, f.open_new("d:\\net\\7.msg", "wbx", share_mode::exclusive, g));
  EXPECT_EQ(DOS_EEXIST, sys_errno);
  EXPECT_EQ(0, lookup->stats);
  EXPECT_EQ(testing::read_file(host("net/7.MSG")), "fremd");
  EXPECT_FALSE(std::filesystem::exists(host("net/7.msg")));

  // Another program's file since: the check shows it, and the generation
  // checked before no longer answers; the name is looked up as always.
  next_clock_step();
  write_file(host("net/9.MSG"), "fremd");
  EXPECT_EQ(0u, dos_dir_generation("d:\\net\\"));
  EXPECT_EQ(-1, f.open_new("d:\\net\\9.msg", "wbx", share_mode::exclusive, g));
  EXPECT_EQ(DOS_EEXIST, sys_errno);
  EXPECT_FALSE(std::filesystem::exists(host("net/9.msg")));

  // No generation: the ordinary create.
  ASSERT_EQ(0, f.open_new("d:\\net\\10.msg", "wbx", share_mode::exclusive, 0));
  ASSERT_EQ(0, f.close());
  EXPECT_TRUE(std::filesystem::exists(host("net/10.msg")));
}

// The checked directory has gone before the create: looked up afresh, the
// create fails as missing and nothing is made elsewhere.
TEST_F(PlatformCaseLookup, NewFileInACheckedDirectoryThatHasGone) {
  fill_dir("net", 3);
  settle();
  std::vector<std::string> names;
  uint64_t g = 0;
  ASSERT_EQ(0, dos_dir_names("d:\\net\\", names, g));
  std::filesystem::remove_all(host("net"));
  dos_file f;
  EXPECT_EQ(-1, f.open_new("d:\\net\\1.msg", "wbx", share_mode::exclusive, g));
  EXPECT_EQ(DOS_ENOENT, sys_errno);
  EXPECT_FALSE(std::filesystem::exists(host("net")));
}

TEST(PlatformHostStat, TimesInNanosecondsAndIdentity) {
  testing::temp_dir tmp;
  write_file(tmp.host("f"), "abc");
  make_dirs(tmp.host("dir"));
  ASSERT_EQ(0, symlink("dir", tmp.host("link").c_str()));
  struct stat s;
  ASSERT_EQ(0, ::stat(tmp.host("f").c_str(), &s));
  host_stat st;
  ASSERT_EQ(0, linux_host().stat(tmp.host("f"), st));
  EXPECT_EQ(3, st.size);
  EXPECT_EQ(static_cast<int64_t>(s.st_mtim.tv_sec) * SECOND_NS + s.st_mtim.tv_nsec, st.mtime_ns);
  EXPECT_EQ(static_cast<int64_t>(s.st_ctim.tv_sec) * SECOND_NS + s.st_ctim.tv_nsec, st.ctime_ns);
  EXPECT_EQ(static_cast<int64_t>(s.st_mtime), st.mtime);
  EXPECT_EQ(static_cast<uint64_t>(s.st_ino), st.inode);
  EXPECT_EQ(static_cast<uint64_t>(s.st_dev), st.device);

  ASSERT_EQ(0, linux_host().stat(tmp.host("link"), st));
  EXPECT_TRUE(st.is_dir);
  ASSERT_EQ(0, linux_host().lstat(tmp.host("link"), st));
  EXPECT_FALSE(st.is_dir);
  ASSERT_EQ(0, ::lstat(tmp.host("link").c_str(), &s));
  EXPECT_EQ(static_cast<uint64_t>(s.st_ino), st.inode);
  EXPECT_GT(0, linux_host().lstat(tmp.host("missing"), st));
}

TEST(PlatformHostStat, ClockInNanoseconds) {
  struct timespec before, after;
  clock_gettime(CLOCK_REALTIME, &before);
  int64_t now = linux_host().now_ns();
  clock_gettime(CLOCK_REALTIME, &after);
  EXPECT_LE(static_cast<int64_t>(before.tv_sec) * SECOND_NS + before.tv_nsec, now);
  EXPECT_GE(static_cast<int64_t>(after.tv_sec) * SECOND_NS + after.tv_nsec, now);
}

}  // namespace
}  // namespace kestov
