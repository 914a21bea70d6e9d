// Reading groups.kv, areas.kv, users.kv and userarea.kv into the tables.
#include <algorithm>
#include <new>

#include "config/config_state.h"
#include "config/table_flags.h"
#include "config/table_state.h"
#include "config/tables.h"
#include "log/messages.h"
#include "util/home.h"
#include "platform/dos_error.h"
#include "platform/dos_file.h"
#include "platform/dos_fs.h"
#include "util/file_ops.h"
#include "util/text.h"

namespace kestov {

using namespace table_detail;

namespace {

// Describes one table file to read_records and load_table: the lower-case name finds it on disk,
// the upper-case name appears in the progress line, and disk_size splits its bytes into records.
struct record_file {
  const char* lower_name;
  const char* upper_name;
  size_t disk_size;
  // When false, a dos_stat failure still makes the load return 1 but prints nothing; later
  // failures are reported whatever this says.
  bool report_size_failure;
};

constexpr record_file GROUPS_FILE{"groups.kv", "GROUPS.KV", GROUP_DISK_SIZE, true};
constexpr record_file AREAS_FILE{"areas.kv", "AREAS.KV", AREA_DISK_SIZE, true};
constexpr record_file USERS_FILE{"users.kv", "USERS.KV", USER_DISK_SIZE, false};

void report_free_memory() {
  if (unsigned long memory = free_memory()) msg_out(2, "Verbleibender Speicher: %lu bytes\n", memory);
}

// Turns a failed allocation into false with DOS_ENOMEM in sys_errno, so the error is set before
// the callers print their read error.
bool allocate(std::vector<uint8_t>& bytes, size_t size) {
  try {
    bytes.resize(size);
    return true;
  } catch (const std::bad_alloc&) {
    sys_errno = DOS_ENOMEM;
    return false;
  }
}

// Reads the whole records of a table file (a partial record at the end is
// left out). 0 with count records in bytes (count 0 when the file does not
// exist), or 1 on failure (reported as the file wants it).
int read_records(const record_file& f, std::vector<uint8_t>& bytes, size_t& count) {
  count = 0;
  std::string path = table_path(f.lower_name);
  if (path_missing(path)) return 0;
  msg_out(2, "Lese \"%s\"...\r", f.upper_name);
  dos_stat_info st;
  if (dos_stat(path, st) != 0) {
    if (f.report_size_failure) report_open_error(path);
    return 1;
  }
  // Integer division drops the partial record: with 558-byte group records a 1000-byte file gives
  // 1, and a 500-byte file gives 0, which is an empty table and not an error.
  size_t n = static_cast<size_t>(st.size) / f.disk_size;
  if (n == 0) return 0;
  if (!allocate(bytes, n * f.disk_size)) {
    report_read_error(path);
    return 1;
  }
  dos_file file;
  if (file.open(path, "rb") != 0) {
    report_open_error(path);
    return 1;
  }
  // The buffer covers whole records only, so a shorter read is a failure. It is reported before
  // close can disturb the error state.
  if (file.read(bytes.data(), bytes.size()) != bytes.size()) {
    report_read_error(path);
    file.close();
    return 1;
  }
  file.close();
  // Set only after a full read, so a failed call leaves count at 0.
  count = n;
  return 0;
}

void normalise_group(group_rec& g) {
  str_lower(g.repack_packer);
  str_lower(g.new_area_base);
  str_lower(g.new_area_replace_ext);
}

void normalise_area(area_rec& a) {
  str_upper(a.tag);
  str_upper(a.replace_area);
  str_lower(a.dir);
  str_lower(a.replace_ext);
  // A zero start falls back to the last activity: 0 with 5555 becomes 5555, while a start of 1111
  // stays.
  if (a.stats_since == 0) a.stats_since = a.last_activity;
}

void normalise_user(user_rec& u) {
  str_upper(u.password);
  str_lower(u.account_name);
  if (u.stats_since == 0) u.stats_since = u.last_transfer;
  u.key = addr_hash(u.addr[0]);
  if (u.packer.empty()) u.packer = "arj";
  if (u.robot_name.empty()) u.robot_name = "KESTOV";
  // The account name comes from the text after the last blank, or from the whole name when there
  // is none: "Max Otto Mustermann" gives "Mustermann", which make_dos_name turns into "musterma".
  if (u.account_name.empty()) {
    size_t blank = u.name.rfind(' ');
    std::string last_word = blank == std::string::npos ? u.name : u.name.substr(blank + 1);
    u.account_name = make_dos_name(last_word, 9);
  }
  // On loading, lists come from userarea.kv; a link has none until load_userareas attaches it.
  u.subs.reset();
}

// Builds the table in a local vector and moves it into place only when complete. The flag is set
// last, so a failed load leaves the old table alone and the next call tries again.
template <class Rec, class Decode, class Normalise, class Before>
int load_table(unsigned flag, const record_file& f, std::vector<Rec>& table, Decode decode, Normalise normalise,
               Before before) {
  // A loaded table is not read again, which would throw away changes still held in memory.
  if (the_config().tables_loaded & flag) return 0;
  std::vector<uint8_t> bytes;
  size_t count = 0;
  if (read_records(f, bytes, count)) return 1;
  std::vector<Rec> records;
  try {
    records.resize(count);
  } catch (const std::bad_alloc&) {
    sys_errno = DOS_ENOMEM;
    report_read_error(table_path(f.lower_name));
    return 1;
  }
  for (size_t i = 0; i < count; ++i) {
    decode(bytes.data() + i * f.disk_size, records[i]);
    // Normalising precedes sorting, so areas are ordered by the upper-case tags they keep.
    normalise(records[i]);
  }
  // Records with equal keys keep their file order, so lookups that take the first match get the
  // earlier one.
  std::stable_sort(records.begin(), records.end(), before);
  table = std::move(records);
  if (count) report_free_memory();
  the_config().tables_loaded |= flag;
  return 0;
}

}  // namespace

int load_groups() {
  return load_table<group_rec>(TABLE_GROUPS, GROUPS_FILE, state().groups, decode_group, normalise_group,
                               [](const group_rec& a, const group_rec& b) { return tag_before(a.name, b.name); });
}

int load_areas() {
  return load_table<area_rec>(TABLE_AREAS, AREAS_FILE, state().areas, decode_area, normalise_area,
                              [](const area_rec& a, const area_rec& b) { return tag_before(a.tag, b.tag); });
}

int load_users() {
  // load_table also returns 0 for a loaded table; this check keeps index_users from running again
  // on each call.
  if (the_config().tables_loaded & TABLE_USERS) return 0;
  int result = load_table<user_rec>(
      TABLE_USERS, USERS_FILE, state().users, decode_user, normalise_user,
      [](const user_rec& a, const user_rec& b) { return compare_addr(a.addr[0], b.addr[0]) < 0; });
  if (result == 0) index_users();
  return result;
}

namespace {

// A list waiting for its link, given as an index into state().users. The index holds only while
// that table is not reordered.
struct attachment {
  int link;
  subscription_ptr list;
};

// Parses userarea.kv: blocks of a header and its entries. A block for an
// address that no link holds is skipped; a partial header ends the file.
int parse_userareas(const std::string& path, const std::vector<uint8_t>& bytes, user_rec* link,
                    std::vector<attachment>& found) {
  size_t pos = 0;
  // pos never passes bytes.size(), so this unsigned subtraction cannot wrap; the clamp and the
  // length check below keep it that way.
  while (bytes.size() - pos >= USERAREA_HEADER_SIZE) {
    userarea_header header;
    decode_userarea_header(bytes.data() + pos, header);
    pos += USERAREA_HEADER_SIZE;
    user_rec owner;
    if (!find_user(header.addr, owner)) {
      // The clamp lets a skipped block that runs past the end simply finish the loop.
      pos = std::min(bytes.size(), pos + size_t{header.count} * USERAREA_REC_SIZE);
      continue;
    }
    if (header.count == 0) continue;
    std::vector<userarea_rec> entries;
    try {
      entries.resize(header.count);
    } catch (const std::bad_alloc&) {
      sys_errno = DOS_ENOMEM;
      report_read_error(path);
      return 1;
    }
    // For a known link a cut block fails the whole load, since its entries would be incomplete.
    if (bytes.size() - pos < size_t{header.count} * USERAREA_REC_SIZE) {
      report_read_error(path);
      return 1;
    }
    for (userarea_rec& e : entries) {
      decode_userarea(bytes.data() + pos, e);
      str_upper(e.tag);
      pos += USERAREA_REC_SIZE;
    }
    subscription_ptr list = make_subscription_list(std::move(entries));
    // The block belongs to the first link with the owner's main address.
    auto& users = state().users;
    // owner is a separate record, so its slot in the table is found by binary search, relying on
    // the order load_users made.
    auto it = std::lower_bound(users.begin(), users.end(), owner.addr[0], [](const user_rec& u, const ftn_addr& a) {
      return compare_addr(u.addr[0], a) < 0;
    });
    found.push_back({static_cast<int>(it - users.begin()), list});
    if (link && link->addr[0] == header.addr) link->subs = list;
  }
  return 0;
}

}  // namespace

// On the first load the given link only receives its list and keeps its other fields. Once the
// table is loaded, the whole record is replaced by the table's, losing unsaved edits in it.
int load_userareas(user_rec* link) {
  if (the_config().tables_loaded & TABLE_USERAREAS) {
    user_rec current;
    if (link && find_user(link->addr[0], current)) *link = std::move(current);
    return 0;
  }
  // Blocks are matched by address and attached by position, so the links must be in place first.
  if (load_users()) return 1;
  std::string path = table_path("userarea.kv");
  if (path_missing(path)) {
    // A missing file counts as loaded with no subscriptions, and the index is still built.
    index_subscriptions();
    the_config().tables_loaded |= TABLE_USERAREAS;
    return 0;
  }
  msg_out(2, "Lese \"%s\"...\r", "USERAREA.KV");
  dos_file file;
  if (file.open(path, "rb") != 0) {
    report_open_error(path);
    return 1;
  }
  std::vector<uint8_t> bytes;
  int64_t size = file.size();
  if (size < 0 || !allocate(bytes, static_cast<size_t>(size))) {
    report_read_error(path);
    file.close();
    return 1;
  }
  if (file.read(bytes.data(), bytes.size()) != bytes.size()) {
    report_read_error(path);
    file.close();
    return 1;
  }
  file.close();

  // Nothing is attached unless the whole file could be read.
  std::vector<attachment> found;
  if (parse_userareas(path, bytes, link, found)) return 1;
  auto& users = state().users;
  // Attached in file order, so of two blocks for one link the later list stays.
  for (attachment& a : found) users[a.link].subs = std::move(a.list);
  index_subscriptions();
  report_free_memory();
  the_config().tables_loaded |= TABLE_USERAREAS;
  return 0;
}

}  // namespace kestov
