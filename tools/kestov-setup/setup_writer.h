// The text form of a node's configuration: what `kestov-setup dump` writes.
// Reading it back with read_text gives the same records again (reserved bytes
// aside, which compile keeps from the files).
#pragma once

#include <string>

#include "setup_tables.h"

namespace kestov::setup {

// home_text: the home directory as shown in the opening comment.
std::string write_text(const node_tables& node, const std::string& home_text);

// TOML value forms, shared with the starter configuration of `init`.
std::string toml_string(const std::string& utf8);  // "..." or '...'
std::string toml_key(const std::string& utf8);      // bare when it can be

}  // namespace kestov::setup
