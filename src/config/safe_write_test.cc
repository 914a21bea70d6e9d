/*
 * Runs the safe-write functions on a test host and inspects the resulting files directly. The code
 * under test gets DOS paths such as "d:\home\data.dat", while the checks use home() for the same
 * file on the host. The host's faults can limit the bytes written or make a rename fail, and the
 * failure tests then expect the old contents and no temporary file. The last tests check file
 * modes and count the syncs made before the rename.
 */
#include "config/safe_write.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "config/config_test_fixture.h"
#include "platform/dos_error.h"

namespace kestov {
namespace {

using testing::file_exists;
using testing::read_file;
using testing::write_file;

// The cases include a dot in a directory name, which must not be taken for the extension, and a
// drive colon without a backslash, which also ends the directory part.
TEST(ConfigSafeWriteName, TempFileSitsBesideTheFile) {
  const struct {
    const char* path;
    const char* temp;
  } cases[] = {
      {"d:\\home\\areas.kv", "d:\\home\\areas.$$$"},
      {"d:\\home\\kestov.cfg", "d:\\home\\kestov.$$$"},
      {"dupefile.dat", "dupefile.$$$"},
      {"d:\\a.b\\noext", "d:\\a.b\\noext.$$$"},
      {"c:name.x", "c:name.$$$"},
  };
  for (const auto& c : cases) EXPECT_EQ(safe_write_temp_name(c.path), c.temp) << c.path;
}

class ConfigSafeWriteTest : public testing::node_test {};

TEST_F(ConfigSafeWriteTest, ReplacesTheFileWhole) {
  // The old file is much longer than the 4 new bytes, so any remaining tail would show.
  write_file(home("data.dat"), std::string(5000, 'o'));
  ASSERT_EQ(write_file_safely("d:\\home\\data.dat", [](dos_file& f) { return f.write("new\n") == 4 ? 0 : 1; }),
            safe_write_status::done);
  EXPECT_EQ(read_file(home("data.dat")), "new\n") << "binary, and nothing of the old file remains";
  EXPECT_FALSE(file_exists(home("data.$$$")));
}

TEST_F(ConfigSafeWriteTest, CreatesAMissingFile) {
  ASSERT_EQ(save_file_safely("d:\\home\\fresh.dat", [](dos_file& f) { return f.write("x") == 1 ? 0 : 1; }), 0);
  EXPECT_EQ(read_file(home("fresh.dat")), "x");
}

TEST_F(ConfigSafeWriteTest, AFailingBodyKeepsTheOldFile) {
  write_file(home("data.dat"), "old");
  // Cleared first, so that the DOS_EIO seen afterwards can only come from this run.
  sys_errno = 0;
  auto status = write_file_safely("d:\\home\\data.dat", [](dos_file& f) {
    f.write("partial");
    // Set after the write and just before the failing return, so give_up has to carry it past its
    // own close and remove.
    sys_errno = DOS_EIO;
    return 1;
  });
  EXPECT_EQ(status, safe_write_status::write_failed);
  EXPECT_EQ(sys_errno, DOS_EIO) << "the reason survives the clean-up";
  EXPECT_EQ(read_file(home("data.dat")), "old");
  EXPECT_FALSE(file_exists(home("data.$$$")));
}

TEST_F(ConfigSafeWriteTest, FullDiskKeepsTheOldFileAndReportsIt) {
  std::string old(20000, 'o');
  write_file(home("data.dat"), old);
  // The fault names the temporary file by its host path, since that is the file being written.
  faults.target = "/home/data.$$$";
  // The body asks for 6 * 4096 = 24576 bytes. Two blocks make 8192 and a third 12288, so the limit
  // of 10000 is passed in the third. Whether the body or the later flush notices it, the status is
  // write_failed.
  faults.write_budget = 10000;
  EXPECT_EQ(save_file_safely("d:\\home\\data.dat",
                             [](dos_file& f) {
                               std::string block(4096, 'n');
                               for (int i = 0; i < 6; ++i)
                                 if (f.write(block) != block.size()) return 1;
                               return 0;
                             }),
            1);
  EXPECT_EQ(read_file(home("data.dat")), old);
  EXPECT_FALSE(file_exists(home("data.$$$")));
  // The message names the real file, although the write to the temporary one failed.
  EXPECT_EQ(out(),
            "\xFE Kann \"d:\\home\\data.dat\" nicht schreiben! Fehler Nr.12: Kein Speicherplatz auf Laufwerk.\n");
}

TEST_F(ConfigSafeWriteTest, PreparedFilesTakeTheirPlacesOnlyWhenCommitted) {
  write_file(home("a.dat"), "old a");
  write_file(home("b.dat"), "old b");
  // Makes a body for a given text; both texts used here are 5 bytes long, so any other count is a
  // failed write.
  auto body = [](const char* text) { return [text](dos_file& f) { return f.write(text) == 5 ? 0 : 1; }; };
  ASSERT_EQ(prepare_file_safely("d:\\home\\a.dat", body("new a")), safe_write_status::done);
  ASSERT_EQ(prepare_file_safely("d:\\home\\b.dat", body("new b")), safe_write_status::done);
  // Prepared, both old files are still there, the new bytes beside them.
  EXPECT_EQ(read_file(home("a.dat")), "old a");
  EXPECT_EQ(read_file(home("a.$$$")), "new a");
  EXPECT_EQ(commit_file_safely("d:\\home\\a.dat"), safe_write_status::done);
  // The second file is dropped after the first was committed, which shows that each prepared file
  // is settled on its own.
  discard_prepared_file("d:\\home\\b.dat");
  EXPECT_EQ(read_file(home("a.dat")), "new a");
  EXPECT_EQ(read_file(home("b.dat")), "old b");
  EXPECT_FALSE(file_exists(home("a.$$$")));
  EXPECT_FALSE(file_exists(home("b.$$$")));
  // A commit that fails keeps the old file and removes the new one.
  ASSERT_EQ(prepare_file_safely("d:\\home\\b.dat", body("new b")), safe_write_status::done);
  // Here the fault names the destination, because the temporary file is already complete and only
  // the rename may fail.
  faults.target = "/home/b.dat";
  faults.rename_error = EIO;
  EXPECT_EQ(commit_file_safely("d:\\home\\b.dat"), safe_write_status::write_failed);
  EXPECT_EQ(read_file(home("b.dat")), "old b");
  EXPECT_FALSE(file_exists(home("b.$$$")));
}

// The same rename failure through the one-call form, which commits without keep_on_failure and so
// removes the temporary file.
TEST_F(ConfigSafeWriteTest, FailedRenameKeepsTheOldFile) {
  write_file(home("data.dat"), "old");
  faults.target = "/home/data.dat";
  faults.rename_error = EIO;
  EXPECT_EQ(write_file_safely("d:\\home\\data.dat", [](dos_file& f) { return f.write("new") == 3 ? 0 : 1; }),
            safe_write_status::write_failed);
  EXPECT_EQ(read_file(home("data.dat")), "old");
  EXPECT_FALSE(file_exists(home("data.$$$")));
}

}  // namespace
}  // namespace kestov

namespace kestov {
namespace {

// Counts fsyncs; everything else goes to the recording test host.
int mode_of(const std::string& host_path) {
  struct stat st {};
  EXPECT_EQ(::stat(host_path.c_str(), &st), 0) << host_path;
  // The mask drops the file type bits of st_mode, so the result compares directly with values like
  // 0600.
  return static_cast<int>(st.st_mode & 07777);
}

// A file that holds passwords is written through a temporary file that is
// the owner's alone from its first byte, and becomes 0600 when it is new; a
// file that existed keeps its mode, whatever the access asked for.
TEST_F(ConfigSafeWriteTest, ModeOfNewAndReplacedFiles) {
  // A fixed umask makes the results independent of the environment: a new plain file gets 0666
  // less 022, which is 0644. The old mask is put back at the end.
  mode_t mask = ::umask(022);
  const struct {
    const char* what;
    int old_mode;  // 0: no old file
    file_access access;
    int want;
  } cases[] = {
      {"new secret file", 0, file_access::owner_only, 0600},
      {"new plain file", 0, file_access::everyone, 0644},
      {"secret file kept as the sysop set it", 0640, file_access::owner_only, 0640},
      {"plain file kept as it was", 0600, file_access::everyone, 0600},
      {"group-writable file stays so", 0664, file_access::everyone, 0664},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case would otherwise find the file left by the one before, and "no old file" would not
    // hold.
    std::filesystem::remove(home("users.kv"));
    // The mode is set with chmod because the umask would turn a creation mode of 0664 into 0644.
    if (c.old_mode) {
      write_file(home("users.kv"), "old");
      ::chmod(home("users.kv").c_str(), static_cast<mode_t>(c.old_mode));
    }
    int temp_mode = -1;
    ASSERT_EQ(save_file_safely(
                  "d:\\home\\users.kv",
                  [&](dos_file& f) {
                    // Taken before the first write, so it shows the mode the temporary file was
                    // created with.
                    temp_mode = mode_of(home("users.$$$"));
                    return f.write("SECRET") == 6 ? 0 : 1;
                  },
                  safe_write_sync::flushed, c.access),
              0);
    // The temporary file's mode follows the access alone, not the old file. In the third case it
    // is 0600 while the finished file has the old 0640.
    EXPECT_EQ(temp_mode, c.access == file_access::owner_only ? 0600 : 0644);
    EXPECT_EQ(read_file(home("users.kv")), "SECRET");
    EXPECT_EQ(mode_of(home("users.kv")), c.want);
  }
  ::umask(mask);
}

// Counts the sync calls and passes them on, so the write still runs as on the plain test host.
class sync_counting_host : public testing::test_host {
 public:
  int sync(int fd) override {
    ++syncs;
    return testing::test_host::sync(fd);
  }
  int syncs = 0;
};

class SafeWriteSyncTest : public testing::node_test {};

TEST_F(SafeWriteSyncTest, OnlyFlushedWritesReachTheDiskBeforeTheRename) {
  const struct {
    safe_write_sync sync;
    int syncs;
  } cases[] = {{safe_write_sync::flushed, 1}, {safe_write_sync::unflushed, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.syncs);
    // A new host for each case starts the count at 0.
    sync_counting_host counting;
    set_host(&counting);
    write_file(home("data.dat"), "old");
    int result = save_file_safely("d:\\home\\data.dat", [](dos_file& f) { return f.write("new") == 3 ? 0 : 1; }, c.sync);
    // The fixture's own host must be back before counting goes out of scope, or the host pointer
    // would refer to a destroyed object.
    set_host(&host_);
    EXPECT_EQ(result, 0);
    EXPECT_EQ(counting.syncs, c.syncs);
    EXPECT_EQ(read_file(home("data.dat")), "new");
    EXPECT_FALSE(file_exists(home("data.$$$")));
  }
}

}  // namespace
}  // namespace kestov
