/*
 * Checks the duplicate database by calling its functions and comparing the file on disk byte for
 * byte with images built here. The helpers build blocks from the layout without using the encoder
 * under test, so a mistake in the encoder cannot hide in both. DupeTest supplies a home directory
 * and a fixed clock, which make recorded times predictable; DupeTrimTest adds a database of 1,000
 * records. A host that can refuse writes or renames stands in for the normal one in the failure
 * tests, and has to be installed before the database is opened.
 */
#include "send/dupe_db.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "config/config_file.h"
#include "config/records.h"
#include "util/home.h"
#include "platform/dos_error.h"
#include "testing/fixture.h"
#include "send/tic_entry.h"

namespace kestov {
namespace {

using testing::file_exists;
using testing::make_dirs;
using testing::process_exit_called;
using testing::read_file;
using testing::write_file;

// The bytes of the file, built here by hand from the layout.
void put_le(std::string& b, size_t off, uint64_t v, int n) {
  // Lowest byte first: 300 (0x012C) over two bytes gives 2C 01.
  for (int i = 0; i < n; ++i) b[off + static_cast<size_t>(i)] = static_cast<char>((v >> (8 * i)) & 0xFF);
}

std::string header_block(int32_t count, int16_t compatibility = 0) {
  std::string b(58, '\0');
  // Spelled out instead of taken from PROGRAM_NAME, so the comparisons also notice a change of the
  // signature written to disk.
  const char sig[] = "Kestovar V0.76.\xE1";
  // sizeof counts the terminating zero, hence the - 1. Replacing as many bytes as are inserted
  // keeps the block at 58.
  b.replace(0, sizeof sig - 1, sig);
  put_le(b, 20, static_cast<uint16_t>(compatibility), 2);
  put_le(b, 22, static_cast<uint32_t>(count), 4);
  return b;
}

std::string record_block(const std::string& name, int32_t time, uint16_t flags, uint16_t group) {
  std::string b(58, '\0');
  // Names must be at most 12 characters here; a longer one would lose its terminator or run into
  // the time at offset 13.
  b.replace(0, name.size(), name);
  put_le(b, 13, static_cast<uint32_t>(time), 4);
  put_le(b, 19, flags, 2);
  put_le(b, 21, group, 2);
  return b;
}

area_rec dupe_area(uint16_t group, bool dupes = true) {
  area_rec a;
  a.tag = "AREA" + std::to_string(group);
  a.group = group;
  // Without dupes the area still has another flag set, so the tests show that AREA_DUPES itself is
  // looked at and not just a nonzero value.
  a.flags = static_cast<uint8_t>(AREA_CHECK_CRC | (dupes ? AREA_DUPES : 0));
  return a;
}

tic_entry entry_for(const std::string& file_name) {
  tic_entry e;
  e.tic_name = "abc00001.tic";
  e.file_name = file_name;
  return e;
}

class DupeTest : public testing::dos_test {
 protected:
  void SetUp() override {
    dos_test::SetUp();
    // The code under test finds its database through the home directory, so this must be set
    // before any open.
    ASSERT_EQ(set_home_path("d:\\kestov.exe", "KESTOV_NOT_SET_IN_TESTS"), 0);
    ASSERT_EQ(home_dir(), "d:\\");
    // Appended records take their time from this value, which lets whole files be compared.
    host_.fixed_time = 0x5F5E1000;  // 2020-09-13
  }

  std::string db() const { return tmp.host("dupefile.dat"); }
  std::string out() const { return host_.out; }
};

TEST_F(DupeTest, MissingFileIsCreatedWithHeaderOnly) {
  ASSERT_FALSE(file_exists(db()));
  ASSERT_EQ(open_duperecs(), 0);
  EXPECT_EQ(read_file(db()), header_block(0));
  EXPECT_FALSE(is_dupe(dupe_area(1), "foo.zip"));
  // An empty name in group 0 equals a default record, so this would be true if an unfilled entry
  // were searched.
  EXPECT_FALSE(is_dupe(dupe_area(0), ""));
  close_duperecs();
  EXPECT_EQ(read_file(db()), header_block(0));
}

TEST_F(DupeTest, RecordsWrittenByHandAreFoundPerGroup) {
  // The records are not in key order, and foo.zip appears in two groups, so both the sort and the
  // group comparison matter.
  write_file(db(), header_block(4) + record_block("foo.zip", 100, 3, 1) + record_block("bar.arj", 200, 1, 2) +
                       record_block("foo.zip", 300, 3, 65535) + record_block("zzz.lzh", 400, 3, 1));
  ASSERT_EQ(open_duperecs(), 0);
  struct {
    uint16_t group;
    const char* name;
    bool dupe;
  } cases[] = {
      {1, "foo.zip", true},   {2, "foo.zip", false}, {65535, "foo.zip", true}, {2, "bar.arj", true},
      {1, "bar.arj", false},  {1, "zzz.lzh", true},  {1, "foo.zi", false},     {1, "foo.zipx", false},
      {1, "FOO.ZIP", true},   {0, "foo.zip", false}, {1, "aaa.zip", false},    {1, "zzzz.lzh", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.name) + " in group " + std::to_string(c.group));
    EXPECT_EQ(is_dupe(dupe_area(c.group), c.name), c.dupe);
  }
  close_duperecs();
}

TEST_F(DupeTest, OpenLogsTheHeader) {
  write_file(db(), header_block(2) + record_block("a.zip", 1, 3, 1) + record_block("b.zip", 2, 3, 1));
  ASSERT_EQ(open_duperecs(), 0);
  // The count is padded to five places. The blank lines around the message have no leading mark
  // because they are written straight to the console.
  EXPECT_EQ(out(), "\n\xFE Dupe files:     2   Compatibility:  0   Signature: Kestovar V0.76.\xE1\n\n");
  close_duperecs();
}

TEST_F(DupeTest, FirstLookupReadsAndSortsOnce) {
  // b.zip stands before a.zip, so the lookups depend on the records having been sorted.
  write_file(db(), header_block(2) + record_block("b.zip", 1, 3, 1) + record_block("a.zip", 2, 3, 1));
  ASSERT_EQ(open_duperecs(), 0);
  // Removes the header lines logged at open, leaving just the output of the lookup.
  host_.out.clear();
  EXPECT_TRUE(is_dupe(dupe_area(1), "a.zip"));
  EXPECT_EQ(out(),
            "\xFE Scanne Dupe-Records...\r\xFE Lese \"dupefile.dat\"...\r\xFE \t\t\t\t\t\t\t\r"
            "\xFE Sortiere Dupe-Records...\t\t\t\t\t\r\xFE \t\t\t\t\t\t\t\r");
  host_.out.clear();
  EXPECT_TRUE(is_dupe(dupe_area(1), "b.zip"));
  // The second lookup shows neither the reading nor the sorting message, so the records came from
  // memory.
  EXPECT_EQ(out(), "\xFE Scanne Dupe-Records...\r\xFE \t\t\t\t\t\t\t\r");
  close_duperecs();
}

TEST_F(DupeTest, AreaWithoutDupeFlagNeverLooksUpNorRecords) {
  // foo.zip is recorded for group 4, the group asked about below, so the missing flag is the one
  // reason for the answer false.
  std::string before = header_block(1) + record_block("foo.zip", 100, 3, 4);
  write_file(db(), before);
  ASSERT_EQ(open_duperecs(), 0);
  host_.out.clear();
  area_rec plain = dupe_area(4, false);
  EXPECT_FALSE(is_dupe(plain, "foo.zip"));
  EXPECT_EQ(add_dupe(plain, entry_for("foo.zip"), true), 0);
  EXPECT_EQ(add_dupe(plain, entry_for("foo.zip"), true), 0);
  EXPECT_FALSE(is_dupe(plain, "foo.zip"));
  // Even the scanning message is absent, because the flag is tested before anything else happens.
  EXPECT_EQ(out(), "");
  close_duperecs();
  EXPECT_EQ(read_file(db()), before);
}

TEST_F(DupeTest, AddAppendsTheRecordAndRewritesTheHeader) {
  write_file(db(), header_block(1) + record_block("old.zip", 100, 3, 1));
  ASSERT_EQ(open_duperecs(), 0);
  ASSERT_EQ(add_dupe(dupe_area(7), entry_for("new.zip"), true), 0);
  // Compared while the database is still open, which shows that an append is flushed and does not
  // wait for the close.
  EXPECT_EQ(read_file(db()), header_block(2) + record_block("old.zip", 100, 3, 1) +
                                 record_block("new.zip", 0x5F5E1000, 3, 7));
  // One second later, so the two new records can be told apart by their time.
  host_.fixed_time = 0x5F5E1001;
  // Group 300 needs both bytes of its field, and received = false gives flags 1 instead of 3.
  ASSERT_EQ(add_dupe(dupe_area(300), entry_for("hatched.txt"), false), 0);
  EXPECT_EQ(read_file(db()), header_block(3) + record_block("old.zip", 100, 3, 1) +
                                 record_block("new.zip", 0x5F5E1000, 3, 7) +
                                 record_block("hatched.txt", 0x5F5E1001, 1, 300));
  close_duperecs();
}

TEST_F(DupeTest, AddToFreshDatabase) {
  ASSERT_EQ(open_duperecs(), 0);
  ASSERT_EQ(add_dupe(dupe_area(2), entry_for("a.zip"), true), 0);
  close_duperecs();
  // The first record of a fresh file lands in block 1, directly behind the header.
  EXPECT_EQ(read_file(db()), header_block(1) + record_block("a.zip", 0x5F5E1000, 3, 2));
}

TEST_F(DupeTest, LongNameIsCutToTwelveCharacters) {
  ASSERT_EQ(open_duperecs(), 0);
  ASSERT_EQ(add_dupe(dupe_area(2), entry_for("abcdefgh.zipxyz"), true), 0);
  // The full name is found although a shortened one is stored, because the lookup cuts it the same
  // way.
  EXPECT_TRUE(is_dupe(dupe_area(2), "abcdefgh.zipxyz"));
  close_duperecs();
  EXPECT_EQ(read_file(db()), header_block(1) + record_block("abcdefgh.zip", 0x5F5E1000, 3, 2));
}

TEST_F(DupeTest, DupeWithinOneRunIsRecognised) {
  write_file(db(), header_block(1) + record_block("old.zip", 100, 3, 1));
  ASSERT_EQ(open_duperecs(), 0);
  // Before the first lookup (records not read yet) and after it.
  ASSERT_EQ(add_dupe(dupe_area(1), entry_for("first.zip"), true), 0);
  EXPECT_TRUE(is_dupe(dupe_area(1), "first.zip"));
  // old.zip comes from the file and first.zip from the list of additions. The append has moved the
  // file position, so this also shows that reading starts with its own seek.
  EXPECT_TRUE(is_dupe(dupe_area(1), "old.zip"));
  ASSERT_EQ(add_dupe(dupe_area(1), entry_for("second.zip"), true), 0);
  // aaa.zip sorts before both names already added; putting it at the end of the list would break
  // the search.
  ASSERT_EQ(add_dupe(dupe_area(1), entry_for("aaa.zip"), true), 0);
  struct {
    uint16_t group;
    const char* name;
    bool dupe;
  } cases[] = {
      {1, "first.zip", true}, {1, "second.zip", true}, {1, "aaa.zip", true}, {1, "old.zip", true},
      {2, "first.zip", false}, {2, "second.zip", false}, {1, "third.zip", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.name) + " in group " + std::to_string(c.group));
    EXPECT_EQ(is_dupe(dupe_area(c.group), c.name), c.dupe);
  }
  close_duperecs();
  // The next run finds them in the file.
  ASSERT_EQ(open_duperecs(), 0);
  // Closing emptied the list of additions, so this answer has to come from the file.
  EXPECT_TRUE(is_dupe(dupe_area(1), "second.zip"));
  EXPECT_FALSE(is_dupe(dupe_area(2), "second.zip"));
  close_duperecs();
}

TEST_F(DupeTest, SameGroupIsDupeOtherGroupIsNot) {
  ASSERT_EQ(open_duperecs(), 0);
  area_rec first = dupe_area(5);
  area_rec second = dupe_area(5);
  // A different tag with the same group: the database is keyed by group, and the tag plays no
  // part.
  second.tag = "OTHER";
  area_rec other_group = dupe_area(6);
  ASSERT_FALSE(is_dupe(first, "foo.zip"));
  ASSERT_EQ(add_dupe(first, entry_for("foo.zip"), true), 0);
  EXPECT_TRUE(is_dupe(second, "foo.zip"));
  EXPECT_FALSE(is_dupe(other_group, "foo.zip"));
  ASSERT_EQ(add_dupe(other_group, entry_for("foo.zip"), true), 0);
  EXPECT_TRUE(is_dupe(other_group, "foo.zip"));
  close_duperecs();
}

TEST_F(DupeTest, CompatibilityLevelAboveZeroEndsTheProgram) {
  write_file(db(), header_block(0, 1));
  // fatal_exit() shows up as an exception in the tests, so reaching FAIL() means that the open
  // returned.
  try {
    open_duperecs();
    FAIL() << "no exit";
  } catch (const process_exit_called& e) {
    EXPECT_EQ(e.code, 2);
  }
  // The umlauts are expected as single code page bytes, \x84 and \x94, not as UTF-8.
  EXPECT_NE(out().find("\xFE Falsches Kompatibilit\x84tslevel - bitte l\x94sche \"dupefile.dat\".\n"), std::string::npos)
      << out();
}

TEST_F(DupeTest, NegativeCompatibilityLevelIsAccepted) {
  // -1 is stored as FF FF and read back as a signed value, so it is not above 0.
  write_file(db(), header_block(0, -1));
  EXPECT_EQ(open_duperecs(), 0);
  close_duperecs();
}

TEST_F(DupeTest, UnusableRecordCountEndsTheProgramWithNoMemory) {
  // One whole record is present, yet the negative count is not corrected to 1 but ends the
  // program.
  write_file(db(), header_block(-1) + record_block("a.zip", 1, 3, 1));
  try {
    open_duperecs();
    FAIL() << "no exit";
  } catch (const process_exit_called& e) {
    EXPECT_EQ(e.code, 2);
  }
  EXPECT_NE(out().find("\xFE open_duperecs(): Zu wenig Speicher!\n"), std::string::npos) << out();
}

TEST_F(DupeTest, HeaderThatCannotBeReadFailsTheOpen) {
  // 25 bytes is one short of the 26 that are read from the header.
  write_file(db(), header_block(0).substr(0, 25));
  EXPECT_EQ(open_duperecs(), 1);
  close_duperecs();
  EXPECT_EQ(read_file(db()), header_block(0).substr(0, 25));
}

TEST_F(DupeTest, FileThatCannotBeOpenedFailsTheOpen) {
  make_dirs(tmp.host("dupefile.dat"));  // a directory takes the name
  EXPECT_EQ(open_duperecs(), 1);
  // After a failed open the count is 0, so the lookup does not touch the file; the append is
  // refused because no file is open.
  EXPECT_FALSE(is_dupe(dupe_area(1), "a.zip"));
  EXPECT_EQ(add_dupe(dupe_area(1), entry_for("a.zip"), true), 1);
}

TEST_F(DupeTest, FileThatCannotBeCreatedFailsTheOpen) {
  // The home directory lies below a path that does not exist, so the file cannot be created there.
  setenv("KESTOV", tmp.host("nohome").c_str(), 1);
  set_home_path("", "KESTOV");
  EXPECT_EQ(open_duperecs(), 1);
  EXPECT_NE(sys_errno, 0);
  EXPECT_FALSE(file_exists(tmp.host("nohome/dupefile.dat")));
}

TEST_F(DupeTest, CountBeyondTheFileFindsTheRecordsThatAreThere) {
  // The header claims 1,000 records where two exist, so the count is lowered to 2 at open.
  write_file(db(), header_block(1000) + record_block("a.zip", 1, 3, 1) + record_block("b.zip", 2, 3, 1));
  ASSERT_EQ(open_duperecs(), 0);
  EXPECT_TRUE(is_dupe(dupe_area(1), "a.zip"));
  EXPECT_TRUE(is_dupe(dupe_area(1), "b.zip"));
  EXPECT_FALSE(is_dupe(dupe_area(0), ""));  // no empty records from the missing blocks
  close_duperecs();
}

TEST_F(DupeTest, CountBeyondTheFileAppendsBehindTheLastRecord) {
  // A damaged count of about a billion: the next record follows the two
  // records there, instead of 58 GB behind the end of the file.
  const std::string two = record_block("a.zip", 1, 3, 1) + record_block("b.zip", 2, 3, 1);
  // The file holds 58 + 116 + 30 = 204 bytes, which makes two whole records. The next one goes to
  // 3 * 58 = 174 and overwrites the 30 stray bytes.
  write_file(db(), header_block(0x3D000004) + two + std::string(30, 'x'));
  ASSERT_EQ(open_duperecs(), 0);
  ASSERT_EQ(add_dupe(dupe_area(1), entry_for("c.zip"), true), 0);
  close_duperecs();
  EXPECT_EQ(read_file(db()), header_block(3) + two + record_block("c.zip", 0x5F5E1000, 3, 1));

  ASSERT_EQ(open_duperecs(), 0);
  // The append also wrote the corrected count of 3, so this open needs no correction.
  for (const char* name : {"a.zip", "b.zip", "c.zip"}) EXPECT_TRUE(is_dupe(dupe_area(1), name)) << name;
  close_duperecs();
}

TEST_F(DupeTest, RecordsBeyondTheCountAreIgnored) {
  write_file(db(), header_block(1) + record_block("a.zip", 1, 3, 1) + record_block("stale.zip", 2, 3, 1));
  ASSERT_EQ(open_duperecs(), 0);
  EXPECT_TRUE(is_dupe(dupe_area(1), "a.zip"));
  EXPECT_FALSE(is_dupe(dupe_area(1), "stale.zip"));
  // The next record takes the stale block's place.
  ASSERT_EQ(add_dupe(dupe_area(1), entry_for("c.zip"), true), 0);
  close_duperecs();
  // Still three blocks: the new record took offset 116, where stale.zip was.
  EXPECT_EQ(read_file(db()), header_block(2) + record_block("a.zip", 1, 3, 1) +
                                 record_block("c.zip", 0x5F5E1000, 3, 1));
}

// A host whose writes fail for one file.
class failing_write_host : public testing::test_host {
 public:
  int open(const std::string& p, int f, int m) override {
    int fd = target_.open(p, f, m);
    // Remembers the descriptor of a file whose path ends in fail_suffix, so that write() can
    // recognise it later. An empty suffix would match every path and is therefore excluded.
    if (fd >= 0 && p.size() >= fail_suffix.size() && !fail_suffix.empty() &&
        p.compare(p.size() - fail_suffix.size(), fail_suffix.size(), fail_suffix) == 0)
      failing_fd = fd;
    return fd;
  }
  long write(int fd, const void* b, size_t n) override {
    // Failures are returned as negative error numbers. The flag is read at each write, so a test
    // can turn the failure on and off while the file is open.
    if (fd == failing_fd && fail_writes) return -28;  // ENOSPC
    return target_.write(fd, b, n);
  }
  int rename(const std::string& a, const std::string& b) override {
    // Applies to every rename, whatever fail_suffix says.
    if (fail_rename) return -13;  // EACCES
    return target_.rename(a, b);
  }
  std::string fail_suffix;
  // -1 is no valid descriptor, so no write fails until a matching file has been opened.
  int failing_fd = -1;
  bool fail_writes = false;
  bool fail_rename = false;
};

TEST_F(DupeTest, FailedAppendGivesOneAndLeavesTheCount) {
  failing_write_host broken;
  // The replacement host has a clock of its own; without this the time in the record for c.zip
  // would not match the expected bytes.
  broken.fixed_time = host_.fixed_time;
  broken.fail_suffix = "/dupefile.dat";
  set_host(&broken);
  std::string before = header_block(1) + record_block("a.zip", 1, 3, 1);
  write_file(db(), before);
  ASSERT_EQ(open_duperecs(), 0);
  // Set after the open, so the append is the first operation to meet the failure.
  broken.fail_writes = true;
  EXPECT_EQ(add_dupe(dupe_area(1), entry_for("b.zip"), true), 1);
  // The host's -28 must arrive as the matching DOS error number.
  EXPECT_EQ(sys_errno, DOS_ENOSPC);
  EXPECT_EQ(read_file(db()), before);
  broken.fail_writes = false;
  // The count stayed at 1 after the failure, so c.zip goes into block 2, the place meant for
  // b.zip. It also shows that the earlier error does not block later writes.
  ASSERT_EQ(add_dupe(dupe_area(1), entry_for("c.zip"), true), 0);
  close_duperecs();
  // broken is local to this test, so the normal host must be back before it is destroyed.
  set_host(&host_);
  EXPECT_EQ(read_file(db()), header_block(2) + record_block("a.zip", 1, 3, 1) +
                                 record_block("c.zip", 0x5F5E1000, 3, 1));
}

// 1,000 records with distinct times in shuffled order; CLEAN keeps the newest.
class DupeTrimTest : public DupeTest {
 protected:
  void SetUp() override {
    DupeTest::SetUp();
    for (int i = 0; i < 1000; ++i) {
      // 7919 shares no factor with 1000, so the remainders for i from 0 to 999 are all different:
      // i = 1 gives 919 and the time 1000000 + 919 * 60 = 1055140.
      int32_t time = 1000000 + ((i * 7919) % 1000) * 60;  // a permutation of 1000 times
      names.push_back("f" + std::to_string(i) + ".zip");
      times.push_back(time);
      // Flags alternate between 1 and 3 and groups run from 0 to 4, so a mix-up between records
      // shows in the bytes.
      file += record_block(names.back(), time, static_cast<uint16_t>(i % 2 ? 3 : 1), static_cast<uint16_t>(i % 5));
    }
    original = header_block(1000) + file;
    write_file(db(), original);
  }

  std::string newest(int keep) const {
    std::vector<int> order(1000);
    for (int i = 0; i < 1000; ++i) order[static_cast<size_t>(i)] = i;
    // An unstable sort is enough, since no two times are equal.
    std::sort(order.begin(), order.end(), [&](int a, int b) { return times[size_t(a)] > times[size_t(b)]; });
    std::string b = header_block(keep);
    // file has no header, so record i starts at i * 58.
    for (int k = 0; k < keep; ++k) b += file.substr(static_cast<size_t>(order[static_cast<size_t>(k)]) * 58, 58);
    return b;
  }

  // names and times share their index with the records in file; original is file with the header
  // in front.
  std::vector<std::string> names;
  std::vector<int32_t> times;
  std::string file;
  std::string original;
};

TEST_F(DupeTrimTest, KeepsTheNewestRecords) {
  cfg().dupe_limit = 600;
  EXPECT_EQ(trim_duperecs(), 0);
  std::string got = read_file(db());
  // 600 records and the header make 601 blocks, or 34,858 bytes.
  EXPECT_EQ(got.size(), 601u * 58u);
  // EXPECT_TRUE with == keeps a failure from printing two large binary strings.
  EXPECT_TRUE(got == newest(600)) << "trimmed file differs";
  EXPECT_FALSE(file_exists(tmp.host("dupefile.$$$")));
  // The trimmed database opens and answers as usual.
  ASSERT_EQ(open_duperecs(), 0);
  int found = 0;
  // Names are unique and the group is the one given in SetUp, so a record can be found just by its
  // own lookup. The 400 older ones must miss.
  for (size_t i = 0; i < names.size(); ++i) found += is_dupe(dupe_area(static_cast<uint16_t>(i % 5)), names[i]);
  EXPECT_EQ(found, 600);
  close_duperecs();
}

TEST_F(DupeTrimTest, LimitZeroOrNotExceededLeavesTheFile) {
  // 0 switches trimming off; 1000 equals the count, which is not above the limit; 65535 is the
  // largest value the setting holds.
  for (uint16_t limit : {0, 1000, 1001, 65535}) {
    SCOPED_TRACE(limit);
    cfg().dupe_limit = limit;
    EXPECT_EQ(trim_duperecs(), 0);
    EXPECT_TRUE(read_file(db()) == original);
  }
}

TEST_F(DupeTrimTest, LimitZeroDoesNotEvenCreateTheFile) {
  // With no file present, an open would create one, so its absence afterwards proves that the
  // limit is checked first.
  std::remove(db().c_str());
  cfg().dupe_limit = 0;
  EXPECT_EQ(trim_duperecs(), 0);
  EXPECT_FALSE(file_exists(db()));
}

TEST_F(DupeTrimTest, RecordBytesSurviveTrimming) {
  // Bytes after a name's terminator and in the zero field are kept as they were.
  std::string odd = record_block("x.zip", 2000000000, 3, 9);
  // "x.zip" ends at byte 5, so byte 7 lies behind its terminator; byte 17 belongs to no field.
  // Rebuilding the record from its fields would lose both.
  odd[7] = 'Q';
  odd[17] = 1;
  // The times are 5, 2000000000 and 10, so with a limit of 2 old.zip is dropped and the other two
  // come out newest first.
  write_file(db(), header_block(3) + record_block("old.zip", 5, 3, 1) + odd + record_block("mid.zip", 10, 3, 1));
  cfg().dupe_limit = 2;
  EXPECT_EQ(trim_duperecs(), 0);
  // The first 23 bytes are kept as they were; the other 35 are written as zeros.
  std::string odd_kept = odd.substr(0, 23) + std::string(35, '\0');
  EXPECT_EQ(read_file(db()), header_block(2) + odd_kept + record_block("mid.zip", 10, 3, 1));
}

TEST_F(DupeTrimTest, FailedWriteLeavesTheOldFile) {
  failing_write_host broken;
  // Matches the temporary file, so the old database can still be read and the failure comes while
  // the new one is written.
  broken.fail_suffix = "/dupefile.$$$";
  broken.fail_writes = true;
  set_host(&broken);
  cfg().dupe_limit = 600;
  EXPECT_EQ(trim_duperecs(), 1);
  // Messages went to the replacement host, so its output is saved before the normal one returns.
  std::string console = broken.out;
  set_host(&host_);
  EXPECT_TRUE(read_file(db()) == original);
  EXPECT_FALSE(file_exists(tmp.host("dupefile.$$$")));
  EXPECT_NE(console.find("Kann \"d:\\dupefile.dat\" nicht schreiben! Fehler Nr.12: Kein Speicherplatz auf Laufwerk."),
            std::string::npos)
      << console;
}

TEST_F(DupeTrimTest, FailedRenameLeavesTheOldFile) {
  failing_write_host broken;
  // No suffix is set, so the temporary file is written in full and the failure comes at the last
  // step.
  broken.fail_rename = true;
  set_host(&broken);
  cfg().dupe_limit = 600;
  EXPECT_EQ(trim_duperecs(), 1);
  set_host(&host_);
  EXPECT_TRUE(read_file(db()) == original);
  EXPECT_FALSE(file_exists(tmp.host("dupefile.$$$")));
}

TEST_F(DupeTrimTest, TemporaryFileThatCannotBeCreated) {
  // A directory under the temporary name keeps the file from being created, so the message speaks
  // of opening rather than writing.
  make_dirs(tmp.host("dupefile.$$$"));
  cfg().dupe_limit = 600;
  EXPECT_EQ(trim_duperecs(), 1);
  EXPECT_TRUE(read_file(db()) == original);
  // The literal is split after \x94 because the f that follows is a hex digit and would be taken
  // as part of the escape.
  EXPECT_NE(out().find("Kann \"d:\\dupefile.dat\" nicht \x94" "ffnen! Fehler Nr."), std::string::npos) << out();
}

}  // namespace
}  // namespace kestov
