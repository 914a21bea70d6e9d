// A node's whole configuration in memory (the record of KESTOV.CFG and the four
// tables with the links' subscriptions), its bytes in the five files, and the
// snapshot of what the last compile made from the text.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "bso/bso_settings.h"
#include "config/config_file.h"
#include "config/records.h"

namespace kestov::setup {

struct link_entry {
  user_rec rec;
  std::vector<userarea_rec> subs;
};

struct node_tables {
  bool has_cfg = false;  // false: KESTOV.CFG does not exist
  cfg_rec cfg;
  std::vector<group_rec> groups;
  std::vector<area_rec> areas;
  std::vector<link_entry> links;
  // false: userarea.kv does not exist (nothing is known of the subscriptions)
  bool has_userareas = false;
  // What kestov-bso needs beyond the five files ([bso] and the links' packet
  // passwords): kept in bso.cfg, never in the five files or the snapshot.
  bso_settings bso;
};

// The bytes of the five files; nothing for a file that does not exist.
struct table_images {
  std::optional<std::string> cfg, groups, areas, users, userareas;
};

// The file names in the home directory, in the order they are written.
inline constexpr const char* CFG_FILE = "kestov.cfg";
inline constexpr const char* GROUPS_FILE = "groups.kv";
inline constexpr const char* AREAS_FILE = "areas.kv";
inline constexpr const char* USERS_FILE = "users.kv";
inline constexpr const char* USERAREAS_FILE = "userarea.kv";
// What the last compile made from the text alone: the base of the next merge.
inline constexpr const char* SNAPSHOT_FILE = "kestov-setup.last";
// kestov-bso's settings (BSO_SETTINGS_FILE, "bso.cfg"), written by compile when
// the text has a [bso] table or a packet_password, removed when it has none.

// Reads the files as the program does: a partial record at the end of a table
// is ignored; a subscription block whose address belongs to no link is
// dropped; a later block of the same link replaces an earlier one. Problems
// are appended to `problems` (a short KESTOV.CFG, a cut subscription block).
node_tables decode_tables(const table_images& images, std::vector<std::string>& problems);

// The files as the program writes them: each record followed by its zero fill,
// KESTOV.CFG followed by 6000 zero bytes, a subscription block for every link
// (also for one without subscriptions). Encodes the tables in their order.
table_images encode_tables(const node_tables& node);

// Puts groups (by name), areas (by tag) and subscriptions (by tag), case
// ignored, and links (by main address) into the program's order; records with
// equal keys keep their order.
void sort_tables(node_tables& node);

// The snapshot file: a signature and the five images, each with its length.
std::string encode_snapshot(const table_images& images);
// False when the bytes are no snapshot (damaged or of another version).
bool decode_snapshot(const std::string& bytes, table_images& images);

// A fresh configuration record with the signature the program writes.
cfg_rec new_cfg_rec();

}  // namespace kestov::setup
