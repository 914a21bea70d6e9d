// Reading the files as the program does, the snapshot file, and the program
// itself reading what a compile wrote.
#include <cstdlib>

#include "config/config_file.h"
#include "config/tables.h"
#include "util/home.h"
#include "setup_tables.h"
#include "setup_test_support.h"

namespace kestov::setup::testing {
namespace {

// Builds one user slot by hand: the name at offset 0, then addresses of 8 bytes each, the first at
// 36 and the second at 44. A second_node of 0 leaves that slot zero, that is, empty.
std::string user_bytes(const std::string& name, uint16_t node, uint16_t second_node = 0) {
  std::string b(950, '\0');
  put_bytes(b, 0, name);
  put_addr_bytes(b, 36, 2, 240, node, 0);
  if (second_node) put_addr_bytes(b, 44, 2, 240, second_node, 0);
  return b;
}

// A block is a header of 46 bytes, with the address at 36 and the entry count at 44, followed by
// 52 bytes per entry that begin with the tag. The name in the header stays zero, since blocks are
// matched by address.
std::string block(uint16_t node, const std::vector<std::string>& tags) {
  std::string b(46 + 52 * tags.size(), '\0');
  put_addr_bytes(b, 36, 2, 240, node, 0);
  put_le16(b, 44, static_cast<uint16_t>(tags.size()));
  for (size_t i = 0; i < tags.size(); ++i) put_bytes(b, 46 + 52 * i, tags[i]);
  return b;
}

std::vector<std::string> tags_of(const link_entry& l) {
  std::vector<std::string> out;
  for (const userarea_rec& e : l.subs) out.push_back(e.tag);
  return out;
}

TEST(setup_tables, files_are_read_as_the_program_reads_them) {
  table_images images;
  images.users = user_bytes("Max", 1, 11) + user_bytes("Eva", 2) + std::string(100, 'x');  // partial record
  images.userareas = block(9, {"GONE"}) +            // no link has 2:240/9: skipped with its entries
                     block(11, {"VIA.SECOND"}) +     // Max's second address
                     block(2, {"FIRST"}) +           //
                     block(2, {"LATER"}) +           // a later block of Eva replaces the first
                     block(1, {"CUT"}).substr(0, 60);  // ends inside the block
  std::vector<std::string> problems;
  node_tables node = decode_tables(images, problems);
  EXPECT_FALSE(node.has_cfg);
  EXPECT_TRUE(node.has_userareas);
  ASSERT_EQ(node.links.size(), 2u);
  EXPECT_EQ(tags_of(node.links[0]), (std::vector<std::string>{"VIA.SECOND"}));
  EXPECT_EQ(tags_of(node.links[1]), (std::vector<std::string>{"LATER"}));
  // Only the cut block is reported. The partial user record and the block without a link are
  // dropped silently, and the cut block leaves Max with the entry he got through his second
  // address.
  EXPECT_EQ(problems, (std::vector<std::string>{"USERAREA.KV ends inside the block of 2:240/1; the block is ignored"}));
}

TEST(setup_tables, a_short_configuration_file_counts_its_missing_part_as_zero) {
  table_images images;
  // The image ends right after the signature, so the padding supplies everything behind it.
  images.cfg = std::string("Kestovar", 8);
  std::vector<std::string> problems;
  node_tables node = decode_tables(images, problems);
  EXPECT_TRUE(node.has_cfg);
  EXPECT_EQ(node.cfg.signature, "Kestovar");
  ASSERT_EQ(problems.size(), 1u);
}

TEST(setup_tables, the_snapshot_keeps_every_image_and_refuses_damage) {
  table_images images;
  images.cfg = std::string(12571, 'c');
  // Empty groups beside missing users check that the two cases stay apart in the snapshot.
  images.groups = "";
  images.areas = std::string(782, 'a');
  images.userareas = std::string(46, 'u');  // users missing
  std::string bytes = encode_snapshot(images);
  table_images back;
  ASSERT_TRUE(decode_snapshot(bytes, back));
  EXPECT_EQ(back.cfg, images.cfg);
  EXPECT_EQ(back.groups, images.groups);
  EXPECT_EQ(back.areas, images.areas);
  EXPECT_FALSE(back.users.has_value());
  EXPECT_EQ(back.userareas, images.userareas);

  // In turn: no bytes, no signature, a last image one byte shorter than its length says, one byte
  // too many, and a signature with another number in front of otherwise good content.
  const std::string damaged[] = {"", "garbage", bytes.substr(0, bytes.size() - 1), bytes + "x",
                                 "kestov-setup snapshot 2\n" + bytes.substr(24)};
  for (const std::string& d : damaged) EXPECT_FALSE(decode_snapshot(d, back)) << d.size();
}

class setup_program_reads : public setup_test {
 protected:
  void TearDown() override {
    // The variable belongs to the whole process and would otherwise reach tests that run later.
    unsetenv("KESTOV");
    setup_test::TearDown();
  }
};

TEST_F(setup_program_reads, the_program_loads_and_checks_what_a_compile_wrote) {
  std::string text = base_text() + tables_text();
  // The 9 characters replaced are exactly tag = "B", so the area gets a lower-case tag and a
  // description.
  text.replace(text.find("tag = \"B\""), 9, "tag = \"b\"\ndescription = \"Beta\"");
  ASSERT_EQ(compile(text).code, 0);

  setenv("KESTOV", "d:\\home", 1);
  // The home must be known before load_config can find the files there.
  ASSERT_EQ(set_home_path("", "KESTOV"), 0);
  ASSERT_EQ(load_config(), 0);
  EXPECT_EQ(check_config(), 0) << host_.out;
  EXPECT_EQ(cfg().netmail_dir, "d:\\netmail\\");
  EXPECT_EQ(cfg().aka[1], (ftn_addr{2, 240, 5, 1}));

  std::string pattern = "B";
  int index = 0;
  area_rec area;
  ASSERT_NE(find_area(pattern, area, index), nullptr) << "the tag is upper-cased when the program loads it";
  EXPECT_EQ(area.desc, "Beta");
  EXPECT_EQ(area.dir, "d:\\files\\b\\");
  EXPECT_EQ(area.group, 1);

  user_rec link;
  ASSERT_NE(find_user(ftn_addr{2, 240, 1, 0}, link), nullptr);
  EXPECT_EQ(link.name, "Max Mustermann");
  EXPECT_EQ(link.password, "GEHEIM");
  EXPECT_EQ(link.state, 0x01);
  std::string tag = "A";
  userarea_rec sub;
  // Set back to 0 because the area lookup above used the same variable.
  index = 0;
  ASSERT_NE(find_subscription(link, tag, sub, index), nullptr);
  // SEND and RECEIVE from the text are both set in this value.
  EXPECT_EQ(sub.mode, 3);
}

}  // namespace
}  // namespace kestov::setup::testing
