#include "config/safe_write.h"

#include <gtest/gtest.h>

#include "config/config_test_fixture.h"
#include "platform/dos_error.h"

namespace kestov {
namespace {

using testing::file_exists;
using testing::read_file;
using testing::write_file;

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
  sys_errno = 0;
  auto status = write_file_safely("d:\\home\\data.dat", [](dos_file& f) {
    f.write("partial");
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
  faults.target = "/home/data.$$$";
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
  EXPECT_EQ(out(),
            "\xFE Kann \"d:\\home\\data.dat\" nicht schreiben! Fehler Nr.12: Kein Speicherplatz auf Laufwerk.\n");
}

TEST_F(ConfigSafeWriteTest, PreparedFilesTakeTheirPlacesOnlyWhenCommitted) {
  write_file(home("a.dat"), "old a");
  write_file(home("b.dat"), "old b");
  auto body = [](const char* text) { return [text](dos_file& f) { return f.write(text) == 5 ? 0 : 1; }; };
  ASSERT_EQ(prepare_file_safely("d:\\home\\a.dat", body("new a")), safe_write_status::done);
  ASSERT_EQ(prepare_file_safely("d:\\home\\b.dat", body("new b")), safe_write_status::done);
  // Prepared, both old files are still there, the new bytes beside them.
  EXPECT_EQ(read_file(home("a.dat")), "old a");
  EXPECT_EQ(read_file(home("a.$$$")), "new a");
  EXPECT_EQ(commit_file_safely("d:\\home\\a.dat"), safe_write_status::done);
  discard_prepared_file("d:\\home\\b.dat");
  EXPECT_EQ(read_file(home("a.dat")), "new a");
  EXPECT_EQ(read_file(home("b.dat")), "old b");
  EXPECT_FALSE(file_exists(home("a.$$$")));
  EXPECT_FALSE(file_exists(home("b.$$$")));
  // A commit that fails keeps the old file and removes the new one.
  ASSERT_EQ(prepare_file_safely("d:\\home\\b.dat", body("new b")), safe_write_status::done);
  faults.target = "/home/b.dat";
  faults.rename_error = EIO;
  EXPECT_EQ(commit_file_safely("d:\\home\\b.dat"), safe_write_status::write_failed);
  EXPECT_EQ(read_file(home("b.dat")), "old b");
  EXPECT_FALSE(file_exists(home("b.$$$")));
}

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
    sync_counting_host counting;
    set_host(&counting);
    write_file(home("data.dat"), "old");
    int result = save_file_safely("d:\\home\\data.dat", [](dos_file& f) { return f.write("new") == 3 ? 0 : 1; }, c.sync);
    set_host(&host_);
    EXPECT_EQ(result, 0);
    EXPECT_EQ(counting.syncs, c.syncs);
    EXPECT_EQ(read_file(home("data.dat")), "new");
    EXPECT_FALSE(file_exists(home("data.$$$")));
  }
}

}  // namespace
}  // namespace kestov
