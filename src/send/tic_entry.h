// One TIC file of the inbound and, once parsed, its contents; and the TIC table
// of a toss run.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "config/ftn_addr.h"

namespace kestov {

inline constexpr size_t MAX_TIC_NAME = 12;
inline constexpr size_t MAX_TIC_AREA_TAG = 50;  // the Area value, upper case
inline constexpr size_t MAX_FILE_NAME = 12;
inline constexpr size_t MAX_TIC_PW = 9;

struct tic_entry {
  std::string tic_name;     // lower case, at most 12; empty = skip this entry
  std::string inbound_dir;  // the configured directory the TIC lies in (a copy)
  std::string area_tag;     // upper case, at most 50
  ftn_addr from;
  ftn_addr to;
  ftn_addr rtrcpt;
  ftn_addr dest;
  std::string file_name;    // lower case, at most 12
  // Set by the parser when the TIC names no plain file of its own directory:
  // no File line or an empty value, a value holding "\", "/" or ":", a value
  // "." or "..", or a value longer than 12 characters (cutting it would name a
  // different file). file_name is then empty. The TIC comes from outside, so
  // the toss must refuse such an entry without opening, moving or deleting
  // anything by its file name; only the TIC itself may be moved away.
  bool file_name_unsafe = false;
  int32_t size = 0;         // TIC size before parsing; Size value after
  int32_t date = 0;
  uint32_t crc = 0;
  std::string pw;           // upper case, at most 9
  uint16_t area_counted = 0;
  // The TIC's text as read: carriage returns removed, so that every line ends
  // in one line feed; it ends at a Ctrl-Z or a zero byte of the file.
  std::string text;
};

// The TIC table of one toss run: one slot per TIC counted (empty: no table).
// The toss run owns it and hands it to its phases.
using tic_table = std::vector<tic_entry>;

}  // namespace kestov
