/*
 * Checks how the four table files become sorted, normalised records in memory. The tests write
 * files byte by byte into the node's home, call a loader or a lookup, and compare the records and
 * the captured output. Lookups such as find_group and find_user load their table on demand, so
 * several tests call no loader. The tests share the_config().tables_loaded with the code and rely
 * on starting with no table loaded. Failure tests check that a failed load leaves its flag clear
 * and that the next lookup reads the file again.
 */
#include <gtest/gtest.h>

#include <zlib.h>

#include "config/config_state.h"
#include "config/config_test_fixture.h"
#include "config/table_flags.h"
#include "config/tables.h"
#include "config/tables_test_data.h"
#include "platform/cp437.h"

namespace kestov {
namespace {

using namespace testing::table_data;
using testing::byte_writer;
using testing::write_file;

class TablesLoadTest : public testing::node_test {};

TEST_F(TablesLoadTest, GroupsFileOf1000BytesHoldsOneGroup) {
  std::string file = group_record(3, "Nodelisten").str();
  // One 558-byte record and 442 bytes of filler: 1000 / 558 is 1, so the tail must not turn into a
  // second group.
  file += std::string(1000 - file.size(), '\x7F');
  write_file(home("groups.kv"), file);
  ASSERT_EQ(load_groups(), 0);
  EXPECT_EQ(group_count(), 1);
  group_rec g;
  ASSERT_TRUE(find_group(3, g));
  EXPECT_EQ(g.name, "Nodelisten");
  EXPECT_NE(out().find("Lese \"GROUPS.KV\"...\r"), std::string::npos) << out();
}

TEST_F(TablesLoadTest, GroupsAreSortedByNameAndNormalised) {
  byte_writer g1 = group_record(1, "beta");
  // Mixed case in five fields: the packer, base directory and replace extension are lower-cased,
  // while the replace area and the password must come back as written.
  g1.textz(52, "ZIP").textz(120, "D:\\NEW\\").textz(258, "A*").textz(208, "Old").textz(303, "Pw");
  // The expected order Alpha, beta, GAMMA ignores case; comparing plain bytes would put GAMMA
  // before beta.
  write_file(home("groups.kv"), g1.str() + group_record(2, "Alpha").str() + group_record(3, "GAMMA").str());
  ASSERT_EQ(load_groups(), 0);
  group_rec g;
  ASSERT_TRUE(get_group_at(0, g));
  EXPECT_EQ(g.name, "Alpha");
  ASSERT_TRUE(get_group_at(1, g));
  EXPECT_EQ(g.name, "beta");
  EXPECT_EQ(g.repack_packer, "zip");
  EXPECT_EQ(g.new_area_base, "d:\\new\\");
  EXPECT_EQ(g.new_area_replace_ext, "a*");
  EXPECT_EQ(g.new_area_replace_area, "Old");
  EXPECT_EQ(g.uplink_password, "Pw");
  ASSERT_TRUE(get_group_at(2, g));
  EXPECT_EQ(g.name, "GAMMA");
  // Valid positions run from 0 to count - 1, so 3 and -1 both fail.
  EXPECT_FALSE(get_group_at(3, g));
  EXPECT_FALSE(get_group_at(-1, g));
}

TEST_F(TablesLoadTest, FindGroupTakesTheFirstInTableOrder) {
  // Both groups carry number 5 and zulu is first in the file, so finding Alpha proves that the
  // search follows the sorted table.
  write_file(home("groups.kv"), group_record(5, "zulu").str() + group_record(5, "Alpha").str());
  group_rec g;
  ASSERT_TRUE(find_group(5, g));
  EXPECT_EQ(g.name, "Alpha");
  EXPECT_FALSE(find_group(6, g));
}

TEST_F(TablesLoadTest, MissingFilesAreEmptyTables) {
  ASSERT_EQ(load_groups(), 0);
  ASSERT_EQ(load_areas(), 0);
  ASSERT_EQ(load_users(), 0);
  ASSERT_EQ(load_userareas(nullptr), 0);
  EXPECT_EQ(group_count(), 0);
  EXPECT_EQ(area_count(), 0);
  EXPECT_EQ(user_count(), 0);
  // A missing file still sets its flag, so it is not looked for again.
  EXPECT_EQ(the_config().tables_loaded, TABLE_GROUPS | TABLE_AREAS | TABLE_USERS | TABLE_USERAREAS);
  // Neither the progress line nor the free memory line appears when there is no file.
  EXPECT_EQ(out(), "");
}

TEST_F(TablesLoadTest, AreasAreNormalised) {
  byte_writer a = area_record("nodelist");
  a.textz(50, "Die Nodeliste").textz(112, "D:\\FILES\\NL\\").textz(200, "oldnodes").textz(250, "ZIP");
  // Offset 258 holds the start of the statistics and 262 the last activity; here the start is 0
  // and must become 5555, while the second area keeps its 1111.
  a.u32(258, 0).u32(262, 5555);
  byte_writer b = area_record("Alpha");
  b.u32(258, 1111).u32(262, 5555);
  write_file(home("areas.kv"), a.str() + b.str());
  ASSERT_EQ(load_areas(), 0);
  area_rec r;
  ASSERT_TRUE(get_area_at(0, r));
  EXPECT_EQ(r.tag, "ALPHA");
  EXPECT_EQ(r.stats_since, 1111u) << "a nonzero start stays";
  ASSERT_TRUE(get_area_at(1, r));
  EXPECT_EQ(r.tag, "NODELIST");
  EXPECT_EQ(r.desc, "Die Nodeliste");
  EXPECT_EQ(r.dir, "d:\\files\\nl\\");
  EXPECT_EQ(r.replace_area, "OLDNODES");
  EXPECT_EQ(r.replace_ext, "zip");
  EXPECT_EQ(r.stats_since, 5555u) << "statistics since 0 shows the last activity";
}

TEST_F(TablesLoadTest, LinksAreNormalisedAndSortedByMainAddress) {
  // Max comes first in the file, but 1:999/999.9 sorts before 2:240/5.0 because the zone decides
  // before net and node.
  byte_writer max = user_record("Max Otto Mustermann", 2, 240, 5, 0);
  // Offset 426 is the start of the statistics and 430 the last transfer. Account name, packer and
  // robot name stay unset, so Max gets the defaults while Eva keeps her own values.
  max.textz(84, "geheim").u32(426, 0).u32(430, 777);
  byte_writer eva = user_record("Eva", 1, 999, 999, 9);
  eva.textz(153, "EVA").textz(456, "zip").textz(462, "FILEFIX").u32(426, 12).u32(430, 777);
  write_file(home("users.kv"), max.str() + eva.str());
  ASSERT_EQ(load_users(), 0);
  ASSERT_EQ(user_count(), 2);
  user_rec u;
  ASSERT_TRUE(get_user_at(0, u));
  EXPECT_EQ(u.name, "Eva");
  EXPECT_EQ(u.account_name, "eva");
  EXPECT_EQ(u.packer, "zip");
  EXPECT_EQ(u.robot_name, "FILEFIX");
  EXPECT_EQ(u.stats_since, 12u);
  ASSERT_TRUE(get_user_at(1, u));
  EXPECT_EQ(u.name, "Max Otto Mustermann");
  EXPECT_EQ(u.password, "GEHEIM");
  EXPECT_EQ(u.account_name, "musterma");
  EXPECT_EQ(u.packer, "arj");
  EXPECT_EQ(u.robot_name, "KESTOV");
  EXPECT_EQ(u.stats_since, 777u);
  const char text[] = "2:240/5.0";
  // The key is the CRC-32 of the nine characters "2:240/5.0", without the terminating zero. The
  // cast narrows zlib's wider result to 32 bits.
  EXPECT_EQ(u.key, static_cast<uint32_t>(crc32(0, reinterpret_cast<const Bytef*>(text), 9)));
  EXPECT_EQ(u.subscription_count(), 0u);
}

TEST_F(TablesLoadTest, AccountNameOfANameWithoutBlank) {
  // With no blank the whole name is used; its dots become underscores and it is cut to eight
  // characters.
  write_file(home("users.kv"), user_record("Sysop.Of.Node", 2, 240, 5, 0).str());
  user_rec u;
  ASSERT_TRUE(find_user({2, 240, 5, 0}, u));
  EXPECT_EQ(u.account_name, "sysop_of");
}

TEST_F(TablesLoadTest, UserareaBlocksAttachToTheirLinks) {
  write_file(home("users.kv"), user_record("Max", 2, 240, 5, 0).str() + user_record("Eva", 2, 240, 6, 0).str());
  std::string file = userarea_block("Max", {2, 240, 5, 0}, {{"alpha", 3}, {"Beta", 1}});
  // No link has this address. Its three entries must be stepped over by their full length, or
  // Eva's header would be read from the wrong place.
  file += userarea_block("Nobody", {2, 240, 99, 0}, {{"GHOST", 3}, {"GHOST2", 3}, {"GHOST3", 2}});
  file += userarea_block("Eva", {2, 240, 6, 0}, {{"GAMMA", 2}});
  write_file(home("userarea.kv"), file);
  ASSERT_EQ(load_userareas(nullptr), 0);

  user_rec u;
  ASSERT_TRUE(find_user({2, 240, 5, 0}, u));
  ASSERT_EQ(u.subscription_count(), 2u);
  EXPECT_EQ(u.subs->entries[0].tag, "ALPHA");
  EXPECT_EQ(u.subs->entries[0].mode, 3);
  EXPECT_EQ(u.subs->entries[1].tag, "BETA");
  EXPECT_EQ(u.subs->entries[1].mode, 1);
  ASSERT_TRUE(find_user({2, 240, 6, 0}, u));
  ASSERT_EQ(u.subscription_count(), 1u) << "the block after the skipped one is read correctly";
  EXPECT_EQ(u.subs->entries[0].tag, "GAMMA");
  EXPECT_EQ(u.subs->entries[0].mode, 2);
  EXPECT_NE(out().find("Lese \"USERAREA.KV\"...\r"), std::string::npos) << out();
}

TEST_F(TablesLoadTest, UserareaLoadBringsTheGivenCopyUpToDate) {
  write_file(home("users.kv"), user_record("Max", 2, 240, 5, 0).str());
  write_file(home("userarea.kv"), userarea_block("Max", {2, 240, 5, 0}, {{"ALPHA", 3}}));
  user_rec copy;
  // This lookup loads the links but not their subscriptions, so the load below is the first one
  // for userarea.kv.
  ASSERT_TRUE(find_user({2, 240, 5, 0}, copy));
  copy.level = 77;  // the first load attaches the list to the copy and keeps its fields
  ASSERT_EQ(load_userareas(&copy), 0);
  EXPECT_EQ(copy.subscription_count(), 1u);
  EXPECT_EQ(copy.level, 77);

  // Once loaded, the copy is replaced by the table's record.
  user_rec other;
  ASSERT_TRUE(find_user({2, 240, 5, 0}, other));
  other.subs.reset();
  // The level in the file is 0, so the 5 set here must vanish when the record is replaced.
  other.level = 5;
  ASSERT_EQ(load_userareas(&other), 0);
  EXPECT_EQ(other.subscription_count(), 1u);
  EXPECT_EQ(other.level, 0);
}

TEST_F(TablesLoadTest, TruncatedUserareaIsAReadErrorAndLoadsLater) {
  write_file(home("users.kv"), user_record("Max", 2, 240, 5, 0).str());
  std::string full = userarea_block("Max", {2, 240, 5, 0}, {{"ALPHA", 3}, {"BETA", 3}});
  // The block promises two entries but ends ten bytes early, so the length check fails before an
  // entry is decoded.
  write_file(home("userarea.kv"), full.substr(0, full.size() - 10));
  EXPECT_EQ(load_userareas(nullptr), 1);
  EXPECT_FALSE(subscriptions_available());
  EXPECT_NE(out().find("Kann \"d:\\home\\userarea.kv\" nicht lesen! Fehler Nr."), std::string::npos) << out();
  user_rec u;
  ASSERT_TRUE(find_user({2, 240, 5, 0}, u));
  EXPECT_EQ(u.subscription_count(), 0u) << "nothing of a failed load is attached";

  write_file(home("userarea.kv"), full);
  std::string tag = "BETA";
  userarea_rec e;
  int index = 0;
  // The failed load left its flag clear, so this lookup reads the repaired file; BETA is the
  // second entry, index 1.
  ASSERT_TRUE(find_subscription(u, tag, e, index)) << "the next lookup loads again";
  EXPECT_EQ(index, 1);
}

TEST_F(TablesLoadTest, PartialHeaderAtTheEndIsIgnored) {
  write_file(home("users.kv"), user_record("Max", 2, 240, 5, 0).str());
  // Twenty bytes are less than a header, so the loop ends after the good block without an error.
  write_file(home("userarea.kv"), userarea_block("Max", {2, 240, 5, 0}, {{"ALPHA", 3}}) + std::string(20, '\0'));
  ASSERT_EQ(load_userareas(nullptr), 0);
}

TEST_F(TablesLoadTest, AFileThatCannotBeOpenedIsReportedAndReadLater) {
  write_file(home("areas.kv"), area_record("ALPHA").str());
  // The fault is set on the host path, while the message names the DOS path.
  faults.target = "/home/areas.kv";
  faults.open_error = EACCES;
  std::string tag = "ALPHA";
  area_rec a;
  int index = 0;
  EXPECT_FALSE(find_area(tag, a, index));
  EXPECT_NE(out().find("Kann \"d:\\home\\areas.kv\" nicht öffnen! Fehler Nr.6: Zugriff verweigert."_cp),
            std::string::npos)
      << out();
  EXPECT_FALSE(the_config().tables_loaded & TABLE_AREAS);
  EXPECT_EQ(update_area(a), 1);

  // Removing the fault is enough, because the failure was not remembered as a loaded table.
  faults.open_error = 0;
  EXPECT_TRUE(find_area(tag, a, index));
}

}  // namespace
}  // namespace kestov
