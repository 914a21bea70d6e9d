/*
 * Checks the DOS file helpers against real temp directories that stand for the drives D: and E:.
 * Each fixture test prepares files through host paths, calls the helper with DOS paths, then
 * compares the return value, sys_errno, the recorded console text and what is left on disk. Host
 * calls pass through a test host that counts them and can be told to fail, which makes a full
 * disk, a broken read or a rename across devices repeatable. The fixture puts that host in place
 * after the base set-up, so a test sets its faults in its own body. The name tests need no fixture
 * and run through tables of inputs and results.
 */
#include "util/file_ops.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <utime.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>

#include "platform/dos_error.h"
#include "platform/dos_file.h"
#include "platform/dos_fs.h"
#include "testing/fixture.h"

namespace kestov {
namespace {

// The test host with switchable faults; it records the console like any test
// host.
class fault_host : public testing::test_host {
 public:
  // The real query runs first, so only the free cluster count is falsified and the other figures
  // stay those of the host. With space_fails the caller gets an error and s is left unfilled.
  int disk_space(const std::string& p, host_disk_space& s) override {
    if (space_fails) return -EIO;
    int r = target_.disk_space(p, s);
    if (no_space) s.free_clusters = 0;
    return r;
  }
  // The count rises before the check, so the first read is number 1: fail_read_from = 2 lets
  // exactly one read through.
  long read(int fd, void* b, size_t n) override {
    ++reads;
    if (fail_read_from > 0 && reads >= fail_read_from) return -EIO;
    return target_.read(fd, b, n);
  }
  // The hook runs before any byte of this write reaches the target, and also when the write is
  // then refused.
  long write(int fd, const void* b, size_t n) override {
    ++writes;
    if (on_write) on_write();
    if (fail_writes) return -ENOSPC;
    return target_.write(fd, b, n);
  }
  // -EXDEV is what a host reports for a rename between file systems. No file is touched, so
  // move_file has to fall back to copy_file.
  int rename(const std::string& a, const std::string& b) override {
    ++renames;
    if (rename_across_devices) return -EXDEV;
    return target_.rename(a, b);
  }
  // The hook sees refused deletions too. The length is compared first because the subtraction in
  // the suffix test would wrap around for a shorter path.
  int unlink(const std::string& p) override {
    if (on_unlink) on_unlink(p);
    if (!refuse_unlink.empty() && p.size() >= refuse_unlink.size() &&
        p.compare(p.size() - refuse_unlink.size(), refuse_unlink.size(), refuse_unlink) == 0)
      return -EACCES;
    return target_.unlink(p);
  }

  bool space_fails = false;
  bool no_space = false;
  int fail_read_from = 0;  // the n-th read and all later ones fail; 0 = never
  bool fail_writes = false;
  bool rename_across_devices = false;
  std::string refuse_unlink;  // host paths ending in this cannot be deleted
  std::function<void()> on_write;
  std::function<void(const std::string&)> on_unlink;
  int reads = 0;
  int writes = 0;
  int renames = 0;
};

// The term i * 7 alone would repeat every 256 bytes; i / 251 shifts it slowly, so swapped or
// repeated chunks show up. Byte 0 is 0 and byte 256 is (1792 + 1) & 0xFF = 1; byte 100000, the
// first of a second chunk, is 238.
std::string pattern_bytes(size_t n) {
  std::string s(n, '\0');
  for (size_t i = 0; i < n; ++i) s[i] = static_cast<char>((i * 7 + i / 251) & 0xFF);
  return s;
}

// Drive D: is one temp directory, drive E: another; the fault host is in use.
class FileOpsTest : public testing::dos_test {
 protected:
  // The drive variable must be set before the base set-up runs. The fault host goes in last, so
  // its counters do not include host calls made by the base set-up.
  void SetUp() override {
    setenv("KESTOV_DRIVE_E", second.path().c_str(), 1);
    dos_test::SetUp();
    set_host(&faults);
  }
  // The variable is removed so that later tests in the same process do not inherit a path into a
  // temp directory that dies with this fixture.
  void TearDown() override {
    dos_test::TearDown();
    unsetenv("KESTOV_DRIVE_E");
  }
  std::string host_e(const std::string& rel) const { return second.path() + "/" + rel; }
  // ASSERT_EQ needs a function returning void. A failure here ends only this helper; the calling
  // test runs on.
  static void set_mtime(const std::string& host_path, long t) {
    struct utimbuf times = {t, t};
    ASSERT_EQ(utime(host_path.c_str(), &times), 0);
  }
  // A file that cannot be examined gives -1, which matches none of the times the tests set.
  static long mtime_of(const std::string& host_path) {
    struct stat st;
    if (stat(host_path.c_str(), &st) != 0) return -1;
    return static_cast<long>(st.st_mtime);
  }

  testing::temp_dir second;
  // GoogleTest builds a new fixture for each test, so switches, hooks and counters start from
  // their defaults every time.
  fault_host faults;
};

// ---------------------------------------------------------------- names

TEST(FileOpsNames, StripBackslash) {
  struct strip_case {
    const char* path;
    const char* result;
  };
  // All trailing backslashes go, even the one of a root, so "\" becomes empty and "d:\" becomes
  // "d:". A forward slash is not trimmed.
  const strip_case cases[] = {
      {"d:\\fido\\\\", "d:\\fido"}, {"d:\\fido\\", "d:\\fido"}, {"d:\\fido", "d:\\fido"},
      {"\\", ""},                   {"\\\\\\", ""},             {"d:\\", "d:"},
      {"D:\\FIDO\\IN\\", "d:\\fido\\in"}, {"", ""},             {"a\\b/", "a\\b/"},
  };
  for (const strip_case& c : cases) {
    std::string p = c.path;
    // The string is edited in place and returned by reference, so the caller's own variable
    // changes.
    EXPECT_EQ(&strip_backslash(p), &p);
    EXPECT_EQ(p, c.result) << "path \"" << c.path << "\"";
  }
}

TEST(FileOpsNames, GetExtension) {
  struct ext_case {
    const char* path;
    const char* ext;
  };
  // The text behind the last dot is dropped only when it has five or more characters and holds a
  // backslash. "y\abcd" has six and gives an empty result; "yz\a" has four and is returned as it
  // is.
  const ext_case cases[] = {
      {"d:\\in\\file.zip", "zip"},
      {"d:\\in.dir\\readme", ""},
      {"d:\\a.b\\x", "b\\x"},
      {"d:\\in\\FILE.ZIP", "ZIP"},
      {"file", ""},
      {"file.", ""},
      {"archive.tar.gz", "gz"},
      {"name.longext", "longext"},  // long, but no backslash: still the extension
      {"d:\\x.y\\abcd", ""},
      {"d:\\x.yz\\a", "yz\\a"},
      {".\\a", "\\a"},
      {"", ""},
  };
  for (const ext_case& c : cases) EXPECT_EQ(get_extension(c.path), c.ext) << "path \"" << c.path << "\"";
}

TEST(FileOpsNames, FilenameCharacters) {
  // Code page 437: Ä 8E, Ö 99, Ü 9A, ä 84, ö 94, ü 81, ß E1.
  const std::string others = std::string("\x8e\x99\x9a\x84\x94\x81\xe1") + "_^$~!#%&-{}()@':\\.";
  // Seven letters of the code page and 18 punctuation marks; the count catches a slip in the
  // escapes before the loop relies on the string.
  ASSERT_EQ(others.size(), 25u);
  // Byte 0 has to be refused before the lookup in is_filename_char, because strchr also finds the
  // terminating null of its list.
  for (int c = 0; c < 256; ++c) {
    bool expected = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                    (c != 0 && others.find(static_cast<char>(c)) != std::string::npos);
    EXPECT_EQ(is_filename_char(c), expected) << "byte " << c;
  }
  // A plain char of code page 437 arrives negative.
  EXPECT_TRUE(is_filename_char(static_cast<char>('\x8e')));
  // Where char is signed this arrives as -1 and is mapped to 255, which is not in the list.
  EXPECT_FALSE(is_filename_char(static_cast<char>('\xff')));
  // Values outside -128 to 255 are refused outright, before strchr would narrow them to a char.
  EXPECT_FALSE(is_filename_char(-1000));
  EXPECT_FALSE(is_filename_char(256 + 'a'));
}

TEST(FileOpsNames, MakeDosName) {
  struct dos_name_case {
    const char* text;
    size_t size;
    const char* name;
  };
  // The size includes a terminating null, so 13 leaves 12 characters: eight, a dot and three. In
  // "Nodelist.Update Files" the dot turns into "_" and lands as the ninth character, so a new dot
  // goes before it: "nodelist._up". With size 11 there is room for ten, enough for ".i"; with size
  // 10 a dot would stand alone, so the name ends after eight.
  const dos_name_case cases[] = {
      {"Nodelist.Update Files", 13, "nodelist._up"},
      {"Nodelist.Update Files", 9, "nodelist"},
      {"Joe User", 9, "joeuser"},
      {"Joe User", 13, "joeuser"},
      {"ABCDEFGHIJK", 13, "abcdefgh.ijk"},
      {"ABCDEFGHIJKLMNOP", 20, "abcdefgh.ijk"},  // the size is capped at 13
      {"abcdefghijk", 11, "abcdefgh.i"},
      {"abcdefghijk", 10, "abcdefgh"},  // no room behind a dot
      {"a*b?c d+e=f>g|h[i]j/k", 13, "abcdefgh.ijk"},
      {"M\x9a" "ller", 9, "m\x9aller"},  // Ü is kept; only ASCII letters change case
      {"v1.2", 9, "v1_2"},
      {"   ", 9, ""},
      {"", 13, ""},
      {"abc", 1, ""},
      {"abc", 0, ""},
      {"abc", 2, "a"},
  };
  for (const dos_name_case& c : cases) {
    std::string name = make_dos_name(c.text, c.size);
    EXPECT_EQ(name, c.name) << "text \"" << c.text << "\" size " << c.size;
    // Size 0 is left out because not even the null of an empty name would fit.
    if (c.size > 0) {
      EXPECT_LE(name.size() + 1, c.size > 13 ? 13 : c.size) << "text \"" << c.text << "\"";
    }
  }
}

TEST_F(FileOpsTest, TempFileName) {
  testing::make_dirs(host("tmp"));
  // The directory is put in front of the name unchanged, so it must already end in a backslash.
  EXPECT_EQ(temp_file_name("d:\\tmp\\"), "d:\\tmp\\tempfile.000");
  testing::write_file(host("tmp/tempfile.000"), "");
  EXPECT_EQ(temp_file_name("d:\\tmp\\"), "d:\\tmp\\tempfile.001");
  testing::write_file(host("tmp/tempfile.002"), "");
  // The search starts at 000 each time and takes the lowest free number, so the gap at 001 comes
  // before 003.
  EXPECT_EQ(temp_file_name("d:\\tmp\\"), "d:\\tmp\\tempfile.001");
  // A directory of that name counts as taken too; the file is never created.
  testing::make_dirs(host("tmp/tempfile.001"));
  EXPECT_EQ(temp_file_name("d:\\tmp\\"), "d:\\tmp\\tempfile.003");
  EXPECT_FALSE(testing::file_exists(host("tmp/tempfile.003")));
}

TEST_F(FileOpsTest, TempFileNameAllTaken) {
  testing::make_dirs(host("full"));
  for (int i = 0; i < 1000; ++i) {
    char name[32];
    std::snprintf(name, sizeof name, "full/tempfile.%03d", i);
    testing::write_file(host(name), "");
  }
  // The numbers stop at 999 and never grow to a fourth digit; the empty string is the only sign of
  // failure.
  EXPECT_EQ(temp_file_name("d:\\full\\"), "");
}

// ---------------------------------------------------------------- copy

TEST_F(FileOpsTest, CopySmallFile) {
  testing::write_file(host("in/FOO.ZIP"), "hello");
  // A time far in the past cannot be mistaken for the moment the copy was written.
  set_mtime(host("in/FOO.ZIP"), 1000000000);
  testing::make_dirs(host("area"));
  std::string from = "D:\\IN\\FOO.ZIP", to = "D:\\AREA\\FOO.ZIP";
  EXPECT_EQ(copy_file(from, to), 0);
  // Both strings are lower-cased in the caller's variables; the source file on the host keeps its
  // upper-case name.
  EXPECT_EQ(from, "d:\\in\\foo.zip");
  EXPECT_EQ(to, "d:\\area\\foo.zip");
  EXPECT_EQ(testing::read_file(host("area/foo.zip")), "hello");
  EXPECT_EQ(testing::read_file(host("in/FOO.ZIP")), "hello");
  EXPECT_EQ(mtime_of(host("area/foo.zip")), 1000000000);
  // Five bytes fit in one read, so one percentage appears. Its four characters are followed by
  // four backspaces, which let the next figure overwrite it.
  EXPECT_EQ(faults.out, "100%\b\b\b\b\r\n");
  EXPECT_EQ(copy_size(), 0);
}

TEST_F(FileOpsTest, CopyAcrossDrivesShowsRisingPercentages) {
  // The odd byte makes the rounding visible: 250000 bytes would show 40 and 80, while 250001 gives
  // 39 and 79 because the division drops the fraction.
  std::string bytes = pattern_bytes(250001);
  testing::write_file(host("in/big.zip"), bytes);
  set_mtime(host("in/big.zip"), 1234567890);
  testing::make_dirs(host_e("files"));
  std::string from = "d:\\in\\big.zip", to = "e:\\files\\big.zip";
  EXPECT_EQ(copy_file(from, to), 0);
  EXPECT_EQ(testing::read_file(host_e("files/big.zip")), bytes);
  EXPECT_EQ(mtime_of(host_e("files/big.zip")), 1234567890);
  // 100,000-byte chunks: 100000 * 100 / 250001 = 39, then 79, then 100.
  EXPECT_EQ(faults.out, " 39%\b\b\b\b 79%\b\b\b\b100%\b\b\b\b\r\n");
}

TEST_F(FileOpsTest, CopyExactMultipleOfTheChunk) {
  // Both reads fill the buffer, so no short read marks the end. A third read returns nothing and
  // ends the loop without printing another figure.
  std::string bytes = pattern_bytes(200000);
  testing::write_file(host("a.bin"), bytes);
  std::string from = "d:\\a.bin", to = "e:\\a.bin";
  EXPECT_EQ(copy_file(from, to), 0);
  EXPECT_EQ(testing::read_file(host_e("a.bin")), bytes);
  EXPECT_EQ(faults.out, " 50%\b\b\b\b100%\b\b\b\b\r\n");
}

TEST_F(FileOpsTest, CopyEmptyFile) {
  // The percentage is skipped for a size of 0, which would otherwise be the divisor; only the line
  // end is printed.
  testing::write_file(host("empty.txt"), "");
  std::string from = "d:\\empty.txt", to = "d:\\copy.txt";
  EXPECT_EQ(copy_file(from, to), 0);
  EXPECT_TRUE(testing::file_exists(host("copy.txt")));
  EXPECT_EQ(testing::read_file(host("copy.txt")), "");
  EXPECT_EQ(faults.out, "\r\n");
}

TEST_F(FileOpsTest, CopyReplacesAnExistingDestination) {
  testing::write_file(host("new.txt"), "new");
  // The old content is longer than the new, so a tail left over from it would show.
  testing::write_file(host("old.txt"), "old content that is longer");
  std::string from = "d:\\new.txt", to = "d:\\old.txt";
  EXPECT_EQ(copy_file(from, to), 0);
  EXPECT_EQ(testing::read_file(host("old.txt")), "new");
}

TEST_F(FileOpsTest, CopyHoldsTheSizeAndLocksTheDestination) {
  std::string bytes = pattern_bytes(150000);
  testing::write_file(host("src.bin"), bytes);
  int64_t size_seen = -1;
  int other_open = 0;
  int other_errno = 0;
  faults.on_write = [&] {
    // Only the first write is examined; -1 means that nothing has been recorded yet.
    if (size_seen >= 0) return;
    size_seen = copy_size();
    // The open below is meant to fail and sets sys_errno. When a read returns nothing, copy_file
    // takes a non-zero sys_errno as a read error, so the hook must leave the value as it found it.
    int saved = sys_errno;
    dos_file other;
    other_open = other.open("d:\\dst.bin", "rb", share_mode::deny_write);
    other_errno = sys_errno;
    sys_errno = saved;
  };
  std::string from = "d:\\src.bin", to = "d:\\dst.bin";
  EXPECT_EQ(copy_file(from, to), 0);
  EXPECT_EQ(size_seen, 150000);
  // copy_file opens its destination with exclusive sharing, so even a reader is turned away until
  // the copy is closed.
  EXPECT_EQ(other_open, -1);
  EXPECT_EQ(other_errno, DOS_EACCES);
  EXPECT_EQ(copy_size(), 0);
  EXPECT_EQ(testing::read_file(host("dst.bin")), bytes);
}

TEST_F(FileOpsTest, CopyOntoItselfIsRefused) {
  testing::write_file(host("x.zip"), "data");
  struct same_case {
    const char* from;
    const char* to;
  };
  // The first two pairs match by comparing the names without case. The other two match only after
  // both are resolved to host paths and "." and ".." are folded away.
  const same_case cases[] = {
      {"D:\\X.ZIP", "d:\\x.zip"},
      {"d:\\x.zip", "d:\\x.zip"},
      {"d:\\sub\\..\\x.zip", "d:\\x.zip"},  // another spelling of the same file
      {"d:\\.\\x.zip", "D:\\X.ZIP"},
  };
  for (const same_case& c : cases) {
    SCOPED_TRACE(std::string(c.from) + " -> " + c.to);
    faults.out.clear();
    std::string from = c.from, to = c.to;
    sys_errno = 0;
    EXPECT_EQ(copy_file(from, to), 1);
    EXPECT_EQ(sys_errno, DOS_EINVAL);
    EXPECT_EQ(faults.out, "\r\n");
    // The comparison comes before the lower-casing and before the destination is deleted, so a
    // refusal has no side effect but the line end.
    EXPECT_EQ(from, c.from);  // nothing changed, not even the case
    EXPECT_EQ(testing::read_file(host("x.zip")), "data");
  }
  // The same check on a drive that names no temp directory: nothing is touched.
  std::string from = "A:\\X.ZIP", to = "a:\\x.zip";
  faults.out.clear();
  EXPECT_EQ(copy_file(from, to), 1);
  EXPECT_EQ(sys_errno, DOS_EINVAL);
  EXPECT_EQ(faults.out, "\r\n");
}

TEST_F(FileOpsTest, CopyMissingSource) {
  testing::write_file(host("keep.txt"), "keep");
  std::string from = "d:\\missing.zip", to = "d:\\keep.txt";
  sys_errno = 0;
  EXPECT_EQ(copy_file(from, to), 1);
  EXPECT_EQ(sys_errno, DOS_ENOENT);
  EXPECT_EQ(faults.out, "\r\n");
  // The source is opened before the destination is touched.
  EXPECT_EQ(testing::read_file(host("keep.txt")), "keep");
}

TEST_F(FileOpsTest, CopyIntoMissingDirectory) {
  testing::write_file(host("a.zip"), "data");
  std::string from = "d:\\a.zip", to = "d:\\nodir\\a.zip";
  EXPECT_EQ(copy_file(from, to), 1);
  EXPECT_EQ(sys_errno, DOS_ENOENT);
  EXPECT_EQ(faults.out, "\r\n");
  EXPECT_EQ(testing::read_file(host("a.zip")), "data");
  // The destination fails to open before the size is recorded, so the size stays 0.
  EXPECT_EQ(copy_size(), 0);
}

TEST_F(FileOpsTest, CopyWithoutFreeSpace) {
  testing::write_file(host("a.zip"), "some data");
  faults.no_space = true;
  std::string from = "d:\\a.zip", to = "e:\\a.zip";
  sys_errno = 0;
  EXPECT_EQ(copy_file(from, to), 1);
  EXPECT_EQ(sys_errno, DOS_ENOSPC);
  EXPECT_EQ(faults.out, "\r\n");
  // Free space is checked after the destination has been created, so a refused copy leaves an
  // empty file there.
  ASSERT_TRUE(testing::file_exists(host_e("a.zip")));
  EXPECT_EQ(testing::read_file(host_e("a.zip")), "");
  EXPECT_EQ(testing::read_file(host("a.zip")), "some data");
  EXPECT_EQ(copy_size(), 0);
}

TEST_F(FileOpsTest, CopyEmptyFileNeedsNoSpace) {
  testing::write_file(host("empty"), "");
  faults.no_space = true;
  std::string from = "d:\\empty", to = "e:\\empty";
  // The check asks whether the free bytes are fewer than the size, and 0 is not fewer than 0.
  EXPECT_EQ(copy_file(from, to), 0);
}

TEST_F(FileOpsTest, CopyWhenTheSpaceQueryFails) {
  testing::write_file(host("a.zip"), "x");
  faults.space_fails = true;
  std::string from = "d:\\a.zip", to = "d:\\b.zip";
  EXPECT_EQ(copy_file(from, to), 1);
  // A failed query is treated like a full disk, so the caller sees DOS_ENOSPC and not the host's
  // I/O error.
  EXPECT_EQ(sys_errno, DOS_ENOSPC);
  EXPECT_EQ(faults.out, "\r\n");
  EXPECT_EQ(testing::read_file(host("b.zip")), "");
}

TEST_F(FileOpsTest, CopyChecksTheSpaceOfTheCurrentDriveForAPathWithoutDrive) {
  testing::write_file(host("a.zip"), "x");
  ASSERT_EQ(dos_chdir("d:\\"), 0);
  faults.no_space = true;
  std::string from = "a.zip", to = "b.zip";
  EXPECT_EQ(copy_file(from, to), 1);
  // Without "x:" path_drive uses the current drive. DOS_ENOSPC, not DOS_ENOENT, shows that both
  // files were opened before the space check refused the copy.
  EXPECT_EQ(sys_errno, DOS_ENOSPC);
}

TEST_F(FileOpsTest, CopyWriteFailure) {
  // A small file fails only when the buffered bytes are written at the close.
  for (size_t size : {size_t{10}, size_t{250000}}) {
    SCOPED_TRACE(size);
    testing::write_file(host("src.bin"), pattern_bytes(size));
    faults.out.clear();
    faults.fail_writes = true;
    std::string from = "d:\\src.bin", to = "d:\\dst.bin";
    EXPECT_EQ(copy_file(from, to), 1);
    faults.fail_writes = false;
    // The host's error survives because copy_file fills in DOS_EIO only where sys_errno is still
    // 0.
    EXPECT_EQ(sys_errno, DOS_ENOSPC);
    // How many percentages come before the failure depends on the size, so only the final line end
    // is compared.
    ASSERT_GE(faults.out.size(), 2u);
    EXPECT_EQ(faults.out.substr(faults.out.size() - 2), "\r\n");
    EXPECT_EQ(testing::read_file(host("src.bin")), pattern_bytes(size));
    EXPECT_EQ(copy_size(), 0);
  }
}

TEST_F(FileOpsTest, CopyReadFailure) {
  testing::write_file(host("src.bin"), pattern_bytes(250000));
  faults.fail_read_from = 2;
  std::string from = "d:\\src.bin", to = "d:\\dst.bin";
  EXPECT_EQ(copy_file(from, to), 1);
  // Only a non-zero value is required here, not a particular code.
  EXPECT_NE(sys_errno, 0);
  ASSERT_GE(faults.out.size(), 2u);
  EXPECT_EQ(faults.out.substr(faults.out.size() - 2), "\r\n");
}

// ---------------------------------------------------------------- move

TEST_F(FileOpsTest, MoveOnOneDriveRenames) {
  testing::write_file(host("in/foo.zip"), "data");
  testing::make_dirs(host("bad"));
  std::string from = "d:\\in\\foo.zip", to = "d:\\bad\\foo.n4u";
  EXPECT_EQ(move_file(from, to), 0);
  // This text comes from move_file itself and has no backspaces, unlike the progress of a copy.
  EXPECT_EQ(faults.out, "100%\r\n");
  EXPECT_FALSE(testing::file_exists(host("in/foo.zip")));
  EXPECT_EQ(testing::read_file(host("bad/foo.n4u")), "data");
  EXPECT_EQ(faults.reads, 0);  // no copy
  EXPECT_EQ(faults.renames, 1);
}

TEST_F(FileOpsTest, MoveReplacesAnExistingDestination) {
  testing::write_file(host("a.txt"), "new");
  testing::write_file(host("b.txt"), "old");
  std::string from = "d:\\a.txt", to = "d:\\b.txt";
  // The old destination is deleted before the rename is tried.
  EXPECT_EQ(move_file(from, to), 0);
  EXPECT_EQ(testing::read_file(host("b.txt")), "new");
  EXPECT_FALSE(testing::file_exists(host("a.txt")));
}

TEST_F(FileOpsTest, MoveOntoItselfIsRefused) {
  testing::write_file(host("x.zip"), "data");
  std::string from = "D:\\X.ZIP", to = "d:\\x.zip";
  EXPECT_EQ(move_file(from, to), 1);
  EXPECT_EQ(sys_errno, DOS_EINVAL);
  EXPECT_EQ(faults.out, "\r\n");
  EXPECT_EQ(testing::read_file(host("x.zip")), "data");
  // The refusal comes before the destination is deleted; otherwise the only copy of the file would
  // be lost.
  EXPECT_EQ(faults.renames, 0);
}

TEST_F(FileOpsTest, MoveAcrossDrivesCopiesThenDeletes) {
  std::string bytes = pattern_bytes(250001);
  testing::write_file(host("in/big.zip"), bytes);
  set_mtime(host("in/big.zip"), 999999999);
  testing::make_dirs(host_e("area"));
  faults.rename_across_devices = true;
  bool destination_there_at_delete = false;
  // The hook also hears of deletions at the destination, so it reacts only to the source, whose
  // ending "/in/big.zip" has 11 characters. At that moment the copy must already be complete.
  faults.on_unlink = [&](const std::string& p) {
    if (p.size() >= 11 && p.compare(p.size() - 11, 11, "/in/big.zip") == 0)
      destination_there_at_delete = testing::read_file(host_e("area/big.zip")) == bytes;
  };
  std::string from = "d:\\in\\big.zip", to = "e:\\area\\big.zip";
  EXPECT_EQ(move_file(from, to), 0);
  // The failed rename prints nothing, so the output is that of a plain copy.
  EXPECT_EQ(faults.out, " 39%\b\b\b\b 79%\b\b\b\b100%\b\b\b\b\r\n");
  EXPECT_TRUE(destination_there_at_delete);
  EXPECT_FALSE(testing::file_exists(host("in/big.zip")));
  EXPECT_EQ(testing::read_file(host_e("area/big.zip")), bytes);
  EXPECT_EQ(mtime_of(host_e("area/big.zip")), 999999999);
}

TEST_F(FileOpsTest, MoveBetweenDrivesOnOneHostFileSystemRenames) {
  testing::write_file(host("a.zip"), "data");
  std::string from = "d:\\a.zip", to = "e:\\a.zip";
  // move_file does not compare drive letters; it tries the rename and copies only if that fails.
  // This test therefore needs both temp directories on one host file system.
  EXPECT_EQ(move_file(from, to), 0);
  EXPECT_EQ(faults.out, "100%\r\n");
  EXPECT_EQ(testing::read_file(host_e("a.zip")), "data");
  EXPECT_FALSE(testing::file_exists(host("a.zip")));
}

TEST_F(FileOpsTest, MoveFailedCopyKeepsTheSource) {
  testing::write_file(host("a.zip"), "data");
  faults.rename_across_devices = true;
  std::string from = "d:\\a.zip", to = "e:\\nodir\\a.zip";
  // move_file returns as soon as the copy fails, before it reaches the deletion of the source.
  EXPECT_EQ(move_file(from, to), 1);
  EXPECT_EQ(faults.out, "\r\n");
  EXPECT_EQ(testing::read_file(host("a.zip")), "data");
}

TEST_F(FileOpsTest, MoveWithoutSpaceKeepsTheSource) {
  testing::write_file(host("a.zip"), "data");
  faults.rename_across_devices = true;
  faults.no_space = true;
  std::string from = "d:\\a.zip", to = "e:\\a.zip";
  EXPECT_EQ(move_file(from, to), 1);
  EXPECT_EQ(sys_errno, DOS_ENOSPC);
  EXPECT_EQ(testing::read_file(host("a.zip")), "data");
}

TEST_F(FileOpsTest, MoveMissingSource) {
  std::string from = "d:\\missing.zip", to = "e:\\a.zip";
  EXPECT_EQ(move_file(from, to), 1);
  // The rename fails first, then copy_file fails to open the source; its error and its line end
  // are what the caller sees.
  EXPECT_EQ(sys_errno, DOS_ENOENT);
  EXPECT_EQ(faults.out, "\r\n");
  EXPECT_FALSE(testing::file_exists(host_e("a.zip")));
}

TEST_F(FileOpsTest, MoveWhenTheSourceCannotBeDeleted) {
  testing::write_file(host("a.zip"), "data");
  faults.rename_across_devices = true;
  // The destination is called b.zip so that this ending matches the source alone.
  faults.refuse_unlink = "/a.zip";
  std::string from = "d:\\a.zip", to = "e:\\b.zip";
  // The result is 1 although the copy is complete, so after a failure the file may exist in both
  // places.
  EXPECT_EQ(move_file(from, to), 1);
  EXPECT_EQ(testing::read_file(host("a.zip")), "data");
  EXPECT_EQ(testing::read_file(host_e("b.zip")), "data");  // the copy stays
}

// ---------------------------------------------------------------- make_path

TEST_F(FileOpsTest, MakePathCreatesEveryMissingDirectory) {
  struct path_case {
    const char* path;
    const char* host_dir;
  };
  // The second path shares "a\b" with the first, so make_path must pass over directories that
  // already exist. An empty host_dir marks the path on E:.
  const path_case cases[] = {
      {"d:\\a\\b\\c\\", "a/b/c"},
      {"d:\\a\\b\\d", "a/b/d"},
      {"D:\\UP\\Case", "UP/Case"},  // created as spelled
      {"e:\\x\\y\\", ""},
      {"d:\\one", "one"},
  };
  for (const path_case& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(make_path(c.path), 0) << "sys_errno " << sys_errno;
    // Drives count from 0 for A:, so 2 is C:, 3 is D: and 4 is E:.
    EXPECT_EQ(get_drive(), 2);  // C: stays current
    struct stat st;
    std::string where = c.host_dir[0] ? host(c.host_dir) : host_e("x/y");
    ASSERT_EQ(stat(where.c_str(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
  }
  EXPECT_EQ(faults.out, "");
}

TEST_F(FileOpsTest, MakePathOfAnExistingPathDoesNothing) {
  testing::make_dirs(host("here"));
  ASSERT_EQ(set_drive(4), 0);
  // An existing path returns before any drive is selected, so E: stays current.
  EXPECT_EQ(make_path("d:\\here\\"), 0);
  EXPECT_EQ(make_path("d:\\"), 0);
  EXPECT_EQ(get_drive(), 4);
}

TEST_F(FileOpsTest, MakePathOnADriveThatCannotBeSelected) {
  // The drive number is the character minus 'A': "[" gives 26, one past Z:, "1" gives -16 and "@"
  // gives -1. Selecting them has no effect, which make_path notices by reading the drive back.
  for (const char* path : {"[:\\x\\", "1:\\x", "@:y"}) {
    SCOPED_TRACE(path);
    sys_errno = 0;
    EXPECT_EQ(make_path(path), 1);
    EXPECT_EQ(sys_errno, DOS_ENODEV);
    EXPECT_EQ(get_drive(), 2);
  }
}

TEST_F(FileOpsTest, MakePathRelativeToTheDrivesDirectory) {
  testing::make_dirs(host("base"));
  ASSERT_EQ(dos_chdir("d:\\base"), 0);
  // D: keeps its own current directory while C: is current, and "d:rel\x" is taken from there.
  ASSERT_EQ(set_drive(2), 0);
  EXPECT_EQ(make_path("d:rel\\x"), 0);
  EXPECT_TRUE(testing::file_exists(host("base/rel/x")));
  EXPECT_EQ(get_drive(), 2);

  ASSERT_EQ(set_drive(3), 0);
  EXPECT_EQ(make_path("more\\y\\"), 0);
  EXPECT_TRUE(testing::file_exists(host("base/more/y")));
  EXPECT_EQ(make_path("\\top\\z"), 0);  // absolute on the current drive
  EXPECT_TRUE(testing::file_exists(host("top/z")));
  EXPECT_EQ(get_drive(), 3);
}

TEST_F(FileOpsTest, MakePathBlockedByAFile) {
  testing::write_file(host("file.txt"), "x");
  // DOS_EACCES from one piece is passed over, since it can mean that the piece exists. Any other
  // error, such as DOS_ENOTDIR here, ends the walk and brings the old drive back.
  EXPECT_EQ(make_path("d:\\file.txt\\sub\\"), 1);
  EXPECT_EQ(sys_errno, DOS_ENOTDIR);
  EXPECT_EQ(get_drive(), 2);
}

// ---------------------------------------------------------------- change_dir

TEST_F(FileOpsTest, ChangeDirMakesDriveAndDirectoryCurrent) {
  testing::make_dirs(host("a/b"));
  struct cd_case {
    const char* path;
    const char* current;
  };
  const cd_case cases[] = {
      {"d:\\a\\b", "d:\\a\\b"},
      {"D:\\A\\B\\", "d:\\a\\b"},
      {"d:\\", "d:\\"},
      {"d:\\a", "d:\\a"},
  };
  for (const cd_case& c : cases) {
    SCOPED_TRACE(c.path);
    // A successful change_dir leaves D: current, unlike make_path, so each case starts again from
    // C:.
    ASSERT_EQ(set_drive(2), 0);
    EXPECT_EQ(change_dir(c.path), 0) << "sys_errno " << sys_errno;
    EXPECT_EQ(get_drive(), 3);
    EXPECT_EQ(get_current_dir(3), c.current);
  }
  EXPECT_EQ(faults.out, "");
}

TEST_F(FileOpsTest, ChangeDirRelative) {
  testing::make_dirs(host("a/b/c"));
  ASSERT_EQ(dos_chdir("d:\\a"), 0);
  // The steps are "\a\b" and then "\a\b\c". Entering "b" and then "b\c" would look for the second
  // below the first.
  EXPECT_EQ(change_dir("b\\c"), 0);
  EXPECT_EQ(get_current_dir(3), "d:\\a\\b\\c");
  ASSERT_EQ(dos_chdir("d:\\a"), 0);
  ASSERT_EQ(set_drive(2), 0);
  // The starting directory is read after D: has been selected, so it is that of D: and not that of
  // C:.
  EXPECT_EQ(change_dir("d:b"), 0);
  EXPECT_EQ(get_drive(), 3);
  EXPECT_EQ(get_current_dir(3), "d:\\a\\b");
}

TEST_F(FileOpsTest, ChangeDirFailures) {
  testing::write_file(host("file.txt"), "x");
  ASSERT_EQ(set_drive(2), 0);
  std::string before = get_current_dir(3);
  // A missing path is refused before the drive changes.
  EXPECT_EQ(change_dir("d:\\missing\\"), 1);
  EXPECT_EQ(get_drive(), 2);
  // The file exists, so this call gets as far as selecting D: and must select C: again when
  // entering the path fails.
  EXPECT_EQ(change_dir("d:\\file.txt"), 1);
  EXPECT_EQ(sys_errno, DOS_ENOTDIR);
  EXPECT_EQ(get_drive(), 2);
  EXPECT_EQ(get_current_dir(3), before);
}

// ---------------------------------------------------------------- remove_tree

TEST_F(FileOpsTest, RemoveTreeWithoutSubdirectories) {
  testing::write_file(host("t/a.tic"), "x");
  testing::write_file(host("t/b.zip"), "y");
  testing::write_file(host("t/ro.txt"), "z");
  // remove_tree clears the read-only attribute of each entry before deleting it.
  ASSERT_EQ(chmod(host("t/ro.txt").c_str(), 0444), 0);
  testing::write_file(host("t/.hidden"), "h");
  testing::write_file(host("t/sub/c.txt"), "c");
  std::string dir = "D:\\T\\";
  // Without recursion a subdirectory is passed over and does not count as a failure.
  EXPECT_EQ(remove_tree(dir, false), 0);
  // The caller's string comes back lower-cased and ending in one backslash.
  EXPECT_EQ(dir, "d:\\t\\");
  EXPECT_FALSE(testing::file_exists(host("t/a.tic")));
  EXPECT_FALSE(testing::file_exists(host("t/b.zip")));
  EXPECT_FALSE(testing::file_exists(host("t/ro.txt")));
  EXPECT_TRUE(testing::file_exists(host("t/.hidden")));  // dot names are skipped
  EXPECT_TRUE(testing::file_exists(host("t/sub/c.txt")));
  EXPECT_TRUE(testing::file_exists(host("t")));
  EXPECT_EQ(faults.out, "");
}

TEST_F(FileOpsTest, RemoveTreeRecursive) {
  testing::write_file(host("t/a.tic"), "x");
  testing::write_file(host("t/sub/c.txt"), "c");
  testing::write_file(host("t/sub/deeper/d.txt"), "d");
  testing::make_dirs(host("t/empty"));
  // The name may be given without a trailing backslash; one is added on return.
  std::string dir = "d:\\t";
  EXPECT_EQ(remove_tree(dir, true), 0);
  EXPECT_EQ(dir, "d:\\t\\");
  EXPECT_FALSE(testing::file_exists(host("t/a.tic")));
  // Each subdirectory is emptied by a recursive call first, because only an empty directory can be
  // removed.
  EXPECT_FALSE(testing::file_exists(host("t/sub")));
  EXPECT_FALSE(testing::file_exists(host("t/empty")));
  // The directory passed in is emptied but not removed itself; a caller who wants it gone has to
  // remove it.
  EXPECT_TRUE(testing::file_exists(host("t")));
}

TEST_F(FileOpsTest, RemoveTreeGoesOnAfterAFailure) {
  testing::write_file(host("t/a.txt"), "a");
  testing::write_file(host("t/keep.txt"), "k");
  testing::write_file(host("t/z.txt"), "z");
  faults.refuse_unlink = "/keep.txt";
  std::string dir = "d:\\t\\";
  // The first failure is kept as the result while the loop goes on. Files with names on both sides
  // of keep.txt are checked, so the test does not depend on the listing order.
  EXPECT_NE(remove_tree(dir, false), 0);
  EXPECT_FALSE(testing::file_exists(host("t/a.txt")));
  EXPECT_FALSE(testing::file_exists(host("t/z.txt")));
  EXPECT_TRUE(testing::file_exists(host("t/keep.txt")));
}

TEST_F(FileOpsTest, RemoveTreeOfAMissingDirectory) {
  std::string dir = "d:\\missing\\";
  EXPECT_NE(remove_tree(dir, true), 0);
  // The trailing backslash is put back on the failure path too.
  EXPECT_EQ(dir, "d:\\missing\\");
}

}  // namespace
}  // namespace kestov
