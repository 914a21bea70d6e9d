/*
 * Answers whether a file name was already recorded for a group, and records new names in a file of
 * 58-byte blocks. Opening loads just the header and sizes the record array; the records are read
 * and sorted at the first lookup. A new record goes to the file and into a second sorted vector,
 * so a lookup searches both. Everything is held in the_send_run().dupe, which opening resets and
 * fills and closing empties. Trimming opens and closes the database itself, so it ends whatever
 * session was open before it.
 */
#include "send/dupe_db.h"

#include <algorithm>
#include <new>
#include <vector>

#include "config/config_file.h"
#include "config/records.h"
#include "log/messages.h"
#include "util/home.h"
#include "platform/dos_error.h"
#include "platform/dos_file.h"
#include "platform/dos_fs.h"
#include "platform/dos_process.h"
#include "send/send_state.h"
#include "send/tic_entry.h"
#include "util/coding.h"
#include "config/safe_write.h"
#include "util/program_id.h"
#include "util/text.h"

namespace kestov {

namespace {

constexpr const char* DUPE_SIGNATURE = PROGRAM_NAME;

// Time and flags are left out, so two records with the same name and group count as equal in sorts
// and searches.
bool key_less(const duperec& a, const duperec& b) {
  if (a.file_name != b.file_name) return a.file_name < b.file_name;  // byte order
  return a.group < b.group;
}

// Stored names are lower case and at most 12 characters; lookups use the same form.
std::string dupe_key_name(const std::string& file_name) {
  std::string name = lower_copy(file_name);
  // The field is 13 bytes wide and one is left for the terminator: "abcdefgh.zipxyz" (15
  // characters) becomes "abcdefgh.zip" (12). Names that differ only after the twelfth character
  // therefore share one key.
  if (name.size() > DUPE_NAME_WIDTH - 1) name.resize(DUPE_NAME_WIDTH - 1);
  return name;
}

std::array<uint8_t, DUPE_BLOCK_SIZE> header_block(int32_t count) {
  // The braces zero the array, which gives the unused bytes 26 to 57 their value.
  std::array<uint8_t, DUPE_BLOCK_SIZE> b{};
  put_text(b.data(), 0, DUPE_SIGNATURE_WIDTH, DUPE_SIGNATURE);
  put_i16(b.data(), 20, 0);
  put_i32(b.data(), 22, count);
  return b;
}

std::array<uint8_t, DUPE_BLOCK_SIZE> record_block(const duperec& r) {
  std::array<uint8_t, DUPE_BLOCK_SIZE> b{};
  // The raw bytes are written, not the decoded fields, so whatever a record carried between its
  // fields survives. The remaining 35 bytes of the block are zero.
  std::copy(r.raw.begin(), r.raw.end(), b.begin());
  return b;
}

bool write_block(dos_file& file, const std::array<uint8_t, DUPE_BLOCK_SIZE>& block) {
  return file.write(block.data(), block.size()) == block.size();
}

// clear() alone keeps the capacity; shrink_to_fit() asks for the memory back as well.
void drop_records() {
  the_send_run().dupe.records.clear();
  the_send_run().dupe.records.shrink_to_fit();
  the_send_run().dupe.added.clear();
  the_send_run().dupe.added.shrink_to_fit();
}

// Reads the records the header counted at open into the array; a short read
// stops with failure, and only the records read in full are kept.
bool read_records() {
  msg_out(2, "Lese \"%s\"...\r", DUPE_FILE_NAME);
  // The seek to block 1 is needed because the position depends on what ran before: 26 after the
  // header was read at open, 58 after an append.
  bool ok = the_send_run().dupe.file.is_open() && the_send_run().dupe.file.seek(static_cast<int64_t>(DUPE_BLOCK_SIZE), 0) == 0;
  size_t got = 0;
  if (ok) {
    std::vector<uint8_t> chunk(DUPE_BLOCK_SIZE * 1024);
    // The array's size was fixed at open, so records appended since then are not read here; they
    // are already in dupe.added.
    while (got < the_send_run().dupe.records.size()) {
      size_t want = std::min(the_send_run().dupe.records.size() - got, size_t{1024});
      // Integer division counts whole records, so a partial block at the end of a read is dropped.
      size_t n = the_send_run().dupe.file.read(chunk.data(), want * DUPE_BLOCK_SIZE) / DUPE_BLOCK_SIZE;
      for (size_t i = 0; i < n; ++i) decode_duperec(chunk.data() + i * DUPE_BLOCK_SIZE, the_send_run().dupe.records[got + i]);
      got += n;
      if (n < want) {
        ok = false;
        break;
      }
    }
  }
  // Cuts off the entries that were never filled. Left in place, they would have an empty name and
  // group 0 and could match such a lookup.
  the_send_run().dupe.records.resize(got);
  msg_out(2, "\t\t\t\t\t\t\t\r");
  return ok;
}

void sort_records() {
  msg_out(2, "Sortiere Dupe-Records...\t\t\t\t\t\r");
  std::sort(the_send_run().dupe.records.begin(), the_send_run().dupe.records.end(), key_less);
}

// Header count and array at open. A count above the records the file holds
// (a damaged header) is taken down to them: those records could never be
// read, and the next record is appended right behind the last whole one
// instead of far behind the end of the file. A negative count cannot be
// allocated.
void allocate_records() {
  int32_t count = the_send_run().dupe.header.count;
  if (count == 0) return;
  int64_t size = the_send_run().dupe.file.size();
  // Whole records behind the header: a file of 204 bytes gives (204 - 58) / 58 = 2, and the 30
  // bytes left over are ignored. A file no longer than the header gives 0.
  int64_t in_file = size > static_cast<int64_t>(DUPE_BLOCK_SIZE)
                        ? (size - static_cast<int64_t>(DUPE_BLOCK_SIZE)) / static_cast<int64_t>(DUPE_BLOCK_SIZE)
                        : 0;
  try {
    // Thrown by hand so that a negative count ends the program the same way as a real allocation
    // failure.
    if (count < 0) throw std::bad_alloc();
    // This corrects the count in memory; the header on disk follows with the next append. A count
    // below the number of blocks is left alone, so the blocks behind it are ignored and later
    // overwritten.
    if (count > in_file) the_send_run().dupe.header.count = static_cast<int32_t>(in_file);
    the_send_run().dupe.records.resize(static_cast<size_t>(the_send_run().dupe.header.count));
  } catch (const std::bad_alloc&) {
    fatal_exit(2, "%s: Zu wenig Speicher!", "open_duperecs()");
  }
}

int create_database() {
  if (the_send_run().dupe.file.open(the_send_run().dupe.path, "w+b") != 0) return 1;
  // The empty header is flushed at once, so the file is a complete database even if nothing is
  // added.
  if (!write_block(the_send_run().dupe.file, header_block(0)) || the_send_run().dupe.file.flush() != 0) {
    the_send_run().dupe.file.close();
    return 1;
  }
  the_send_run().dupe.header.signature = DUPE_SIGNATURE;
  the_send_run().dupe.header.compatibility = 0;
  the_send_run().dupe.header.count = 0;
  return 0;
}

int open_database() {
  if (the_send_run().dupe.file.open(the_send_run().dupe.path, "r+b") != 0) return 1;
  uint8_t b[DUPE_HEADER_SIZE];
  if (the_send_run().dupe.file.read(b, sizeof b) != sizeof b) {
    // A read that merely hits the end of the file may leave no error number, so one is supplied
    // for the caller's report.
    if (sys_errno == DOS_ENOERR) sys_errno = DOS_EIO;
    the_send_run().dupe.file.close();
    return 1;
  }
  the_send_run().dupe.header.signature = get_text(b, 0, DUPE_SIGNATURE_WIDTH);
  the_send_run().dupe.header.compatibility = get_i16(b, 20);
  the_send_run().dupe.header.count = get_i32(b, 22);
  console_write(1, "\n");
  msg_out(1, "Dupe files: %5li   Compatibility: %2i   Signature: %s\n", static_cast<long>(the_send_run().dupe.header.count),
          static_cast<int>(the_send_run().dupe.header.compatibility), the_send_run().dupe.header.signature.c_str());
  console_write(1, "\n");
  // Levels of 0 and below pass; only a higher one ends the program.
  if (the_send_run().dupe.header.compatibility > 0)
    fatal_exit(2, "%s", "Falsches Kompatibilitätslevel - bitte lösche \"dupefile.dat\"."_cp);
  return 0;
}

bool in_sorted(const std::vector<duperec>& v, const duperec& key) {
  // The vector must already be in key_less order, or existing records can be missed.
  return std::binary_search(v.begin(), v.end(), key, key_less);
}

duperec make_record(uint16_t group, const std::string& file_name, bool received) {
  duperec r;
  r.file_name = dupe_key_name(file_name);
  r.time = static_cast<int32_t>(time_now());
  r.flags = static_cast<uint16_t>(DUPE_IMPORTED | (received ? DUPE_RECEIVED : 0));
  r.group = group;
  // record_block() writes raw, so the fields must be encoded into it here. The encoder reads the
  // fields and not raw, so writing into the same record does no harm.
  encode_duperec(r, r.raw.data());
  return r;
}

// Writes the whole database (header with count, then the first count records)
// beside it and puts it in its place only when it is complete on the disk: on
// any failure the old database stays as it was. 0, or 1 (reported).
int write_whole_file(const std::vector<duperec>& records, int32_t count) {
  msg_out(2, "Schreibe \"%s\"...\r", DUPE_FILE_NAME);
  // count must not exceed records.size(), as the indexing is unchecked. The first block not
  // written in full makes the callback return 1, which gives up the new file.
  return save_file_safely(the_send_run().dupe.path, [&](dos_file& out) {
    if (!write_block(out, header_block(count))) return 1;
    for (int32_t i = 0; i < count; ++i)
      if (!write_block(out, record_block(records[static_cast<size_t>(i)]))) return 1;
    return 0;
  });
}

}  // namespace

void decode_duperec(const uint8_t* bytes, duperec& r) {
  r.file_name = get_text(bytes, 0, DUPE_NAME_WIDTH);
  r.time = get_i32(bytes, 13);
  r.flags = get_u16(bytes, 19);
  r.group = get_u16(bytes, 21);
  std::copy(bytes, bytes + DUPEREC_SIZE, r.raw.begin());
}

void encode_duperec(const duperec& r, uint8_t* bytes) {
  // Zeroing first gives bytes 17 and 18, which no field covers, their value.
  std::fill(bytes, bytes + DUPEREC_SIZE, uint8_t{0});
  put_text(bytes, 0, DUPE_NAME_WIDTH, r.file_name);
  put_i32(bytes, 13, r.time);
  put_u16(bytes, 19, r.flags);
  put_u16(bytes, 21, r.group);
}

int open_duperecs() {
  // Drops the records and flags of an earlier session, so opening twice does not mix two states.
  close_duperecs();
  the_send_run().dupe.path = DUPE_FILE_NAME;
  home_path(the_send_run().dupe.path);
  int result = dos_exists(the_send_run().dupe.path) ? open_database() : create_database();
  if (result != 0) return 1;
  allocate_records();
  // Taken after allocate_records(), which may have lowered the count.
  the_send_run().dupe.count_at_open = the_send_run().dupe.header.count;
  return 0;
}

// Works with nothing open too, for instance after a failed open.
void close_duperecs() {
  drop_records();
  the_send_run().dupe.records_read = false;
  the_send_run().dupe.records_sorted = false;
  the_send_run().dupe.count_at_open = 0;
  if (the_send_run().dupe.file.is_open()) the_send_run().dupe.file.close();
}

bool is_dupe(const area_rec& area, const std::string& file_name) {
  if (!(area.flags & AREA_DUPES)) return false;
  return is_dupe_in_group(area.group, file_name);
}

bool is_dupe_in_group(uint16_t group, const std::string& file_name) {
  msg_out(2, "Scanne Dupe-Records...\r");
  // With no records at open there is nothing to read or sort, but names added since then are still
  // searched below.
  if (the_send_run().dupe.count_at_open != 0) {
    if (!the_send_run().dupe.records_read) {
      read_records();
      // Set whatever read_records() returned, so a failed read is not repeated at the next lookup.
      the_send_run().dupe.records_read = true;
    }
    if (!the_send_run().dupe.records_sorted) {
      sort_records();
      the_send_run().dupe.records_sorted = true;
    }
  }
  duperec key;
  key.file_name = dupe_key_name(file_name);
  key.group = group;
  bool found = in_sorted(the_send_run().dupe.records, key) || in_sorted(the_send_run().dupe.added, key);
  msg_out(2, "\t\t\t\t\t\t\t\r");
  return found;
}

int add_dupe(const area_rec& area, const tic_entry& entry, bool received) {
  // Returns 0 as after a successful append, so callers need not check the flag first.
  if (!(area.flags & AREA_DUPES)) return 0;
  return add_dupe_record(area.group, entry.file_name, received);
}

int add_dupe_record(uint16_t group, const std::string& file_name, bool received) {
  if (!the_send_run().dupe.file.is_open()) {
    sys_errno = DOS_EBADF;
    return 1;
  }
  duperec r = make_record(group, file_name, received);
  // Block 0 is the header, so the new count is also the new record's block number: with one record
  // present, count is 2 and the offset 2 * 58 = 116.
  int32_t count = the_send_run().dupe.header.count + 1;
  dos_file& f = the_send_run().dupe.file;
  // The record goes before the header. If a step fails in between, the old count still stands and
  // does not cover the new block.
  bool ok = f.seek(static_cast<int64_t>(count) * static_cast<int64_t>(DUPE_BLOCK_SIZE), 0) == 0 &&
            write_block(f, record_block(r)) && f.seek(0, 0) == 0 && write_block(f, header_block(count)) &&
            f.flush() == 0;
  if (!ok) {
    // The count in memory stays that of the file, so that the next append
    // does not leave a gap of half-written blocks behind the counted ones.
    f.clear_error();
    if (sys_errno == DOS_ENOERR) sys_errno = DOS_EIO;
    return 1;
  }
  the_send_run().dupe.header.count = count;
  the_send_run().dupe.header.compatibility = 0;
  // Inserted in key order, because lookups search this vector by bisection. An equal key is not
  // refused: the new record goes behind it.
  the_send_run().dupe.added.insert(std::upper_bound(the_send_run().dupe.added.begin(), the_send_run().dupe.added.end(), r, key_less), r);
  return 0;
}

int trim_duperecs() {
  uint16_t limit = cfg().dupe_limit;
  // Returns before opening, since open_duperecs() would create a missing file.
  if (limit == 0) return 0;
  if (open_duperecs() != 0) {
    report_open_error(DUPE_FILE_NAME);
    return 1;
  }
  int result = 0;
  if (the_send_run().dupe.header.count > static_cast<int32_t>(limit)) {
    read_records();
    // The records are in memory by now, so the file can be closed before a new one takes its
    // place.
    the_send_run().dupe.file.close();
    msg_out(2, "Sortiere Dupe-Records...\t\t\t\t\t\r");
    // Newest first; records of the same time keep their order in the file.
    std::stable_sort(the_send_run().dupe.records.begin(), the_send_run().dupe.records.end(),
                     [](const duperec& a, const duperec& b) { return a.time > b.time; });
    int32_t keep = std::min<int32_t>(limit, static_cast<int32_t>(the_send_run().dupe.records.size()));
    result = write_whole_file(the_send_run().dupe.records, keep);
  }
  // The array is now ordered by time, which lookups cannot use; closing discards it.
  close_duperecs();
  return result;
}

}  // namespace kestov
