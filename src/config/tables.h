// The group, area and link tables in memory, with the links' subscriptions:
// loaded from groups.kv, areas.kv, users.kv and userarea.kv on first use,
// searched and changed only through these operations, and written back whole by
// save_all when they changed.
//
// Callers work on copies: a lookup copies the record into the caller's output,
// a changed record is stored back with update_area or update_user. A link's
// subscription list is shared between the table and the copies (it is never
// changed in place), so copying a link record costs no more than its fields.
//
// Tables are sorted: groups by name, areas by tag (both ignoring case), links by
// main address. Indices run from 0 to the count in that order.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "config/ftn_addr.h"
#include "config/records.h"

namespace kestov {

inline constexpr size_t MAX_AREAS = 65535;
inline constexpr size_t MAX_SUBSCRIPTIONS = 65535;

// Loaders: 0 when the table is in memory (a missing file is an empty table), 1
// on failure (reported; a users.kv whose size cannot be taken is not). Each
// table is read at most once per run.
int load_groups();
int load_areas();
int load_users();
// Loads the subscriptions (and the links first). Given a link record, it also
// brings that copy up to date: once loaded, the copy is replaced by the table's
// record of the first link holding the copy's main address.
int load_userareas(user_rec* link);

// Savers: write the table when it changed (never a file that was not read);
// 0 or 1 (reported). Each file is replaced whole through a temporary file.
int save_groups();
int save_areas();
int save_users();
int save_userareas();
// Every changed table, all or none: each is written beside its file first,
// and only when all are written do they take their places (links last). 0, or
// 1 when one could not be written (reported; the tables stay marked changed).
int save_tables();
// save_tables for a piece of work with a journal: once every changed table
// is written beside its file, before_commit runs (it notes in the journal
// that the commit begins); nonzero from it leaves every table as it was.
// Then the tables take their places; one that cannot keeps its prepared file,
// and so do those after it, for finish_prepared_tables. 0; 1 when nothing
// was committed (reported, or before_commit's failure); 2 when the commit
// stopped halfway (reported; the journal must finish it).
int save_tables_journaled(const std::function<int()>& before_commit);
// Puts every table file that a stopped commit left prepared beside its table
// in its place, in the commit order. 0, or 1 (reported).
int finish_prepared_tables();
// The configuration, then every changed table; 1 at the first failure.
int save_all();

// Counts of the loaded tables (0 when not loaded).
int group_count();
int area_count();
int user_count();

// Access by index; these do not load (callers load the table first). The
// output, or nullptr when the index is not below the count.
group_rec* get_group_at(int index, group_rec& out);
area_rec* get_area_at(int index, area_rec& out);
user_rec* get_user_at(int index, user_rec& out);

// What a lookup that loads its table found: the record, no such record, or a
// table that could not be loaded (its loader has said why).
enum class lookup { found, absent, unreadable };

// The lookups below as a lookup: for callers that must tell a missing record
// from a table that could not be read.
lookup lookup_group(unsigned number, group_rec& out);
lookup lookup_area(std::string& pattern, area_rec& out, int& index);
lookup lookup_user(const ftn_addr& addr, user_rec& out);
lookup lookup_subscription(user_rec& link, std::string& pattern, userarea_rec& out, int& index);

// The first group with that number, or nullptr.
group_rec* find_group(unsigned number, group_rec& out);

// Upper-cases the pattern in place, then finds the first area from index on
// whose tag matches it (match_pattern); index is left on the match, or at the
// area count when there is none. Visit all matches by starting at 0 and going
// on from index + 1.
area_rec* find_area(std::string& pattern, area_rec& out, int& index);
// Stores the record over the first area with its tag (case ignored): 0, or 1
// when there is none or the table cannot be loaded.
int update_area(const area_rec& area);
// Inserts the area in tag order, after areas of an equal tag: 0, or 1 when the
// table cannot be loaded, holds 65,535 areas, or memory runs out (reported).
// Callers check first that the tag is new.
int add_area(const area_rec& area);

// The first link holding the address among its six addresses, or nullptr.
user_rec* find_user(const ftn_addr& addr, user_rec& out);
// The first link whose main address has that addr_hash key, or nullptr.
user_rec* find_user_by_hash(uint32_t key, user_rec& out);
// Stores the record (fields, subscriptions and key) over the first link with
// its main address: 0, or 1 when there is none or the table cannot be loaded.
// Marks users.kv for writing only when the 482 file bytes differ, and
// userarea.kv only when the subscriptions differ.
int update_user(const user_rec& link);

// Brings the link copy up to date (load_userareas), upper-cases the pattern in
// place, and finds the first subscription from index on whose tag matches it;
// index is left on the match. nullptr when none matches or the subscriptions
// cannot be loaded (subscriptions_available tells which).
userarea_rec* find_subscription(user_rec& link, std::string& pattern, userarea_rec& out, int& index);
// Subscribes the link to the area (tag upper-cased in place, cut to 49
// characters in the entry), keeping the list in tag order, writes the "Linked"
// account log line and stores the record back. An existing subscription gets
// the new mode when change_mode is set (0, no account line); otherwise 1 with
// sys_errno 0. Result: that of update_user.
int link_area(user_rec& link, std::string& tag, uint16_t mode, bool change_mode);
// Removes the subscription (tag upper-cased in place), writes the "Unlinked"
// account log line and stores the record back; 1 when not subscribed.
int unlink_area(user_rec& link, std::string& tag);

// Whether the subscriptions are in memory (does not load them).
bool subscriptions_available();

// One link subscribed to an area: its index in the link table and the mode of
// its (first) subscription to the area.
struct area_subscriber {
  int link;
  uint16_t mode;
};
// The links subscribed to the area with exactly this tag (upper-cased here),
// in link table order, kept up to date by every change; answers what
// find_subscription would answer for each link, without looking at the others.
// nullptr when the subscriptions cannot be loaded. The list is valid until the
// next change of a subscription (link_area, unlink_area, update_user).
const std::vector<area_subscriber>* links_of_area(std::string_view tag);
// The indices of the links that receive the area's files (mode has
// USERAREA_RECEIVE), in table order; empty when none or not loadable.
std::vector<int> links_receiving_area(std::string_view tag);

// Forgets the tables and their changes, so that they are read again from
// their files at their next use; the configuration record stays. For a piece
// of work taken back before its changes were saved.
void forget_tables();

// Forgets the configuration record, every table and the flags, so that they
// are read again; the account lines waiting stay (tests).
void reset_config_state();

}  // namespace kestov
