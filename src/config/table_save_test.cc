/*
 * Checks how changed tables are written back: the exact bytes, the log lines, the file modes and
 * what remains after a failure. The tests load files, change a table through its functions or mark
 * it in tables_changed, then save and compare the files. A save writes a temporary file ending in
 * .$$$ and renames it onto the table, so faults are aimed at either name to fail the writing or
 * the replacing. tables_loaded and tables_changed are the shared state: a table is written only
 * when marked changed, and its mark returns when the save fails. Saving several tables has two
 * stages, all prepared first and then renamed in a fixed order.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "config/config_state.h"
#include "config/config_file.h"
#include "config/config_test_fixture.h"
#include "config/table_flags.h"
#include "config/tables.h"
#include "config/tables_test_data.h"
#include "platform/cp437.h"

namespace kestov {
namespace {

using namespace testing::table_data;
using testing::byte_writer;
using testing::file_exists;
using testing::read_file;
using testing::write_file;
namespace fs = std::filesystem;

class TablesSaveTest : public testing::node_test {
 protected:
  void SetUp() override {
    node_test::SetUp();
    cfg().accounts_dir = "d:\\";
  }
  // Sets a file's modification time into the past, to see whether it is rewritten.
  void age(const std::string& name) {
    // Two days is far more than the resolution of file times, so a rewrite is sure to show as a
    // different time.
    fs::last_write_time(home(name), fs::last_write_time(home(name)) - std::chrono::hours(48));
  }
  fs::file_time_type mtime(const std::string& name) { return fs::last_write_time(home(name)); }
};

TEST_F(TablesSaveTest, GroupsAreWrittenSortedWithTheirPadding) {
  byte_writer zulu = group_record(2, "zulu");
  // The two bytes at 206 are carried through loading and saving, while the twenty at 400 are not
  // kept and come back as zeros.
  zulu.textz(52, "ZIP").fill(206, 2, '\x5A').fill(400, 20, '\x77');  // garbage in the padding
  byte_writer alpha = group_record(1, "Alpha");
  alpha.textz(120, "D:\\New\\").addr(262, 2, 240, 1, 0).u16(312, 0x41);
  write_file(home("groups.kv"), zulu.str() + alpha.str());
  ASSERT_EQ(load_groups(), 0);
  // Loading marks nothing as changed, so without this the save would return 0 and write nothing.
  the_config().tables_changed |= TABLE_GROUPS;
  // Drops the lines of the load, so that the comparison below sees only those of the save.
  faults.out.clear();
  ASSERT_EQ(save_groups(), 0);

  // Alpha comes first although it was second in the file, and its directory is written in the
  // lower case given to it on loading.
  byte_writer expected_alpha(558);
  expected_alpha.u16(0, 1).textz(2, "Alpha").textz(120, "d:\\new\\").addr(262, 2, 240, 1, 0).u16(312, 0x41);
  byte_writer expected_zulu(558);
  expected_zulu.u16(0, 2).textz(2, "zulu").textz(52, "zip").fill(206, 2, '\x5A');
  EXPECT_EQ(read_file(home("groups.kv")), expected_alpha.str() + expected_zulu.str());
  EXPECT_EQ(out(), "\xFE Sichere \"GROUPS.KV\".\n\xFE Written: 2 groups\n");
  // The mark is cleared when preparing starts and would be set again only by a failure.
  EXPECT_FALSE(the_config().tables_changed & TABLE_GROUPS);
  // The rename consumed the temporary file.
  EXPECT_FALSE(file_exists(home("groups.$$$")));
}

TEST_F(TablesSaveTest, AreasAreWrittenNormalisedWithTheirPadding) {
  byte_writer a = area_record("files");
  // The statistics start at 258 is left unset with a last activity of 900, so loading fills it and
  // the save writes 900 at both 258 and 262. The four bytes at 282 survive; the ten at 600 do not.
  a.textz(112, "D:\\FILES\\").u32(262, 900).fill(282, 4, '\x11').fill(600, 10, '\x22');
  write_file(home("areas.kv"), a.str());
  ASSERT_EQ(load_areas(), 0);
  area_rec added;
  added.tag = "ALLFILES";
  added.desc = "Alle";
  added.creation_flags = 0x0484;
  // add_area marks the table itself, so no flag is set by hand. ALLFILES sorts before FILES and is
  // written first.
  ASSERT_EQ(add_area(added), 0);
  faults.out.clear();
  ASSERT_EQ(save_areas(), 0);

  byte_writer expected_added(782);
  expected_added.textz(0, "ALLFILES").textz(50, "Alle").u16(286, 0x0484);
  byte_writer expected_files(782);
  expected_files.textz(0, "FILES").textz(112, "d:\\files\\").u32(258, 900).u32(262, 900).fill(282, 4, '\x11');
  EXPECT_EQ(read_file(home("areas.kv")), expected_added.str() + expected_files.str());
  EXPECT_EQ(out(), "\xFE Sichere \"AREAS.KV\".\n\xFE Written: 2 areas\n");
}

TEST_F(TablesSaveTest, LinksAreWrittenWithTheirLoadDefaultsAndPadding) {
  byte_writer max = user_record("Max Otto Mustermann", 2, 240, 5, 0);
  // Three kinds of leftover bytes: the sixty at 93 are preserved, the five at 470 lie behind the
  // empty robot name and are cleared, and the eight at 700 are dropped.
  max.textz(84, "geheim").fill(93, 60, '\x33').textz(462, "").fill(470, 5, '\x44').fill(700, 8, '\x55');
  write_file(home("users.kv"), max.str());
  user_rec u;
  ASSERT_TRUE(find_user({2, 240, 5, 0}, u));
  u.files_to = 3;
  ASSERT_EQ(update_user(u), 0);
  faults.out.clear();
  ASSERT_EQ(save_users(), 0);

  byte_writer expected(950);
  expected.textz(0, "Max Otto Mustermann").addr(36, 2, 240, 5, 0).textz(84, "GEHEIM").fill(93, 60, '\x33');
  // The account name, packer and robot name were filled in on loading, and the save makes these
  // defaults permanent.
  expected.textz(153, "musterma").u32(438, 3).textz(456, "arj").textz(462, "KESTOV");
  EXPECT_EQ(read_file(home("users.kv")), expected.str()) << "an empty robot name field is cleared for KESTOV";
  EXPECT_EQ(out(), "\xFE Sichere \"USERS.KV\".\n\xFE Written: 1 users\n");
}

TEST_F(TablesSaveTest, UserareasAreWrittenForEveryLinkInTableOrder) {
  // Otto's 1:1/1.0 sorts before both others, so his block must come first although his record is
  // second in users.kv.
  write_file(home("users.kv"), user_record("Max", 2, 240, 5, 0).str() + user_record("Otto", 1, 1, 1, 0).str() +
                                   user_record("Eva", 2, 240, 6, 0).str());
  write_file(home("userarea.kv"), userarea_block("Max", {2, 240, 5, 0}, {{"ALPHA", 3}}));
  user_rec eva;
  ASSERT_TRUE(find_user({2, 240, 6, 0}, eva));
  std::string tag = "nodelist";
  ASSERT_EQ(link_area(eva, tag, 2, false), 0);
  faults.out.clear();
  ASSERT_EQ(save_userareas(), 0);

  // Otto has no subscriptions but still gets a header with a count of 0.
  std::string expected = userarea_block("Otto", {1, 1, 1, 0}, {}) +
                         userarea_block("Max", {2, 240, 5, 0}, {{"ALPHA", 3}}) +
                         userarea_block("Eva", {2, 240, 6, 0}, {{"NODELIST", 2}});
  EXPECT_EQ(read_file(home("userarea.kv")), expected);
  // The number counts links, not links with subscriptions, hence 3.
  EXPECT_EQ(out(), "\xFE Sichere \"USERAREA.KV\".\n\xFE Written: 3 user's userareas\n");
}

TEST_F(TablesSaveTest, UnchangedTablesKeepTheirBytesAndDates) {
  write_file(home("kestov.cfg"), byte_writer(CFG_SIZE + CFG_FILL).str());
  write_file(home("groups.kv"), group_record(1, "g").str());
  // The lower-case tags here and in userarea.kv are upper-cased in memory. Normalising alone is
  // not a change, so the files must keep their lower case.
  write_file(home("areas.kv"), area_record("alpha").str());
  write_file(home("users.kv"), user_record("Max", 2, 240, 5, 0).str());
  write_file(home("userarea.kv"), userarea_block("Max", {2, 240, 5, 0}, {{"alpha", 3}}));
  const char* tables[] = {"groups.kv", "areas.kv", "users.kv", "userarea.kv"};
  std::map<std::string, std::pair<std::string, fs::file_time_type>> before;
  for (const char* t : tables) {
    age(t);
    before[t] = {read_file(home(t)), mtime(t)};
  }
  ASSERT_EQ(load_config(), 0);
  ASSERT_EQ(load_groups(), 0);
  ASSERT_EQ(load_userareas(nullptr), 0);
  std::string tag = "ALPHA";
  area_rec a;
  int index = 0;
  ASSERT_TRUE(find_area(tag, a, index));
  user_rec max;
  ASSERT_TRUE(find_user({2, 240, 5, 0}, max));
  ASSERT_EQ(update_user(max), 0);  // stored back unchanged
  ASSERT_EQ(save_all(), 0);
  for (const char* t : tables) {
    SCOPED_TRACE(t);
    EXPECT_EQ(read_file(home(t)), before[t].first);
    // Equal bytes alone would not show that the file was left alone; the old time does.
    EXPECT_EQ(mtime(t), before[t].second);
  }
  // The configuration has no such check: save_all writes it even here, so its first sixteen bytes
  // now hold the signature.
  EXPECT_EQ(read_file(home("kestov.cfg")).substr(0, 16), "Kestovar V0.76.\xE1");
}

TEST_F(TablesSaveTest, SubscriptionChangesAloneLeaveUsersUnwritten) {
  write_file(home("users.kv"), user_record("Max", 2, 240, 5, 0).str());
  write_file(home("userarea.kv"), userarea_block("Max", {2, 240, 5, 0}, {{"ALPHA", 3}}));
  age("users.kv");
  age("userarea.kv");
  auto users_time = mtime("users.kv");
  auto userarea_time = mtime("userarea.kv");
  ASSERT_EQ(load_userareas(nullptr), 0);
  user_rec max;
  ASSERT_TRUE(find_user({2, 240, 5, 0}, max));
  // Only the list differs from the stored record, so update_user must mark the subscriptions and
  // not the links.
  max.subs = make_subscription_list({{"ALPHA", 3}, {"BETA", 1}});
  ASSERT_EQ(update_user(max), 0);
  ASSERT_EQ(save_all(), 0);
  EXPECT_EQ(mtime("users.kv"), users_time);
  EXPECT_NE(mtime("userarea.kv"), userarea_time);
  EXPECT_EQ(read_file(home("userarea.kv")), userarea_block("Max", {2, 240, 5, 0}, {{"ALPHA", 3}, {"BETA", 1}}));
}

// users.kv holds the links' passwords and groups.kv the uplinks': a new one
// is the owner's alone. A table that existed keeps the mode it had.
TEST_F(TablesSaveTest, TablesWithPasswordsAreTheOwnersAlone) {
  // Under this mask an ordinary new file gets 0644, so a mode of 0600 can only come from the
  // owner_only access of the save.
  mode_t mask = ::umask(022);
  auto mode_of = [&](const char* name) {
    struct stat st {};
    EXPECT_EQ(::stat(home(name).c_str(), &st), 0) << name;
    // The mask strips the file type bits and leaves the permissions with the set-id and sticky
    // bits.
    return static_cast<int>(st.st_mode & 07777);
  };
  write_file(home("groups.kv"), group_record(1, "g").str());
  write_file(home("areas.kv"), area_record("files").str());
  write_file(home("users.kv"), user_record("Max", 2, 240, 5, 0).str());
  // All three are loaded while their files exist, so their flags stay set when the loop removes
  // the files.
  ASSERT_EQ(load_groups(), 0);
  ASSERT_EQ(load_areas(), 0);
  ASSERT_EQ(load_users(), 0);
  const struct {
    const char* name;
    unsigned flag;
    int (*save)();
    // The mode expected when the save creates the file; the second half of the loop expects 0640
    // for each table instead.
    int new_mode;
  } cases[] = {
      {"users.kv", TABLE_USERS, save_users, 0600},
      {"groups.kv", TABLE_GROUPS, save_groups, 0600},
      {"areas.kv", TABLE_AREAS, save_areas, 0644},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // With the old file gone there is no mode to take over, so the save has to choose one.
    fs::remove(home(c.name));
    the_config().tables_changed |= c.flag;
    ASSERT_EQ(c.save(), 0);
    EXPECT_EQ(mode_of(c.name), c.new_mode) << "a new file";
    ::chmod(home(c.name).c_str(), 0640);
    // The save before cleared the mark, so it is set again. 0640 differs from both modes for new
    // files, so finding it proves that it was taken from the old one.
    the_config().tables_changed |= c.flag;
    ASSERT_EQ(c.save(), 0);
    EXPECT_EQ(mode_of(c.name), 0640) << "a file replaced keeps its mode";
  }
  ::umask(mask);
}

TEST_F(TablesSaveTest, AFileNeverReadIsNeverOverwritten) {
  std::string original = group_record(1, "g").str();
  write_file(home("groups.kv"), original);
  // Marked changed but never loaded: the table in memory is empty, and writing it would replace
  // the file with nothing. The save drops the mark and returns 0.
  the_config().tables_changed |= TABLE_GROUPS;
  EXPECT_EQ(save_groups(), 0);
  EXPECT_EQ(read_file(home("groups.kv")), original);
  EXPECT_FALSE(the_config().tables_changed & TABLE_GROUPS);
}

TEST_F(TablesSaveTest, FullDiskKeepsTheOldTableAndNamesIt) {
  std::string users = user_record("Max", 2, 240, 5, 0).str();
  // Fifty more links with two subscriptions each make userarea.kv large enough for the write
  // budget to run out partway.
  for (int i = 0; i < 50; ++i) users += user_record("Link", 2, 250, static_cast<uint16_t>(i + 1), 0).str();
  write_file(home("users.kv"), users);
  std::string original;
  for (int i = 0; i < 50; ++i)
    original += userarea_block("Link", {2, 250, static_cast<uint16_t>(i + 1), 0}, {{"ALPHA", 3}, {"BETA", 3}});
  write_file(home("userarea.kv"), original);
  user_rec max;
  ASSERT_TRUE(find_user({2, 240, 5, 0}, max));
  std::string tag = "GAMMA";
  ASSERT_EQ(link_area(max, tag, 3, false), 0);

  // Ends at the dot, so it fits the table as well as its temporary file.
  faults.target = "/home/userarea.";
  faults.write_budget = 3000;
  faults.out.clear();
  EXPECT_EQ(save_all(), 1);
  EXPECT_EQ(read_file(home("userarea.kv")), original);
  EXPECT_FALSE(file_exists(home("userarea.$$$")));
  // The message names the table and not the temporary file in which the space ran out.
  EXPECT_NE(out().find("\xFE Kann \"d:\\home\\userarea.kv\" nicht schreiben! Fehler Nr.12: "
                       "Kein Speicherplatz auf Laufwerk.\n"),
            std::string::npos)
      << out();
  // The success lines are held back until every rename has worked.
  EXPECT_EQ(out().find("Written: "), std::string::npos) << out();
}

TEST_F(TablesSaveTest, SaveAllStopsAtTheFirstFailure) {
  write_file(home("areas.kv"), area_record("ALPHA").str());
  write_file(home("users.kv"), user_record("Max", 2, 240, 5, 0).str());
  std::string areas = read_file(home("areas.kv"));
  std::string users = read_file(home("users.kv"));
  area_rec a;
  a.tag = "BETA";
  ASSERT_EQ(add_area(a), 0);
  user_rec max;
  ASSERT_TRUE(find_user({2, 240, 5, 0}, max));
  max.level = 5;
  ASSERT_EQ(update_user(max), 0);

  faults.target = "/home/areas.kv";
  // Writing succeeds and only the rename onto areas.kv fails, so the error comes in the second
  // stage, when users.kv is already prepared.
  faults.rename_error = EIO;
  faults.out.clear();
  EXPECT_EQ(save_all(), 1);
  EXPECT_EQ(read_file(home("areas.kv")), areas);
  // The failed table's temporary file must not remain.
  EXPECT_FALSE(file_exists(home("areas.$$$")));
  EXPECT_EQ(read_file(home("users.kv")), users) << "tables after the failing one are not written";
  EXPECT_NE(out().find("Kann \"d:\\home\\areas.kv\" nicht schreiben! Fehler Nr.21: I/O Fehler."), std::string::npos)
      << out();
  // Preparing the links cleared their mark; the commit puts it back when it discards their
  // prepared file, otherwise the new level would not be saved later.
  EXPECT_TRUE(the_config().tables_changed & TABLE_USERS);

  faults.rename_error = 0;
  ASSERT_EQ(save_all(), 0) << "the users are written by the next save";
  EXPECT_NE(read_file(home("users.kv")), users);
}

// Records the renames onto table files.
class rename_order_host : public host_env_wrapper {
 public:
  using host_env_wrapper::host_env_wrapper;
  // Notes the target's name without its directory before passing the call on, so a rename that
  // fails is recorded too.
  int rename(const std::string& a, const std::string& b) override {
    renamed.push_back(b.substr(b.find_last_of('/') + 1));
    return target_.rename(a, b);
  }
  std::vector<std::string> renamed;
};

// Adds a start state with three changed tables and a copy of their files from before, for tests of
// the two stages of save_tables.
class TablesSaveAllTest : public TablesSaveTest {
 protected:
  // A new area, a link's level and a new subscription: three tables changed.
  void change_three_tables() {
    write_file(home("areas.kv"), area_record("ALPHA").str());
    write_file(home("users.kv"), user_record("Max", 2, 240, 5, 0).str());
    write_file(home("userarea.kv"), userarea_block("Max", {2, 240, 5, 0}, {{"ALPHA", 3}}));
    // Taken before the first change and in the same order as now(), so that the two vectors can be
    // compared directly.
    before = {read_file(home("areas.kv")), read_file(home("users.kv")), read_file(home("userarea.kv"))};
    area_rec a;
    a.tag = "BETA";
    ASSERT_EQ(add_area(a), 0);
    user_rec max;
    ASSERT_TRUE(find_user({2, 240, 5, 0}, max));
    max.level = 5;
    ASSERT_EQ(update_user(max), 0);
    // Fetched again so that link_area starts from the stored record with its new level.
    ASSERT_TRUE(find_user({2, 240, 5, 0}, max));
    std::string tag = "BETA";
    ASSERT_EQ(link_area(max, tag, 3, false), 0);
  }
  std::vector<std::string> now() {
    return {read_file(home("areas.kv")), read_file(home("users.kv")), read_file(home("userarea.kv"))};
  }
  std::vector<std::string> before;
};

TEST_F(TablesSaveAllTest, ATableThatCannotBeWrittenLeavesEveryTableAsItWas) {
  change_three_tables();
  // Subscriptions are prepared last, so areas and links already have temporary files when this one
  // fails, and those must be removed again.
  faults.target = "/home/userarea.$$$";
  faults.write_budget = 50;
  faults.out.clear();
  EXPECT_EQ(save_tables(), 1);
  EXPECT_EQ(now(), before) << "all or none";
  for (const char* temp : {"areas.$$$", "users.$$$", "userarea.$$$"}) EXPECT_FALSE(file_exists(home(temp))) << temp;
  EXPECT_NE(out().find("Kann \"d:\\home\\userarea.kv\" nicht schreiben!"), std::string::npos) << out();
  EXPECT_EQ(out().find("Written: "), std::string::npos) << out();
  // Compared through a mask, so the test says nothing about the other flags.
  unsigned all = TABLE_AREAS | TABLE_USERS | TABLE_USERAREAS;
  EXPECT_EQ(the_config().tables_changed & all, all) << "still to be written";

  // With no target the fault hits no file, and the marks that came back make the same call write
  // all three tables.
  faults.target.clear();
  ASSERT_EQ(save_tables(), 0) << out();
  for (size_t i = 0; i < before.size(); ++i) EXPECT_NE(now()[i], before[i]) << i;
}

TEST_F(TablesSaveAllTest, SubscriptionsTakeTheirPlaceFirstAndLinksLast) {
  // A stop between the renames never leaves a link's record (its password)
  // ahead of its subscriptions, nor an area ahead of the subscriptions to it.
  change_three_tables();
  // Wraps the fault host, which keeps collecting the output read below.
  rename_order_host watch(faults);
  set_host(&watch);
  faults.out.clear();
  ASSERT_EQ(save_tables(), 0);
  // watch is a local object, so the host is put back before it goes out of scope.
  set_host(&faults);
  // The renames follow COMMIT_ORDER, while the log lines below follow the order of preparing. The
  // unchanged groups appear in neither.
  EXPECT_EQ(watch.renamed, (std::vector<std::string>{"userarea.kv", "areas.kv", "users.kv"}));
  // The lines of the log in the tables' order.
  EXPECT_EQ(out(),
            "\xFE Sichere \"AREAS.KV\".\n\xFE Sichere \"USERS.KV\".\n\xFE Sichere \"USERAREA.KV\".\n"
            "\xFE Written: 2 areas\n\xFE Written: 1 users\n\xFE Written: 1 user's userareas\n");
}

TEST_F(TablesSaveTest, ATempFileThatCannotBeCreatedIsAnOpenFailure) {
  write_file(home("areas.kv"), area_record("ALPHA").str());
  area_rec a;
  a.tag = "BETA";
  ASSERT_EQ(add_area(a), 0);
  // The fault is on the temporary file, yet the message must name areas.kv and report opening, not
  // writing.
  faults.target = "/home/areas.$$$";
  faults.open_error = EACCES;
  faults.out.clear();
  EXPECT_EQ(save_areas(), 1);
  EXPECT_NE(out().find("Kann \"d:\\home\\areas.kv\" nicht öffnen! Fehler Nr.6: Zugriff verweigert."_cp),
            std::string::npos)
      << out();
  EXPECT_EQ(read_file(home("areas.kv")), area_record("ALPHA").str());
}

}  // namespace
}  // namespace kestov
