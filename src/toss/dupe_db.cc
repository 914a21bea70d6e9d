#include "toss/dupe_db.h"

#include <algorithm>
#include <new>
#include <vector>

#include "config/config_file.h"
#include "config/records.h"
#include "log/messages.h"
#include "main/home.h"
#include "platform/dos_error.h"
#include "platform/dos_file.h"
#include "platform/dos_fs.h"
#include "platform/dos_process.h"
#include "toss/tic_entry.h"
#include "util/coding.h"
#include "util/safe_write.h"
#include "util/text.h"

namespace kestov {

namespace {

constexpr const char* DUPE_SIGNATURE = "Kestovar V0.76.ß"_cp;

struct dupe_header {
  std::string signature;
  int16_t compatibility = 0;
  int32_t count = 0;
};

// The open database: one per process.
struct dupe_state {
  dos_file file;
  std::string path;
  dupe_header header;
  std::vector<duperec> records;  // the records the file held at open
  int32_t count_at_open = 0;
  bool records_read = false;
  bool records_sorted = false;
  // Records added during this run, kept sorted by key: a file that arrives
  // twice in one run is a duplicate the second time.
  std::vector<duperec> added;
};

dupe_state g_dupe;

bool key_less(const duperec& a, const duperec& b) {
  if (a.file_name != b.file_name) return a.file_name < b.file_name;  // byte order
  return a.group < b.group;
}

// Stored names are lower case and at most 12 characters; lookups use the same form.
std::string dupe_key_name(const std::string& file_name) {
  std::string name = lower_copy(file_name);
  if (name.size() > DUPE_NAME_WIDTH - 1) name.resize(DUPE_NAME_WIDTH - 1);
  return name;
}

std::array<uint8_t, DUPE_BLOCK_SIZE> header_block(int32_t count) {
  std::array<uint8_t, DUPE_BLOCK_SIZE> b{};
  put_text(b.data(), 0, DUPE_SIGNATURE_WIDTH, DUPE_SIGNATURE);
  put_i16(b.data(), 20, 0);
  put_i32(b.data(), 22, count);
  return b;
}

std::array<uint8_t, DUPE_BLOCK_SIZE> record_block(const duperec& r) {
  std::array<uint8_t, DUPE_BLOCK_SIZE> b{};
  std::copy(r.raw.begin(), r.raw.end(), b.begin());
  return b;
}

bool write_block(dos_file& file, const std::array<uint8_t, DUPE_BLOCK_SIZE>& block) {
  return file.write(block.data(), block.size()) == block.size();
}

void drop_records() {
  g_dupe.records.clear();
  g_dupe.records.shrink_to_fit();
  g_dupe.added.clear();
  g_dupe.added.shrink_to_fit();
}

// Reads the records the header counted at open into the array; a short read
// stops with failure, and only the records read in full are kept.
bool read_records() {
  msg_out(2, "Lese \"%s\"...\r", DUPE_FILE_NAME);
  bool ok = g_dupe.file.is_open() && g_dupe.file.seek(static_cast<int64_t>(DUPE_BLOCK_SIZE), 0) == 0;
  size_t got = 0;
  if (ok) {
    std::vector<uint8_t> chunk(DUPE_BLOCK_SIZE * 1024);
    while (got < g_dupe.records.size()) {
      size_t want = std::min(g_dupe.records.size() - got, size_t{1024});
      size_t n = g_dupe.file.read(chunk.data(), want * DUPE_BLOCK_SIZE) / DUPE_BLOCK_SIZE;
      for (size_t i = 0; i < n; ++i) decode_duperec(chunk.data() + i * DUPE_BLOCK_SIZE, g_dupe.records[got + i]);
      got += n;
      if (n < want) {
        ok = false;
        break;
      }
    }
  }
  g_dupe.records.resize(got);
  msg_out(2, "\t\t\t\t\t\t\t\r");
  return ok;
}

void sort_records() {
  msg_out(2, "Sortiere Dupe-Records...\t\t\t\t\t\r");
  std::sort(g_dupe.records.begin(), g_dupe.records.end(), key_less);
}

// Header count and array at open: a count the file cannot hold is not
// allocated (those records could never be read); a negative count cannot be.
void allocate_records() {
  int32_t count = g_dupe.header.count;
  if (count == 0) return;
  int64_t size = g_dupe.file.size();
  int64_t in_file = size > static_cast<int64_t>(DUPE_BLOCK_SIZE)
                        ? (size - static_cast<int64_t>(DUPE_BLOCK_SIZE)) / static_cast<int64_t>(DUPE_BLOCK_SIZE)
                        : 0;
  try {
    if (count < 0) throw std::bad_alloc();
    g_dupe.records.resize(static_cast<size_t>(std::min<int64_t>(count, in_file)));
  } catch (const std::bad_alloc&) {
    fatal_exit(2, "%s: Zu wenig Speicher!", "open_duperecs()");
  }
}

int create_database() {
  if (g_dupe.file.open(g_dupe.path, "w+b") != 0) return 1;
  if (!write_block(g_dupe.file, header_block(0)) || g_dupe.file.flush() != 0) {
    g_dupe.file.close();
    return 1;
  }
  g_dupe.header.signature = DUPE_SIGNATURE;
  g_dupe.header.compatibility = 0;
  g_dupe.header.count = 0;
  return 0;
}

int open_database() {
  if (g_dupe.file.open(g_dupe.path, "r+b") != 0) return 1;
  uint8_t b[DUPE_HEADER_SIZE];
  if (g_dupe.file.read(b, sizeof b) != sizeof b) {
    if (sys_errno == DOS_ENOERR) sys_errno = DOS_EIO;
    g_dupe.file.close();
    return 1;
  }
  g_dupe.header.signature = get_text(b, 0, DUPE_SIGNATURE_WIDTH);
  g_dupe.header.compatibility = get_i16(b, 20);
  g_dupe.header.count = get_i32(b, 22);
  console_write(1, "\n");
  msg_out(1, "Dupe files: %5li   Compatibility: %2i   Signature: %s\n", static_cast<long>(g_dupe.header.count),
          static_cast<int>(g_dupe.header.compatibility), g_dupe.header.signature.c_str());
  console_write(1, "\n");
  if (g_dupe.header.compatibility > 0)
    fatal_exit(2, "%s", "Falsches Kompatibilitätslevel - bitte lösche \"dupefile.dat\"."_cp);
  return 0;
}

bool in_sorted(const std::vector<duperec>& v, const duperec& key) {
  return std::binary_search(v.begin(), v.end(), key, key_less);
}

duperec make_record(uint16_t group, const std::string& file_name, bool received) {
  duperec r;
  r.file_name = dupe_key_name(file_name);
  r.time = static_cast<int32_t>(time_now());
  r.flags = static_cast<uint16_t>(DUPE_IMPORTED | (received ? DUPE_RECEIVED : 0));
  r.group = group;
  encode_duperec(r, r.raw.data());
  return r;
}

// Writes the whole database (header with count, then the first count records)
// beside it and puts it in its place only when it is complete on the disk: on
// any failure the old database stays as it was. 0, or 1 (reported).
int write_whole_file(const std::vector<duperec>& records, int32_t count) {
  msg_out(2, "Schreibe \"%s\"...\r", DUPE_FILE_NAME);
  return save_file_safely(g_dupe.path, [&](dos_file& out) {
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
  std::fill(bytes, bytes + DUPEREC_SIZE, uint8_t{0});
  put_text(bytes, 0, DUPE_NAME_WIDTH, r.file_name);
  put_i32(bytes, 13, r.time);
  put_u16(bytes, 19, r.flags);
  put_u16(bytes, 21, r.group);
}

int open_duperecs() {
  close_duperecs();
  g_dupe.path = DUPE_FILE_NAME;
  home_path(g_dupe.path);
  int result = dos_exists(g_dupe.path) ? open_database() : create_database();
  if (result != 0) return 1;
  g_dupe.count_at_open = g_dupe.header.count;
  allocate_records();
  return 0;
}

void close_duperecs() {
  drop_records();
  g_dupe.records_read = false;
  g_dupe.records_sorted = false;
  g_dupe.count_at_open = 0;
  if (g_dupe.file.is_open()) g_dupe.file.close();
}

bool is_dupe(const area_rec& area, const std::string& file_name) {
  if (!(area.flags & AREA_DUPES)) return false;
  return is_dupe_in_group(area.group, file_name);
}

bool is_dupe_in_group(uint16_t group, const std::string& file_name) {
  msg_out(2, "Scanne Dupe-Records...\r");
  if (g_dupe.count_at_open != 0) {
    if (!g_dupe.records_read) {
      read_records();
      g_dupe.records_read = true;
    }
    if (!g_dupe.records_sorted) {
      sort_records();
      g_dupe.records_sorted = true;
    }
  }
  duperec key;
  key.file_name = dupe_key_name(file_name);
  key.group = group;
  bool found = in_sorted(g_dupe.records, key) || in_sorted(g_dupe.added, key);
  msg_out(2, "\t\t\t\t\t\t\t\r");
  return found;
}

int add_dupe(const area_rec& area, const tic_entry& entry, bool received) {
  if (!(area.flags & AREA_DUPES)) return 0;
  return add_dupe_record(area.group, entry.file_name, received);
}

int add_dupe_record(uint16_t group, const std::string& file_name, bool received) {
  if (!g_dupe.file.is_open()) {
    sys_errno = DOS_EBADF;
    return 1;
  }
  duperec r = make_record(group, file_name, received);
  int32_t count = g_dupe.header.count + 1;
  dos_file& f = g_dupe.file;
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
  g_dupe.header.count = count;
  g_dupe.header.compatibility = 0;
  g_dupe.added.insert(std::upper_bound(g_dupe.added.begin(), g_dupe.added.end(), r, key_less), r);
  return 0;
}

int trim_duperecs() {
  uint16_t limit = cfg.dupe_limit;
  if (limit == 0) return 0;
  if (open_duperecs() != 0) {
    report_open_error(DUPE_FILE_NAME);
    return 1;
  }
  int result = 0;
  if (g_dupe.header.count > static_cast<int32_t>(limit)) {
    read_records();
    g_dupe.file.close();
    msg_out(2, "Sortiere Dupe-Records...\t\t\t\t\t\r");
    // Newest first; records of the same time keep their order in the file.
    std::stable_sort(g_dupe.records.begin(), g_dupe.records.end(),
                     [](const duperec& a, const duperec& b) { return a.time > b.time; });
    int32_t keep = std::min<int32_t>(limit, static_cast<int32_t>(g_dupe.records.size()));
    result = write_whole_file(g_dupe.records, keep);
  }
  close_duperecs();
  return result;
}

void reset_dupe_state() {
  close_duperecs();
  g_dupe.path.clear();
  g_dupe.header = dupe_header{};
}

}  // namespace kestov
