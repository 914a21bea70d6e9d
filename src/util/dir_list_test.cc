/*
 * Exercises directory listings from opening to closing, on real files created through host paths
 * and listed through DOS paths on drive d:. Listings come in file-system order, so tests that do
 * not sort the listing itself compare sorted copies of the names. Reading moves a cursor stored in
 * the listing, so a second walk needs a rewind or a sort in between. Each successful open is
 * paired with a close, and entries needed after that are copied out first. The two comparison
 * functions are also tested directly, on entries that exist only in memory.
 */
#include "util/dir_list.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <utime.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "platform/dos_error.h"
#include "testing/fixture.h"

namespace kestov {
namespace {

class DirListTest : public testing::dos_test {
 protected:
  // Every entry of the listing that does not begin with a dot, in order.
  static std::vector<dir_entry> entries(dir_list* list) {
    // Reads from the current cursor to the end and leaves it there; a second call without a rewind
    // or sort returns nothing. The entries are copied because the returned pointers do not outlive
    // the listing.
    std::vector<dir_entry> out;
    while (const dir_entry* e = read_dir_entry(list))
      if (e->name[0] != '.') out.push_back(*e);
    return out;
  }
  static std::vector<std::string> names(const std::vector<dir_entry>& list) {
    std::vector<std::string> out;
    for (const dir_entry& e : list) out.push_back(e.name);
    return out;
  }
  // Takes its argument by value, so the caller's order is left alone.
  static std::vector<std::string> sorted(std::vector<std::string> v) {
    std::sort(v.begin(), v.end());
    return v;
  }
  // Sets access and modification time alike. A failed assertion here leaves only this helper, not
  // the test that called it.
  void set_mtime(const std::string& rel, long t) {
    struct utimbuf times = {t, t};
    ASSERT_EQ(utime(host(rel).c_str(), &times), 0);
  }
};

TEST_F(DirListTest, EntriesWithSizeTimeAndMode) {
  testing::write_file(host("in/foo.zip"), "12345");
  testing::write_file(host("in/ro.tic"), "");
  testing::make_dirs(host("in/sub"));
  // The time is set after the file is written, since writing would replace it with the current
  // time.
  set_mtime("in/foo.zip", 1000000000);
  // Clearing all write bits makes the entry read-only, so its mode is DIR_MODE_READ alone.
  ASSERT_EQ(chmod(host("in/ro.tic").c_str(), 0444), 0);

  dir_list* list = open_dir_list("d:\\in\\");
  ASSERT_NE(list, nullptr);
  std::vector<dir_entry> all = entries(list);
  close_dir_list(list);
  ASSERT_EQ(sorted(names(all)), (std::vector<std::string>{"foo.zip", "ro.tic", "sub"}));
  for (const dir_entry& e : all) {
    SCOPED_TRACE(e.name);
    if (e.name == "foo.zip") {
      EXPECT_EQ(e.size, 5);
      EXPECT_EQ(e.time, 1000000000);
      EXPECT_EQ(e.mode, DIR_MODE_READ | DIR_MODE_WRITE);
    } else if (e.name == "ro.tic") {
      EXPECT_EQ(e.size, 0);
      EXPECT_EQ(e.mode, DIR_MODE_READ);
    } else {
      // Only the directory and read bits are required; the write bit of a directory is left open.
      EXPECT_EQ(e.mode & DIR_MODE_DIRECTORY, DIR_MODE_DIRECTORY);
      EXPECT_EQ(e.mode & DIR_MODE_READ, DIR_MODE_READ);
    }
  }
}

TEST_F(DirListTest, DotEntriesAreListed) {
  testing::make_dirs(host("in"));
  // This test reads the listing directly because entries() would drop the very names it looks for.
  dir_list* list = open_dir_list("d:\\in");
  ASSERT_NE(list, nullptr);
  std::vector<std::string> all;
  while (const dir_entry* e = read_dir_entry(list)) all.push_back(e->name);
  close_dir_list(list);
  EXPECT_EQ(sorted(all), (std::vector<std::string>{".", ".."}));
}

TEST_F(DirListTest, TrailingSeparatorsAndDriveForms) {
  testing::write_file(host("in/a.tic"), "x");
  testing::write_file(host("in/b.zip"), "yy");
  testing::write_file(host("top.txt"), "");
  struct path_case {
    const char* path;
    std::vector<std::string> names;
  };
  // A path ending in a separator or colon gets "." appended before the lookup: "d:" becomes "d:."
  // and "d:\in\" becomes "d:\in\.", while "d:\in" stays as it is. Upper case and forward slashes
  // must lead to the same directories.
  const path_case cases[] = {
      {"d:\\in\\", {"a.tic", "b.zip"}},
      {"d:\\in", {"a.tic", "b.zip"}},
      {"D:\\IN", {"a.tic", "b.zip"}},
      {"d:/in/", {"a.tic", "b.zip"}},
      {"d:", {"in", "top.txt"}},
      {"d:\\", {"in", "top.txt"}},
      {"d:/", {"in", "top.txt"}},
  };
  for (const path_case& c : cases) {
    SCOPED_TRACE(c.path);
    dir_list* list = open_dir_list(c.path);
    ASSERT_NE(list, nullptr) << "sys_errno " << sys_errno;
    EXPECT_EQ(sorted(names(entries(list))), c.names);
    close_dir_list(list);
  }
}

TEST_F(DirListTest, NamesAreLowerCase) {
  testing::write_file(host("in/FOO.ZIP"), "x");
  testing::write_file(host("in/MiXeD.TiC"), "x");
  dir_list* list = open_dir_list("d:\\in\\");
  ASSERT_NE(list, nullptr);
  EXPECT_EQ(sorted(names(entries(list))), (std::vector<std::string>{"foo.zip", "mixed.tic"}));
  close_dir_list(list);
}

TEST_F(DirListTest, NamesBeyondEightDotThreeAreLeftOut) {
  testing::write_file(host("in/longfilename.zip"), "x");
  // Eight characters, a dot and three more is the longest name that fits; the twelve-character
  // stem above does not.
  testing::write_file(host("in/12345678.123"), "x");
  dir_list* list = open_dir_list("d:\\in\\");
  ASSERT_NE(list, nullptr);
  EXPECT_EQ(names(entries(list)), (std::vector<std::string>{"12345678.123"}));
  close_dir_list(list);
}

TEST_F(DirListTest, EmptyDirectoryIsNoError) {
  testing::make_dirs(host("empty"));
  sys_errno = 0;
  dir_list* list = open_dir_list("d:\\empty\\");
  // An empty directory still yields a listing, which holds "." and ".."; nullptr from the open is
  // reserved for failure.
  ASSERT_NE(list, nullptr);
  EXPECT_TRUE(entries(list).empty());
  EXPECT_EQ(read_dir_entry(list), nullptr);
  close_dir_list(list);
}

TEST_F(DirListTest, FailuresSetTheErrorNumber) {
  testing::write_file(host("file.txt"), "x");
  struct fail_case {
    const char* path;
    int error;
  };
  // The plain file is found, then refused because it is not a directory. With a trailing backslash
  // the query becomes "d:\file.txt\.", which must report the same error.
  const fail_case cases[] = {
      {"d:\\file.txt", DOS_ENOTDIR},
      {"d:\\file.txt\\", DOS_ENOTDIR},
      {"d:\\missing", DOS_ENOENT},
      {"d:\\missing\\", DOS_ENOENT},
      {"d:\\missing\\deeper", DOS_ENOENT},
  };
  for (const fail_case& c : cases) {
    SCOPED_TRACE(c.path);
    // Cleared for each case, so an error number left by the previous one cannot satisfy the check.
    sys_errno = 0;
    EXPECT_EQ(open_dir_list(c.path), nullptr);
    EXPECT_EQ(sys_errno, c.error);
  }
}

TEST_F(DirListTest, ListingIsASnapshot) {
  testing::write_file(host("in/a.tic"), "x");
  testing::write_file(host("in/b.tic"), "x");
  dir_list* list = open_dir_list("d:\\in\\");
  ASSERT_NE(list, nullptr);
  // Changes made after the open must not show: the new file stays absent and the two removed ones
  // are still returned.
  testing::write_file(host("in/c.tic"), "x");
  std::remove(host("in/a.tic").c_str());
  std::remove(host("in/b.tic").c_str());
  EXPECT_EQ(sorted(names(entries(list))), (std::vector<std::string>{"a.tic", "b.tic"}));
  close_dir_list(list);
}

TEST_F(DirListTest, ReadRewindAndPosition) {
  testing::write_file(host("in/a"), "");
  testing::write_file(host("in/b"), "");
  dir_list* list = open_dir_list("d:\\in");
  ASSERT_NE(list, nullptr);
  ASSERT_EQ(list->entries.size(), 4u);  // ".", "..", a, b
  EXPECT_EQ(list->position, 0u);
  std::vector<std::string> first;
  while (const dir_entry* e = read_dir_entry(list)) first.push_back(e->name);
  EXPECT_EQ(first.size(), 4u);
  // Reads at the end return before counting, so position stays at the number of entries delivered.
  EXPECT_EQ(list->position, 4u);
  EXPECT_EQ(read_dir_entry(list), nullptr);
  EXPECT_EQ(read_dir_entry(list), nullptr);

  rewind_dir_list(list);
  EXPECT_EQ(list->position, 0u);
  std::vector<std::string> second;
  while (const dir_entry* e = read_dir_entry(list)) second.push_back(e->name);
  // Rewinding resets the cursor without reading the directory again, so even an unsorted order
  // repeats exactly.
  EXPECT_EQ(second, first);
  close_dir_list(list);
}

TEST_F(DirListTest, SeveralListingsAtOnce) {
  testing::write_file(host("one/a"), "");
  testing::write_file(host("two/b"), "");
  dir_list* one = open_dir_list("d:\\one");
  dir_list* two = open_dir_list("d:\\two");
  ASSERT_NE(one, nullptr);
  ASSERT_NE(two, nullptr);
  // The second listing is walked first, which shows that each one keeps its own cursor.
  EXPECT_EQ(names(entries(two)), (std::vector<std::string>{"b"}));
  EXPECT_EQ(names(entries(one)), (std::vector<std::string>{"a"}));
  close_dir_list(one);
  close_dir_list(two);
}

TEST_F(DirListTest, SortByNumbersAndNames) {
  for (const char* n : {"10.msg", "2.msg", "1.msg", "100.msg", "9.msg"}) testing::write_file(host("net/") + n, "");
  dir_list* list = open_dir_list("d:\\net\\");
  ASSERT_NE(list, nullptr);
  // The number ends at the dot, so "9.msg" counts as 9 and comes before "10.msg".
  sort_dir_list(list, compare_entry_numbers);
  EXPECT_EQ(names(entries(list)), (std::vector<std::string>{"1.msg", "2.msg", "9.msg", "10.msg", "100.msg"}));
  // The previous walk left the cursor at the end; sorting puts it back, so the next walk sees
  // every entry. By bytes, "10.msg" precedes "2.msg" because "1" is less than "2", and "1.msg"
  // precedes "10.msg" because "." is less than "0".
  sort_dir_list(list, compare_entry_names);
  EXPECT_EQ(list->position, 0u);
  EXPECT_EQ(names(entries(list)), (std::vector<std::string>{"1.msg", "10.msg", "100.msg", "2.msg", "9.msg"}));
  close_dir_list(list);
}

TEST_F(DirListTest, SortKeepsEqualEntriesInOrder) {
  for (const char* n : {"b.msg", "3.msg", "a.msg", "c.txt", "1.msg", "x"}) testing::write_file(host("net/") + n, "");
  dir_list* list = open_dir_list("d:\\net\\");
  ASSERT_NE(list, nullptr);
  // The names without a number count as 0; they keep the order the file
  // system gave them, ahead of the numbered ones.
  std::vector<std::string> unnumbered;
  // Taken from the vector before sorting, to record the original order without moving the cursor.
  // It includes "." and "..", which also count as 0.
  for (const dir_entry& e : list->entries)
    if (e.name[0] == '.' || !(e.name[0] >= '0' && e.name[0] <= '9')) unnumbered.push_back(e.name);
  sort_dir_list(list, compare_entry_numbers);
  std::vector<std::string> all;
  while (const dir_entry* e = read_dir_entry(list)) all.push_back(e->name);
  std::vector<std::string> expected = unnumbered;
  expected.push_back("1.msg");
  expected.push_back("3.msg");
  EXPECT_EQ(all, expected);
  close_dir_list(list);
}

TEST_F(DirListTest, SortAfterReadingStartsAtTheFirstEntry) {
  for (const char* n : {"3", "1", "2"}) testing::write_file(host("net/") + n, "");
  dir_list* list = open_dir_list("d:\\net\\");
  ASSERT_NE(list, nullptr);
  // Two reads move the cursor past the first entries; if the sort kept it there, the walk below
  // would miss "." and "..".
  ASSERT_NE(read_dir_entry(list), nullptr);
  ASSERT_NE(read_dir_entry(list), nullptr);
  sort_dir_list(list, compare_entry_names);
  EXPECT_EQ(list->position, 0u);
  std::vector<std::string> all;
  while (const dir_entry* e = read_dir_entry(list)) all.push_back(e->name);
  EXPECT_EQ(all, (std::vector<std::string>{".", "..", "1", "2", "3"}));
  close_dir_list(list);
}

// The comparisons look at the name alone, so the other fields keep their defaults.
dir_entry named(const char* n) {
  dir_entry e;
  e.name = n;
  return e;
}

TEST(DirListCompare, Numbers) {
  struct num_case {
    const char* a;
    const char* b;
    int result;
  };
  // Parsing stops at the first character that is not a digit: "12a3" equals "12", and "7.msg"
  // equals "7.pkt". Leading zeros, blanks and a plus sign do not change the value. A name without
  // leading digits, even an empty one, is 0, so "abc" ties with "0.msg" but sorts before "1.msg".
  const num_case cases[] = {
      {"2.msg", "10.msg", -1}, {"10.msg", "2.msg", 1}, {"7.msg", "7.pkt", 0}, {"007", "7", 0},
      {"abc", "0.msg", 0},     {"abc", "1.msg", -1},   {"-3.x", "0.x", -1},   {"+5", "5", 0},
      {" 12", "12", 0},        {"\t4", "5", -1},       {"12a3", "12", 0},     {"", "0", 0},
  };
  for (const num_case& c : cases) {
    EXPECT_EQ(compare_entry_numbers(named(c.a), named(c.b)), c.result) << c.a << " vs " << c.b;
  }
}

TEST(DirListCompare, Names) {
  struct name_case {
    const char* a;
    const char* b;
    int sign;
  };
  // Plain byte order: a prefix such as "a" comes before "ab", and "_" (0x5F) before "a" (0x61).
  const name_case cases[] = {
      {"10.msg", "2.msg", -1}, {"a", "a", 0}, {"a", "ab", -1}, {"b", "ab", 1},
      {"\x81.zip", "z.zip", 1},  // bytes compare unsigned
      {"_", "a", -1},
  };
  for (const name_case& c : cases) {
    int r = compare_entry_names(named(c.a), named(c.b));
    // Reduced to its sign, so the test does not depend on the exact magnitude returned.
    EXPECT_EQ(r < 0 ? -1 : r > 0 ? 1 : 0, c.sign) << c.a << " vs " << c.b;
  }
}

}  // namespace
}  // namespace kestov
