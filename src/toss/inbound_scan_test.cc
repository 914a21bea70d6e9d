/*
 * Drives scan_inbound and its helpers against a real directory tree on a temporary drive d:, and
 * compares the TIC table, the two counts and the exact console output. Each scan test first fills
 * the inbound and the secured inbound, then scans, then reads the slots back through get_ticdata.
 * Some tests carry on into read_tics, which depends on the directory and name that the scan stored
 * in each slot. Bundle tests build real archives with the host's zip and arj, so those programs
 * must be installed. Two tests swap in a host of their own to make deletion fail or to count
 * directory listings.
 */
#include "toss/inbound_scan.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "config/config_file.h"
#include "platform/dos_error.h"
#include "testing/fixture.h"
#include "toss/tic_parser.h"

namespace kestov {
namespace {

using testing::file_exists;
using testing::make_dirs;
using testing::read_file;
using testing::write_file;

class InboundScanTest : public testing::dos_test {
 protected:
  void SetUp() override {
    dos_test::SetUp();
    make_dirs(host("in"));
    make_dirs(host("sec"));
    // Both paths need the closing backslash, because the scan builds file paths by plain
    // concatenation of directory and name.
    cfg().inbound_dir = "d:\\in\\";
    cfg().secure_inbound_dir = "d:\\sec\\";
    // Blanks every packer slot, so a test knows exactly which archivers it has configured.
    for (packer_rec& p : cfg().packers) p = packer_rec{};
  }

  void set_packer(int i, const char* name, char letter, const char* unpack) {
    packer_rec& p = cfg().packers[static_cast<size_t>(i)];
    p.name = name;
    p.letter = letter;
    p.unpack = unpack;
  }

  // The table's entries in order.
  std::vector<tic_entry> table(unsigned n) {
    // Copies the slots through the public accessor. A failed read is recorded but does not stop
    // the loop, so the result has n entries in any case.
    std::vector<tic_entry> v;
    for (unsigned i = 0; i < n; ++i) {
      tic_entry e;
      EXPECT_EQ(get_ticdata(tics, i, e), 0);
      v.push_back(e);
    }
    return v;
  }

  // Runs a host command in a directory of the temp drive (building fixtures).
  void shell(const std::string& dir, const std::string& command) {
    std::string line = "cd '" + host(dir) + "' && " + command + " >/dev/null 2>&1";
    // A fatal assertion in a helper leaves only the helper: the calling test is marked as failed
    // but carries on without its archive.
    ASSERT_EQ(std::system(line.c_str()), 0) << line;
  }

  tic_table tics;
  // Starts at a value no test expects, so an expected 0 proves that scan_inbound wrote it, even
  // when it fails early.
  unsigned found = 99;
  unsigned counted = 99;
};

TEST_F(InboundScanTest, SecuredInboundFirst) {
  write_file(host("in/a.tic"), "Area A\r\n");
  write_file(host("sec/b.tic"), "Area BB\r\n");
  EXPECT_EQ(scan_inbound(tics, found, counted), 2u);
  EXPECT_EQ(found, 2u);
  EXPECT_EQ(counted, 2u);
  ASSERT_EQ(tics.size(), 2u);
  std::vector<tic_entry> t = table(2);
  EXPECT_EQ(t[0].tic_name, "b.tic");
  EXPECT_EQ(t[0].inbound_dir, "d:\\sec\\");
  // "Area BB\r\n" is 9 bytes and "Area A\r\n" is 8: the size comes from the directory listing and
  // includes the CR. The text is still empty, as the scan only reserves room for it.
  EXPECT_EQ(t[0].size, 9) << "the TIC file's own size";
  EXPECT_EQ(t[1].tic_name, "a.tic");
  EXPECT_EQ(t[1].inbound_dir, "d:\\in\\");
  EXPECT_EQ(t[1].size, 8);
  for (const tic_entry& e : t) {
    EXPECT_EQ(e.text, "");
    EXPECT_EQ(e.area_tag, "");
    EXPECT_EQ(e.file_name, "");
    EXPECT_EQ(e.crc, 0u);
  }
  // Two TICs: a dot for the first while counting and while collecting.
  EXPECT_EQ(host_.out, "..\n");
}

// Names arrive from the listing in lower case, which is why X.TIC is found as x.tic. The directory
// sub.tic and the dot name are rejected, and inner.tic is not seen because the scan does not
// descend.
TEST_F(InboundScanTest, WhichNamesCount) {
  write_file(host("in/X.TIC"), "x");
  write_file(host("in/Mixed.Tic"), "xy");
  make_dirs(host("in/sub.tic"));
  write_file(host("in/sub.tic/inner.tic"), "z");
  write_file(host("in/.hidden.tic"), "h");
  write_file(host("in/readme.txt"), "r");
  write_file(host("in/foo.zip"), "f");
  EXPECT_EQ(scan_inbound(tics, found, counted), 2u);
  EXPECT_EQ(counted, 2u);
  std::vector<std::string> names;
  for (const tic_entry& e : table(2)) names.push_back(e.tic_name);
  // Sorted because the table keeps listing order, which this test does not want to depend on.
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"mixed.tic", "x.tic"}));
}

TEST_F(InboundScanTest, NoSecuredInboundConfigured) {
  cfg().secure_inbound_dir.clear();
  write_file(host("sec/b.tic"), "b");
  write_file(host("in/a.tic"), "a");
  EXPECT_EQ(scan_inbound(tics, found, counted), 1u);
  EXPECT_EQ(table(1)[0].tic_name, "a.tic");
}

// All listings are opened before anything is unpacked or counted, so one missing directory ends
// the scan with the table unallocated and the TIC in the other inbound untouched.
TEST_F(InboundScanTest, MissingSecuredInboundFailsTheScan) {
  cfg().secure_inbound_dir = "d:\\nosuch\\";
  write_file(host("in/a.tic"), "a");
  EXPECT_EQ(scan_inbound(tics, found, counted), 0u);
  EXPECT_EQ(found, 0u);
  EXPECT_EQ(counted, 0u);
  EXPECT_EQ(tics.size(), 0u);
  // The literal is split after \x94 because a hex escape takes every hex digit that follows, and
  // the two f's of the next word would become part of it.
  EXPECT_EQ(host_.out,
            "\n\xFE Kann \"d:\\nosuch\\\" nicht \x94"
            "ffnen! Fehler Nr.1: Datei oder Verzeichnis existiert nicht.\n");
  EXPECT_TRUE(file_exists(host("in/a.tic")));
}

// Here the secured inbound is already open when the second directory fails; its TIC is still not
// counted.
TEST_F(InboundScanTest, MissingInboundFailsTheScan) {
  cfg().inbound_dir = "d:\\gone\\";
  write_file(host("sec/a.tic"), "a");
  EXPECT_EQ(scan_inbound(tics, found, counted), 0u);
  EXPECT_EQ(host_.out,
            "\n\xFE Kann \"d:\\gone\\\" nicht \x94"
            "ffnen! Fehler Nr.1: Datei oder Verzeichnis existiert nicht.\n");
}

// With nothing counted, the scan prints one line end and returns before it allocates the table.
TEST_F(InboundScanTest, EmptyInbound) {
  EXPECT_EQ(scan_inbound(tics, found, counted), 0u);
  EXPECT_EQ(found, 0u);
  EXPECT_EQ(counted, 0u);
  EXPECT_EQ(tics.size(), 0u);
  EXPECT_EQ(host_.out, "\n");
}

// A dot appears when the counter before the TIC is divisible by 3, once per pass. Seven TICs give
// dots at 0, 3 and 6, so six in both passes. The counter runs on across the directories: with 2 +
// 2 the secured TICs take 0 and 1, the inbound ones 2 and 3, giving two dots per pass.
TEST_F(InboundScanTest, DotsForEveryThirdTic) {
  struct {
    int secured;
    int inbound;
    const char* console;
  } cases[] = {
      {0, 1, "..\n"},           {0, 3, "..\n"},         {0, 4, "....\n"},
      {0, 7, "......\n"},       {2, 2, "....\n"},       {3, 4, "......\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.secured) + " + " + std::to_string(c.inbound));
    // Rebuilds both directories so that no TIC of the previous case is counted again. The table
    // needs no reset, since get_tic_memory releases the old one.
    std::filesystem::remove_all(host("in"));
    std::filesystem::remove_all(host("sec"));
    make_dirs(host("in"));
    make_dirs(host("sec"));
    for (int i = 0; i < c.secured; ++i) write_file(host("sec/s" + std::to_string(i) + ".tic"), "s");
    for (int i = 0; i < c.inbound; ++i) write_file(host("in/i" + std::to_string(i) + ".tic"), "i");
    host_.out.clear();
    unsigned n = static_cast<unsigned>(c.secured + c.inbound);
    EXPECT_EQ(scan_inbound(tics, found, counted), n);
    EXPECT_EQ(host_.out, c.console);
  }
}

TEST_F(InboundScanTest, ZipBundleUnpackedDeletedAndCounted) {
  set_packer(0, "zip", 'A', "unzip -o -qq $ARCHIVE$ $TEMPPATH$");
  make_dirs(host("stage"));
  write_file(host("stage/abc00001.tic"), "Area FILES\r\nFile one.zip\r\n");
  write_file(host("stage/abc00002.tic"), "Area FILES\r\nFile two.zip\r\n");
  shell("stage", "zip -q ../in/00a1b2c3.a0c abc00001.tic abc00002.tic");
  write_file(host("in/plain.tic"), "Area FILES\r\n");

  // Two TICs from the bundle and one that lay there before. The new ones are seen only because the
  // scan lists a directory anew after it met a bundle.
  EXPECT_EQ(scan_inbound(tics, found, counted), 3u);
  EXPECT_FALSE(file_exists(host("in/00a1b2c3.a0c"))) << "an unpacked bundle is deleted";
  EXPECT_TRUE(file_exists(host("in/abc00001.tic")));
  std::vector<std::string> names;
  for (const tic_entry& e : table(3)) names.push_back(e.tic_name);
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"abc00001.tic", "abc00002.tic", "plain.tic"}));
  // A line end before the first bundle, then the archiver's line.
  EXPECT_EQ(host_.out.substr(0, 1), "\n");
  EXPECT_NE(host_.out.find("unzip -o -qq d:\\in\\00a1b2c3.a0c"), std::string::npos) << host_.out;

  // The unpacked TICs are read like any other.
  read_tics(tics, found);
  for (const tic_entry& e : table(3)) {
    SCOPED_TRACE(e.tic_name);
    // read_tics drops every CR, so the tag ends at FILES although the lines end in CR LF.
    EXPECT_EQ(e.area_tag, "FILES");
  }
}

// The extension .fia is accepted by the ".fi plus hex digit" rule, not by the wildcard pattern.
// The bundle is unpacked where it lies, so its TIC belongs to the secured inbound.
TEST_F(InboundScanTest, ArjBundleWithFiExtension) {
  set_packer(0, "zip", 'A', "unzip -o -qq $ARCHIVE$ $TEMPPATH$");
  set_packer(1, "arj", 'F', "arj e -y $ARCHIVE$ $TEMPPATH$");
  make_dirs(host("stage"));
  write_file(host("stage/abc00003.tic"), "Area ARJ\r\n");
  shell("stage", "arj a -y bundle.arj abc00003.tic");
  std::filesystem::rename(host("stage/bundle.arj"), host("sec/00a1b2c3.fia"));

  EXPECT_EQ(scan_inbound(tics, found, counted), 1u);
  EXPECT_FALSE(file_exists(host("sec/00a1b2c3.fia")));
  tic_entry e = table(1)[0];
  EXPECT_EQ(e.tic_name, "abc00003.tic");
  EXPECT_EQ(e.inbound_dir, "d:\\sec\\");
}

TEST_F(InboundScanTest, UnknownPackerLeavesBundle) {
  set_packer(0, "zip", 'A', "unzip -o -qq $ARCHIVE$ $TEMPPATH$");
  write_file(host("in/00a1b2c3.q0c"), "whatever");
  write_file(host("in/a.tic"), "a");
  EXPECT_EQ(scan_inbound(tics, found, counted), 1u);
  EXPECT_TRUE(file_exists(host("in/00a1b2c3.q0c")));
  // The first line end comes before the first bundle whatever the archiver's result; the dots for
  // a.tic follow the message.
  EXPECT_EQ(host_.out,
            "\n\xFE Kann \"d:\\in\\00a1b2c3.q0c\" nicht bearbeiten! Unbekannter Packer.\n"
            "..\n");
}

TEST_F(InboundScanTest, BrokenBundleLeftWithItsMessage) {
  set_packer(0, "zip", 'A', "unzip -o -qq $ARCHIVE$ $TEMPPATH$");
  write_file(host("in/00a1b2c3.a1c"), "this is no zip archive");
  EXPECT_EQ(scan_inbound(tics, found, counted), 0u);
  EXPECT_TRUE(file_exists(host("in/00a1b2c3.a1c")));
  // Only the start of the message is compared, because the error number and its text depend on how
  // the archiver failed.
  EXPECT_NE(host_.out.find("\xFE Kann \"d:\\in\\00a1b2c3.a1c\" nicht auspacken! Fehler Nr."), std::string::npos)
      << host_.out;
}

// Refuses to delete anything.
class no_delete_host : public testing::test_host {
 public:
  // The host reports failure as a negative errno; the message expected below carries the DOS
  // number 6 for it.
  int unlink(const std::string&) override { return -13; /* EACCES */ }
};

TEST_F(InboundScanTest, BundleThatCannotBeDeletedIsReported) {
  set_packer(0, "zip", 'A', "unzip -o -qq $ARCHIVE$ $TEMPPATH$");
  make_dirs(host("stage"));
  write_file(host("stage/abc00001.tic"), "Area FILES\r\n");
  shell("stage", "zip -q ../in/00a1b2c3.a0c abc00001.tic");
  no_delete_host h;
  set_host(&h);
  unsigned n = scan_inbound(tics, found, counted);
  // The fixture's host goes back in before any check, so h is not left installed when it goes out
  // of scope. What the scan printed is therefore in h.out, not in host_.out.
  set_host(&host_);
  EXPECT_EQ(n, 1u) << "the unpacked TIC is collected all the same";
  EXPECT_TRUE(file_exists(host("in/00a1b2c3.a0c")));
  EXPECT_NE(h.out.find("\xFE Kann \"d:\\in\\00a1b2c3.a0c\" nicht l\x94schen! Fehler Nr.6: Zugriff verweigert.\n"),
            std::string::npos)
      << h.out;
}

// Counts directory listings.
class listing_counter_host : public testing::test_host {
 public:
  int list_dir(const std::string& p, std::vector<std::string>& n) override {
    ++listings;
    return test_host::list_dir(p, n);
  }
  int listings = 0;
};

// Without bundles, the unpacking, counting and collecting passes share one listing per inbound and
// merely rewind it, hence 2 for 15 TICs. A listing per TIC or per pass would raise the number.
TEST_F(InboundScanTest, EachInboundIsListedOnce) {
  for (int i = 0; i < 10; ++i) write_file(host("in/t" + std::to_string(i) + ".tic"), "Area A\r\n");
  for (int i = 0; i < 5; ++i) write_file(host("sec/s" + std::to_string(i) + ".tic"), "Area B\r\n");
  listing_counter_host h;
  set_host(&h);
  unsigned n = scan_inbound(tics, found, counted);
  int scan_listings = h.listings;
  h.listings = 0;
  read_tics(tics, n);
  int read_listings = h.listings;
  set_host(&host_);
  EXPECT_EQ(n, 15u);
  EXPECT_EQ(scan_listings, 2);
  EXPECT_EQ(read_listings, 0) << "reading a TIC lists no directory";
}

TEST_F(InboundScanTest, BundleNamesAndDirectories) {
  struct {
    const char* name;
    bool dir;
    bool bundle;
  } cases[] = {
      {"00a1b2c3.a0c", false, true}, {"00a1b2c3.zic", false, true},  {"00a1b2c3.fi0", false, true},
      {"00a1b2c3.fif", false, true}, {"00a1b2c3.fig", false, false}, {"00a1b2c3.fi", false, false},
      {"x.tic", false, false},       {"x.tic.a0c", false, false},    {"00a1b2c3.a0c", true, false},
      {".00a1b2.a0c", false, false}, {"00a1b2c3.a0d", false, false}, {"00a1b2c3.00c", false, false},
      {"x.fi9", false, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.name) + (c.dir ? " (directory)" : ""));
    dir_entry e;
    e.name = c.name;
    e.mode = DIR_MODE_READ | (c.dir ? DIR_MODE_DIRECTORY : 0);
    EXPECT_EQ(is_tic_bundle(e), c.bundle);
  }
}

TEST_F(InboundScanTest, DirectoryNamedLikeBundleIsLeftAlone) {
  set_packer(0, "zip", 'A', "unzip -o -qq $ARCHIVE$ $TEMPPATH$");
  make_dirs(host("in/00a1b2c3.a0c"));
  write_file(host("in/a.tic"), "a");
  EXPECT_EQ(scan_inbound(tics, found, counted), 1u);
  // No line end comes before the dots, which shows that the directory was not even treated as a
  // bundle that failed.
  EXPECT_EQ(host_.out, "..\n");
}

TEST_F(InboundScanTest, CollectingStopsWhenTheTableIsFull) {
  write_file(host("in/a.tic"), "a");
  write_file(host("in/b.tic"), "b");
  write_file(host("in/c.tic"), "c");
  dir_list* listing = open_dir_list("d:\\in\\");
  ASSERT_NE(listing, nullptr);
  ASSERT_TRUE(get_tic_memory(tics, 2));
  unsigned counter = 0;
  // Three TICs meet two slots. Reaching the capacity counts as success, and the third TIC is
  // simply left in the inbound.
  EXPECT_TRUE(get_ticnames(tics, listing, "d:\\in\\", counter, 2));
  EXPECT_EQ(counter, 2u);
  close_dir_list(listing);
}

TEST_F(InboundScanTest, TableAccess) {
  tic_entry e;
  e.tic_name = "x.tic";
  sys_errno = 0;
  EXPECT_NE(put_ticdata(tics, 0, e), 0) << "no table";
  EXPECT_EQ(sys_errno, DOS_EINVAL);
  EXPECT_NE(get_ticdata(tics, 0, e), 0);

  ASSERT_TRUE(get_tic_memory(tics, 2));
  EXPECT_EQ(tics.size(), 2u);
  tic_entry out;
  ASSERT_EQ(get_ticdata(tics, 1, out), 0);
  EXPECT_EQ(out.tic_name, "") << "slots start zeroed";
  e.text = "Area A\n";
  ASSERT_EQ(put_ticdata(tics, 1, e), 0);
  e.tic_name = "changed.tic";  // the table holds its own copy
  ASSERT_EQ(get_ticdata(tics, 1, out), 0);
  EXPECT_EQ(out.tic_name, "x.tic");
  EXPECT_EQ(out.text, "Area A\n");
  // Two slots mean indexes 0 and 1, so 2 is the first one out of range.
  EXPECT_NE(put_ticdata(tics, 2, e), 0) << "no such slot";
  EXPECT_NE(get_ticdata(tics, 2, out), 0);

  free_tic_memory(tics);
  EXPECT_EQ(tics.size(), 0u);
  EXPECT_NE(get_ticdata(tics, 1, out), 0);
}

// CRC 1234ABCD contains letters and is therefore read as hexadecimal. The second File value
// contains slashes, so the parser keeps no name and sets the flag instead. Its lines end in a bare
// LF, which parses just as CR LF does.
TEST_F(InboundScanTest, ScanThenReadGivesParsedEntriesInOrder) {
  write_file(host("sec/s1.tic"), "Area SECURE\r\nFile s.zip\r\nCRC 1234ABCD\r\n");
  write_file(host("in/i1.tic"), "Area PLAIN\nFile ../../etc/passwd\n");
  ASSERT_EQ(scan_inbound(tics, found, counted), 2u);
  EXPECT_EQ(read_tics(tics, found), 2u);
  std::vector<tic_entry> t = table(2);
  EXPECT_EQ(t[0].area_tag, "SECURE");
  EXPECT_EQ(t[0].file_name, "s.zip");
  EXPECT_EQ(t[0].crc, 0x1234ABCDu);
  EXPECT_FALSE(t[0].file_name_unsafe);
  EXPECT_EQ(t[1].area_tag, "PLAIN");
  EXPECT_EQ(t[1].file_name, "");
  EXPECT_TRUE(t[1].file_name_unsafe);
}

}  // namespace
}  // namespace kestov
