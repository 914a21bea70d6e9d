/*
 * Translates between the numbers of the binary records and the words of the text, in both
 * directions, from one table per field. A flag table is built on the first call and only read
 * afterwards; find_flag turns a word into its bit, and flag_names turns a field back into words
 * and hands over the bits that have none. Small value tables do the same for fields that hold one
 * choice, where an unknown value or word comes back as nullptr or nullopt. The rest reads and
 * prints addresses strictly and converts between seconds and UTC calendar dates with integer
 * arithmetic alone.
 */
#include "setup_names.h"

#include <cstdio>

#include "config/config_file.h"
#include "config/records.h"
#include "util/text.h"

namespace kestov::setup {

const flag_set& option_flags() {
  static const flag_set set{"option",
                            {{"ROBOT_KILL_SENT", ROBOT_KILL_SENT},
                             {"ROBOT_DELETE", ROBOT_DELETE},
                             {"ATTACH_TOGETHER", ATTACH_TOGETHER},
                             {"NO_REPLACE", NO_REPLACE},
                             {"DESC_IF_EMPTY", DESC_IF_EMPTY},
                             {"DESC_ALWAYS", DESC_ALWAYS}},
                            8};
  return set;
}

const flag_set& repack_flags() {
  static const flag_set set{"repack flag", {{"REPACK_NEVER", REPACK_NEVER}, {"REPACK_NOT_SAME", REPACK_NOT_SAME}}, 8};
  return set;
}

// Two flag bytes are treated as one 16-bit value with the first byte low, so the constants of the
// second byte are shifted up by 8: AREA_MANDATORY becomes 0x0400. Callers must join and split the
// bytes in that same order.
const flag_set& area_flags() {
  static const flag_set set{"area flag",
                            {{"AREA_PASSTHRU", AREA_PASSTHRU},
                             {"AREA_DUPES", AREA_DUPES},
                             {"AREA_CHECK_CRC", AREA_CHECK_CRC},
                             {"AREA_CHECK_SIZE", AREA_CHECK_SIZE},
                             {"AREA_CHECK_DATE", AREA_CHECK_DATE},
                             {"AREA_SET_DATE", AREA_SET_DATE},
                             {"AREA_NEWFILES", AREA_NEWFILES},
                             {"AREA_ALL_LINKS", static_cast<uint32_t>(AREA_ALL_LINKS) << 8},
                             {"AREA_MANDATORY", static_cast<uint32_t>(AREA_MANDATORY) << 8}},
                            16};
  return set;
}

const flag_set& group_flags() {
  static const flag_set set{"group flag", {{"GROUP_ALL_SEND", GROUP_ALL_SEND}}, 16};
  return set;
}

const flag_set& forward_flags() {
  static const flag_set set{
      "forwarding flag",
      {{"GROUP_FORWARD", GROUP_FORWARD}, {"GROUP_FORWARD_ALL", GROUP_FORWARD_ALL}, {"GROUP_PLUS", GROUP_PLUS}},
      16};
  return set;
}

const flag_set& link_netmail_flags() {
  static const flag_set set{"netmail flag",
                            {{"USER_DIR", USER_DIR},
                             {"USER_HOLD", USER_HOLD},
                             {"USER_CRASH", USER_CRASH},
                             {"USER_PACK_TICS", USER_PACK_TICS},
                             {"USER_PACK_FILES", USER_PACK_FILES}},
                            8};
  return set;
}

const flag_set& link_state_flags() {
  static const flag_set set{"link flag",
                            {{"USER_ACTIVE", USER_ACTIVE},
                             {"USER_TICS", USER_TICS},
                             {"USER_NOTIFY", USER_NOTIFY},
                             {"USER_MAY_CREATE", USER_MAY_CREATE},
                             {"USER_MAY_LINK", USER_MAY_LINK},
                             {"USER_MAY_UNLINK", USER_MAY_UNLINK},
                             {"USER_MAY_PAUSE", USER_MAY_PAUSE},
                             {"USER_MAY_PWD", USER_MAY_PWD}},
                            8};
  return set;
}

// This set and link_state_flags use the same bit values for different words (USER_MAY_DESC and
// USER_MAY_PWD are both 0x80), so a value must be read with the set of its own field.
const flag_set& link_rights() {
  static const flag_set set{"link right",
                            {{"USER_MAY_COMPRESS", USER_MAY_COMPRESS},
                             {"USER_MAY_TIC", USER_MAY_TIC},
                             {"USER_MAY_NOTIFY", USER_MAY_NOTIFY},
                             {"USER_MAY_RESCAN", USER_MAY_RESCAN},
                             {"USER_ALL_GROUPS", USER_ALL_GROUPS},
                             {"USER_UPLINK", USER_UPLINK},
                             {"USER_FORWARD", USER_FORWARD},
                             {"USER_MAY_DESC", USER_MAY_DESC}},
                            8};
  return set;
}

const flag_set& mode_flags() {
  static const flag_set set{"subscription mode", {{"SEND", USERAREA_SEND}, {"RECEIVE", USERAREA_RECEIVE}}, 16};
  return set;
}

// Whole names are compared, so a mere prefix such as AREA_ finds nothing. The bit returned is
// already in its final place and can be ORed into the field.
std::optional<uint32_t> find_flag(const flag_set& set, std::string_view name) {
  for (const flag_name& f : set.names)
    if (equal_nocase(f.name, name)) return f.bit;
  return std::nullopt;
}

// Tests one bit at a time from the lowest up, which fixes the order of both lists. For the option
// flags 0x35 gives ROBOT_KILL_SENT (0x01) and NO_REPLACE (0x20), and leaves 0x04 and 0x10 in
// unnamed. Bits at or above set.bits are not reported at all, so the width in the table must match
// the field.
std::vector<std::string> flag_names(const flag_set& set, uint32_t value, std::vector<uint32_t>& unnamed) {
  std::vector<std::string> names;
  // Callers may reuse one vector for several fields, so leftovers of the previous call go first.
  unnamed.clear();
  for (unsigned b = 0; b < set.bits; ++b) {
    uint32_t bit = 1u << b;
    if (!(value & bit)) continue;
    const char* name = nullptr;
    for (const flag_name& f : set.names)
      if (f.bit == bit) name = f.name;
    if (name)
      names.emplace_back(name);
    else
      unnamed.push_back(bit);
  }
  return names;
}

namespace {

struct value_name {
  const char* name;
  int value;
};

constexpr value_name DESC_LISTS[] = {
    {"append", 0}, {"sorted", AREA_LIST_SORTED}, {"first", AREA_LIST_FIRST}, {"none", AREA_LIST_NONE}};
constexpr value_name REPACK_ACTIONS[] = {{"keep", 0}, {"leave", 1}, {"repacked", 3}};
// "none" is any value beyond the three named types; 3 is the one written.
constexpr value_name COMPRESSIONS[] = {{"Kestovar", 0}, {"FileScan", 1}, {"Allfix", 2}, {"none", 3}};

// Matches the whole value, not single bits: a description kind of 5 has no name even if its bits
// occur in other entries. The caller has to handle nullptr.
template <size_t N>
const char* name_of(const value_name (&table)[N], int value) {
  for (const value_name& v : table)
    if (v.value == value) return v.name;
  return nullptr;
}

template <size_t N>
std::optional<int> value_of(const value_name (&table)[N], std::string_view name) {
  for (const value_name& v : table)
    if (equal_nocase(v.name, name)) return v.value;
  return std::nullopt;
}

}  // namespace

// The kind must come without its top bit, because 0x8000 would not be found as append.
const char* desc_list_name(uint16_t kind) { return name_of(DESC_LISTS, kind); }
std::optional<uint16_t> find_desc_list(std::string_view name) {
  auto v = value_of(DESC_LISTS, name);
  return v ? std::optional<uint16_t>(static_cast<uint16_t>(*v)) : std::nullopt;
}

const char* repack_action_name(int16_t action) { return name_of(REPACK_ACTIONS, action); }
std::optional<int16_t> find_repack_action(std::string_view name) {
  auto v = value_of(REPACK_ACTIONS, name);
  return v ? std::optional<int16_t>(static_cast<int16_t>(*v)) : std::nullopt;
}

// Only 3 itself yields "none" here; another value beyond the named types, such as 7, yields
// nullptr and is left to the caller.
const char* compression_name(uint16_t type) { return name_of(COMPRESSIONS, type); }
std::optional<uint16_t> find_compression(std::string_view name) {
  auto v = value_of(COMPRESSIONS, name);
  return v ? std::optional<uint16_t>(static_cast<uint16_t>(*v)) : std::nullopt;
}

namespace {

// Reads a decimal number 0-65535 at text[i]; i is left behind it.
bool read_u16(std::string_view text, size_t& i, uint16_t& out) {
  size_t start = i;
  uint32_t v = 0;
  while (i < text.size() && text[i] >= '0' && text[i] <= '9') {
    v = v * 10 + static_cast<uint32_t>(text[i] - '0');
    // Checking after each digit keeps v at 65535 or less before the next multiplication, so a long
    // run of digits cannot overflow 32 bits.
    if (v > 65535) return false;
    ++i;
  }
  // At least one digit is needed, and at most five: 000005 is refused although its value would
  // fit.
  if (i == start || i - start > 5) return false;
  out = static_cast<uint16_t>(v);
  return true;
}

// Steps over c only when it is the next character; at the end of the text or on another character
// i stays where it is.
bool expect(std::string_view text, size_t& i, char c) {
  if (i >= text.size() || text[i] != c) return false;
  ++i;
  return true;
}

}  // namespace

// Works on a local copy, so out keeps its old value when the text is refused.
bool parse_full_addr(std::string_view text, ftn_addr& out) {
  ftn_addr a;
  size_t i = 0;
  if (!read_u16(text, i, a.zone) || !expect(text, i, ':') || !read_u16(text, i, a.net) || !expect(text, i, '/') ||
      !read_u16(text, i, a.node))
    return false;
  // The point is optional, but once there is more text it must be a dot followed by a number; a
  // dot at the very end fails in read_u16.
  if (i < text.size() && (!expect(text, i, '.') || !read_u16(text, i, a.point))) return false;
  // Anything left over, such as a blank, a domain or a second point, makes the whole text invalid.
  if (i != text.size()) return false;
  out = a;
  return true;
}

std::string full_addr_text(const ftn_addr& a) {
  // Only four zeros count as empty. A zone of 0 with a net or node is still written out, and
  // parse_full_addr does not accept the empty text.
  if (a == ftn_addr{}) return "";
  char buf[32];
  if (a.point)
    std::snprintf(buf, sizeof buf, "%u:%u/%u.%u", a.zone, a.net, a.node, a.point);
  else
    std::snprintf(buf, sizeof buf, "%u:%u/%u", a.zone, a.net, a.node);
  return buf;
}

// Days from 1970-01-01 of a proleptic Gregorian date, and back.
namespace {

int64_t days_from_civil(int64_t y, int m, int d) {
  // Years are counted from March, so that the leap day is the last day of the year and shifts no
  // month behind it; January and February belong to the year before.
  y -= m <= 2;
  // Rounds down for negative years too, which keeps yoe within 0 to 399.
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const int64_t yoe = y - era * 400;
  // March is month 0 and February month 11. For February (153 * 11 + 2) / 5 = 337 days come before
  // it, so the 29th is day 365, counted from 0.
  const int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe - 719468;
}

}  // namespace

civil_time civil_from_seconds(int64_t seconds) {
  // Division must round down, not towards zero: second -1 becomes day -1 with 86399 seconds left,
  // the last second of the day before 1970.
  int64_t days = seconds >= 0 ? seconds / 86400 : (seconds - 86399) / 86400;
  int64_t rest = seconds - days * 86400;
  days += 719468;
  const int64_t era = (days >= 0 ? days : days - 146096) / 146097;
  const int64_t doe = days - era * 146097;
  // Takes out the leap days before dividing by 365. On the last day of an era, 146096, this gives
  // 146096 - 100 + 4 - 1 = 145999 and so year 399; without the last term it would be year 400.
  const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const int64_t mp = (5 * doy + 2) / 153;
  civil_time t{};
  t.day = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  t.month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  // January and February were counted with the previous March year, so they get one year added
  // back.
  t.year = static_cast<int>(yoe + era * 400 + (t.month <= 2));
  t.hour = static_cast<int>(rest / 3600);
  t.minute = static_cast<int>(rest / 60 % 60);
  t.second = static_cast<int>(rest % 60);
  return t;
}

// The inverse of civil_from_seconds for a real date and time. Fields are not range-checked: hour
// 24 simply counts as hour 0 of the next day.
int64_t seconds_from_civil(const civil_time& t) {
  return days_from_civil(t.year, t.month, t.day) * 86400 + t.hour * 3600 + t.minute * 60 + t.second;
}

std::string iso_time_text(uint32_t seconds) {
  civil_time t = civil_from_seconds(seconds);
  char buf[40];
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02dT%02d:%02d:%02dZ", t.year, t.month, t.day, t.hour, t.minute, t.second);
  return buf;
}

}  // namespace kestov::setup
