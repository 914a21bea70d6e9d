// The node as kestov-bso sees it: KESTOV.CFG and the tables as kestov loads
// them, and what kestov-setup compile wrote into bso.cfg in the home
// directory: the mailer's outbound with its default zone, and the links'
// packet passwords.
#pragma once

#include <string>

#include "bso/bso_names.h"
#include "bso/bso_settings.h"
#include "config/ftn_addr.h"

namespace kestov {

struct bso_node {
  bso_settings settings;
  bso_layout layout;
};

// Reads bso.cfg of the home directory and finds the outbound (it must
// exist); the default zone is the main address's when bso.cfg names none.
// Needs the configuration loaded. 0, or 1 (reported).
int load_bso_node(bso_node& node);

// The packet password of the link that holds addr among its addresses:
// empty when it has none or addr is no link's.
std::string link_packet_password(const bso_node& node, const ftn_addr& addr);

// A file of the home directory.
std::string home_file(const char* name);

}  // namespace kestov
