// A name that exists as spelled costs one stat. A name that does not is found
// (or known missing) in one of three ways:
//
// 1. A remembered listing answers while the directory is unchanged since it
//    was read. Unchanged means the same stamp from one stat of the directory:
//    device, inode, size, and the modification and status-change times in
//    nanoseconds. Creating, removing or renaming an entry sets both times to
//    the current time, but to the time as the file system's clock has it,
//    and that clock moves in steps: a few milliseconds on a local disk, two
//    seconds on FAT. A second change within the step of the first leaves the
//    stamp as it was. So a listing is trusted only when it was read at least
//    SETTLE_NS after the directory's last change (by our clock, read before
//    the stamp); every later change then falls into a later step and shows in
//    the stamp. The margin also covers a file server whose clock is behind
//    ours by up to a second; a clock ahead of ours only makes us read more.
//    A clock set back by more than the margin could still hide a change: we
//    take the clock to run forward.
//
// 2. A directory that changed within SETTLE_NS (mostly because we write into
//    it, message after message) cannot be judged by its stamp: another
//    program may have added FOO.TIC in the same step as our own last file.
//    Keeping the remembered listing up to date with our own creates would not
//    help for the same reason: the stamp taken after our create may already
//    hold the other program's change. So such a directory is asked directly:
//    every spelling of the name in upper and lower case is looked up with
//    lstat (lstat, so that a dangling link counts, as a listing shows it).
//    Apart from the spelling asked for, which did not stat, an all-lower-case
//    name can only be matched by spellings with upper-case letters; a name
//    with k letters has 2^k spellings, so "123.msg" costs 8 calls. Probing
//    needs a directory read once before (its size, and that it may be read,
//    are known). Up to 8 spellings are always probed; more only while that
//    costs less than reading the directory. When two spellings exist, only
//    a listing tells which one comes first, so the directory is read after
//    all.
//
// 3. Otherwise the directory is read, and the listing remembered.
#include "platform/case_lookup.h"

#include <cerrno>
#include <cstdint>
#include <unordered_map>
#include <vector>

#include "platform/host_env.h"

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

bool equal_ignoring_case(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (ascii_lower(a[i]) != ascii_lower(b[i])) return false;
  return true;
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
  dir_stamp stamp;          // of the directory just before it was read
  bool trusted = false;     // first_by_lower answers while the stamp holds
  uint64_t entries = 0;     // entries the directory had when it was read
  std::unordered_map<std::string, std::string> first_by_lower;  // filled when trusted
  uint64_t last_use = 0;
};

struct lookup_state {
  std::unordered_map<std::string, dir_listing> dirs;  // by host directory
  uint64_t uses = 0;
};

lookup_state state;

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

// Reads the directory, remembers it and gives the first entry matching name.
std::optional<std::string> read_listing(const std::string& dir, const std::string& name, const dir_stamp& stamp,
                                        bool settled) {
  std::vector<std::string> names;
  if (host().list_dir(dir, names) != 0) {
    state.dirs.erase(dir);
    return std::nullopt;
  }
  std::optional<std::string> match;
  for (const std::string& n : names) {
    if (n != "." && n != ".." && equal_ignoring_case(n, name)) {
      match = n;
      break;
    }
  }
  dir_listing& known = remember(dir);
  known.stamp = stamp;
  known.trusted = settled;
  known.entries = names.size();
  known.first_by_lower.clear();
  // A listing read too soon after a change is kept for its size alone.
  if (settled) {
    known.first_by_lower.reserve(names.size());
    for (const std::string& n : names)
      if (n != "." && n != "..") known.first_by_lower.emplace(lower(n), n);  // the first one stays
  }
  return match;
}

}  // namespace

std::optional<std::string> find_entry_ignoring_case(const std::string& dir, const std::string& name) {
  host_stat st;
  int exact = host().stat(join(dir, name), st);
  if (exact == 0) return name;

  // The clock first: a change after this moment cannot carry the stamp's time.
  int64_t now = host().now_ns();
  host_stat ds;
  if (host().stat(dir, ds) != 0 || !ds.is_dir) return std::nullopt;
  dir_stamp stamp = stamp_of(ds);
  bool settled = now - ds.mtime_ns >= SETTLE_NS && now - ds.ctime_ns >= SETTLE_NS;

  auto it = state.dirs.find(dir);
  if (it != state.dirs.end()) {
    dir_listing& known = it->second;
    known.last_use = ++state.uses;
    if (known.trusted && known.stamp == stamp) {
      auto hit = known.first_by_lower.find(lower(name));
      if (hit == known.first_by_lower.end()) return std::nullopt;
      return hit->second;
    }
    // Only a name missing from a directory we may search can be probed; any
    // other failure is left to the listing, as it always was.
    if (!settled && exact == -ENOENT) {
      probe_result probed = probe_spellings(dir, name, known.entries);
      if (probed.decided) return probed.entry;
    }
  }
  return read_listing(dir, name, stamp, settled);
}

void reset_case_lookup_state() { state = lookup_state(); }

}  // namespace kestov
