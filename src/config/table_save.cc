// Writing the changed tables back to their files, and save_all. Each file is
// written whole into a temporary file and then put in place, so that a full
// disk never costs the old table.
#include <algorithm>
#include <functional>
#include <vector>

#include "config/config_state.h"
#include "config/config_file.h"
#include "config/table_flags.h"
#include "config/table_state.h"
#include "config/tables.h"
#include "log/messages.h"
#include "platform/dos_fs.h"
#include "util/home.h"
#include "util/text.h"
#include "config/safe_write.h"

namespace kestov {

using namespace table_detail;

namespace {

// A table whose new file waits beside the old one (safe_write's temporary
// file) to take its place.
struct prepared_table {
  unsigned flag;
  std::string path;
  std::string written;  // the "Written: ..." line
};

// Steps shared by every table: nothing to do unless the table changed, and a
// file that was never read is never overwritten. True when it must be written.
bool must_write(unsigned flag, const std::string& path, const char* upper_name) {
  if (!(the_config().tables_changed & flag)) return false;
  the_config().tables_changed &= ~flag;
  if (!(the_config().tables_loaded & flag) && !path_missing(path)) return false;
  msg_out(2, "Sichere \"%s\".", upper_name);
  return true;
}

// Reports a table whose file could not be written; the table stays marked
// changed, for the next save.
int prepare_failed(unsigned flag, const std::string& path, safe_write_status status) {
  the_config().tables_changed |= flag;
  if (status == safe_write_status::open_failed)
    report_open_error(path);
  else
    report_write_error(path);
  return 1;
}

// Writes each record followed by zero bytes up to the size on disk into the
// table's temporary file. The links' passwords (users.kv) and the uplinks'
// passwords (groups.kv) are the owner's alone. 0 (prepared, or nothing to write), or 1 (reported).
template <class Rec, class Encode>
int prepare_table(unsigned flag, const char* lower_name, const char* upper_name, const std::vector<Rec>& table,
                  Encode encode, size_t disk_size, const char* written_format, file_access access,
                  std::vector<prepared_table>& ready) {
  std::string path = table_path(lower_name);
  if (!must_write(flag, path, upper_name)) return 0;
  safe_write_status status = prepare_file_safely(path, [&](dos_file& file) {
    std::vector<uint8_t> record(disk_size);
    for (const Rec& r : table) {
      std::fill(record.begin(), record.end(), 0);
      encode(r, record.data());
      if (file.write(record.data(), disk_size) != disk_size) return 1;
    }
    return 0;
  }, safe_write_sync::flushed, access);
  if (status != safe_write_status::done) return prepare_failed(flag, path, status);
  ready.push_back({flag, path, str_printf(written_format, static_cast<unsigned>(table.size()))});
  return 0;
}

int prepare_groups(std::vector<prepared_table>& ready) {
  return prepare_table(TABLE_GROUPS, "groups.kv", "GROUPS.KV", state().groups, encode_group, GROUP_DISK_SIZE,
                       "Written: %u groups", file_access::owner_only, ready);
}

int prepare_areas(std::vector<prepared_table>& ready) {
  return prepare_table(TABLE_AREAS, "areas.kv", "AREAS.KV", state().areas, encode_area, AREA_DISK_SIZE,
                       "Written: %u areas", file_access::everyone, ready);
}

int prepare_users(std::vector<prepared_table>& ready) {
  return prepare_table(TABLE_USERS, "users.kv", "USERS.KV", state().users, encode_user, USER_DISK_SIZE,
                       "Written: %u users", file_access::owner_only, ready);
}

int prepare_userareas(std::vector<prepared_table>& ready) {
  std::string path = table_path("userarea.kv");
  if (!must_write(TABLE_USERAREAS, path, "USERAREA.KV")) return 0;
  const auto& users = state().users;
  safe_write_status status = prepare_file_safely(path, [&](dos_file& file) {
    std::vector<uint8_t> block;
    for (const user_rec& u : users) {
      size_t count = std::min(u.subscription_count(), MAX_SUBSCRIPTIONS);
      block.assign(USERAREA_HEADER_SIZE + count * USERAREA_REC_SIZE, 0);
      encode_userarea_header({u.name, u.addr[0], static_cast<uint16_t>(count)}, block.data());
      for (size_t i = 0; i < count; ++i)
        encode_userarea(u.subs->entries[i], block.data() + USERAREA_HEADER_SIZE + i * USERAREA_REC_SIZE);
      if (file.write(block.data(), block.size()) != block.size()) return 1;
    }
    return 0;
  });
  if (status != safe_write_status::done) return prepare_failed(TABLE_USERAREAS, path, status);
  ready.push_back({TABLE_USERAREAS, path, str_printf("Written: %u user's userareas", static_cast<unsigned>(users.size()))});
  return 0;
}

// The tables prepared are put in place one after the other in the order
// given; the first that cannot be ends it, and it and those after it stay as
// they were (their tables marked changed again). 0, or 1 (reported).
// With keep_rest, a table that cannot take its place and those after it keep
// their prepared files, for a journal that finishes the commit.
int commit_tables(std::vector<prepared_table>& ready, const std::vector<unsigned>& order, bool keep_rest = false) {
  int result = 0;
  for (unsigned flag : order) {
    for (prepared_table& t : ready) {
      if (t.flag != flag) continue;
      if (result != 0) {
        if (!keep_rest) discard_prepared_file(t.path);
        the_config().tables_changed |= t.flag;
        continue;
      }
      if (commit_file_safely(t.path, keep_rest) != safe_write_status::done)
        result = prepare_failed(t.flag, t.path, safe_write_status::write_failed);
    }
  }
  if (result == 0)
    for (const prepared_table& t : ready) msg_out(0, "%s", t.written.c_str());
  return result;
}

// Prepares the tables in the given order: 0, or 1 when one failed (the
// others prepared are removed again, their tables marked changed).
template <class... Prepare>
int prepare_all(std::vector<prepared_table>& ready, Prepare... prepare) {
  for (auto step : {prepare...}) {
    if (step(ready) == 0) continue;
    for (const prepared_table& t : ready) {
      discard_prepared_file(t.path);
      the_config().tables_changed |= t.flag;
    }
    ready.clear();
    return 1;
  }
  return 0;
}

// One table on its own: prepared and put in place.
int save_one(int (*prepare)(std::vector<prepared_table>&)) {
  std::vector<prepared_table> ready;
  if (prepare(ready) != 0) return 1;
  if (ready.empty()) return 0;
  return commit_tables(ready, {ready.front().flag});
}

}  // namespace

int save_groups() { return save_one(prepare_groups); }
int save_areas() { return save_one(prepare_areas); }
int save_users() { return save_one(prepare_users); }
int save_userareas() { return save_one(prepare_userareas); }

// The order in which prepared tables take their places.
const std::vector<unsigned> COMMIT_ORDER = {TABLE_GROUPS, TABLE_USERAREAS, TABLE_AREAS, TABLE_USERS};

const char* table_file_name(unsigned flag) {
  switch (flag) {
    case TABLE_GROUPS: return "groups.kv";
    case TABLE_USERAREAS: return "userarea.kv";
    case TABLE_AREAS: return "areas.kv";
    default: return "users.kv";
  }
}

int save_tables() {
  // Every changed table is written beside its file first; only when all are
  // written do they take their places, so that a table that cannot be
  // written leaves every table as it was. They take their places
  // subscriptions first and links last: a run stopped in between leaves no
  // link record (a password) ahead of its subscriptions, nor an area whose
  // order to the uplink was never sent, so that the work can be done again.
  std::vector<prepared_table> ready;
  if (prepare_all(ready, prepare_groups, prepare_areas, prepare_users, prepare_userareas) != 0) return 1;
  return commit_tables(ready, COMMIT_ORDER);
}

int save_tables_journaled(const std::function<int()>& before_commit) {
  std::vector<prepared_table> ready;
  if (prepare_all(ready, prepare_groups, prepare_areas, prepare_users, prepare_userareas) != 0) return 1;
  if (before_commit() != 0) {
    for (const prepared_table& t : ready) {
      discard_prepared_file(t.path);
      the_config().tables_changed |= t.flag;
    }
    return 1;
  }
  return commit_tables(ready, COMMIT_ORDER, true) == 0 ? 0 : 2;
}

int finish_prepared_tables() {
  for (unsigned flag : COMMIT_ORDER) {
    std::string path = table_path(table_file_name(flag));
    if (!dos_exists(safe_write_temp_name(path))) continue;
    if (commit_file_safely(path, true) != safe_write_status::done) {
      report_write_error(path);
      return 1;
    }
  }
  return 0;
}

int save_all() {
  if (save_config()) return 1;
  return save_tables();
}

}  // namespace kestov
