// The names kestov-setup gives to the numbers of the binary records: flag bits,
// subscription modes, description list kinds, repack actions and compression
// types; the lossless text form of an address; and times as calendar dates.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "config/ftn_addr.h"

namespace kestov::setup {

// One named bit of a flag field.
struct flag_name {
  const char* name;
  uint32_t bit;
};

// A flag field: its named bits, and the width of the field in bits (unnamed
// bits are written as numbers so that no bit is lost).
struct flag_set {
  const char* what;  // for messages: "option", "area flag" ...
  std::vector<flag_name> names;
  unsigned bits;
};

const flag_set& option_flags();      // configuration options (8 bits)
const flag_set& repack_flags();      // repack flags (8 bits)
const flag_set& area_flags();        // both area flag bytes as one 16-bit value
const flag_set& group_flags();       // GROUP_ALL_SEND (16 bits)
const flag_set& forward_flags();     // GROUP_FORWARD ... (16 bits)
const flag_set& link_netmail_flags();  // USER_DIR ... (8 bits)
const flag_set& link_state_flags();    // USER_ACTIVE ... (8 bits)
const flag_set& link_rights();         // USER_MAY_COMPRESS ... (8 bits)
const flag_set& mode_flags();          // subscription modes SEND, RECEIVE (16 bits)

// The bit of a name (case ignored), or nothing.
std::optional<uint32_t> find_flag(const flag_set& set, std::string_view name);
// The names of the set bits in bit order; bits without a name come back in
// `unnamed` (one value per bit).
std::vector<std::string> flag_names(const flag_set& set, uint32_t value, std::vector<uint32_t>& unnamed);

// Description list kinds (low 15 bits of the area's description kind).
const char* desc_list_name(uint16_t kind);  // nullptr when the value has no name
std::optional<uint16_t> find_desc_list(std::string_view name);

// Repack errorlevel actions.
const char* repack_action_name(int16_t action);
std::optional<int16_t> find_repack_action(std::string_view name);

// Compression types of a link's TIC archives.
const char* compression_name(uint16_t type);
std::optional<uint16_t> find_compression(std::string_view name);

// "zone:net/node" or "zone:net/node.point", every number 0-65535. Returns
// false for any other text.
bool parse_full_addr(std::string_view text, ftn_addr& out);
// The text parse_full_addr reads back to the same four numbers ("" for the
// all-zero address).
std::string full_addr_text(const ftn_addr& a);

// Seconds since 1970 (UTC) and calendar dates.
struct civil_time {
  int year, month, day, hour, minute, second;
};
civil_time civil_from_seconds(int64_t seconds);
int64_t seconds_from_civil(const civil_time& t);
// "2024-05-01T10:00:00Z"
std::string iso_time_text(uint32_t seconds);

}  // namespace kestov::setup
