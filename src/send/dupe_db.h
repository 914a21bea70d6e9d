// The dupe database "dupefile.dat" in the home directory: which file names were
// imported into which group of areas, so that a file arriving a second time is
// refused. Only areas with AREA_DUPES take part. A send run opens it
// (open_duperecs), asks is_dupe and records imports with add_dupe, and closes
// it (close_duperecs); CLEAN shortens it to the newest records (trim_duperecs).
//
// The file: 58-byte blocks, block 0 the header, blocks 1..n the records.
//   header: 0 signature (text 20), 20 compatibility level (i16, written as 0),
//           22 record count (i32), 26 zero bytes to 58
//   record: 0 file name (text 13, lower case), 13 time recorded (i32),
//           17 zero (2), 19 flags (u16: 1 imported, + 2 received by TOSS),
//           21 group number (u16), 23 zero bytes to 58
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

namespace kestov {

struct area_rec;
struct tic_entry;

inline constexpr const char* DUPE_FILE_NAME = "dupefile.dat";
inline constexpr size_t DUPE_BLOCK_SIZE = 58;
inline constexpr size_t DUPE_HEADER_SIZE = 26;  // the part of block 0 that is read
inline constexpr size_t DUPEREC_SIZE = 23;      // the part of a record block that is kept
inline constexpr size_t DUPE_NAME_WIDTH = 13;
inline constexpr size_t DUPE_SIGNATURE_WIDTH = 20;

// Record flags.
inline constexpr uint16_t DUPE_IMPORTED = 0x0001;
inline constexpr uint16_t DUPE_RECEIVED = 0x0002;

// One record as held in memory. raw keeps the 23 bytes as read, so that a
// record survives trimming byte for byte.
struct duperec {
  std::string file_name;  // 0, text 13
  int32_t time = 0;       // 13
  uint16_t flags = 0;     // 19
  uint16_t group = 0;     // 21
  std::array<uint8_t, DUPEREC_SIZE> raw{};
};

// Field by field at the record's offsets; decode also keeps the raw bytes.
void decode_duperec(const uint8_t* bytes, duperec& r);
// The 23 record bytes from the fields (bytes 17-18 zero).
void encode_duperec(const duperec& r, uint8_t* bytes);

// Opens (or creates) the database: 0, or 1 when it cannot be created, opened
// or its header read. A compatibility level above 0, or no memory for the
// records, ends the program (exit code 2).
int open_duperecs();
// Frees the records and closes the file.
void close_duperecs();

// True when the area has AREA_DUPES and the file name was recorded for the
// area's group: among the records of the file when it was opened, or added
// during this run. The records are read and sorted once, at the first lookup.
bool is_dupe(const area_rec& area, const std::string& file_name);
// The same by group number, for any area taking part.
bool is_dupe_in_group(uint16_t group, const std::string& file_name);

// Appends a record for the entry's file name (flags 1, plus 2 when received),
// unless the area lacks AREA_DUPES: 0, or 1 on a failed seek or write
// (sys_errno set; the caller reports it).
int add_dupe(const area_rec& area, const tic_entry& entry, bool received);
int add_dupe_record(uint16_t group, const std::string& file_name, bool received);

// Keeps only the newest cfg().dupe_limit records (nothing to do when the limit
// is 0 or not exceeded). The shortened database is written to a temporary file
// beside it and renamed over it; on any failure the old file stays as it was.
// 0, or 1 on a failure (reported).
int trim_duperecs();

}  // namespace kestov
