// The tables in memory and their search indices, shared by the loaders, the
// savers and the table operations (not for use outside config/).
#pragma once

#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "config/records.h"
#include "config/tables.h"

namespace kestov::table_detail {

struct address_entry {
  ftn_addr addr;
  int link;
};

struct hash_entry {
  uint32_t key;
  int link;
};

struct table_state {
  std::vector<group_rec> groups;
  std::vector<area_rec> areas;
  std::vector<user_rec> users;

  // Every nonempty address of every link, ordered by address, then link index:
  // the first entry of an address is the first link that holds it.
  std::vector<address_entry> addresses;
  // addr_hash of every link's main address, ordered by key, then link index.
  std::vector<hash_entry> hashes;
  // Exact area tag -> the links subscribed to it, in link table order. Valid
  // while the subscriptions are loaded.
  std::unordered_map<std::string, std::vector<area_subscriber>> subscribers;
};

table_state& state();

// Builds the address and hash indices from the link table.
void index_users();
// Builds the subscriber index from every link's list.
void index_subscriptions();

// Strict "sorts before" of two tags, case ignored.
bool tag_before(std::string_view a, std::string_view b);
// A text that match_pattern can only match by equality.
bool is_literal_pattern(std::string_view pattern);

// The table's file in the home directory.
std::string table_path(const char* lower_name);

}  // namespace kestov::table_detail
