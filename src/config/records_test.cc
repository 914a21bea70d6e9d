/*
 * Builds byte images of records at fixed offsets, decodes them, compares the fields and encodes
 * the result again. A decoded record must give back its image byte for byte, which works only if
 * the encoder starts from the record's raw bytes and overlays the fields. A record made from
 * scratch has zero raw bytes, so its encoding shows just what the encoder itself put there. The
 * later tests cover changed and overlong texts, the subscription header and entry, and the order
 * mark of a subscription list.
 */
#include "config/records.h"

#include <gtest/gtest.h>

#include "config/config_test_fixture.h"

namespace kestov {
namespace {

using testing::byte_writer;

// The length is passed because the images contain zero bytes, at which a plain C string would end.
std::string as_string(const uint8_t* p, size_t n) { return std::string(reinterpret_cast<const char*>(p), n); }

// Every field set, reserved bytes filled with 0xA5 so that losing them shows.
byte_writer group_bytes() {
  byte_writer b(GROUP_REC_SIZE);
  b.u16(0, 17).textz(2, "Nodelisten").textz(52, "ZIP").u16(56, GROUP_ALL_SEND).textz(58, "Neu von $USER$");
  // The flags word 0x0482 holds both area flag bytes: low 0x82 is AREA_NEWFILES | AREA_DUPES, high
  // 0x04 is AREA_MANDATORY. The kind 0x8001 is AREA_LIST_REPLACE | AREA_LIST_SORTED.
  b.u16(118, 20).textz(120, "D:\\FILES\\NEW\\").u16(200, 3).u16(202, 0x0482).u16(204, 0x8001);
  b.fill(206, 2, '\xA5').textz(208, "OLDLIST").textz(258, "ZIP").addr(262, 2, 240, 1, 0);
  // The last fields lie end to end: the address takes 8 bytes from 262, the list 33 from 270, the
  // password 9 from 303, and the word at 312 ends the record at 314.
  b.textz(270, "uplink.lst").textz(303, "SECRET").u16(312, GROUP_FORWARD | GROUP_PLUS);
  return b;
}

TEST(RecordsGroup, DecodesEveryFieldAtItsOffset) {
  byte_writer b = group_bytes();
  group_rec g;
  decode_group(b.data(), g);
  EXPECT_EQ(g.number, 17);
  EXPECT_EQ(g.name, "Nodelisten");
  EXPECT_EQ(g.repack_packer, "ZIP");
  EXPECT_EQ(g.flags, GROUP_ALL_SEND);
  EXPECT_EQ(g.new_area_desc, "Neu von $USER$");
  EXPECT_EQ(g.level, 20);
  EXPECT_EQ(g.new_area_base, "D:\\FILES\\NEW\\");
  EXPECT_EQ(g.new_area_aka, 3);
  EXPECT_EQ(g.new_area_flags, 0x0482);
  EXPECT_EQ(g.new_area_desc_kind, 0x8001);
  EXPECT_EQ(g.new_area_replace_area, "OLDLIST");
  EXPECT_EQ(g.new_area_replace_ext, "ZIP");
  EXPECT_EQ(g.uplink, (ftn_addr{2, 240, 1, 0}));
  EXPECT_EQ(g.uplink_list, "uplink.lst");
  EXPECT_EQ(g.uplink_password, "SECRET");
  EXPECT_EQ(g.forward_flags, GROUP_FORWARD | GROUP_PLUS);

  // Left uninitialized on purpose of the comparison: encode_group has to write all 314 bytes, or
  // stray stack bytes would differ from the image.
  uint8_t again[GROUP_REC_SIZE];
  encode_group(g, again);
  EXPECT_EQ(as_string(again, GROUP_REC_SIZE), b.str());
}

byte_writer area_bytes() {
  byte_writer b(AREA_REC_SIZE);
  b.textz(0, "NODELIST").textz(50, "Die Nodeliste").u16(110, 5).textz(112, "d:\\files\\nodelist\\");
  b.u16(192, 2).u16(194, 7).u8(196, AREA_DUPES | AREA_CHECK_CRC | AREA_NEWFILES).u8(197, AREA_MANDATORY);
  b.u16(198, AREA_LIST_SORTED | AREA_LIST_REPLACE).textz(200, "OLDNODES").textz(250, "a*");
  // 0x01020304 has four different bytes, so a wrong byte order shows, and 0xFFFFFFFF checks that a
  // full counter stays unsigned.
  b.u32(254, 1000).u32(258, 2000).u32(262, 3000).u32(266, 0x01020304).u32(270, 5).u32(274, 0xFFFFFFFF);
  // Bytes 282 to 285 belong to no field. The creation flags 0x0486 are the group image's new-area
  // flags 0x0482 with AREA_FROM_TIC (0x0004) added.
  b.u32(278, 6).fill(282, 4, '\xA5').u16(286, 0x0486);
  return b;
}

TEST(RecordsArea, DecodesEveryFieldAtItsOffset) {
  byte_writer b = area_bytes();
  area_rec a;
  decode_area(b.data(), a);
  EXPECT_EQ(a.tag, "NODELIST");
  EXPECT_EQ(a.desc, "Die Nodeliste");
  EXPECT_EQ(a.level, 5);
  EXPECT_EQ(a.dir, "d:\\files\\nodelist\\");
  EXPECT_EQ(a.aka, 2);
  EXPECT_EQ(a.group, 7);
  EXPECT_EQ(a.flags, AREA_DUPES | AREA_CHECK_CRC | AREA_NEWFILES);
  EXPECT_EQ(a.flags2, AREA_MANDATORY);
  EXPECT_EQ(a.desc_kind, AREA_LIST_SORTED | AREA_LIST_REPLACE);
  EXPECT_EQ(a.replace_area, "OLDNODES");
  EXPECT_EQ(a.replace_ext, "a*");
  EXPECT_EQ(a.last_newfile_hatch, 1000u);
  EXPECT_EQ(a.stats_since, 2000u);
  EXPECT_EQ(a.last_activity, 3000u);
  EXPECT_EQ(a.bytes_received, 0x01020304u);
  EXPECT_EQ(a.files_received, 5u);
  EXPECT_EQ(a.bytes_sent, 0xFFFFFFFFu);
  EXPECT_EQ(a.files_sent, 6u);
  EXPECT_EQ(a.creation_flags, 0x0486);

  uint8_t again[AREA_REC_SIZE];
  encode_area(a, again);
  EXPECT_EQ(as_string(again, AREA_REC_SIZE), b.str());
}

byte_writer user_bytes() {
  byte_writer b(USER_REC_SIZE);
  // Three of the six 8-byte address slots are set. The others stay zero and must decode to a
  // default ftn_addr; the slots end at 36 + 6 * 8 = 84, where the password starts.
  b.textz(0, "Max Mustermann").addr(36, 2, 240, 5, 0).addr(44, 2, 240, 5, 1).addr(52, 21, 100, 7, 0);
  b.textz(84, "GEHEIM").fill(93, 60, '\xA5').textz(153, "max").u16(162, 9).u16(164, USERAREA_SEND | USERAREA_RECEIVE);
  b.u8(166, USER_HOLD | USER_PACK_TICS).u8(167, 0xA5).u8(168, USER_ACTIVE | USER_MAY_LINK).u8(169, USER_MAY_DESC);
  // Group n is bit n % 8 of byte 170 + n / 8. So 0x01 at 170 is group 0, 0x02 at 171 is group 9,
  // and 0x40 at 201 is group 31 * 8 + 6 = 254. The 224 bytes from 202 up to the counters at 426
  // belong to no field.
  b.u8(170, 0x01).u8(171, 0x02).u8(201, 0x40).fill(202, 224, '\x5A');
  b.u32(426, 11).u32(430, 12).u32(434, 13).u32(438, 14).u32(442, 15).u32(446, 16).u32(450, 17);
  b.u16(454, 3).textz(456, "zip").u16(460, 2).textz(462, "FILEFIX");
  return b;
}

TEST(RecordsUser, DecodesEveryFieldAtItsOffset) {
  byte_writer b = user_bytes();
  user_rec u;
  decode_user(b.data(), u);
  EXPECT_EQ(u.name, "Max Mustermann");
  EXPECT_EQ(u.addr[0], (ftn_addr{2, 240, 5, 0}));
  EXPECT_EQ(u.addr[1], (ftn_addr{2, 240, 5, 1}));
  EXPECT_EQ(u.addr[2], (ftn_addr{21, 100, 7, 0}));
  EXPECT_EQ(u.addr[5], (ftn_addr{}));
  EXPECT_EQ(u.password, "GEHEIM");
  EXPECT_EQ(u.account_name, "max");
  EXPECT_EQ(u.level, 9);
  EXPECT_EQ(u.default_mode, USERAREA_SEND | USERAREA_RECEIVE);
  EXPECT_EQ(u.netmail_flags, USER_HOLD | USER_PACK_TICS);
  EXPECT_EQ(u.state, USER_ACTIVE | USER_MAY_LINK);
  EXPECT_EQ(u.rights, USER_MAY_DESC);
  EXPECT_TRUE(has_group_access(u, 0));
  EXPECT_TRUE(has_group_access(u, 9));
  EXPECT_TRUE(has_group_access(u, 254));
  // Groups 1 and 8 share their bytes with the set groups 0 and 9, so testing the whole byte
  // instead of one bit would fail here.
  EXPECT_FALSE(has_group_access(u, 1));
  EXPECT_FALSE(has_group_access(u, 8));
  EXPECT_EQ(u.stats_since, 11u);
  EXPECT_EQ(u.last_transfer, 12u);
  EXPECT_EQ(u.bytes_to, 13u);
  EXPECT_EQ(u.files_to, 14u);
  EXPECT_EQ(u.bytes_from, 15u);
  EXPECT_EQ(u.files_from, 16u);
  EXPECT_EQ(u.last_notify, 17u);
  EXPECT_EQ(u.creation_group, 3);
  EXPECT_EQ(u.packer, "zip");
  EXPECT_EQ(u.compression, 2);
  EXPECT_EQ(u.robot_name, "FILEFIX");

  uint8_t again[USER_REC_SIZE];
  encode_user(u, again);
  EXPECT_EQ(as_string(again, USER_REC_SIZE), b.str());
}

TEST(RecordsUser, GroupAccessSetsTheBitOfTheGroup) {
  user_rec u;
  set_group_access(u, 9, true);
  set_group_access(u, 254, true);
  uint8_t bytes[USER_REC_SIZE];
  encode_user(u, bytes);
  byte_writer expected(USER_REC_SIZE);
  expected.u8(171, 0x02).u8(201, 0x40);
  EXPECT_EQ(as_string(bytes, USER_REC_SIZE), expected.str());
  // Clearing one group must leave the bits of the others alone.
  set_group_access(u, 9, false);
  EXPECT_FALSE(has_group_access(u, 9));
  EXPECT_TRUE(has_group_access(u, 254));
}

TEST(RecordsText, ChangedTextIsZeroFilledUnchangedTextKeepsItsField) {
  // A tag field with bytes behind the terminator, as another tool may leave it.
  byte_writer b = area_bytes();
  // The terminator is at byte 2, and bytes 3 to 5 are leftovers that the decoded tag does not
  // contain. They survive only through raw.
  b.textz(0, "AB").text(3, "XYZ");
  area_rec a;
  decode_area(b.data(), a);
  EXPECT_EQ(a.tag, "AB");
  uint8_t out[AREA_REC_SIZE];
  encode_area(a, out);
  EXPECT_EQ(as_string(out, AREA_REC_SIZE), b.str()) << "an unchanged text keeps its field";

  a.tag = "ABC";
  encode_area(a, out);
  byte_writer expected = b;
  // The whole 50-byte field is cleared, not just the new text's part: writing "ABC" and its
  // terminator alone would cover the X but leave Y and Z at bytes 4 and 5.
  expected.fill(0, 50, '\0').textz(0, "ABC");
  EXPECT_EQ(as_string(out, AREA_REC_SIZE), expected.str()) << "a changed text is written zero-filled";
}

TEST(RecordsText, OverlongTextIsCutToTheFieldWidthWithTerminator) {
  area_rec a;
  a.tag = std::string(60, 'T');
  uint8_t out[AREA_REC_SIZE];
  encode_area(a, out);
  byte_writer expected(AREA_REC_SIZE);
  // Of the 60 characters 49 fit (MAX_AREA_TAG), and byte 49 stays zero as the terminator. The next
  // field, the description at 50, must not be touched.
  expected.fill(0, 49, 'T');
  EXPECT_EQ(as_string(out, AREA_REC_SIZE), expected.str());
}

TEST(RecordsUserarea, HeaderAndEntryBytes) {
  userarea_header h{"Max Mustermann", {2, 240, 5, 0}, 3};
  uint8_t header[USERAREA_HEADER_SIZE];
  // The header struct keeps no raw bytes, so the encoder must set all 46 itself. A byte it skipped
  // would still be 0xEE.
  std::fill(std::begin(header), std::end(header), 0xEE);
  encode_userarea_header(h, header);
  byte_writer expected_header(USERAREA_HEADER_SIZE);
  expected_header.textz(0, "Max Mustermann").addr(36, 2, 240, 5, 0).u16(44, 3);
  EXPECT_EQ(as_string(header, USERAREA_HEADER_SIZE), expected_header.str());

  userarea_header back;
  decode_userarea_header(expected_header.data(), back);
  EXPECT_EQ(back.name, "Max Mustermann");
  EXPECT_EQ(back.addr, (ftn_addr{2, 240, 5, 0}));
  EXPECT_EQ(back.count, 3);

  uint8_t entry[USERAREA_REC_SIZE];
  std::fill(std::begin(entry), std::end(entry), 0xEE);
  encode_userarea({"NODELIST", USERAREA_RECEIVE}, entry);
  byte_writer expected_entry(USERAREA_REC_SIZE);
  expected_entry.textz(0, "NODELIST").u16(50, USERAREA_RECEIVE);
  EXPECT_EQ(as_string(entry, USERAREA_REC_SIZE), expected_entry.str());

  userarea_rec e;
  decode_userarea(expected_entry.data(), e);
  EXPECT_EQ(e.tag, "NODELIST");
  EXPECT_EQ(e.mode, USERAREA_RECEIVE);
}

// The lowercase "beta" is in order only when case is ignored, equal tags count as ordered, and
// "A", "C", "B" goes wrong only at its last pair. An empty list is sorted.
TEST(RecordsSubscriptions, ListKnowsWhetherItIsInTagOrder) {
  const struct {
    std::vector<std::string> tags;
    bool sorted;
  } cases[] = {
      {{}, true},
      {{"ALPHA"}, true},
      {{"ALPHA", "beta", "GAMMA"}, true},
      {{"ALPHA", "ALPHA"}, true},
      {{"BETA", "ALPHA"}, false},
      {{"A", "C", "B"}, false},
  };
  for (const auto& c : cases) {
    std::vector<userarea_rec> entries;
    std::string shown;
    for (const auto& t : c.tags) {
      // Mode 3 is USERAREA_SEND | USERAREA_RECEIVE; the cases differ only in their tags.
      entries.push_back({t, 3});
      shown += t + " ";
    }
    EXPECT_EQ(make_subscription_list(entries)->sorted, c.sorted) << shown;
  }
}

}  // namespace
}  // namespace kestov
