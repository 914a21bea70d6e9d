// Writing the changed tables back to their files, and save_all. Each file is
// written whole into a temporary file and then put in place, so that a full
// disk never costs the old table.
#include <algorithm>
#include <vector>

#include "config/config_state.h"
#include "config/config_file.h"
#include "config/table_flags.h"
#include "config/table_state.h"
#include "config/tables.h"
#include "log/messages.h"
#include "util/home.h"
#include "config/safe_write.h"

namespace kestov {

using namespace table_detail;

namespace {

// Steps shared by every table: nothing to do unless the table changed, and a
// file that was never read is never overwritten. True when it must be written.
bool must_write(unsigned flag, const std::string& path, const char* upper_name) {
  if (!(the_config().tables_changed & flag)) return false;
  the_config().tables_changed &= ~flag;
  if (!(the_config().tables_loaded & flag) && !path_missing(path)) return false;
  msg_out(2, "Sichere \"%s\".", upper_name);
  return true;
}

// Writes each record followed by zero bytes up to the size on disk.
// The links' passwords (users.kv) and the uplinks' passwords (groups.kv) are
// the owner's alone.
template <class Rec, class Encode>
int save_table(unsigned flag, const char* lower_name, const char* upper_name, const std::vector<Rec>& table,
               Encode encode, size_t disk_size, const char* written_format, file_access access) {
  std::string path = table_path(lower_name);
  if (!must_write(flag, path, upper_name)) return 0;
  int result = save_file_safely(
      path,
      [&](dos_file& file) {
        std::vector<uint8_t> record(disk_size);
        for (const Rec& r : table) {
          std::fill(record.begin(), record.end(), 0);
          encode(r, record.data());
          if (file.write(record.data(), disk_size) != disk_size) return 1;
        }
        return 0;
      },
      safe_write_sync::flushed, access);
  if (result) return 1;
  msg_out(0, written_format, static_cast<unsigned>(table.size()));
  return 0;
}

}  // namespace

int save_groups() {
  return save_table(TABLE_GROUPS, "groups.kv", "GROUPS.KV", state().groups, encode_group, GROUP_DISK_SIZE,
                    "Written: %u groups", file_access::owner_only);
}

int save_areas() {
  return save_table(TABLE_AREAS, "areas.kv", "AREAS.KV", state().areas, encode_area, AREA_DISK_SIZE,
                    "Written: %u areas", file_access::everyone);
}

int save_users() {
  return save_table(TABLE_USERS, "users.kv", "USERS.KV", state().users, encode_user, USER_DISK_SIZE,
                    "Written: %u users", file_access::owner_only);
}

int save_userareas() {
  std::string path = table_path("userarea.kv");
  if (!must_write(TABLE_USERAREAS, path, "USERAREA.KV")) return 0;
  const auto& users = state().users;
  int result = save_file_safely(path, [&](dos_file& file) {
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
  if (result) return 1;
  msg_out(0, "Written: %u user's userareas", static_cast<unsigned>(users.size()));
  return 0;
}

int save_all() {
  if (save_config()) return 1;
  if (save_groups()) return 1;
  if (save_areas()) return 1;
  if (save_users()) return 1;
  if (save_userareas()) return 1;
  return 0;
}

}  // namespace kestov
