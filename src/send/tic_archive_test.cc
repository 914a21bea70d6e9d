/*
 * Runs the TIC archiver against real directories, mostly with real zip and arj programs, and
 * checks what lies on disk, in the netmail directory and in the printed output. The fixture fills
 * the packer table; a test then writes a link table and either forwards files through a whole toss
 * run or puts TICs into a link's directory and calls the packing step directly. Both ways end in
 * the same checks: which archive exists, which TICs it holds, which directories are left and how
 * many messages were written. Host paths with slashes and DOS paths on d: name the same files, the
 * first for the checks and the second for the program's own texts.
 */
#include "send/tic_archive.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "config/config_file.h"
#include "config/tables.h"
#include "log/messages.h"
#include "send/send_frame.h"
#include "send/send_frame_test_support.h"

namespace kestov::testing {
namespace {

namespace fs = std::filesystem;

// The order is zone, net, node, point, so this is 2:241/2 without a point.
const ftn_addr BERT{2, 241, 2, 0};
const ftn_addr DORA{2, 243, 4, 0};

bool contains(const std::string& haystack, const std::string& needle) {
  return haystack.find(needle) != std::string::npos;
}

size_t count_of(const std::string& haystack, const std::string& needle) {
  size_t n = 0;
  // The search goes on one character after each match's start, so overlapping matches count too:
  // "aa" is found twice in "aaa".
  for (size_t p = haystack.find(needle); p != std::string::npos; p = haystack.find(needle, p + 1)) ++n;
  return n;
}

// The names of the files directly in a host directory.
std::set<std::string> files_in(const std::string& dir) {
  std::set<std::string> names;
  // The iterator does not go down into subdirectories, so an archive that stored paths would show
  // up here as missing names.
  for (const auto& e : fs::directory_iterator(dir))
    if (e.is_regular_file()) names.insert(e.path().filename().string());
  return names;
}

class TicArchiveTest : public send_node_test {
 protected:
  void SetUp() override {
    send_node_test::SetUp();
    // Empties the whole table first, so that only the three packers below can be found; the test
    // with a link set to "RAR" needs that name to be absent.
    for (packer_rec& p : cfg().packers) p = packer_rec{};
    // The -j of zip and the -e of arj store names without directories, so the TICs unpack straight
    // into the directory that files_in looks at.
    set_packer(0, "ZIP", 'Z', "unzip -o -qq $ARCHIVE$ $TEMPPATH$$FILENAMES$",
               "zip -q -r -j $ARCHIVE$ $TEMPPATH$. -i $FILENAMES$");
    set_packer(1, "ARJ", 'A', "arj e -y $ARCHIVE$ $TEMPPATH$$FILENAMES$",
               "arj a -y -e $ARCHIVE$ $TEMPPATH$$FILENAMES$");
    // Letter 0 makes this packer unusable for TIC archives, because the archive's extension starts
    // with the packer's letter.
    set_packer(2, "LHA", 0, "lha x $ARCHIVE$", "lha a $ARCHIVE$");
    write_file(host("files/bar.zip"), "bar bar bar");
    write_file(host("files/baz.zip"), "baz");
  }

  // Overwrites the slot, so a test can call it again to replace a working command with a failing
  // one. The index must lie inside the packer table.
  void set_packer(int i, const char* name, char letter, const char* unpack, const char* pack) {
    packer_rec& p = cfg().packers[static_cast<size_t>(i)];
    p.name = name;
    p.letter = letter;
    p.unpack = unpack;
    p.pack = pack;
  }

  // One send run that forwards the files to the link.
  void send_run(const ftn_addr& to, const std::vector<std::string>& files) {
    // A failed ASSERT leaves only this helper, not the calling test, and then the run is not
    // closed; the checks in the test still follow.
    ASSERT_EQ(open_toss(LOCALHATCH), 0);
    for (const std::string& f : files) {
      // Link, entry and area are built anew for each file, so nothing one forward changes in them
      // can reach the next.
      user_rec link = table_link(to);
      tic_entry entry = make_entry(f);
      area_rec area = table_area("TESTAREA");
      ASSERT_EQ(forward_to_link(entry, area, link, attach_sender_name(), LOCALHATCH), 0) << out();
    }
    // Callers look at the archive only after this, when the run is over.
    close_toss(LOCALHATCH);
  }

  // Unpacks an archive with the real unpacker into a fresh host directory and
  // gives the names found there.
  std::set<std::string> unpacked(const std::string& archive_rel, const std::string& unpack_command) {
    // The counter gives each call its own directory (unpacked1, unpacked2), so files from an
    // earlier unpacking cannot pass for the contents of this archive.
    std::string dir = host("unpacked" + std::to_string(++unpack_runs_));
    make_dirs(dir);
    // The unpack commands name no target and write into the current directory, hence the cd before
    // them.
    std::string command = "cd '" + dir + "' && " + unpack_command + " '" + host(archive_rel) + "' >/dev/null 2>&1";
    EXPECT_EQ(std::system(command.c_str()), 0) << command;
    return files_in(dir);
  }

  int unpack_runs_ = 0;
};

// Archive names by compression type and TIC bundle limit.
TEST_F(TicArchiveTest, ArchiveNamePerCompressionTypeAndBundleLimit) {
  struct name_case {
    const char* what;
    uint16_t compression;
    char letter;
    // Counted in units of 1024 bytes; 0 means no limit.
    uint16_t limit_kb;
    // Archives put into the outbound before the name is asked for.
    std::vector<std::pair<std::string, size_t>> present;  // extension, size in bytes
    const char* expected;
  };
  // Only type 1 gives the letter form; 0, 2 and 7 all give a digit. With a limit of 100, a z0c of
  // 102399 bytes is still used and one of 102400 is full. In "first not full wins" z0c has 2048
  // bytes against 1024, and the absent z1c is taken before the existing z2c with room. After a0c
  // to a9c the tenth digit is the letter a, which gives "aac".
  const name_case cases[] = {
      {"letter form", 1, 'Z', 0, {}, "d:\\out\\1a2b3c4d.zic"},
      {"letter form whatever its size", 1, 'Z', 1, {{"zic", 5000}}, "d:\\out\\1a2b3c4d.zic"},
      {"upper-case letter in lower case", 1, 'A', 0, {}, "d:\\out\\1a2b3c4d.aic"},
      {"no limit: always 0", 0, 'Z', 0, {{"z0c", 500000}}, "d:\\out\\1a2b3c4d.z0c"},
      {"below the limit", 0, 'Z', 100, {{"z0c", 100 * 1024 - 1}}, "d:\\out\\1a2b3c4d.z0c"},
      {"at the limit it is full", 0, 'Z', 100, {{"z0c", 100 * 1024}}, "d:\\out\\1a2b3c4d.z1c"},
      {"full, next absent", 0, 'Z', 100, {{"z0c", 120 * 1024}}, "d:\\out\\1a2b3c4d.z1c"},
      {"first not full wins", 7, 'Z', 1, {{"z0c", 2048}, {"z2c", 10}}, "d:\\out\\1a2b3c4d.z1c"},
      {"hexadecimal digit", 2, 'a', 1,
       {{"a0c", 1024}, {"a1c", 1024}, {"a2c", 1024}, {"a3c", 1024}, {"a4c", 1024}, {"a5c", 1024},
        {"a6c", 1024}, {"a7c", 1024}, {"a8c", 1024}, {"a9c", 1024}},
       "d:\\out\\1a2b3c4d.aac"},
  };
  for (const name_case& c : cases) {
    SCOPED_TRACE(c.what);
    // Archives left by the case before would count as present and could move the digit.
    fs::remove_all(host("out"));
    make_dirs(host("out"));
    for (const auto& [ext, size] : c.present) write_file(host("out/1a2b3c4d." + ext), std::string(size, 'x'));
    cfg().bundle_limit = c.limit_kb;
    EXPECT_EQ(tic_archive_name(0x1a2b3c4d, c.compression, c.letter), c.expected);
  }
}

// The digits end at f. When z0c to zfc have all reached the limit, the name stays at zfc, so that
// archive may grow past the limit instead of the TICs having no archive. The key is padded to
// eight digits: 0xabcd becomes 0000abcd.
TEST_F(TicArchiveTest, AllSixteenFullTakesTheLast) {
  cfg().bundle_limit = 1;
  for (int n = 0; n < 16; ++n) {
    char ext[8];
    std::snprintf(ext, sizeof ext, "z%xc", static_cast<unsigned>(n));
    write_file(host(std::string("out/0000abcd.") + ext), std::string(1024, 'x'));
  }
  EXPECT_EQ(tic_archive_name(0xabcd, 0, 'Z'), "d:\\out\\0000abcd.zfc");
}

TEST_F(TicArchiveTest, LinkTicDirectory) {
  EXPECT_EQ(link_tic_dir(BERT), "d:\\out\\" + hash_name(BERT) + "\\");
  // The configured directory is in upper case, yet the result must be in lower case. The address
  // belongs to no link written here, so the name follows from the address alone.
  cfg().outbound_dir = "d:\\OUT\\";
  EXPECT_EQ(link_tic_dir({2, 5020, 1042, 7}), "d:\\out\\" + hash_name({2, 5020, 1042, 7}) + "\\");
}

// The TICs of a command are packed with the real archiver into one archive,
// which gets one attach message; the link's directory is gone afterwards.
struct real_packer {
  // Looked up in the packer table without regard to case: "zip" must find "ZIP".
  const char* name;
  uint16_t compression;
  const char* extension;
  // Run by the test itself, apart from the unpack command in the packer table.
  const char* unpack;
};

// The fixture already has a base class, so the parameter comes in through WithParamInterface,
// which supplies GetParam.
class TicArchiveRealTest : public TicArchiveTest, public ::testing::WithParamInterface<real_packer> {};

TEST_P(TicArchiveRealTest, PacksTheCommandsTicsAndAttachesTheArchive) {
  const real_packer& p = GetParam();
  // The hold and directory flags, with the kill option below, show up in the messages as 0x0391
  // and "DIR". The archive test further down sets none of these and expects 0x0111 without "DIR".
  write_link_table({{"Bert Link", BERT, USER_PACK_TICS | USER_HOLD | USER_DIR, USER_ACTIVE | USER_TICS, "", p.name,
                     p.compression}});
  cfg().options = ROBOT_KILL_SENT;
  std::string key = hash_name(BERT);
  std::string archive = "out/" + key + "." + p.extension;

  send_run(BERT, {"foo.zip", "bar.zip"});
  EXPECT_FALSE(fs::exists(host("out/" + key))) << out();
  ASSERT_TRUE(file_exists(host(archive))) << out();
  EXPECT_EQ(unpacked(archive, p.unpack), (std::set<std::string>{"kv000000.tic", "kv000001.tic"}));
  EXPECT_EQ(count_of(out(), "\xFE Komprimiere TICs.\n"), 1u) << out();
  // Two file attaches, then the archive's.
  ASSERT_EQ(msg_count(), 3u);
  expect_msg(msg(1), attach_bytes("d:\\files\\foo.zip", "Bert Link", BERT, 0x0391, "DIR"), "foo.zip");
  expect_msg(msg(2), attach_bytes("d:\\files\\bar.zip", "Bert Link", BERT, 0x0391, "DIR"), "bar.zip");
  // Unlike the two attaches before it, the archive's message also carries "KFS".
  expect_msg(msg(3), attach_bytes("d:\\out\\" + key + "." + p.extension, "Bert Link", BERT, 0x0391, "DIR KFS"),
             "archive");

  // A later command of the same program run adds to the archive while it
  // waits, without a second message.
  send_run(BERT, {"baz.zip"});
  // TIC names come from a counter that goes on over both runs although the first two files are
  // gone. Starting again at 0 would give a second kv000000.tic, which would clash with the one in
  // the waiting archive.
  EXPECT_EQ(unpacked(archive, p.unpack), (std::set<std::string>{"kv000000.tic", "kv000001.tic", "kv000002.tic"}));
  // Three messages from before and the attach of baz.zip; a fifth would mean the archive had been
  // announced twice.
  EXPECT_EQ(msg_count(), 4u);
  EXPECT_FALSE(fs::exists(host("out/" + key)));
}

// Covers a digit name, a letter name and a packer name in the other case.
INSTANTIATE_TEST_SUITE_P(Packers, TicArchiveRealTest,
                         ::testing::Values(real_packer{"ZIP", 0, "z0c", "unzip -qq"},
                                           real_packer{"ARJ", 1, "aic", "arj e -y"},
                                           real_packer{"zip", 2, "z0c", "unzip -qq"}),
                         [](const ::testing::TestParamInfo<real_packer>& param_info) {
                           // The type is part of the name to keep it unique, and only letters,
                           // digits and underscores are allowed in it.
                           return std::string(param_info.param.name) + "_type" +
                                  std::to_string(param_info.param.compression);
                         });

TEST_F(TicArchiveTest, FullArchiveStartsTheNextWithItsOwnMessage) {
  write_link_table({{"Bert Link", BERT, USER_PACK_TICS, USER_ACTIVE | USER_TICS, "", "ZIP", 0}});
  cfg().bundle_limit = 1;
  std::string key = hash_name(BERT);
  // 2048 bytes against a limit of 1024, so z0c is full. It is no real archive; the byte comparison
  // after the run proves that the packer did not touch it.
  std::string full = std::string(2048, 'x');
  write_file(host("out/" + key + ".z0c"), full);
  send_run(BERT, {"foo.zip"});
  EXPECT_EQ(read_file(host("out/" + key + ".z0c")), full);
  EXPECT_EQ(unpacked("out/" + key + ".z1c", "unzip -qq"), (std::set<std::string>{"kv000000.tic"}));
  ASSERT_EQ(msg_count(), 2u);
  expect_msg(msg(2), attach_bytes("d:\\out\\" + key + ".z1c", "Bert Link", BERT, 0x0111, "KFS"), "archive");
}

TEST_F(TicArchiveTest, ArchiveOriginIsTheAkaForTheLinksZone) {
  const ftn_addr other{21, 5, 6, 0};
  write_link_table({{"Other Net", other, USER_PACK_TICS, USER_ACTIVE | USER_TICS, "", "ZIP", 0}});
  std::string key = hash_name(other);
  send_run(other, {"foo.zip"});
  ASSERT_EQ(msg_count(), 2u);
  std::string m = msg(2);
  // Seven 16-bit values make the 14 bytes compared. The link 21:5/6 gives node 6 and net 5 as
  // destination; the origin is 21:1/100, the own address in the link's zone.
  byte_writer addresses(14);
  // destination node, origin node, cost, origin net, destination net, zones
  addresses.u16(0, 6).u16(2, 100).u16(4, 0).u16(6, 1).u16(8, 5).u16(10, 21).u16(12, 21);
  EXPECT_EQ(m.substr(166, 14), addresses.str());
  // 7 characters of directory, 8 of key, 4 of extension and the closing zero make 20, so a longer
  // name would fail.
  EXPECT_EQ(m.substr(72, 20), "d:\\out\\" + key + ".z0c" + std::string(1, '\0'));
  EXPECT_TRUE(contains(m, "\x01MSGID: 21:1/100@othernet ")) << m;
}

// Directories that are not a link's, or whose link cannot pack, keep their
// TICs; nothing is announced or attached for them.
TEST_F(TicArchiveTest, DirectoriesThatCannotBePackedAreLeftAlone) {
  write_link_table({{"Carl Link", {2, 242, 1, 0}, USER_PACK_TICS, USER_ACTIVE | USER_TICS, "", "LHA", 0},
                    {"Dora Link", DORA, USER_PACK_TICS, USER_ACTIVE | USER_TICS, "", "RAR", 0}});
  // Users are loaded before the output is cleared, so the empty output expected at the end speaks
  // for the packing step alone.
  ASSERT_EQ(load_users(), 0);
  faults.out.clear();
  const std::vector<std::string> dirs = {
      hash_name({2, 242, 1, 0}),             // packer without letter
      hash_name(DORA),                       // packer not configured
      "deadbeef",                            // no link
      hash_name(DORA).substr(0, 7),          // not a link key
  };
  for (const std::string& d : dirs) write_file(host("out/" + d + "/kv000000.tic"), "Area TESTAREA\r\n");
  write_file(host("out/" + hash_name(DORA) + ".tic"), "a file, not a directory");
  // Skipping a directory is no failure, so the result stays 0.
  EXPECT_EQ(pack_tic_dirs(), 0);
  for (const std::string& d : dirs) EXPECT_TRUE(file_exists(host("out/" + d + "/kv000000.tic"))) << d;
  EXPECT_EQ(msg_count(), 0u);
  EXPECT_EQ(out(), "");
}

// Only directories are a link's TIC directory, whatever the case of their
// name; a file named like a link key stays as it is.
TEST_F(TicArchiveTest, LinkDirectoryInUpperCaseIsPackedAndAFileNamedLikeAKeyIsLeftAlone) {
  // Both links could be packed, so Dora's entry can only be left alone because it is a file.
  write_link_table({{"Bert Link", BERT, USER_PACK_TICS, USER_ACTIVE | USER_TICS, "", "ZIP", 0},
                    {"Dora Link", DORA, USER_PACK_TICS, USER_ACTIVE | USER_TICS, "", "ZIP", 0}});
  std::string bert = hash_name(BERT);
  std::string upper = bert;
  // The cast to unsigned char is needed because toupper is undefined for negative values other
  // than EOF.
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  write_file(host("out/" + upper + "/kv000001.tic"), "Area TESTAREA\r\n");
  write_file(host("out/" + hash_name(DORA)), "a file named like Dora's key");
  EXPECT_EQ(pack_tic_dirs(), 0);
  EXPECT_EQ(read_file(host("out/" + hash_name(DORA))), "a file named like Dora's key");
  // The archive has the key in lower case although the directory was in upper case.
  EXPECT_EQ(unpacked("out/" + bert + ".z0c", "unzip -qq"), (std::set<std::string>{"kv000001.tic"}));
  // TICs put there by hand have no file attaches, so the archive's message is the only one.
  EXPECT_EQ(msg_count(), 1u);
}

TEST_F(TicArchiveTest, SysopDirectoryNamedLikeALinkKeyWithExtensionIsLeftAlone) {
  write_link_table({{"Bert Link", BERT, USER_PACK_TICS, USER_ACTIVE | USER_TICS, "", "ZIP", 0}});
  std::string key = hash_name(BERT);
  write_file(host("out/" + key + ".sav/kv000000.tic"), "x");
  // The subdirectory keeps the link's directory from being empty, so removing it must fail after
  // the TIC has been packed.
  make_dirs(host("out/" + key + "/sub"));
  write_file(host("out/" + key + "/kv000005.tic"), "Area TESTAREA\r\n");
  EXPECT_EQ(pack_tic_dirs(), 0);
  EXPECT_TRUE(file_exists(host("out/" + key + ".sav/kv000000.tic")));
  // The link's own directory is packed; its subdirectory keeps it, which is
  // reported.
  EXPECT_EQ(unpacked("out/" + key + ".z0c", "unzip -qq"), (std::set<std::string>{"kv000005.tic"}));
  EXPECT_FALSE(file_exists(host("out/" + key + "/kv000005.tic")));
  EXPECT_TRUE(contains(out(), "\xFE Kann \"d:\\out\\" + key + "\\\" nicht l\x94schen! Fehler Nr.")) << out();
}

TEST_F(TicArchiveTest, FailedPackingKeepsTheTics) {
  struct failure_case {
    const char* what;
    const char* pack;
    const char* message;
  };
  const failure_case cases[] = {
      {"packer fails", "false $ARCHIVE$", "nicht packen! Fehler Nr.0: "},
      {"packer cannot be started", "no-such-packer-kv $ARCHIVE$", "nicht packen! Fehler Nr.1: "},
      {"packer leaves no archive", "true $ARCHIVE$", "nicht packen! Fehler Nr.1: "},
  };
  write_link_table({{"Bert Link", BERT, USER_PACK_TICS, USER_ACTIVE | USER_TICS, "", "ZIP", 0}});
  std::string key = hash_name(BERT);
  for (const failure_case& c : cases) {
    SCOPED_TRACE(c.what);
    // Otherwise the message of an earlier case could satisfy the check of this one.
    faults.out.clear();
    set_packer(0, "ZIP", 'Z', "unzip $ARCHIVE$", c.pack);
    write_file(host("out/" + key + "/kv000000.tic"), "Area TESTAREA\r\n");
    EXPECT_EQ(pack_tic_dirs(), 0);
    EXPECT_TRUE(file_exists(host("out/" + key + "/kv000000.tic")));
    EXPECT_FALSE(file_exists(host("out/" + key + ".z0c")));
    EXPECT_TRUE(contains(out(), "\xFE Kann \"d:\\out\\" + key + ".z0c\" " + c.message)) << out();
    // The cases share one netmail directory, so a message left behind by any of them would still
    // be counted in the next.
    EXPECT_EQ(msg_count(), 0u);
  }
}

// With no TIC there is nothing to send: the directory goes, but no archive, message or error may
// appear.
TEST_F(TicArchiveTest, EmptyLinkDirectoryIsRemovedWithoutPacking) {
  write_link_table({{"Bert Link", BERT, USER_PACK_TICS, USER_ACTIVE | USER_TICS, "", "ZIP", 0}});
  std::string key = hash_name(BERT);
  make_dirs(host("out/" + key));
  EXPECT_EQ(pack_tic_dirs(), 0);
  EXPECT_FALSE(fs::exists(host("out/" + key)));
  EXPECT_FALSE(file_exists(host("out/" + key + ".z0c")));
  EXPECT_EQ(msg_count(), 0u);
  EXPECT_FALSE(contains(out(), "Kann")) << out();
}

TEST_F(TicArchiveTest, OutboundThatCannotBeListed) {
  cfg().outbound_dir = "d:\\noout\\";
  // Without a listing no link can be served, so this gives 1, while trouble with a single link's
  // directory still gives 0.
  EXPECT_EQ(pack_tic_dirs(), 1);
  // The literal is split after \x94 because the following f is a hexadecimal digit and would be
  // read as part of the escape.
  EXPECT_TRUE(contains(out(), "\xFE Kann \"d:\\noout\\\" nicht \x94" "ffnen! Fehler Nr.1: ")) << out();
}

// What the netmail directory holds when the packer runs.
class packing_watch : public host_env_wrapper {
 public:
  packing_watch(host_env& target, std::string net) : host_env_wrapper(target), net_(std::move(net)) {}
  int run(const std::vector<std::string>& a, const std::string& c, int& e) override {
    // Reads the messages before passing the call on, so the list shows the state before the
    // archiver has started.
    for (const auto& entry : fs::directory_iterator(net_)) seen.push_back(read_file(entry.path().string()));
    return target_.run(a, c, e);
  }
  // Contents rather than names, so a test can check which archive a message attaches. Each run
  // adds one entry for every file in the directory.
  std::vector<std::string> seen;

 private:
  std::string net_;
};

TEST_F(TicArchiveTest, ANewArchiveHasItsMessageBeforeItIsMade) {
  // A run stopped while packing leaves a message for an archive the next run
  // makes, never an archive no message sends.
  write_link_table({{"Bert Link", BERT, USER_PACK_TICS, USER_ACTIVE | USER_TICS, "", "ZIP", 0}});
  std::string key = hash_name(BERT);
  write_file(host("out/" + key + "/kv000000.tic"), "Area TESTAREA\r\n");
  packing_watch watch(faults, host("net"));
  set_host(&watch);
  EXPECT_EQ(pack_tic_dirs(), 0);
  // The watch is a local object, so the old host must be back before it goes away. This comes
  // before the ASSERT, which may leave the test early.
  set_host(&faults);
  // One packer run that found one message; a message written only after packing would leave the
  // list empty.
  ASSERT_EQ(watch.seen.size(), 1u) << out();
  EXPECT_EQ(watch.seen[0].substr(72, 20), "d:\\out\\" + key + ".z0c" + std::string(1, '\0'));
  EXPECT_TRUE(file_exists(host("out/" + key + ".z0c")));
  EXPECT_EQ(msg_count(), 1u);
}

TEST_F(TicArchiveTest, APackingThatFailsTakesItsMessageBack) {
  write_link_table({{"Bert Link", BERT, USER_PACK_TICS, USER_ACTIVE | USER_TICS, "", "ZIP", 0}});
  set_packer(0, "ZIP", 'Z', "unzip -o -qq $ARCHIVE$", "false $ARCHIVE$");
  std::string key = hash_name(BERT);
  write_file(host("out/" + key + "/kv000000.tic"), "Area TESTAREA\r\n");
  // Compared as a difference, so failures counted earlier do not matter.
  unsigned failures = failures_reported();
  EXPECT_EQ(pack_tic_dirs(), 0);
  EXPECT_EQ(msg_count(), 0u) << "no message for an archive that is not there";
  EXPECT_EQ(read_file(host("out/" + key + "/kv000000.tic")), "Area TESTAREA\r\n");
  EXPECT_TRUE(contains(out(), "Kann \"d:\\out\\" + key + ".z0c\" nicht packen!")) << out();
  // The failed packing counts as exactly one failure although the call itself gave 0.
  EXPECT_EQ(failures_reported(), failures + 1);
}

TEST_F(TicArchiveTest, ArchiveThatNoMessageCanSendIsNotMade) {
  write_link_table({{"Bert Link", BERT, USER_PACK_TICS, USER_ACTIVE | USER_TICS, "", "ZIP", 0}});
  std::string key = hash_name(BERT);
  write_file(host("out/" + key + "/kv000000.tic"), "Area TESTAREA\r\n");
  // A netmail directory that cannot be opened makes the message fail first, and the archiver must
  // then not run at all.
  cfg().netmail_dir = "d:\\nonet\\";
  EXPECT_EQ(pack_tic_dirs(), 0);
  // The TICs wait for a run that can send them.
  EXPECT_FALSE(file_exists(host("out/" + key + ".z0c")));
  EXPECT_EQ(read_file(host("out/" + key + "/kv000000.tic")), "Area TESTAREA\r\n");
  EXPECT_TRUE(contains(out(), "Kann \"d:\\nonet\\\" nicht \x94" "ffnen!")) << out();
}

}  // namespace
}  // namespace kestov::testing
