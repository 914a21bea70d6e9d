// A name that exists as spelled costs one stat. A name that does not is found
// (or known missing) in one of these ways:
//
// 1. A remembered listing answers while the directory is unchanged since it
//    was read. Unchanged means the same stamp from one stat of the directory:
//    device, inode, size, and the modification and status-change times in
//    nanoseconds. A directory with such a listing is asked by that one stat,
//    before any stat of the name: the listing knows the name as spelled too.
//    Creating, removing or renaming an entry sets both times to the current
//    time, but to the time as the file system's clock has it, and that clock
//    moves in steps: a few milliseconds on a local disk, two seconds on FAT.
//    A second change within the step of the first leaves the stamp as it was.
//    So a listing read after another program's change is trusted only when
//    it was read at least SETTLE_NS after the directory's last change (by our
//    clock, read before the stamp); every later change then falls into a
//    later step and shows in the stamp. The margin also covers a file server
//    whose clock is behind ours by up to a second; a clock ahead of ours only
//    makes us read more. A clock set back by more than the margin could still
//    hide a change: we take the clock to run forward.
//
// 2. The layer's own changes keep the listing. When the layer creates,
//    renames, replaces or removes an entry, or makes or removes a directory,
//    in a directory whose listing was current right before (its stamp
//    matched), the listing takes the change over together with the stamp
//    taken right after it. A directory we keep writing into, message after
//    message, thus costs one stat per new name and is never read again.
//    The price: another program's change made between our check and the end
//    of the clock step of our change leaves the stamp we took as it is, is
//    taken for part of ours, and goes unseen until the directory changes
//    again. On a local disk that is a few milliseconds around our change, of
//    the size of the race that cannot be avoided anyway between a lookup and
//    the create that follows it (another program may create FOO.TIC between
//    the two); on FAT it is up to its two-second step. We accept it, the
//    more so as it only matters for a name in another case: a name as
//    spelled always reaches the host, which refuses or opens an entry that
//    exists. For the same reason a listing read while the directory's stamp
//    is still the one we took right after our own last change is trusted at
//    once: the last change was ours. So a listing that was trusted stays
//    trusted through our changes; when it was not current (another program
//    was there first), a lookup reads the directory again while the stamp
//    shows our change last, and a create does so at once (the next new name
//    is asked for soon).
//
// 3. A directory that another program changed within SETTLE_NS cannot be
//    judged by its stamp: that program may add FOO.TIC in the same step. Such
//    a directory is asked directly: every spelling of the name in upper and
//    lower case is looked up with lstat (lstat, so that a dangling link
//    counts, as a listing shows it). A name with k letters has 2^k
//    spellings, so "123.msg" costs 8 calls. Probing needs a directory read
//    once before (its size, and that it may be read, are known). Up to 8
//    spellings are always probed; more only while that costs less than
//    reading the directory. When two spellings exist, only a listing tells
//    which one comes first, so the directory is read after all.
//
// 4. Otherwise the directory is read, and the listing remembered.
#include "platform/case_lookup.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <unordered_map>
#include <vector>

#include "platform/host_env.h"
#include "platform/name_table.h"

namespace kestov {

namespace {

constexpr int64_t SETTLE_NS = 3'000'000'000;  // more than FAT's two-second step
constexpr size_t MAX_DIRS = 32;               // remembered listings
constexpr size_t MAX_PROBE_LETTERS = 16;
// Up to this many spellings are always probed: together about as costly as
// reading a small directory (an lstat of a new name takes some 5 us, a
// listing 15 us and 0.5 us per entry).
constexpr uint64_t FEW_SPELLINGS = 8;
// One lstat of a new name costs about as much as reading this many entries.
constexpr uint64_t PROBE_COST = 10;

char ascii_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; }
char ascii_upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c; }
bool is_ascii_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

std::string lower(const std::string& s) {
  std::string out = s;
  for (char& c : out) c = ascii_lower(c);
  return out;
}

std::string join(const std::string& dir, const std::string& name) {
  return dir == "/" ? "/" + name : dir + "/" + name;
}

struct dir_stamp {
  uint64_t device = 0;
  uint64_t inode = 0;
  int64_t size = 0;
  int64_t mtime_ns = 0;
  int64_t ctime_ns = 0;
  bool operator==(const dir_stamp&) const = default;
};

dir_stamp stamp_of(const host_stat& st) { return {st.device, st.inode, st.size, st.mtime_ns, st.ctime_ns}; }

struct dir_listing {
  dir_stamp stamp;       // of the directory when its entries were last known
  bool trusted = false;  // the names below answer while the stamp holds
  uint64_t entries = 0;  // entries the directory had when last known
  // Filled when trusted. The entries by their lower-case form, with the
  // entry's name where it differs from that form (else empty: the common
  // all-lower-case name is kept once).
  name_table names;
  // The few forms that more than one entry has: every name, in the host's
  // listing order.
  std::unordered_map<std::string, std::vector<std::string>> twins;
  // The directory's stamp right after our own last change of it.
  std::optional<dir_stamp> own_stamp;
  // Stays the same while the names are trusted and every change since they
  // were read was the layer's own; a new number whenever they are read again.
  uint64_t generation = 0;
  uint64_t last_use = 0;
};

struct lookup_state {
  std::unordered_map<std::string, dir_listing> dirs;  // by host directory
  uint64_t uses = 0;
  uint64_t generations = 0;
};

lookup_state state;

dir_listing* find_listing(const std::string& dir) {
  auto it = state.dirs.find(dir);
  if (it == state.dirs.end()) return nullptr;
  it->second.last_use = ++state.uses;
  return &it->second;
}

// The listing kept for dir, made room for when it is new.
dir_listing& remember(const std::string& dir) {
  auto it = state.dirs.find(dir);
  if (it == state.dirs.end()) {
    if (state.dirs.size() >= MAX_DIRS) {
      auto oldest = state.dirs.begin();
      for (auto i = state.dirs.begin(); i != state.dirs.end(); ++i)
        if (i->second.last_use < oldest->second.last_use) oldest = i;
      state.dirs.erase(oldest);
    }
    it = state.dirs.emplace(dir, dir_listing()).first;
  }
  it->second.last_use = ++state.uses;
  return it->second;
}

void clear_names(dir_listing& known) {
  known.names.clear();
  known.twins.clear();
}

// The entry for name in a trusted listing: name itself, else the first one
// listed of its other spellings.
std::optional<std::string> listed_match(const dir_listing& known, const std::string& name) {
  std::string form = lower(name);
  auto entry = known.names.find(form);
  if (!entry) return std::nullopt;
  // Most directories have no twins: no second lookup then.
  auto group = known.twins.empty() ? known.twins.end() : known.twins.find(form);
  if (group == known.twins.end()) return entry->empty() ? form : std::string(*entry);
  for (const std::string& n : group->second)
    if (n == name) return n;
  return group->second.front();
}

// Adds an entry read from the directory, after those read before it.
void add_listed(dir_listing& known, const std::string& name) {
  std::string form = lower(name);
  auto entry = known.names.find(form);
  if (!entry) {
    known.names.try_emplace(form, name == form ? std::string_view() : std::string_view(name));
  } else {
    std::vector<std::string>& group = known.twins[form];
    if (group.empty()) group.push_back(entry->empty() ? form : std::string(*entry));
    group.push_back(name);
  }
  ++known.entries;
}

// Books our own change in a trusted listing. False when the listing can no
// longer answer: a new spelling beside another one, whose place in the
// host's listing order is unknown.
bool take_over_change(dir_listing& known, const std::string& added, const std::string& removed) {
  if (!removed.empty()) {
    std::string form = lower(removed);
    auto entry = known.names.find(form);
    auto group = known.twins.find(form);
    if (group != known.twins.end()) {
      std::vector<std::string>& names = group->second;
      auto at = std::find(names.begin(), names.end(), removed);
      if (at != names.end()) {
        names.erase(at);
        --known.entries;
        if (names.size() == 1) {
          known.names.set_spelling(form, names.front() == form ? std::string_view() : std::string_view(names.front()));
          known.twins.erase(group);
        }
      }
    } else if (entry && (entry->empty() ? std::string_view(form) : *entry) == removed) {
      known.names.erase(form);
      --known.entries;
    }
  }
  if (!added.empty()) {
    // The common case, a name whose form no entry has yet, in one step.
    std::string form = lower(added);
    bool inserted = known.names.try_emplace(form, added == form ? std::string_view() : std::string_view(added));
    if (inserted) {
      ++known.entries;
      return true;
    }
    std::optional<std::string> there = listed_match(known, added);
    if (*there != added) return false;
  }
  return true;
}

struct probe_result {
  bool decided = false;              // false: the directory must be read
  std::optional<std::string> entry;  // the one spelling that exists
};

// Looks up every upper/lower-case spelling of name in dir, when that is
// cheaper than reading the directory's entries.
probe_result probe_spellings(const std::string& dir, const std::string& name, uint64_t entries) {
  std::vector<size_t> letters;
  for (size_t i = 0; i < name.size(); ++i)
    if (is_ascii_letter(name[i])) letters.push_back(i);
  if (letters.size() > MAX_PROBE_LETTERS) return {};
  uint64_t spellings = uint64_t{1} << letters.size();
  if (spellings > FEW_SPELLINGS && spellings * PROBE_COST > entries) return {};
  std::string spelling = name;
  probe_result result;
  for (uint64_t mask = 0; mask < spellings; ++mask) {
    for (size_t k = 0; k < letters.size(); ++k) {
      char c = name[letters[k]];
      spelling[letters[k]] = (mask >> k) & 1 ? ascii_upper(c) : ascii_lower(c);
    }
    host_stat st;
    // lstat: an entry counts as a listing shows it, a dangling link too.
    if (host().lstat(join(dir, spelling), st) != 0) continue;
    if (result.entry) return {};  // two spellings: the listing order decides
    result.entry = spelling;
  }
  result.decided = true;
  return result;
}

// Reads the directory and remembers it, trusted, with the stamp taken right
// before; nullptr when it cannot be read (the host's result in *error). The
// names read, "." and ".." left out, stay in names.
dir_listing* read_listing(const std::string& dir, const dir_stamp& stamp, std::vector<std::string>& names,
                          int* error = nullptr) {
  names.clear();
  int r = host().list_dir(dir, names);
  if (r != 0) {
    state.dirs.erase(dir);
    if (error) *error = r;
    return nullptr;
  }
  names.erase(std::remove_if(names.begin(), names.end(), [](const std::string& n) { return n == "." || n == ".."; }),
              names.end());
  dir_listing& known = remember(dir);
  known.stamp = stamp;
  known.trusted = true;
  known.generation = ++state.generations;
  known.entries = 0;
  clear_names(known);
  known.names.reserve(names.size());
  for (const std::string& n : names) add_listed(known, n);
  return &known;
}

dir_listing* read_listing(const std::string& dir, const dir_stamp& stamp) {
  std::vector<std::string> names;
  return read_listing(dir, stamp, names);
}

// Every name of a trusted listing.
void copy_names(const dir_listing& known, std::vector<std::string>& out) {
  out.clear();
  out.reserve(known.entries);
  for (const auto& [form, name] : known.names) {
    auto group = known.twins.empty() ? known.twins.end() : known.twins.find(std::string(form));
    if (group != known.twins.end())
      out.insert(out.end(), group->second.begin(), group->second.end());
    else
      out.emplace_back(name.empty() ? form : name);
  }
}

bool settled_since(int64_t now, const host_stat& ds) {
  return now - ds.mtime_ns >= SETTLE_NS && now - ds.ctime_ns >= SETTLE_NS;
}

}  // namespace

entry_lookup look_up_entry(const std::string& dir, const std::string& name) {
  entry_lookup result;
  dir_listing* known = find_listing(dir);
  bool asked_listing_first = known && known->trusted;
  host_stat st;
  int exact = 0;
  if (!asked_listing_first) {
    exact = host().stat(join(dir, name), st);
    if (exact == 0) {
      result.entry = name;
      result.dir_found = true;
      return result;
    }
  }

  // The clock first: a change after this moment cannot carry the stamp's time.
  int64_t now = host().now_ns();
  host_stat ds;
  if (host().stat(dir, ds) != 0 || !ds.is_dir) {
    state.dirs.erase(dir);
    return result;
  }
  result.dir_found = true;
  dir_stamp stamp = stamp_of(ds);
  if (known && known->trusted && known->stamp == stamp) {
    result.entry = listed_match(*known, name);
    result.current = true;
    return result;
  }
  if (known) known->generation = ++state.generations;  // another program's change
  if (asked_listing_first) {
    // Changed since: the name itself may be there now.
    exact = host().stat(join(dir, name), st);
    if (exact == 0) {
      result.entry = name;
      return result;
    }
  }
  bool settled = settled_since(now, ds);
  bool ours_last = known && known->own_stamp && *known->own_stamp == stamp;
  // Only a name missing from a directory we may search can be probed; any
  // other failure is left to the listing, as it always was.
  if (known && !settled && !ours_last && exact == -ENOENT) {
    probe_result probed = probe_spellings(dir, name, known->entries);
    if (probed.decided) {
      result.entry = probed.entry;
      return result;
    }
  }
  dir_listing* read = read_listing(dir, stamp);
  if (!read) return result;
  result.entry = listed_match(*read, name);
  if (settled || ours_last) {
    result.current = true;
  } else {
    // Read too soon after another program's change: kept for its size alone.
    read->trusted = false;
    clear_names(*read);
  }
  return result;
}

std::optional<std::string> find_entry_ignoring_case(const std::string& dir, const std::string& name) {
  return look_up_entry(dir, name).entry;
}

bool listing_current(const std::string& dir) {
  dir_listing* known = find_listing(dir);
  if (!known || !known->trusted) return false;
  host_stat ds;
  if (host().stat(dir, ds) != 0 || !ds.is_dir) {
    state.dirs.erase(dir);
    return false;
  }
  return stamp_of(ds) == known->stamp;
}

void note_own_change(const std::string& dir, bool was_current, const std::string& added, const std::string& removed) {
  dir_listing* known = find_listing(dir);
  if (!known) return;  // nothing remembered that could go stale
  host_stat ds;
  if (host().stat(dir, ds) != 0 || !ds.is_dir) {
    state.dirs.erase(dir);
    return;
  }
  dir_stamp after = stamp_of(ds);
  known->own_stamp = after;
  if (known->trusted && was_current && take_over_change(*known, added, removed)) {
    known->stamp = after;
    return;
  }
  known->trusted = false;
  clear_names(*known);
  // A directory we create entries in is asked for the next new name soon:
  // read it now, while the last change is ours.
  if (!added.empty()) read_listing(dir, after);
}

void note_new_dir(const std::string& dir) {
  host_stat ds;
  if (host().stat(dir, ds) != 0 || !ds.is_dir) return;
  dir_listing& known = remember(dir);
  known.stamp = stamp_of(ds);
  known.trusted = true;
  known.generation = ++state.generations;
  known.entries = 0;
  clear_names(known);
  known.own_stamp = known.stamp;
}

bool listing_trusted(const std::string& dir) {
  auto it = state.dirs.find(dir);
  return it != state.dirs.end() && it->second.trusted;
}

uint64_t listing_generation(const std::string& dir) {
  dir_listing* known = find_listing(dir);
  if (!known || !known->trusted) return 0;
  host_stat ds;
  if (host().stat(dir, ds) != 0 || !ds.is_dir) {
    state.dirs.erase(dir);
    return 0;
  }
  if (stamp_of(ds) == known->stamp) return known->generation;
  // Changed by another program: a generation handed out before no longer
  // vouches for the names.
  known->generation = ++state.generations;
  return 0;
}

generation_lookup look_up_at_generation(const std::string& dir, const std::string& name, uint64_t generation) {
  generation_lookup result;
  dir_listing* known = find_listing(dir);
  if (generation == 0 || !known || !known->trusted || known->generation != generation) return result;
  result.answered = true;
  result.entry = listed_match(*known, name);
  return result;
}

generation_lookup claim_at_generation(const std::string& dir, const std::string& name, uint64_t generation) {
  generation_lookup result;
  dir_listing* known = find_listing(dir);
  if (generation == 0 || !known || !known->trusted || known->generation != generation) return result;
  result.answered = true;
  std::string form = lower(name);
  bool inserted = known->names.try_emplace(form, name == form ? std::string_view() : std::string_view(name));
  if (inserted) {
    ++known->entries;
    return result;
  }
  result.entry = listed_match(*known, name);
  return result;
}

void release_claim(const std::string& dir, const std::string& name) {
  dir_listing* known = find_listing(dir);
  if (known && known->trusted) take_over_change(*known, "", name);
}

int listed_names(const std::string& dir, std::vector<std::string>& names, uint64_t& generation) {
  names.clear();
  generation = 0;
  dir_listing* known = find_listing(dir);
  // The clock first, as for a lookup.
  int64_t now = host().now_ns();
  host_stat ds;
  int r = host().stat(dir, ds);
  if (r != 0 || !ds.is_dir) {
    state.dirs.erase(dir);
    return r != 0 ? r : -ENOTDIR;
  }
  dir_stamp stamp = stamp_of(ds);
  if (known && known->trusted && known->stamp == stamp) {
    copy_names(*known, names);
    generation = known->generation;
    return 0;
  }
  bool ours_last = known && known->own_stamp && *known->own_stamp == stamp;
  int error = 0;
  dir_listing* read = read_listing(dir, stamp, names, &error);
  if (!read) return error;
  if (settled_since(now, ds) || ours_last) {
    generation = read->generation;
  } else {
    read->trusted = false;
    clear_names(*read);
  }
  return 0;
}

void reset_case_lookup_state() { state = lookup_state(); }

}  // namespace kestov
