// The records of the four table files: groups (groups.kv), areas (areas.kv),
// links (users.kv) and their subscriptions (userarea.kv), with their flag
// constants and the codecs that read and write them field by field.
//
// Each record keeps the bytes it was read from (`raw`): reserved bytes, and the
// bytes behind a text's terminator while the text is unchanged, are written back
// as they were.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "config/ftn_addr.h"

namespace kestov {

inline constexpr size_t GROUP_REC_SIZE = 314;
inline constexpr size_t AREA_REC_SIZE = 288;
inline constexpr size_t USER_REC_SIZE = 482;
inline constexpr size_t USERAREA_HEADER_SIZE = 46;
inline constexpr size_t USERAREA_REC_SIZE = 52;

// Each record in its file is followed by zero bytes up to these sizes.
inline constexpr size_t GROUP_DISK_SIZE = 558;
inline constexpr size_t AREA_DISK_SIZE = 782;
inline constexpr size_t USER_DISK_SIZE = 950;

inline constexpr int MAX_USER_ADDR = 6;
inline constexpr size_t MAX_AREA_TAG = 49;  // characters, without the terminator

// Group flags (offset 56).
inline constexpr uint16_t GROUP_ALL_SEND = 0x0001;
// Forwarding flags (offset 312).
inline constexpr uint16_t GROUP_FORWARD = 0x01;
inline constexpr uint16_t GROUP_FORWARD_ALL = 0x02;
inline constexpr uint16_t GROUP_PLUS = 0x40;

// Area flags (offset 196).
inline constexpr uint8_t AREA_PASSTHRU = 0x01;
inline constexpr uint8_t AREA_DUPES = 0x02;
inline constexpr uint8_t AREA_CHECK_CRC = 0x04;
inline constexpr uint8_t AREA_CHECK_SIZE = 0x08;
inline constexpr uint8_t AREA_CHECK_DATE = 0x10;
inline constexpr uint8_t AREA_SET_DATE = 0x20;
inline constexpr uint8_t AREA_NEWFILES = 0x80;
// Area flags 2 (offset 197).
inline constexpr uint8_t AREA_ALL_LINKS = 0x02;
inline constexpr uint8_t AREA_MANDATORY = 0x04;
// Description list kind (offset 198): the low 15 bits choose where a new entry
// goes, bit 15 lets it take the place of the old entry of the same file name.
inline constexpr uint16_t AREA_LIST_SORTED = 1;
inline constexpr uint16_t AREA_LIST_FIRST = 2;
inline constexpr uint16_t AREA_LIST_NONE = 8;
inline constexpr uint16_t AREA_LIST_REPLACE = 0x8000;
// Creation flags (offset 286): added to the group's new-area flags when the
// area was created from a TIC.
inline constexpr uint16_t AREA_FROM_TIC = 0x0004;

// Link netmail flags (offset 166).
inline constexpr uint8_t USER_DIR = 0x02;
inline constexpr uint8_t USER_HOLD = 0x04;
inline constexpr uint8_t USER_CRASH = 0x08;
inline constexpr uint8_t USER_PACK_TICS = 0x10;
inline constexpr uint8_t USER_PACK_FILES = 0x20;
// Link state (offset 168).
inline constexpr uint8_t USER_ACTIVE = 0x01;
inline constexpr uint8_t USER_TICS = 0x02;
inline constexpr uint8_t USER_NOTIFY = 0x04;
inline constexpr uint8_t USER_MAY_CREATE = 0x08;
inline constexpr uint8_t USER_MAY_LINK = 0x10;
inline constexpr uint8_t USER_MAY_UNLINK = 0x20;
inline constexpr uint8_t USER_MAY_PAUSE = 0x40;
inline constexpr uint8_t USER_MAY_PWD = 0x80;
// Link rights (offset 169).
inline constexpr uint8_t USER_MAY_COMPRESS = 0x01;
inline constexpr uint8_t USER_MAY_TIC = 0x02;
inline constexpr uint8_t USER_MAY_NOTIFY = 0x04;
inline constexpr uint8_t USER_MAY_RESCAN = 0x08;
inline constexpr uint8_t USER_ALL_GROUPS = 0x10;
inline constexpr uint8_t USER_UPLINK = 0x20;
inline constexpr uint8_t USER_FORWARD = 0x40;
inline constexpr uint8_t USER_MAY_DESC = 0x80;

// Subscription mode bits.
inline constexpr uint16_t USERAREA_SEND = 0x0001;     // the link may send files into the area
inline constexpr uint16_t USERAREA_RECEIVE = 0x0002;  // the link receives the area's files

struct group_rec {
  uint16_t number = 0;              // 0; 0-254, the bit in a link's group access set
  std::string name;                 // 2, text 50
  std::string repack_packer;        // 52, text 4
  uint16_t flags = 0;               // 56, GROUP_ALL_SEND
  std::string new_area_desc;        // 58, text 60
  uint16_t level = 0;               // 118
  std::string new_area_base;        // 120, path 80
  uint16_t new_area_aka = 0;        // 200
  uint16_t new_area_flags = 0;      // 202, both area flag bytes (196 low, 197 high)
  uint16_t new_area_desc_kind = 0;  // 204
  std::string new_area_replace_area;  // 208, text 50
  std::string new_area_replace_ext;   // 258, text 4
  ftn_addr uplink;                  // 262
  std::string uplink_list;          // 270, text 33
  std::string uplink_password;      // 303, text 9
  uint16_t forward_flags = 0;       // 312, GROUP_FORWARD ...

  std::array<uint8_t, GROUP_REC_SIZE> raw{};
};

struct area_rec {
  std::string tag;                  // 0, text 50
  std::string desc;                 // 50, text 60
  uint16_t level = 0;               // 110
  std::string dir;                  // 112, path 80
  uint16_t aka = 0;                 // 192, index into cfg().aka
  uint16_t group = 0;               // 194
  uint8_t flags = 0;                // 196, AREA_PASSTHRU ...
  uint8_t flags2 = 0;               // 197, AREA_ALL_LINKS, AREA_MANDATORY
  uint16_t desc_kind = 0;           // 198, AREA_LIST_*
  std::string replace_area;         // 200, text 50
  std::string replace_ext;          // 250, text 4
  uint32_t last_newfile_hatch = 0;  // 254
  uint32_t stats_since = 0;         // 258
  uint32_t last_activity = 0;       // 262
  uint32_t bytes_received = 0;      // 266
  uint32_t files_received = 0;      // 270
  uint32_t bytes_sent = 0;          // 274
  uint32_t files_sent = 0;          // 278
  uint16_t creation_flags = 0;      // 286

  std::array<uint8_t, AREA_REC_SIZE> raw{};
};

// One subscription of a link to an area.
struct userarea_rec {
  std::string tag;    // 0, text 50
  uint16_t mode = 0;  // 50, USERAREA_SEND | USERAREA_RECEIVE
};

// The header of a link's block in userarea.kv.
struct userarea_header {
  std::string name;     // 0, text 36
  ftn_addr addr;        // 36, the link's main address
  uint16_t count = 0;   // 44, entries that follow
};

// A link's subscriptions, shared by the table's record and the copies handed
// out (copying a link record does not copy its list). A list is never changed
// once made: a change makes a new list and stores it with update_user.
struct subscription_list {
  std::vector<userarea_rec> entries;
  // Entries are in tag order, case ignored, so they can be searched by halves.
  bool sorted = true;
};
using subscription_ptr = std::shared_ptr<const subscription_list>;

// Makes a list of the entries (in the given order) and notes whether they are
// in tag order.
subscription_ptr make_subscription_list(std::vector<userarea_rec> entries);

struct user_rec {
  std::string name;                           // 0, text 36
  std::array<ftn_addr, MAX_USER_ADDR> addr{};  // 36; addr[0] is the main address
  std::string password;                       // 84, text 9
  std::string account_name;                   // 153, text 9
  uint16_t level = 0;                         // 162
  uint16_t default_mode = 0;                  // 164
  uint8_t netmail_flags = 0;                  // 166, USER_DIR ...
  uint8_t state = 0;                          // 168, USER_ACTIVE ...
  uint8_t rights = 0;                         // 169, USER_MAY_COMPRESS ...
  std::array<uint8_t, 32> groups{};           // 170, bit n = access to group n
  uint32_t stats_since = 0;                   // 426
  uint32_t last_transfer = 0;                 // 430
  uint32_t bytes_to = 0;                      // 434
  uint32_t files_to = 0;                      // 438
  uint32_t bytes_from = 0;                    // 442
  uint32_t files_from = 0;                    // 446
  uint32_t last_notify = 0;                   // 450
  uint16_t creation_group = 0;                // 454
  std::string packer;                         // 456, text 4
  uint16_t compression = 0;                   // 460
  std::string robot_name;                     // 462, text 20

  std::array<uint8_t, USER_REC_SIZE> raw{};

  // In memory only: the main-address key (addr_hash of addr[0], computed at
  // load) and the subscriptions (none until userarea.kv is loaded).
  uint32_t key = 0;
  subscription_ptr subs;

  size_t subscription_count() const { return subs ? subs->entries.size() : 0; }
};

bool has_group_access(const user_rec& u, unsigned group);
void set_group_access(user_rec& u, unsigned group, bool on);

void decode_group(const uint8_t* bytes, group_rec& g);
void encode_group(const group_rec& g, uint8_t* bytes);
void decode_area(const uint8_t* bytes, area_rec& a);
void encode_area(const area_rec& a, uint8_t* bytes);
// Decodes the 482 file bytes; key and subs are left as they are.
void decode_user(const uint8_t* bytes, user_rec& u);
void encode_user(const user_rec& u, uint8_t* bytes);
void decode_userarea_header(const uint8_t* bytes, userarea_header& h);
// All 46 bytes are written (zero behind the name).
void encode_userarea_header(const userarea_header& h, uint8_t* bytes);
void decode_userarea(const uint8_t* bytes, userarea_rec& e);
void encode_userarea(const userarea_rec& e, uint8_t* bytes);

// Writes text into a field whose bytes are already in place: an unchanged text
// keeps the field as it is, a changed one is written and zero-filled.
void put_text_field(uint8_t* p, size_t off, size_t width, const std::string& text);

}  // namespace kestov
