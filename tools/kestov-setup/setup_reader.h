// The text file (kestov.toml) read into the records: every value checked, every
// failure reported with its line; the result is trusted only when no error was
// reported.
#pragma once

#include <toml++/toml.h>

#include <map>
#include <string>

#include "setup_diag.h"
#include "setup_tables.h"

namespace kestov::setup {

class section;

struct text_node {
  node_tables tables;  // has_cfg is true; tables in the order of the text
  // Where things stand in the text, for later messages: areas by upper-case
  // tag, subscriptions by "address TAG".
  std::map<std::string, int> area_lines;
  std::map<std::string, int> subscription_lines;
};

// Parses and checks the UTF-8 text. Returns false when an error was reported.
bool read_text(const std::string& utf8, diagnostics& diag, text_node& out);

// The parts, in the order read_text calls them (groups before the areas and
// links that refer to them).
void read_system(const toml::table& root, diagnostics& diag, cfg_rec& cfg);
void read_groups(const toml::table& root, diagnostics& diag, const cfg_rec& cfg, std::vector<group_rec>& groups);
void read_areas(const toml::table& root, diagnostics& diag, const cfg_rec& cfg, const std::vector<group_rec>& groups,
                text_node& out);
void read_links(const toml::table& root, diagnostics& diag, const std::vector<group_rec>& groups, text_node& out);
// [bso]: the outbound of the mailer and its default zone (the links' packet
// passwords come with the links).
void read_bso(const toml::table& root, diagnostics& diag, bso_settings& bso);

// Files are sent from the outbound, the Passthru Hold directory and the
// areas' directories, and an attach message names them in its subject of at
// most 71 characters: reports a directory (DOS path) that leaves no room there
// for a file name of 12 characters.
void require_attach_room(section& s, const char* key, const std::string& dos_dir);

// The key for subscription_lines.
std::string subscription_key(const ftn_addr& link, const std::string& tag);

}  // namespace kestov::setup
