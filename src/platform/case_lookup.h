// Finding a name in a host directory regardless of case. Reading the whole
// directory for every name that does not exist yet (a new message among
// 20,000) made each new file cost a full listing; this answers such questions
// from a remembered listing, kept up to date with the layer's own changes,
// with the result a fresh listing would give.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace kestov {

// The name of the entry of host directory dir that matches name: name itself
// when an entry of that name exists, else the first entry (in the host's
// listing order) equal to it ignoring ASCII case, else nothing.
std::optional<std::string> find_entry_ignoring_case(const std::string& dir, const std::string& name);

struct entry_lookup {
  std::optional<std::string> entry;  // as find_entry_ignoring_case
  // dir was seen as a directory (by a stat of it or of an entry below it);
  // false: it is missing, or no directory.
  bool dir_found = false;
  // A remembered listing of dir that matched the directory's stamp during
  // this lookup answered: it is current right now.
  bool current = false;
};
entry_lookup look_up_entry(const std::string& dir, const std::string& name);

// The layer's own changes of a directory's entries. Right before the change:
// whether dir's remembered listing is current (one stat of the directory when
// there is a listing to keep). Right after a change that succeeded: the entry
// added and the one removed (empty: none); a listing that was current takes
// them over together with the directory's new stamp.
bool listing_current(const std::string& dir);
void note_own_change(const std::string& dir, bool was_current, const std::string& added, const std::string& removed);
// A directory the layer has just created: its listing is known to be empty.
void note_new_dir(const std::string& dir);

// Whether a remembered listing of dir answers lookups (no host call): a lookup
// then costs one stat of the directory.
bool listing_trusted(const std::string& dir);

// A number that stays the same exactly while dir's remembered listing is
// current and every change of dir since it was read was the layer's own; 0
// when there is no such listing (one stat of the directory).
uint64_t listing_generation(const std::string& dir);
// Every name in dir ("." and ".." left out; in no particular order): from the
// remembered listing when it is current, else read afresh and remembered.
// generation as listing_generation gives it afterwards (0 when the names were
// read too soon after another program's change to be trusted). 0, or the
// host's result (minus errno; -ENOTDIR for a file).
int listed_names(const std::string& dir, std::vector<std::string>& names, uint64_t& generation);

// The entry for name (as look_up_entry gives it) from dir's remembered
// listing, without a host call, when that listing still has the generation
// the caller checked a moment ago; answered false otherwise.
struct generation_lookup {
  bool answered = false;
  std::optional<std::string> entry;
};
generation_lookup look_up_at_generation(const std::string& dir, const std::string& name, uint64_t generation);
// The same for a name about to be created: when the listing answers that it
// is free, it is entered at once, so that the create that follows only has to
// take the directory's new stamp (note_own_change with no names). A create
// that fails gives the name back with release_claim.
generation_lookup claim_at_generation(const std::string& dir, const std::string& name, uint64_t generation);
void release_claim(const std::string& dir, const std::string& name);

// Forgets every remembered listing.
void reset_case_lookup_state();

}  // namespace kestov
