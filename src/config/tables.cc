// Lookups and changes of the group, area and link tables.
#include "config/config_state.h"
#include "config/tables.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "config/account_log.h"
#include "config/config_file.h"
#include "config/table_flags.h"
#include "config/table_state.h"
#include "log/messages.h"
#include "util/home.h"
#include "platform/dos_error.h"
#include "util/text.h"
#include "util/wildcard.h"

namespace kestov {

namespace table_detail {

// Gives the single instance held inside the configuration state. forget_tables and
// reset_config_state assign a fresh value to that same object, so a reference to it stays good
// while the records and indices in it are gone.
table_state& state() { return the_config().tables; }

// Strict, so two tags differing only in case are neither before the other; the searches below rely
// on this to treat them as one run.
bool tag_before(std::string_view a, std::string_view b) { return compare_nocase(a, b) < 0; }

bool is_literal_pattern(std::string_view pattern) { return !has_wildcards(pattern); }

std::string table_path(const char* lower_name) {
  std::string path = lower_name;
  home_path(path);
  return path;
}

namespace {

// Compares zone, then net, node and point, so 1:20/5 comes before 2:10/1 although its net is
// higher. The address index is sorted and searched with this same order; the two must agree.
bool address_before(const ftn_addr& a, const ftn_addr& b) {
  if (a.zone != b.zone) return a.zone < b.zone;
  if (a.net != b.net) return a.net < b.net;
  if (a.node != b.node) return a.node < b.node;
  return a.point < b.point;
}

}  // namespace

// Rebuilds both indices from scratch. Entries hold positions in the user table, so this has to run
// again whenever links move or one of their addresses changes.
void index_users() {
  table_state& s = state();
  s.addresses.clear();
  s.hashes.clear();
  for (size_t i = 0; i < s.users.size(); ++i) {
    const user_rec& u = s.users[i];
    // An address slot with zone 0 is empty and gets no entry. A link using three of its slots
    // therefore adds three entries here, but exactly one hash entry below.
    for (const ftn_addr& a : u.addr)
      if (a.zone != 0) s.addresses.push_back({a, static_cast<int>(i)});
    s.hashes.push_back({addr_hash(u.addr[0]), static_cast<int>(i)});
  }
  // The link index breaks ties. If links 7 and 3 both hold an address, the entry of link 3 comes
  // first and a lower_bound search lands on it.
  std::sort(s.addresses.begin(), s.addresses.end(), [](const address_entry& a, const address_entry& b) {
    if (a.addr != b.addr) return address_before(a.addr, b.addr);
    return a.link < b.link;
  });
  std::sort(s.hashes.begin(), s.hashes.end(), [](const hash_entry& a, const hash_entry& b) {
    return a.key != b.key ? a.key < b.key : a.link < b.link;
  });
}

// Walks the links in table order, which leaves each tag's vector sorted by link index.
// reindex_link depends on that order for its binary searches.
void index_subscriptions() {
  table_state& s = state();
  s.subscribers.clear();
  for (size_t i = 0; i < s.users.size(); ++i) {
    const subscription_ptr& list = s.users[i].subs;
    // A link without a list has no subscriptions to enter.
    if (!list) continue;
    for (const userarea_rec& e : list->entries) {
      std::vector<area_subscriber>& links = s.subscribers[e.tag];
      // Links are visited in order, so only the link's first entry of a tag counts.
      if (!links.empty() && links.back().link == static_cast<int>(i)) continue;
      links.push_back({static_cast<int>(i), e.mode});
    }
  }
}

}  // namespace table_detail

using namespace table_detail;

namespace {

bool subscriber_before(const area_subscriber& a, int link) { return a.link < link; }

// Moves the link's index entries from old_list to new_list. A link or unlink
// changes one entry of a list of hundreds: only the tags of the entries that
// differ (after the common head and tail) are looked up, and each of them is
// entered again from its first entry in the new list, as a whole new index
// would have it.
void reindex_link(int link, const subscription_list* old_list, const subscription_list* new_list) {
  const std::vector<userarea_rec> none;
  const std::vector<userarea_rec>& a = old_list ? old_list->entries : none;
  const std::vector<userarea_rec>& b = new_list ? new_list->entries : none;
  auto same = [](const userarea_rec& x, const userarea_rec& y) { return x.mode == y.mode && x.tag == y.tag; };
  size_t head = 0;
  while (head < a.size() && head < b.size() && same(a[head], b[head])) ++head;
  size_t tail = 0;
  // The tail may not run back into the head. From A, A to A the head is 1 and the tail is held at
  // 0, leaving the second A of the old list as touched.
  while (tail < a.size() - head && tail < b.size() - head && same(a[a.size() - 1 - tail], b[b.size() - 1 - tail]))
    ++tail;
  std::vector<const std::string*> touched;
  // A changed mode puts the same tag in from both lists. That does no harm: the second pass
  // removes the entry the first one made and enters it again.
  for (size_t i = head; i < a.size() - tail; ++i) touched.push_back(&a[i].tag);
  for (size_t i = head; i < b.size() - tail; ++i) touched.push_back(&b[i].tag);

  auto& subscribers = state().subscribers;
  for (const std::string* tag : touched) {
    auto it = subscribers.find(*tag);
    if (it != subscribers.end()) {
      auto& links = it->second;
      // The link has at most one entry per tag, so a single binary search by link index finds it
      // or shows that it is absent.
      auto pos = std::lower_bound(links.begin(), links.end(), link, subscriber_before);
      if (pos != links.end() && pos->link == link) links.erase(pos);
      // Drops a tag that no link holds any more. The vector goes with it, which is why the
      // insertion below looks the tag up afresh.
      if (links.empty()) subscribers.erase(it);
    }
    // Scans the whole new list, not just the differing part, because an earlier entry of the same
    // tag in the common head decides the mode.
    for (const userarea_rec& e : b) {
      if (e.tag != *tag) continue;
      auto& links = subscribers[e.tag];
      auto pos = std::lower_bound(links.begin(), links.end(), link, subscriber_before);
      links.insert(pos, {link, e.mode});
      break;
    }
  }
}

// Compares position by position, so the same entries in another order count as different. A null
// list equals an empty one.
bool same_entries(const subscription_list* a, const subscription_list* b) {
  size_t na = a ? a->entries.size() : 0;
  size_t nb = b ? b->entries.size() : 0;
  if (na != nb) return false;
  for (size_t i = 0; i < na; ++i)
    if (a->entries[i].mode != b->entries[i].mode || a->entries[i].tag != b->entries[i].tag) return false;
  return true;
}

// Stands in a shared empty vector for a null list. Otherwise the reference belongs to the link's
// present list and must not be used after link.subs is replaced.
const std::vector<userarea_rec>& entries_of(const user_rec& link) {
  static const std::vector<userarea_rec> none;
  return link.subs ? link.subs->entries : none;
}

// Where a tag belongs in a link's list: the first entry whose tag is equal to
// or sorts after it.
size_t insert_position(const user_rec& link, const std::string& tag) {
  const auto& entries = entries_of(link);
  // Binary search is valid only on a list marked sorted; any other list is walked from the front
  // to the first entry that is not before the tag.
  if (link.subs && link.subs->sorted)
    return static_cast<size_t>(std::lower_bound(entries.begin(), entries.end(), tag,
                                                [](const userarea_rec& e, const std::string& t) {
                                                  return tag_before(e.tag, t);
                                                }) -
                               entries.begin());
  size_t i = 0;
  while (i < entries.size() && tag_before(entries[i].tag, tag)) ++i;
  return i;
}

}  // namespace

int group_count() { return static_cast<int>(state().groups.size()); }
int area_count() { return static_cast<int>(state().areas.size()); }
int user_count() { return static_cast<int>(state().users.size()); }

// An unloaded table has count 0, so every index is refused. On nullptr the output is left
// untouched, here and in the two functions below.
group_rec* get_group_at(int index, group_rec& out) {
  if (index < 0 || index >= group_count()) return nullptr;
  out = state().groups[index];
  return &out;
}

area_rec* get_area_at(int index, area_rec& out) {
  if (index < 0 || index >= area_count()) return nullptr;
  out = state().areas[index];
  return &out;
}

user_rec* get_user_at(int index, user_rec& out) {
  if (index < 0 || index >= user_count()) return nullptr;
  out = state().users[index];
  return &out;
}

// Loads first so that a failed load can be told from a missing record; the find function alone
// returns nullptr for both.
lookup lookup_group(unsigned number, group_rec& out) {
  if (load_groups()) return lookup::unreadable;
  return find_group(number, out) ? lookup::found : lookup::absent;
}

lookup lookup_area(std::string& pattern, area_rec& out, int& index) {
  if (load_areas()) return lookup::unreadable;
  return find_area(pattern, out, index) ? lookup::found : lookup::absent;
}

lookup lookup_user(const ftn_addr& addr, user_rec& out) {
  if (load_users()) return lookup::unreadable;
  return find_user(addr, out) ? lookup::found : lookup::absent;
}

// Loading may replace the caller's link copy with the table's record, so the search runs on the
// refreshed list.
lookup lookup_subscription(user_rec& link, std::string& pattern, userarea_rec& out, int& index) {
  if (load_userareas(&link)) return lookup::unreadable;
  return find_subscription(link, pattern, out, index) ? lookup::found : lookup::absent;
}

group_rec* find_group(unsigned number, group_rec& out) {
  if (load_groups()) return nullptr;
  // Groups are ordered by name, not number, hence the linear search.
  for (const group_rec& g : state().groups) {
    if (g.number == number) {
      out = g;
      return &out;
    }
  }
  return nullptr;
}

// With tags A, B, B, C and pattern B, a start at 0 stops at index 1, a start at 2 stops at 2, and
// a start at 3 finds nothing and leaves index at 4.
area_rec* find_area(std::string& pattern, area_rec& out, int& index) {
  if (load_areas()) return nullptr;
  str_upper(pattern);
  const auto& areas = state().areas;
  int count = static_cast<int>(areas.size());
  if (index < 0) index = 0;
  // Keeps begin() + index inside the table; a start at or past the end goes straight to the
  // not-found result.
  if (index < count) {
    if (is_literal_pattern(pattern)) {
      // The table is in tag order: only the areas whose tag equals the
      // pattern, case ignored, can match.
      auto it = std::lower_bound(areas.begin() + index, areas.end(), pattern,
                                 [](const area_rec& a, const std::string& p) { return tag_before(a.tag, p); });
      // Walks the run of tags equal without regard to case, and takes only one that equals the
      // upper-cased pattern exactly.
      for (; it != areas.end() && !tag_before(pattern, it->tag); ++it) {
        if (it->tag == pattern) {
          index = static_cast<int>(it - areas.begin());
          out = *it;
          return &out;
        }
      }
    } else {
      for (int i = index; i < count; ++i) {
        if (match_pattern(pattern, areas[i].tag)) {
          index = i;
          out = areas[i];
          return &out;
        }
      }
    }
  }
  index = count;
  return nullptr;
}

int update_area(const area_rec& area) {
  if (load_areas()) return 1;
  auto& areas = state().areas;
  auto it = std::lower_bound(areas.begin(), areas.end(), area.tag,
                             [](const area_rec& a, const std::string& t) { return tag_before(a.tag, t); });
  // lower_bound gives the first tag not before the wanted one, which may be a different tag, so
  // equality is checked before overwriting.
  if (it == areas.end() || !equal_nocase(it->tag, area.tag)) return 1;
  *it = area;
  the_config().tables_changed |= TABLE_AREAS;
  return 0;
}

int add_area(const area_rec& area) {
  if (load_areas()) return 1;
  auto& areas = state().areas;
  // A table of 65,534 areas still takes one more; at 65,535 the area is refused.
  if (areas.size() >= MAX_AREAS) return 1;
  try {
    // upper_bound passes over equal tags, so the new area lands behind them. The order must hold
    // because find_area and update_area search by halves.
    auto it = std::upper_bound(areas.begin(), areas.end(), area.tag,
                               [](const std::string& t, const area_rec& a) { return tag_before(t, a.tag); });
    areas.insert(it, area);
  } catch (const std::bad_alloc&) {
    sys_errno = DOS_ENOMEM;
    report_no_memory("add_area()");
    return 1;
  }
  the_config().tables_changed |= TABLE_AREAS;
  return 0;
}

user_rec* find_user(const ftn_addr& addr, user_rec& out) {
  if (load_users()) return nullptr;
  if (addr.zone == 0) return nullptr;  // empty slots never match
  const table_state& s = state();
  auto it = std::lower_bound(s.addresses.begin(), s.addresses.end(), addr,
                             [](const address_entry& e, const ftn_addr& a) { return address_before(e.addr, a); });
  // The search stops at the first entry not before the address; a different address there means
  // that no link holds it.
  if (it == s.addresses.end() || it->addr != addr) return nullptr;
  out = s.users[it->link];
  return &out;
}

user_rec* find_user_by_hash(uint32_t key, user_rec& out) {
  if (load_users()) return nullptr;
  const table_state& s = state();
  // Several links may share a key. The index order makes this the one with the lowest table index.
  auto it = std::lower_bound(s.hashes.begin(), s.hashes.end(), key,
                             [](const hash_entry& e, uint32_t k) { return e.key < k; });
  if (it == s.hashes.end() || it->key != key) return nullptr;
  out = s.users[it->link];
  return &out;
}

// Finds the record by main address, so that address cannot be changed through here: a new one
// matches another link or none. Flags and indices are settled by comparing old and new before the
// record is overwritten.
int update_user(const user_rec& link) {
  if (load_users()) return 1;
  auto& users = state().users;
  auto it = std::lower_bound(users.begin(), users.end(), link.addr[0],
                             [](const user_rec& u, const ftn_addr& a) { return compare_addr(u.addr[0], a) < 0; });
  if (it == users.end() || it->addr[0] != link.addr[0]) return 1;
  int index = static_cast<int>(it - users.begin());

  // Whether the stored record changes: asked only until some record has.
  if (!(the_config().tables_changed & TABLE_USERS)) {
    uint8_t stored[USER_REC_SIZE];
    uint8_t given[USER_REC_SIZE];
    encode_user(*it, stored);
    encode_user(link, given);
    if (std::memcmp(stored, given, USER_REC_SIZE) != 0) the_config().tables_changed |= TABLE_USERS;
  }

  // Has to be taken before the assignment below, after which both sides would be equal.
  bool addresses_changed = it->addr != link.addr;
  // Equal pointers mean the very same shared list, which is never changed in place, so the entry
  // comparison can be skipped.
  if (it->subs != link.subs) {
    if (!same_entries(it->subs.get(), link.subs.get())) the_config().tables_changed |= TABLE_USERAREAS;
    // Comes before the record is overwritten, as that may release the old list. Without loaded
    // subscriptions there is no valid index to adjust.
    if (the_config().tables_loaded & TABLE_USERAREAS) reindex_link(index, it->subs.get(), link.subs.get());
  }
  *it = link;
  if (addresses_changed) index_users();
  return 0;
}

bool subscriptions_available() { return (the_config().tables_loaded & TABLE_USERAREAS) != 0; }

userarea_rec* find_subscription(user_rec& link, std::string& pattern, userarea_rec& out, int& index) {
  if (load_userareas(&link)) return nullptr;
  str_upper(pattern);
  // Taken only after loading, which may have given the link another list.
  const auto& entries = entries_of(link);
  int count = static_cast<int>(entries.size());
  if (index < 0) index = 0;
  if (index < count) {
    // link.subs cannot be null here: index is below count, so the list has at least one entry.
    if (link.subs->sorted && is_literal_pattern(pattern)) {
      auto it = std::lower_bound(entries.begin() + index, entries.end(), pattern,
                                 [](const userarea_rec& e, const std::string& p) { return tag_before(e.tag, p); });
      for (; it != entries.end() && !tag_before(pattern, it->tag); ++it) {
        if (it->tag == pattern) {
          index = static_cast<int>(it - entries.begin());
          out = *it;
          return &out;
        }
      }
    } else {
      for (int i = index; i < count; ++i) {
        if (match_pattern(pattern, entries[i].tag)) {
          index = i;
          out = entries[i];
          return &out;
        }
      }
    }
  }
  index = count;
  return nullptr;
}

int link_area(user_rec& link, std::string& tag, uint16_t mode, bool change_mode) {
  if (load_userareas(&link)) return 1;
  str_upper(tag);
  const auto& entries = entries_of(link);
  // The position serves twice: an existing subscription would be found there, and a new one is
  // inserted there.
  size_t pos = insert_position(link, tag);
  if (pos < entries.size() && equal_nocase(entries[pos].tag, tag)) {
    if (!change_mode) {
      sys_errno = 0;  // the link already has the area
      return 1;
    }
    // The list may be shared with the table and other copies, so the mode is changed in a copy
    // that then replaces it.
    std::vector<userarea_rec> changed = entries;
    changed[pos].mode = mode;
    link.subs = make_subscription_list(std::move(changed));
    the_config().tables_changed |= TABLE_USERAREAS;
    update_user(link);
    return 0;
  }
  if (entries.size() >= MAX_SUBSCRIPTIONS) return 1;
  try {
    std::vector<userarea_rec> grown;
    // Builds a new list around the insertion point. Adding B to A, C gives position 1: A is
    // copied, B appended, then C.
    grown.reserve(entries.size() + 1);
    grown.insert(grown.end(), entries.begin(), entries.begin() + static_cast<long>(pos));
    grown.push_back({tag.substr(0, MAX_AREA_TAG), mode});
    grown.insert(grown.end(), entries.begin() + static_cast<long>(pos), entries.end());
    link.subs = make_subscription_list(std::move(grown));
  } catch (const std::bad_alloc&) {
    sys_errno = DOS_ENOMEM;
    return 1;
  }
  the_config().tables_changed |= TABLE_USERAREAS;
  account_log(link, 0, "Linked", "%s", tag.c_str());
  return update_user(link);
}

int unlink_area(user_rec& link, std::string& tag) {
  if (load_userareas(&link)) return 1;
  str_upper(tag);
  const auto& entries = entries_of(link);
  // The entry count stands for "not found" until a match sets a real position.
  size_t pos = entries.size();
  if (link.subs && link.subs->sorted) {
    pos = insert_position(link, tag);
    if (pos < entries.size() && !equal_nocase(entries[pos].tag, tag)) pos = entries.size();
  } else {
    for (size_t i = 0; i < entries.size(); ++i) {
      if (equal_nocase(entries[i].tag, tag)) {
        pos = i;
        break;
      }
    }
  }
  if (pos >= entries.size()) return 1;
  try {
    std::vector<userarea_rec> shrunk;
    shrunk.reserve(entries.size() - 1);
    // Copies everything but the entry at pos. Removing B from A, B, C takes the range before index
    // 1 and the range from index 2.
    shrunk.insert(shrunk.end(), entries.begin(), entries.begin() + static_cast<long>(pos));
    shrunk.insert(shrunk.end(), entries.begin() + static_cast<long>(pos) + 1, entries.end());
    link.subs = make_subscription_list(std::move(shrunk));
  } catch (const std::bad_alloc&) {
    sys_errno = DOS_ENOMEM;
    return 1;
  }
  the_config().tables_changed |= TABLE_USERAREAS;
  account_log(link, 0, "Unlinked", "%s", tag.c_str());
  return update_user(link);
}

// An area without subscribers yields a pointer to an empty list, keeping nullptr for a failed load
// alone.
const std::vector<area_subscriber>* links_of_area(std::string_view tag) {
  static const std::vector<area_subscriber> none;
  if (load_userareas(nullptr)) return nullptr;
  const auto& subscribers = state().subscribers;
  auto it = subscribers.find(upper_copy(tag));
  return it == subscribers.end() ? &none : &it->second;
}

std::vector<int> links_receiving_area(std::string_view tag) {
  std::vector<int> links;
  const std::vector<area_subscriber>* subscribers = links_of_area(tag);
  if (!subscribers) return links;
  for (const area_subscriber& s : *subscribers)
    if (s.mode & USERAREA_RECEIVE) links.push_back(s.link);
  return links;
}

// The flags are cleared together with the data. With the loaded bit left set,
// subscriptions_available would answer true for an empty index; with a changed bit left, emptied
// tables would count as changed.
void forget_tables() {
  config_state& c = the_config();
  c.tables = table_state{};
  c.tables_loaded = 0;
  c.tables_changed = 0;
}

void reset_config_state() {
  config_state& c = the_config();
  c.record = cfg_rec{};
  c.tables = table_state{};
  c.tables_loaded = 0;
  c.tables_changed = 0;
}

}  // namespace kestov
