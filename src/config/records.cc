/*
 * Translates group, area, user and subscription records between fixed byte layouts and structs.
 * Decoding a group, area or user also keeps the complete record in raw; encoding starts from that
 * copy and writes the fields over it, so bytes that no field covers survive a load and save. The
 * subscription header and entries have no such copy and are written from their fields alone. The
 * offsets in each decode and encode pair must stay the same, and raw must be in place before
 * put_text_field runs, as it compares against the bytes already there.
 */
#include "config/records.h"

#include <cstring>

#include "util/coding.h"
#include "util/text.h"

namespace kestov {

// The sums tie each size to the offset of the last field, so a changed size constant stops the
// build instead of shifting the data on disk.
static_assert(GROUP_REC_SIZE == 312 + 2, "group_rec ends with the forwarding flags at 312");
static_assert(AREA_REC_SIZE == 286 + 2, "area_rec ends with the creation flags at 286");
static_assert(USER_REC_SIZE == 462 + 20, "user_rec ends with the robot name at 462");
static_assert(USERAREA_HEADER_SIZE == 36 + FTN_ADDR_SIZE + 2, "name, address, count");
static_assert(USERAREA_REC_SIZE == 50 + 2, "tag, mode");
static_assert(GROUP_DISK_SIZE == GROUP_REC_SIZE + 244);
static_assert(AREA_DISK_SIZE == AREA_REC_SIZE + 494);
static_assert(USER_DISK_SIZE == USER_REC_SIZE + 468);

// Leaves the field untouched when it already holds this text, so bytes behind the terminator are
// kept: a field of "AB", a zero and old bytes stays as it is when the text is "AB". The buffer
// must therefore hold valid bytes before the call.
void put_text_field(uint8_t* p, size_t off, size_t width, const std::string& text) {
  // A text that fills the field has no terminator; its length is then the full width.
  const void* zero = std::memchr(p + off, 0, width);
  size_t len = zero ? static_cast<size_t>(static_cast<const uint8_t*>(zero) - (p + off)) : width;
  if (len == text.size() && std::memcmp(p + off, text.data(), len) == 0) return;
  put_text(p, off, width, text);
}

// Takes over the entries in their given order and does not sort them. One neighbouring pair in
// descending order, ignoring case, clears the sorted flag; equal tags do not.
subscription_ptr make_subscription_list(std::vector<userarea_rec> entries) {
  auto list = std::make_shared<subscription_list>();
  list->entries = std::move(entries);
  for (size_t i = 1; i < list->entries.size(); ++i) {
    if (compare_nocase(list->entries[i - 1].tag, list->entries[i].tag) > 0) {
      list->sorted = false;
      break;
    }
  }
  return list;
}

// Each group has one bit, lowest bit first: group 10 is bit 2 of byte 1. A number beyond the
// bitmap counts as no access.
bool has_group_access(const user_rec& u, unsigned group) {
  if (group >= u.groups.size() * 8) return false;
  return (u.groups[group / 8] >> (group % 8)) & 1;
}

// Uses the same bit layout as has_group_access and ignores a number beyond the bitmap.
void set_group_access(user_rec& u, unsigned group, bool on) {
  if (group >= u.groups.size() * 8) return;
  uint8_t bit = static_cast<uint8_t>(1u << (group % 8));
  if (on)
    u.groups[group / 8] |= bit;
  else
    u.groups[group / 8] &= static_cast<uint8_t>(~bit);
}

// Needs GROUP_REC_SIZE readable bytes at p. Bytes 206 and 207 have no field and live on in raw
// alone.
void decode_group(const uint8_t* p, group_rec& g) {
  std::memcpy(g.raw.data(), p, GROUP_REC_SIZE);
  g.number = get_u16(p, 0);
  g.name = get_text(p, 2, 50);
  g.repack_packer = get_text(p, 52, 4);
  g.flags = get_u16(p, 56);
  g.new_area_desc = get_text(p, 58, 60);
  g.level = get_u16(p, 118);
  g.new_area_base = get_text(p, 120, 80);
  g.new_area_aka = get_u16(p, 200);
  g.new_area_flags = get_u16(p, 202);
  g.new_area_desc_kind = get_u16(p, 204);
  g.new_area_replace_area = get_text(p, 208, 50);
  g.new_area_replace_ext = get_text(p, 258, 4);
  g.uplink = get_addr(p, 262);
  g.uplink_list = get_text(p, 270, 33);
  g.uplink_password = get_text(p, 303, 9);
  g.forward_flags = get_u16(p, 312);
}

// Copying raw first is essential: done later it would overwrite the fields, and put_text_field
// would compare with whatever p held before.
void encode_group(const group_rec& g, uint8_t* p) {
  std::memcpy(p, g.raw.data(), GROUP_REC_SIZE);
  put_u16(p, 0, g.number);
  put_text_field(p, 2, 50, g.name);
  put_text_field(p, 52, 4, g.repack_packer);
  put_u16(p, 56, g.flags);
  put_text_field(p, 58, 60, g.new_area_desc);
  put_u16(p, 118, g.level);
  put_text_field(p, 120, 80, g.new_area_base);
  put_u16(p, 200, g.new_area_aka);
  put_u16(p, 202, g.new_area_flags);
  put_u16(p, 204, g.new_area_desc_kind);
  put_text_field(p, 208, 50, g.new_area_replace_area);
  put_text_field(p, 258, 4, g.new_area_replace_ext);
  put_addr(p, 262, g.uplink);
  put_text_field(p, 270, 33, g.uplink_list);
  put_text_field(p, 303, 9, g.uplink_password);
  put_u16(p, 312, g.forward_flags);
}

// Bytes 282 to 285 have no field of their own, so raw is what carries them through to encode_area.
void decode_area(const uint8_t* p, area_rec& a) {
  std::memcpy(a.raw.data(), p, AREA_REC_SIZE);
  a.tag = get_text(p, 0, 50);
  a.desc = get_text(p, 50, 60);
  a.level = get_u16(p, 110);
  a.dir = get_text(p, 112, 80);
  a.aka = get_u16(p, 192);
  a.group = get_u16(p, 194);
  a.flags = get_u8(p, 196);
  a.flags2 = get_u8(p, 197);
  a.desc_kind = get_u16(p, 198);
  a.replace_area = get_text(p, 200, 50);
  a.replace_ext = get_text(p, 250, 4);
  a.last_newfile_hatch = get_u32(p, 254);
  a.stats_since = get_u32(p, 258);
  a.last_activity = get_u32(p, 262);
  a.bytes_received = get_u32(p, 266);
  a.files_received = get_u32(p, 270);
  a.bytes_sent = get_u32(p, 274);
  a.files_sent = get_u32(p, 278);
  a.creation_flags = get_u16(p, 286);
}

void encode_area(const area_rec& a, uint8_t* p) {
  // Restores the bytes without a field before the known ones are written over them.
  std::memcpy(p, a.raw.data(), AREA_REC_SIZE);
  put_text_field(p, 0, 50, a.tag);
  put_text_field(p, 50, 60, a.desc);
  put_u16(p, 110, a.level);
  put_text_field(p, 112, 80, a.dir);
  put_u16(p, 192, a.aka);
  put_u16(p, 194, a.group);
  put_u8(p, 196, a.flags);
  put_u8(p, 197, a.flags2);
  put_u16(p, 198, a.desc_kind);
  put_text_field(p, 200, 50, a.replace_area);
  put_text_field(p, 250, 4, a.replace_ext);
  put_u32(p, 254, a.last_newfile_hatch);
  put_u32(p, 258, a.stats_since);
  put_u32(p, 262, a.last_activity);
  put_u32(p, 266, a.bytes_received);
  put_u32(p, 270, a.files_received);
  put_u32(p, 274, a.bytes_sent);
  put_u32(p, 278, a.files_sent);
  put_u16(p, 286, a.creation_flags);
}

// Bytes 93 to 152 and byte 167 are not decoded and pass through raw. The addresses lie back to
// back from offset 36, 8 bytes apart, so the second starts at 44.
void decode_user(const uint8_t* p, user_rec& u) {
  std::memcpy(u.raw.data(), p, USER_REC_SIZE);
  u.name = get_text(p, 0, 36);
  for (int i = 0; i < MAX_USER_ADDR; ++i) u.addr[i] = get_addr(p, 36 + FTN_ADDR_SIZE * i);
  u.password = get_text(p, 84, 9);
  u.account_name = get_text(p, 153, 9);
  u.level = get_u16(p, 162);
  u.default_mode = get_u16(p, 164);
  u.netmail_flags = get_u8(p, 166);
  u.state = get_u8(p, 168);
  u.rights = get_u8(p, 169);
  std::memcpy(u.groups.data(), p + 170, u.groups.size());
  u.stats_since = get_u32(p, 426);
  u.last_transfer = get_u32(p, 430);
  u.bytes_to = get_u32(p, 434);
  u.files_to = get_u32(p, 438);
  u.bytes_from = get_u32(p, 442);
  u.files_from = get_u32(p, 446);
  u.last_notify = get_u32(p, 450);
  u.creation_group = get_u16(p, 454);
  u.packer = get_text(p, 456, 4);
  u.compression = get_u16(p, 460);
  u.robot_name = get_text(p, 462, 20);
}

void encode_user(const user_rec& u, uint8_t* p) {
  std::memcpy(p, u.raw.data(), USER_REC_SIZE);
  put_text_field(p, 0, 36, u.name);
  for (int i = 0; i < MAX_USER_ADDR; ++i) put_addr(p, 36 + FTN_ADDR_SIZE * i, u.addr[i]);
  put_text_field(p, 84, 9, u.password);
  put_text_field(p, 153, 9, u.account_name);
  put_u16(p, 162, u.level);
  put_u16(p, 164, u.default_mode);
  put_u8(p, 166, u.netmail_flags);
  put_u8(p, 168, u.state);
  put_u8(p, 169, u.rights);
  // The group bitmap is copied as it is, so has_group_access and the record agree on the bit
  // order.
  std::memcpy(p + 170, u.groups.data(), u.groups.size());
  put_u32(p, 426, u.stats_since);
  put_u32(p, 430, u.last_transfer);
  put_u32(p, 434, u.bytes_to);
  put_u32(p, 438, u.files_to);
  put_u32(p, 442, u.bytes_from);
  put_u32(p, 446, u.files_from);
  put_u32(p, 450, u.last_notify);
  put_u16(p, 454, u.creation_group);
  put_text_field(p, 456, 4, u.packer);
  put_u16(p, 460, u.compression);
  put_text_field(p, 462, 20, u.robot_name);
}

void decode_userarea_header(const uint8_t* p, userarea_header& h) {
  h.name = get_text(p, 0, 36);
  h.addr = get_addr(p, 36);
  h.count = get_u16(p, 44);
}

// There is no raw copy to start from, so the header is zeroed first and old buffer contents cannot
// get into it.
void encode_userarea_header(const userarea_header& h, uint8_t* p) {
  std::memset(p, 0, USERAREA_HEADER_SIZE);
  put_text(p, 0, 36, h.name);
  put_addr(p, 36, h.addr);
  put_u16(p, 44, h.count);
}

void decode_userarea(const uint8_t* p, userarea_rec& e) {
  e.tag = get_text(p, 0, 50);
  e.mode = get_u16(p, 50);
}

// The tag at 0 to 49 and the mode at 50 and 51 span the whole 52-byte entry, so no other bytes
// need preserving.
void encode_userarea(const userarea_rec& e, uint8_t* p) {
  put_text(p, 0, 50, e.tag);
  put_u16(p, 50, e.mode);
}

}  // namespace kestov
