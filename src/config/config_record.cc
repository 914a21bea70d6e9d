// The field-by-field codec of the 6571-byte configuration record.
#include <cstring>

#include "config/config_file.h"
#include "config/records.h"
#include "util/coding.h"

namespace kestov {

namespace {

// Offsets and sizes in bytes of the repeated parts. Entry i starts at the offset plus i times the
// size; packer 1, for example, is at 3138 + 166 = 3304.
constexpr size_t AKA_OFF = 70;
constexpr size_t ZONE_DOMAIN_OFF = 398;
constexpr size_t ZONE_DOMAIN_SIZE = 68;
constexpr size_t ERRORLEVEL_OFF = 2458;
constexpr size_t ERRORLEVEL_SIZE = 34;
constexpr size_t PACKER_OFF = 3138;
constexpr size_t PACKER_SIZE = 166;

// These checks stop the build when a count or size changes and a table no longer ends where the
// next field begins. Here 41 addresses of 8 bytes fill 70 to 398.
static_assert(AKA_OFF + MAX_AKA * FTN_ADDR_SIZE == ZONE_DOMAIN_OFF);
// 398 + 15 * 68 = 1418, the offset of netmail_dir.
static_assert(ZONE_DOMAIN_OFF + MAX_ZONE_DOMAIN * ZONE_DOMAIN_SIZE == 1418);
static_assert(ERRORLEVEL_OFF + MAX_ERRORLEVEL * ERRORLEVEL_SIZE == PACKER_OFF);
// 3138 + 20 * 166 = 6458, the offset of desc_continuation.
static_assert(PACKER_OFF + MAX_PACKER * PACKER_SIZE == 6458);
static_assert(CFG_SIZE == 6567 + 4, "the record ends with 4 reserved bytes at 6567");

}  // namespace

// Needs CFG_SIZE readable bytes at p. It puts in no defaults: a zero split_size stays zero here.
// Each field must have its twin at the same offset in encode_cfg(), otherwise a change made in
// memory is overwritten by the old bytes on the next full save.
void decode_cfg(const uint8_t* p, cfg_rec& c) {
  // Keeps the ranges that have no field: 30 to 69, 2203 to 2207, 2253 and 6567 to 6570.
  std::memcpy(c.raw.data(), p, CFG_SIZE);
  c.signature = get_text(p, 0, 20);
  c.save_word = get_u16(p, 20);
  c.tic_counter = get_u32(p, 22);
  c.save_time = get_u32(p, 26);
  for (int i = 0; i < MAX_AKA; ++i) c.aka[i] = get_addr(p, AKA_OFF + FTN_ADDR_SIZE * i);
  for (int i = 0; i < MAX_ZONE_DOMAIN; ++i) {
    size_t off = ZONE_DOMAIN_OFF + ZONE_DOMAIN_SIZE * i;
    c.zone_domain[i].low_zone = get_u16(p, off);
    c.zone_domain[i].high_zone = get_u16(p, off + 2);
    // The two zone numbers take 4 bytes and the text 64, which makes up the 68 of one entry.
    c.zone_domain[i].domain = get_text(p, off + 4, 64);
  }
  c.netmail_dir = get_text(p, 1418, 66);
  c.inbound_dir = get_text(p, 1484, 66);
  c.secure_inbound_dir = get_text(p, 1550, 66);
  c.outbound_dir = get_text(p, 1616, 66);
  c.bad_dir = get_text(p, 1682, 66);
  c.passthru_dir = get_text(p, 1748, 66);
  c.accounts_dir = get_text(p, 1814, 66);
  c.log_file = get_text(p, 1880, 80);
  c.log_level = get_i16(p, 1960);
  c.magic_list = get_text(p, 1962, 80);
  c.freq_list = get_text(p, 2042, 80);
  c.secure_freq_list = get_text(p, 2122, 80);
  c.options = get_u8(p, 2202);
  c.counter_open = static_cast<char>(get_u8(p, 2208));
  c.counter_close = static_cast<char>(get_u8(p, 2209));
  c.counter_width = get_u8(p, 2210);
  c.counter_fill = static_cast<char>(get_u8(p, 2211));
  c.missing_desc = get_text(p, 2212, 40);
  c.repack_flags = get_u8(p, 2252);
  c.repack_command = get_text(p, 2254, 200);
  c.repack_packer = get_text(p, 2454, 4);
  for (int i = 0; i < MAX_ERRORLEVEL; ++i) {
    size_t off = ERRORLEVEL_OFF + ERRORLEVEL_SIZE * i;
    c.errorlevels[i].text = get_text(p, off, 30);
    c.errorlevels[i].code = get_i16(p, off + 30);
    // 30 + 2 + 2 = 34 bytes, so the next entry follows without a gap.
    c.errorlevels[i].action = get_i16(p, off + 32);
  }
  for (int i = 0; i < MAX_PACKER; ++i) {
    size_t off = PACKER_OFF + PACKER_SIZE * i;
    c.packers[i].name = get_text(p, off, 4);
    c.packers[i].unpack = get_text(p, off + 4, 80);
    c.packers[i].pack = get_text(p, off + 84, 80);
    c.packers[i].letter = static_cast<char>(get_u8(p, off + 164));
    // Unlike the other reserved bytes, this one has a field of its own, and encode_cfg() writes
    // the field over the raw copy.
    c.packers[i].reserved = get_u8(p, off + 165);
  }
  c.desc_continuation = static_cast<char>(get_u8(p, 6458));
  // From here on the numbers lie at odd offsets, so the record can't be read by laying an
  // ordinarily aligned struct over it.
  c.split_size = get_u16(p, 6459);
  c.dupe_limit = get_u16(p, 6461);
  c.bundle_limit = get_u16(p, 6463);
  c.area_action_log = get_text(p, 6465, 80);
  c.first_send = get_u32(p, 6545);
  c.last_send = get_u32(p, 6549);
  // The three counts are 16 bits wide in the file and hold at most 65535; the byte totals below
  // have 32 bits.
  c.total_imported = get_u16(p, 6553);
  c.total_exported = get_u16(p, 6555);
  c.total_passthru = get_u16(p, 6557);
  c.total_in_bytes = get_u32(p, 6559);
  c.total_out_bytes = get_u32(p, 6563);
}

// Writes exactly CFG_SIZE bytes, so p must have room for them; the 6000 fill bytes are not part of
// it.
void encode_cfg(const cfg_rec& c, uint8_t* p) {
  // Must come first: the fields then overwrite their own places, and only the reserved ranges keep
  // the loaded bytes. Copied last, it would undo every change. In a record that was never decoded,
  // raw is zero, and so are those ranges.
  std::memcpy(p, c.raw.data(), CFG_SIZE);
  put_text_field(p, 0, 20, c.signature);
  put_u16(p, 20, c.save_word);
  put_u32(p, 22, c.tic_counter);
  put_u32(p, 26, c.save_time);
  for (int i = 0; i < MAX_AKA; ++i) put_addr(p, AKA_OFF + FTN_ADDR_SIZE * i, c.aka[i]);
  for (int i = 0; i < MAX_ZONE_DOMAIN; ++i) {
    size_t off = ZONE_DOMAIN_OFF + ZONE_DOMAIN_SIZE * i;
    put_u16(p, off, c.zone_domain[i].low_zone);
    put_u16(p, off + 2, c.zone_domain[i].high_zone);
    put_text_field(p, off + 4, 64, c.zone_domain[i].domain);
  }
  put_text_field(p, 1418, 66, c.netmail_dir);
  put_text_field(p, 1484, 66, c.inbound_dir);
  put_text_field(p, 1550, 66, c.secure_inbound_dir);
  put_text_field(p, 1616, 66, c.outbound_dir);
  put_text_field(p, 1682, 66, c.bad_dir);
  put_text_field(p, 1748, 66, c.passthru_dir);
  put_text_field(p, 1814, 66, c.accounts_dir);
  put_text_field(p, 1880, 80, c.log_file);
  put_i16(p, 1960, c.log_level);
  put_text_field(p, 1962, 80, c.magic_list);
  put_text_field(p, 2042, 80, c.freq_list);
  put_text_field(p, 2122, 80, c.secure_freq_list);
  put_u8(p, 2202, c.options);
  // The cast keeps the byte as it is where char is signed: a character 0xE1 is negative there and
  // becomes 0xE1 again.
  put_u8(p, 2208, static_cast<uint8_t>(c.counter_open));
  put_u8(p, 2209, static_cast<uint8_t>(c.counter_close));
  put_u8(p, 2210, c.counter_width);
  put_u8(p, 2211, static_cast<uint8_t>(c.counter_fill));
  put_text_field(p, 2212, 40, c.missing_desc);
  put_u8(p, 2252, c.repack_flags);
  put_text_field(p, 2254, 200, c.repack_command);
  put_text_field(p, 2454, 4, c.repack_packer);
  for (int i = 0; i < MAX_ERRORLEVEL; ++i) {
    size_t off = ERRORLEVEL_OFF + ERRORLEVEL_SIZE * i;
    put_text_field(p, off, 30, c.errorlevels[i].text);
    put_i16(p, off + 30, c.errorlevels[i].code);
    put_i16(p, off + 32, c.errorlevels[i].action);
  }
  for (int i = 0; i < MAX_PACKER; ++i) {
    size_t off = PACKER_OFF + PACKER_SIZE * i;
    put_text_field(p, off, 4, c.packers[i].name);
    put_text_field(p, off + 4, 80, c.packers[i].unpack);
    put_text_field(p, off + 84, 80, c.packers[i].pack);
    put_u8(p, off + 164, static_cast<uint8_t>(c.packers[i].letter));
    // Taken from the field, so a packer entry moved to another slot takes its reserved byte along.
    put_u8(p, off + 165, c.packers[i].reserved);
  }
  put_u8(p, 6458, static_cast<uint8_t>(c.desc_continuation));
  put_u16(p, 6459, c.split_size);
  put_u16(p, 6461, c.dupe_limit);
  put_u16(p, 6463, c.bundle_limit);
  put_text_field(p, 6465, 80, c.area_action_log);
  put_u32(p, 6545, c.first_send);
  put_u32(p, 6549, c.last_send);
  put_u16(p, 6553, c.total_imported);
  put_u16(p, 6555, c.total_exported);
  put_u16(p, 6557, c.total_passthru);
  put_u32(p, 6559, c.total_in_bytes);
  // The last field ends at 6563 + 4 = 6567; the 4 bytes after it come from raw.
  put_u32(p, 6563, c.total_out_bytes);
}

}  // namespace kestov
