// KESTOV.CFG: the 6571-byte configuration record (followed by 6000 zero bytes
// in the file), held in memory for the whole run as `cfg()`.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "config/ftn_addr.h"

namespace kestov {

inline constexpr size_t CFG_SIZE = 6571;
inline constexpr size_t CFG_FILL = 6000;
inline constexpr size_t CFG_HEADER_SIZE = 30;
inline constexpr int MAX_AKA = 41;
inline constexpr int MAX_ZONE_DOMAIN = 15;
inline constexpr int MAX_ERRORLEVEL = 20;
inline constexpr int MAX_PACKER = 20;

// Option bits (offset 2202).
inline constexpr uint8_t ROBOT_KILL_SENT = 0x01;
inline constexpr uint8_t ROBOT_DELETE = 0x02;
inline constexpr uint8_t ATTACH_TOGETHER = 0x08;
inline constexpr uint8_t NO_REPLACE = 0x20;
inline constexpr uint8_t DESC_IF_EMPTY = 0x40;
inline constexpr uint8_t DESC_ALWAYS = 0x80;

// Repack flags (offset 2252).
inline constexpr uint8_t REPACK_NEVER = 0x01;
inline constexpr uint8_t REPACK_NOT_SAME = 0x02;

struct zone_domain_rec {  // 68 bytes
  uint16_t low_zone = 0;
  uint16_t high_zone = 0;
  std::string domain;  // text 64
};

struct errorlevel_rec {  // 34 bytes
  std::string text;  // text 30
  int16_t code = 0;
  int16_t action = 0;  // 1 leave the TIC, 3 treat as repacked, else keep as received
};

struct packer_rec {  // 166 bytes
  std::string name;    // text 4: the archive extension
  std::string unpack;  // text 80
  std::string pack;    // text 80
  char letter = 0;     // first character of compressed TIC bundle extensions
  uint8_t reserved = 0;
};

// Field names follow the record; widths (terminator included) in comments.
struct cfg_rec {
  std::string signature;       // 0, text 20
  uint16_t save_word = 0;      // 20
  uint32_t tic_counter = 0;    // 22
  uint32_t save_time = 0;      // 26
  std::array<ftn_addr, MAX_AKA> aka{};                      // 70
  std::array<zone_domain_rec, MAX_ZONE_DOMAIN> zone_domain;  // 398
  std::string netmail_dir;         // 1418, 66
  std::string inbound_dir;         // 1484, 66
  std::string secure_inbound_dir;  // 1550, 66
  std::string outbound_dir;        // 1616, 66
  std::string bad_dir;             // 1682, 66
  std::string passthru_dir;        // 1748, 66
  std::string accounts_dir;        // 1814, 66
  std::string log_file;            // 1880, 80
  int16_t log_level = 0;           // 1960
  std::string magic_list;          // 1962, 80
  std::string freq_list;           // 2042, 80
  std::string secure_freq_list;    // 2122, 80
  uint8_t options = 0;             // 2202
  char counter_open = 0;           // 2208
  char counter_close = 0;          // 2209
  uint8_t counter_width = 0;       // 2210
  char counter_fill = 0;           // 2211
  std::string missing_desc;        // 2212, 40
  uint8_t repack_flags = 0;        // 2252
  std::string repack_command;      // 2254, 200
  std::string repack_packer;       // 2454, 4 (reserved packer name)
  std::array<errorlevel_rec, MAX_ERRORLEVEL> errorlevels;  // 2458
  std::array<packer_rec, MAX_PACKER> packers;              // 3138
  char desc_continuation = 0;      // 6458
  uint16_t split_size = 0;         // 6459
  uint16_t dupe_limit = 0;         // 6461
  uint16_t bundle_limit = 0;       // 6463
  std::string area_action_log;     // 6465, 80
  uint32_t first_send = 0;         // 6545
  uint32_t last_send = 0;          // 6549
  uint16_t total_imported = 0;     // 6553
  uint16_t total_exported = 0;     // 6555
  uint16_t total_passthru = 0;     // 6557
  uint32_t total_in_bytes = 0;     // 6559
  uint32_t total_out_bytes = 0;    // 6563

  // The bytes as loaded: reserved fields are written back as they were.
  std::array<uint8_t, CFG_SIZE> raw{};
};

// Field by field at the record's offsets.
void decode_cfg(const uint8_t* bytes, cfg_rec& c);
void encode_cfg(const cfg_rec& c, uint8_t* bytes);

// The run's configuration record (part of the run state).
cfg_rec& cfg();

int load_config();
int check_config();
int save_config();
// Marks the whole record for writing at the next save (run totals changed).
void mark_config_changed();

}  // namespace kestov
