/*
 * Runs load, check and save of the configuration against a real file in a test home directory,
 * comparing the record in memory, the console text and the bytes on disk. A typical test writes
 * the record from config_bytes(), calls load_config(), alters cfg() and then calls check_config()
 * or save_config(). The record and its loaded and changed bits sit in the run state, so what a
 * save does depends on the load and on mark_config_changed() before it. Loading an existing file
 * prints a line of its own, so tests that compare later output exactly clear the text first.
 */
#include "config/config_file.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "config/config_state.h"
#include "config/config_test_fixture.h"
#include "config/table_flags.h"
#include "config/tables.h"
#include "platform/cp437.h"

namespace kestov {
namespace {

using testing::byte_writer;
using testing::file_exists;
using testing::make_dirs;
using testing::read_file;
using testing::write_file;

// A record as the set-up tool writes it: reserved bytes are filled so that a
// save that loses them shows.
byte_writer config_bytes() {
  // The writer starts with zero bytes, so a field not set below reads as zero or as an empty text.
  byte_writer b(CFG_SIZE);
  b.textz(0, "Setup 1.0").u16(20, 7).u32(22, 41).u32(26, 123456);
  b.fill(30, 40, '\x11');
  // Address slots are 8 bytes apart, so 70, 78 and 86 are slots 0, 1 and 2.
  b.addr(70, 2, 240, 1, 0).addr(78, 2, 240, 1, 5).addr(86, 21, 1, 2, 0);
  b.u16(398, 1).u16(400, 6).textz(402, "fidonet");
  b.textz(1418, "D:\\NET\\").textz(1484, "D:\\IN\\").textz(1550, "").textz(1616, "D:\\OUT\\");
  b.textz(1682, "D:\\BAD\\").textz(1748, "D:\\HOLD\\").textz(1814, "D:\\ACC\\").textz(1880, "D:\\LOG\\KESTOV.LOG");
  b.u16(1960, 2).textz(1962, "D:\\LISTS\\MAGIC.LST").textz(2042, "D:\\LISTS\\FREQ.LST").textz(2122, "");
  b.u8(2202, ROBOT_KILL_SENT | ATTACH_TOGETHER).fill(2203, 5, '\x22');
  b.u8(2208, '[').u8(2209, ']').u8(2210, 2).u8(2211, '0').textz(2212, "Keine Beschreibung");
  b.u8(2252, REPACK_NOT_SAME).u8(2253, 0x33).textz(2254, "Repack $ARCHIVE$ $DESTEXT$").textz(2454, "ZIP");
  b.textz(2458, "Fehler").u16(2488, 3).u16(2490, 1);
  b.textz(3138, "ZIP").textz(3142, "unzip -o $ARCHIVE$").textz(3222, "zip $ARCHIVE$ $FILENAMES$").u8(3302, 'Z');
  // 3303 is the last byte of packer 0 (3138 + 165) and 3304 the first of packer 1, whose letter is
  // at 3304 + 164 = 3468. The mixed case of the name shows whether the load lowers it.
  b.u8(3303, 0x44).textz(3304, "Arj").u8(3468, 'A');
  // The zeros at 6458 and 6459 make the load put in its defaults. A test that wants other values
  // must overwrite both fields, as LoadKeepsNonzeroContinuationAndSplitSize does.
  b.u8(6458, 0).u16(6459, 0).u16(6461, 500).u16(6463, 64).textz(6465, "D:\\LOG\\Areas.Log");
  // 65535 is the largest 16-bit value; read as a signed number it would come out as -1.
  b.u32(6545, 1000).u32(6549, 2000).u16(6553, 65535).u16(6555, 4).u16(6557, 5).u32(6559, 600).u32(6563, 700);
  b.fill(6567, 4, '\x55');
  return b;
}

class ConfigTest : public testing::node_test {
 protected:
  // The host path, for the test's own reads and writes. Messages name the same file by its DOS
  // path, d:\home\kestov.cfg.
  std::string cfg_file() const { return home("kestov.cfg"); }
};

// Pins which texts the load changes: paths and packer names are lowered, while commands,
// descriptions and error level texts must come through unaltered.
TEST_F(ConfigTest, LoadReadsTheFieldsAndNormalisesThem) {
  write_file(cfg_file(), config_bytes().str() + std::string(CFG_FILL, '\0'));
  ASSERT_EQ(load_config(), 0);
  EXPECT_TRUE(the_config().tables_loaded & TABLE_CONFIG);
  EXPECT_EQ(cfg().tic_counter, 41u);
  EXPECT_EQ(cfg().aka[0], (ftn_addr{2, 240, 1, 0}));
  EXPECT_EQ(cfg().aka[2], (ftn_addr{21, 1, 2, 0}));
  EXPECT_EQ(cfg().zone_domain[0].high_zone, 6);
  EXPECT_EQ(cfg().zone_domain[0].domain, "fidonet");
  // Paths in lower case; the area action log and the texts keep their case.
  EXPECT_EQ(cfg().netmail_dir, "d:\\net\\");
  EXPECT_EQ(cfg().log_file, "d:\\log\\kestov.log");
  EXPECT_EQ(cfg().magic_list, "d:\\lists\\magic.lst");
  EXPECT_EQ(cfg().freq_list, "d:\\lists\\freq.lst");
  EXPECT_EQ(cfg().accounts_dir, "d:\\acc\\");
  // The one path that keeps its case, so code that compares or rewrites it can't count on lower
  // case.
  EXPECT_EQ(cfg().area_action_log, "D:\\LOG\\Areas.Log");
  EXPECT_EQ(cfg().repack_command, "Repack $ARCHIVE$ $DESTEXT$");
  EXPECT_EQ(cfg().missing_desc, "Keine Beschreibung");
  EXPECT_EQ(cfg().repack_packer, "zip");
  EXPECT_EQ(cfg().packers[0].name, "zip");
  EXPECT_EQ(cfg().packers[0].unpack, "unzip -o $ARCHIVE$");
  EXPECT_EQ(cfg().packers[0].letter, 'Z');
  EXPECT_EQ(cfg().packers[1].name, "arj");
  EXPECT_EQ(cfg().errorlevels[0].text, "Fehler");
  EXPECT_EQ(cfg().errorlevels[0].code, 3);
  EXPECT_EQ(cfg().errorlevels[0].action, 1);
  EXPECT_EQ(cfg().log_level, 2);
  EXPECT_EQ(cfg().options, ROBOT_KILL_SENT | ATTACH_TOGETHER);
  EXPECT_EQ(cfg().counter_open, '[');
  EXPECT_EQ(cfg().counter_width, 2);
  EXPECT_EQ(cfg().repack_flags, REPACK_NOT_SAME);
  EXPECT_EQ(cfg().dupe_limit, 500);
  EXPECT_EQ(cfg().bundle_limit, 64);
  EXPECT_EQ(cfg().total_imported, 65535);
  EXPECT_EQ(cfg().total_out_bytes, 700u);
  // Defaults for the zero fields.
  EXPECT_EQ(cfg().desc_continuation, '+');
  // The file holds 0 here, and the load replaces it in memory. The 12000 reaches the disk only
  // when the whole record is saved.
  EXPECT_EQ(cfg().split_size, 12000);
  EXPECT_NE(out().find("Lese \"KESTOV.CFG\"...\r"), std::string::npos) << out();
}

// The file ends right after the record, without the 6000 fill bytes, and must still load.
TEST_F(ConfigTest, LoadKeepsNonzeroContinuationAndSplitSize) {
  byte_writer b = config_bytes();
  b.u8(6458, '*').u16(6459, 3000);
  write_file(cfg_file(), b.str());
  ASSERT_EQ(load_config(), 0);
  EXPECT_EQ(cfg().desc_continuation, '*');
  EXPECT_EQ(cfg().split_size, 3000);
}

// A missing file counts as a successful load: the loaded bit is set and nothing is printed. The
// defaults belong to a record that was read, so both fields stay zero here.
TEST_F(ConfigTest, MissingFileLoadsEmptyWithoutDefaults) {
  ASSERT_EQ(load_config(), 0);
  EXPECT_TRUE(the_config().tables_loaded & TABLE_CONFIG);
  EXPECT_EQ(cfg().split_size, 0);
  EXPECT_EQ(cfg().desc_continuation, 0);
  EXPECT_EQ(out(), "");
}

TEST_F(ConfigTest, ShortFileIsAReadError) {
  // One byte short, 6570 of 6571, is the tightest case that must fail. The loaded bit must then
  // stay off, unlike with a missing file.
  write_file(cfg_file(), config_bytes().str().substr(0, CFG_SIZE - 1));
  EXPECT_EQ(load_config(), 1);
  EXPECT_FALSE(the_config().tables_loaded & TABLE_CONFIG);
  EXPECT_NE(out().find("Kann \"d:\\home\\kestov.cfg\" nicht lesen! Fehler Nr."), std::string::npos) << out();
}

TEST_F(ConfigTest, LoadIsDoneOnce) {
  write_file(cfg_file(), config_bytes().str());
  ASSERT_EQ(load_config(), 0);
  cfg().tic_counter = 99;
  // An all-zero record replaces the file. If the second load read it, the counter would become 0
  // and the run's own change would be lost.
  write_file(cfg_file(), byte_writer(CFG_SIZE).str());
  ASSERT_EQ(load_config(), 0);
  EXPECT_EQ(cfg().tic_counter, 99u);
}

// No load comes first: the check looks for the file itself and, when it is missing, reports that
// alone and no directories.
TEST_F(ConfigTest, CheckReportsAMissingFile) {
  EXPECT_EQ(check_config(), 1);
  EXPECT_EQ(out(), "\xFE \"d:\\home\\kestov.cfg\": Fehler Nr.1: Datei oder Verzeichnis existiert nicht.\n");
}

TEST_F(ConfigTest, CheckPassesExistingDirectoriesAndEmptyFields) {
  // Only directories are made, no log or list files. For a field that names a file the check
  // therefore needs just the directory to exist. The two secured fields are empty in the record
  // and must be skipped.
  for (const char* dir : {"net", "in", "out", "bad", "hold", "acc", "log", "lists"}) make_dirs(host(dir));
  write_file(cfg_file(), config_bytes().str());
  ASSERT_EQ(load_config(), 0);
  faults.out.clear();
  EXPECT_EQ(check_config(), 0);
  EXPECT_EQ(out(), "");
}

TEST_F(ConfigTest, CheckReportsEveryMissingDirectoryWithItsLabelInOrder) {
  write_file(cfg_file(), config_bytes().str());
  ASSERT_EQ(load_config(), 0);
  // These two fields are empty in the test record and would be passed over. Filling them brings
  // all twelve labels into the report.
  cfg().secure_inbound_dir = "d:\\secure\\";
  cfg().secure_freq_list = "d:\\sfreq\\list.txt";
  faults.out.clear();
  EXPECT_EQ(check_config(), 1);
  const std::string tail = "\": Fehler Nr.1: Datei oder Verzeichnis existiert nicht.\n";
  std::string expected;
  // The order is that of the report, not of the record: the area action log is at offset 6465 but
  // comes before the magic list at 1962.
  for (const auto& [label, value] : std::initializer_list<std::pair<std::string, std::string>>{
           {"Netmail", "d:\\net\\"},
           {"Inbound", "d:\\in\\"},
           {"Secured Inbound", "d:\\secure\\"},
           {"Outbound", "d:\\out\\"},
           {"Bad Dateien", "d:\\bad\\"},
           {"Passthru Hold", "d:\\hold\\"},
           {"Accounts", "d:\\acc\\"},
           {"Logfile", "d:\\log\\kestov.log"},
           {"Areas action log", "D:\\LOG\\Areas.Log"},
           {"Magic List", "d:\\lists\\magic.lst"},
           {"Freq List", "d:\\lists\\freq.lst"},
           {"Secured Freq List", "d:\\sfreq\\list.txt"},
       })
    expected += "\xFE " + label + " \"" + value + tail;
  EXPECT_EQ(out(), expected);
}

TEST_F(ConfigTest, CheckNamesTheLogFileWhoseDirectoryIsMissing) {
  // With every other directory in place, exactly one line may appear. It must show the full file
  // name from the field, though only the directory was looked for.
  for (const char* dir : {"net", "in", "out", "bad", "hold", "acc", "log", "lists"}) make_dirs(host(dir));
  write_file(cfg_file(), config_bytes().str());
  ASSERT_EQ(load_config(), 0);
  cfg().log_file = "d:\\nolog\\kestov.log";
  faults.out.clear();
  EXPECT_EQ(check_config(), 1);
  EXPECT_EQ(out(), "\xFE Logfile \"d:\\nolog\\kestov.log\": Fehler Nr.1: Datei oder Verzeichnis existiert nicht.\n");
}

// The header as every save writes it.
void expect_header(const std::string& file, uint32_t tic_counter, uint32_t save_time) {
  // The expected bytes are built without encode_cfg(), so an error in the codec can't hide itself.
  // Signature and save word are fixed, whatever the loaded file held; only the counter and the
  // time vary.
  byte_writer h(CFG_HEADER_SIZE);
  h.text(0, "Kestovar V0.76.\xE1").u16(20, 0).u32(22, tic_counter).u32(26, save_time);
  EXPECT_EQ(file.substr(0, CFG_HEADER_SIZE), h.str());
}

TEST_F(ConfigTest, SaveWithoutChangeWritesOnlyTheHeader) {
  // Behind the record: not the 6000 zero bytes, so that any rewrite shows.
  std::string rest(CFG_FILL + 10, '\x77');
  std::string original = config_bytes().str() + rest;
  write_file(cfg_file(), original);
  ASSERT_EQ(load_config(), 0);
  cfg().tic_counter = 4711;
  cfg().total_exported = 99;  // not saved without the changed mark
  faults.out.clear();
  ASSERT_EQ(save_config(), 0);
  std::string now = read_file(cfg_file());
  ASSERT_EQ(now.size(), original.size());
  expect_header(now, 4711, NOW);
  // Everything from byte 30 on must be untouched. That includes the upper-case paths and the zero
  // split size, which differ in memory after the load.
  EXPECT_EQ(now.substr(CFG_HEADER_SIZE), original.substr(CFG_HEADER_SIZE));
  EXPECT_EQ(out(), "\xFE " "Aktualisiere \"kestov.cfg\".\n");
}

TEST_F(ConfigTest, SaveAfterChangeWritesTheWholeRecordAndTheFill) {
  // The file is 10 bytes longer than a full save, 12581 against 12571, and its tail isn't zero.
  // The comparison below thus shows that old content is replaced, not overwritten in part.
  std::string original = config_bytes().str() + std::string(CFG_FILL + 10, '\x77');
  write_file(cfg_file(), original);
  ASSERT_EQ(load_config(), 0);
  cfg().tic_counter = 4711;
  cfg().total_exported = 99;
  cfg().total_in_bytes = 0x01020304;
  mark_config_changed();
  faults.out.clear();
  ASSERT_EQ(save_config(), 0);

  // Expected: the record as loaded (lower-cased paths and the defaults
  // included), the new header and totals, the reserved bytes as they were.
  byte_writer expected = config_bytes();
  expected.fill(0, 20, '\0').text(0, "Kestovar V0.76.\xE1").u16(20, 0).u32(22, 4711).u32(26, NOW);
  expected.textz(1418, "d:\\net\\").textz(1484, "d:\\in\\").textz(1616, "d:\\out\\").textz(1682, "d:\\bad\\");
  expected.textz(1748, "d:\\hold\\").textz(1814, "d:\\acc\\").textz(1880, "d:\\log\\kestov.log");
  expected.textz(1962, "d:\\lists\\magic.lst").textz(2042, "d:\\lists\\freq.lst").textz(2454, "zip");
  expected.textz(3138, "zip").textz(3304, "arj").u8(6458, '+').u16(6459, 12000);
  expected.u16(6555, 99).u32(6559, 0x01020304);
  std::string now = read_file(cfg_file());
  EXPECT_EQ(now, expected.str() + std::string(CFG_FILL, '\0'));
  EXPECT_EQ(out(), "\xFE " "Sichere \"KESTOV.CFG\".\n");
  EXPECT_FALSE(the_config().tables_changed & TABLE_CONFIG);
  // No temporary file may be left beside the new one.
  EXPECT_FALSE(file_exists(home("kestov.$$$")));

  // The mark is gone: the next save is a header update again.
  faults.out.clear();
  ASSERT_EQ(save_config(), 0);
  EXPECT_EQ(out(), "\xFE " "Aktualisiere \"kestov.cfg\".\n");
}

// Without a file there is no header to update in place, so the save writes all 12571 bytes even
// though nothing was marked as changed.
TEST_F(ConfigTest, SaveCreatesAMissingFileWhole) {
  ASSERT_EQ(load_config(), 0);
  cfg().tic_counter = 3;
  ASSERT_EQ(save_config(), 0);
  std::string now = read_file(cfg_file());
  ASSERT_EQ(now.size(), CFG_SIZE + CFG_FILL);
  expect_header(now, 3, NOW);
  EXPECT_EQ(now.substr(CFG_HEADER_SIZE), std::string(CFG_SIZE + CFG_FILL - CFG_HEADER_SIZE, '\0'));
}

// Without a load the record in memory is blank, and saving it would wipe the user's settings. The
// save therefore does nothing and still returns 0.
TEST_F(ConfigTest, SaveOfARecordNeverLoadedLeavesTheFileAlone) {
  std::string original = config_bytes().str();
  write_file(cfg_file(), original);
  EXPECT_EQ(save_config(), 0);
  EXPECT_EQ(read_file(cfg_file()), original);
}

TEST_F(ConfigTest, FullDiskKeepsTheOldFileAndNamesIt) {
  std::string original = config_bytes().str() + std::string(CFG_FILL, '\0');
  write_file(cfg_file(), original);
  ASSERT_EQ(load_config(), 0);
  mark_config_changed();
  // The target is a part of the path, so this prefix covers both kestov.cfg and kestov.$$$. The
  // budget of 4000 bytes runs out before the 6571-byte record is through.
  faults.target = "/home/kestov.";
  faults.write_budget = 4000;
  faults.out.clear();
  EXPECT_EQ(save_config(), 1);
  EXPECT_EQ(read_file(cfg_file()), original);
  EXPECT_FALSE(file_exists(home("kestov.$$$")));
  EXPECT_NE(out().find("\xFE Kann \"d:\\home\\kestov.cfg\" nicht schreiben! Fehler Nr.12: "
                       "Kein Speicherplatz auf Laufwerk.\n"),
            std::string::npos)
      << out();
  // The mark is dropped after a failed save too, so the next save won't try the whole record again
  // by itself.
  EXPECT_FALSE(the_config().tables_changed & TABLE_CONFIG);
}

TEST_F(ConfigTest, HeaderWriteFailureIsReported) {
  write_file(cfg_file(), config_bytes().str());
  ASSERT_EQ(load_config(), 0);
  faults.target = "/home/kestov.cfg";
  // With a budget of 0 the first write fails. The target is set after the load, since only files
  // opened from then on are watched.
  faults.write_budget = 0;
  faults.out.clear();
  EXPECT_EQ(save_config(), 1);
  EXPECT_NE(out().find("Kann \"d:\\home\\kestov.cfg\" nicht schreiben! Fehler Nr.12: "), std::string::npos)
      << out();
}

TEST_F(ConfigTest, SaveAllWritesTheConfigurationHeaderFirst) {
  std::string original = config_bytes().str() + std::string(CFG_FILL, '\0');
  write_file(cfg_file(), original);
  ASSERT_EQ(load_config(), 0);
  ASSERT_EQ(save_all(), 0);
  std::string now = read_file(cfg_file());
  // 41 is the counter from the file, as this test changes nothing; signature, save word and time
  // are still renewed.
  expect_header(now, 41, NOW);
  EXPECT_EQ(now.substr(CFG_HEADER_SIZE), original.substr(CFG_HEADER_SIZE));
}

}  // namespace
}  // namespace kestov
