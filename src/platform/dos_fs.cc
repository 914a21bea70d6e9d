// The DOS view of the file system: drives mapped onto host directories, a
// current directory per drive, both separators, names found regardless of case.
// Every host call goes through host(), so that tests can inject faults.
//
// Resolving every component of a path from the drive's root costs a stat per
// component and call. So the host spelling of a directory path, once found,
// is remembered (by drive and DOS spelling) and used without asking the host
// again, under these rules that keep it from giving a wrong answer:
//   - A component found as spelled stays right while it exists; when it has
//     gone (renamed, removed), every host call below it fails as missing.
//     Such a failure never stands on a remembered directory: the directory
//     is looked up once more (a stat of it; it is resolved afresh when it has
//     gone) before the failure is reported.
//   - A component found under another spelling (FIDO for fido) is looked up
//     again at every use, in its parent's remembered listing (one stat), so a
//     "fido" made later takes over at once, as the exact name must.
// Host calls that need an entry that exists (stat, open for reading, remove,
// ...) try the last component as spelled first: one call when it is there,
// and a case-insensitive lookup only when it is not. Calls that create a name
// look it up first, so that FOO.TIC is found and not joined by a foo.tic, and
// book what they created in case_lookup's listing of the directory.
#include "platform/dos_fs.h"

#include <fcntl.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <optional>
#include <string_view>
#include <unordered_map>

#include "platform/case_lookup.h"
#include "platform/dos_error.h"
#include "platform/host_env.h"
#include "platform/host_path.h"

namespace kestov {

namespace {

constexpr int DRIVES = 26;
constexpr int DRIVE_C = 2;
constexpr size_t MAX_PREFIXES = 256;  // remembered directory paths

// The host spelling of a directory path.
struct known_dir_path {
  std::vector<std::string> parts;  // host spelling of each component
  std::vector<size_t> other_case;  // components found under another spelling
  uint64_t last_use = 0;
};

// A directory part of an absolute path and what it resolved to.
struct fast_dir {
  int drive = 0;
  std::vector<std::string> parts;  // host spelling of the directory's components
  std::string dir;                 // its host path
  std::string key;                 // in dir_paths
  known_dir_path* known = nullptr;
};

struct string_hash {
  using is_transparent = void;
  size_t operator()(std::string_view s) const { return std::hash<std::string_view>()(s); }
};

constexpr size_t MAX_FAST_DIRS = 256;

struct dos_state {
  bool ready = false;
  int drive = DRIVE_C;
  std::string root[DRIVES];                     // host directory of each drive
  std::vector<std::string> cwd[DRIVES];         // components below the root
  // By drive letter and the components as the program spells them.
  std::unordered_map<std::string, known_dir_path> dir_paths;
  uint64_t uses = 0;
  // The directories of absolute paths as the program wrote them ("d:\net\"),
  // for those in dir_paths found as spelled: the same answer without taking
  // the path apart again. Cleared whenever dir_paths forgets an entry.
  std::unordered_map<std::string, fast_dir, string_hash, std::equal_to<>> fast_dirs;
};

dos_state state;

bool is_separator(char c) { return c == '\\' || c == '/'; }

char ascii_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; }

std::vector<std::string> split_components(const std::string& path) {
  std::vector<std::string> parts;
  std::string part;
  for (char c : path) {
    if (is_separator(c)) {
      if (!part.empty()) parts.push_back(part);
      part.clear();
    } else {
      part += c;
    }
  }
  if (!part.empty()) parts.push_back(part);
  return parts;
}

std::string join_host(const std::string& root, const std::vector<std::string>& parts, size_t count) {
  std::string path = root == "/" ? std::string() : root;
  for (size_t i = 0; i < count; ++i) path += "/" + parts[i];
  return path.empty() ? "/" : path;
}

std::string join_host(const std::string& root, const std::vector<std::string>& parts) {
  return join_host(root, parts, parts.size());
}

// "/srv/fido/" and "srv//fido" both become "/srv/fido" (relative values are
// taken from the process's working directory).
std::string normal_host_dir(const std::string& value, const std::string& cwd) {
  std::string full = !value.empty() && value[0] == '/' ? value : cwd + "/" + value;
  return join_host("/", split_components(full));
}

void ensure_ready() {
  if (state.ready) return;
  state.ready = true;
  state.drive = DRIVE_C;
  std::string cwd = host().current_dir();
  if (cwd.empty() || cwd[0] != '/') cwd.assign(1, '/');  // (not = "/": a false -Wrestrict in GCC 12)
  cwd = normal_host_dir(cwd, "/");
  for (int d = 0; d < DRIVES; ++d) {
    std::string name = "KESTOV_DRIVE_";
    name += static_cast<char>('A' + d);
    std::optional<std::string> value = host().get_env(name);
    state.root[d] = value && !value->empty() ? normal_host_dir(*value, cwd) : "/";
    // The working directory, expressed on this drive when it lies below its root.
    const std::string& root = state.root[d];
    state.cwd[d].clear();
    if (root == "/")
      state.cwd[d] = split_components(cwd);
    else if (cwd == root || cwd.compare(0, root.size() + 1, root + "/") == 0)
      state.cwd[d] = split_components(cwd.substr(root.size()));
  }
}

// How the last component of a path is resolved.
enum class last_part {
  as_spelled,  // kept as spelled: the host call that follows is the lookup
  looked_up,   // found ignoring case
};

struct resolved_path {
  int drive = DRIVE_C;
  std::vector<std::string> parts;  // host spelling below the drive's root
  std::string host;
  std::string dir;            // host directory of the last part (the root when there are no parts)
  std::string key;            // of the directory in dir_paths
  bool dir_found = false;     // every part before the last was found
  bool from_memory = false;   // the directory's spelling was remembered
  bool last_found = false;    // looked_up: an entry of the last part's name exists
  bool dir_current = false;   // looked_up: dir's remembered listing matched its stamp just now
};

std::string dir_key(int drive, const std::vector<std::string>& parts, size_t count) {
  std::string key(1, static_cast<char>('a' + drive));
  for (size_t i = 0; i < count; ++i) {
    key += '\\';
    key += parts[i];
  }
  return key;
}

void forget_dir_path(const std::string& key) {
  state.dir_paths.erase(key);
  state.fast_dirs.clear();
}

void remember_dir_path(const std::string& key, known_dir_path known) {
  if (state.dir_paths.size() >= MAX_PREFIXES && state.dir_paths.find(key) == state.dir_paths.end()) {
    auto oldest = state.dir_paths.begin();
    for (auto i = state.dir_paths.begin(); i != state.dir_paths.end(); ++i)
      if (i->second.last_use < oldest->second.last_use) oldest = i;
    state.dir_paths.erase(oldest);
    state.fast_dirs.clear();
  }
  known.last_use = ++state.uses;
  state.dir_paths[key] = std::move(known);
  state.fast_dirs.clear();
}

// A remembered directory path still answers as a fresh lookup would: every
// component found under another spelling is still the one found.
bool still_right(int drive, const known_dir_path& known, const std::vector<std::string>& spelled) {
  for (size_t i : known.other_case) {
    entry_lookup found = look_up_entry(join_host(state.root[drive], known.parts, i), spelled[i]);
    if (!found.entry || *found.entry != known.parts[i]) return false;
  }
  return true;
}

// Turns the first count parts (a directory) into their host spelling, from
// memory or component by component. False when one of them is missing: it
// and those below keep their spelling.
bool resolve_dir(resolved_path& r, size_t count) {
  r.from_memory = false;
  if (count == 0) return true;  // the drive's root
  auto it = state.dir_paths.find(r.key);
  if (it != state.dir_paths.end()) {
    if (still_right(r.drive, it->second, r.parts)) {
      it->second.last_use = ++state.uses;
      for (size_t i = 0; i < count; ++i) r.parts[i] = it->second.parts[i];
      r.from_memory = true;
      return true;
    }
    state.dir_paths.erase(it);
    state.fast_dirs.clear();
  }
  // Case-insensitive lookup, component by component; below a missing one
  // nothing can exist, so the rest keeps its spelling.
  known_dir_path known;
  std::string dir = state.root[r.drive];
  for (size_t i = 0; i < count; ++i) {
    std::optional<std::string> entry = look_up_entry(dir, r.parts[i]).entry;
    if (!entry) return false;
    if (*entry != r.parts[i]) known.other_case.push_back(i);
    r.parts[i] = *entry;
    dir = join_host(state.root[r.drive], r.parts, i + 1);
  }
  known.parts.assign(r.parts.begin(), r.parts.begin() + static_cast<std::ptrdiff_t>(count));
  remember_dir_path(r.key, std::move(known));
  return true;
}

// An absolute path with a drive ("d:\net\1.msg") taken apart into its
// directory part ("d:\net\") and the name after it; false for any other path.
bool split_absolute(const std::string& dos_path, std::string_view& dir, std::string_view& name) {
  if (dos_path.size() < 4 || dos_path[1] != ':' || !std::isalpha(static_cast<unsigned char>(dos_path[0])) ||
      !is_separator(dos_path[2]))
    return false;
  size_t cut = dos_path.find_last_of("\\/");
  std::string_view whole(dos_path);
  name = whole.substr(cut + 1);
  if (name.empty() || name == "." || name == "..") return false;
  dir = whole.substr(0, cut + 1);
  return true;
}

// A directory resolved before, found by its spelling in an absolute path
// ("d:\\net\\"); nullptr when not remembered so.
const fast_dir* find_fast_dir(std::string_view dir_part) {
  auto it = state.fast_dirs.find(dir_part);
  if (it == state.fast_dirs.end()) return nullptr;
  it->second.known->last_use = ++state.uses;
  return &it->second;
}

// The same for the directory of an absolute path, and the name in it.
const fast_dir* remembered_dir_of(const std::string& dos_path, std::string_view& name) {
  ensure_ready();
  std::string_view dir_part;
  return split_absolute(dos_path, dir_part, name) ? find_fast_dir(dir_part) : nullptr;
}

std::optional<resolved_path> resolve_remembered(const fast_dir& f, std::string_view name, last_part last) {
  resolved_path r;
  r.drive = f.drive;
  r.parts = f.parts;
  r.parts.emplace_back(name);
  r.dir = f.dir;
  r.key = f.key;
  r.dir_found = true;
  r.from_memory = true;
  if (last == last_part::looked_up) {
    entry_lookup found = look_up_entry(r.dir, r.parts.back());
    if (!found.dir_found) {
      forget_dir_path(r.key);
      return std::nullopt;  // resolved afresh
    }
    if (found.entry) {
      r.parts.back() = *found.entry;
      r.last_found = true;
    }
    r.dir_current = found.current;
  }
  r.host = r.dir + "/" + r.parts.back();
  return r;
}

void remember_fast(std::string_view dir_part, const resolved_path& r, size_t count) {
  auto it = state.dir_paths.find(r.key);
  if (it == state.dir_paths.end() || !it->second.other_case.empty()) return;
  if (state.fast_dirs.size() >= MAX_FAST_DIRS) state.fast_dirs.clear();
  fast_dir f;
  f.drive = r.drive;
  f.parts.assign(r.parts.begin(), r.parts.begin() + static_cast<std::ptrdiff_t>(count));
  f.dir = r.dir;
  f.key = r.key;
  f.known = &it->second;
  state.fast_dirs.emplace(std::string(dir_part), std::move(f));
}

resolved_path resolve(const std::string& dos_path, last_part last) {
  ensure_ready();
  std::string_view dir_part;
  std::string_view name;
  bool absolute = split_absolute(dos_path, dir_part, name);
  if (absolute)
    if (const fast_dir* f = find_fast_dir(dir_part))
      if (std::optional<resolved_path> known = resolve_remembered(*f, name, last)) return std::move(*known);
  resolved_path r;
  r.drive = state.drive;
  std::string rest = dos_path;
  if (rest.size() >= 2 && rest[1] == ':' && std::isalpha(static_cast<unsigned char>(rest[0]))) {
    r.drive = ascii_lower(rest[0]) - 'a';
    rest = rest.substr(2);
  }
  std::vector<std::string> spelled;
  if (rest.empty() || !is_separator(rest[0])) spelled = state.cwd[r.drive];
  for (const std::string& p : split_components(rest)) {
    if (p == ".") continue;
    if (p == "..") {
      if (!spelled.empty()) spelled.pop_back();  // never above the drive's root
      continue;
    }
    spelled.push_back(p);
  }
  const std::string& root = state.root[r.drive];
  if (spelled.empty()) {
    r.dir = root;
    r.dir_found = true;
    r.host = root;
    return r;
  }
  size_t count = spelled.size() - 1;  // the directory's parts
  r.key = dir_key(r.drive, spelled, count);
  for (int attempt = 0;; ++attempt) {
    r.parts = spelled;
    r.dir_found = resolve_dir(r, count);
    r.dir = join_host(root, r.parts, count);
    r.last_found = false;
    r.dir_current = false;
    if (r.dir_found && last == last_part::looked_up) {
      entry_lookup found = look_up_entry(r.dir, spelled[count]);
      if (!found.dir_found) {
        // Gone, or no directory: not to be remembered; a remembered one is
        // resolved afresh.
        bool again = r.from_memory && attempt == 0;
        forget_dir_path(r.key);
        if (again) continue;
      }
      if (found.entry) {
        r.parts[count] = *found.entry;
        r.last_found = true;
      }
      r.dir_current = found.current;
    }
    break;
  }
  r.host = join_host(root, r.parts);
  if (absolute && r.dir_found && count > 0) remember_fast(dir_part, r, count);
  return r;
}

// A host call failed as missing: with a remembered directory, or with the
// last part as spelled, it is worth one more try.
bool missing(int result) { return result == -ENOENT || result == -ENOTDIR; }

// Runs a host call on an entry that must exist: under the name as spelled
// first, and when that fails as missing, once more under the name found
// ignoring case (its directory checked, and resolved afresh when it has
// gone). call(path) gives the host result; the path used is left in r.
template <class Call>
int on_entry(const std::string& dos_path, resolved_path& r, Call call) {
  r = resolve(dos_path, last_part::as_spelled);
  int result = call(r);
  if (missing(result) && !r.parts.empty() && r.dir_found) {
    resolved_path again = resolve(dos_path, last_part::looked_up);
    if (again.host != r.host) {
      r = std::move(again);
      result = call(r);
    }
  }
  return result;
}

// Runs a host call that may create the last part: the name found ignoring
// case first. A failure as missing below a remembered directory is tried once
// more with the directory resolved afresh.
template <class Call>
int on_lookup(const std::string& dos_path, resolved_path& r, Call call) {
  r = resolve(dos_path, last_part::looked_up);
  int result = call(r);
  if (missing(result) && r.from_memory) {
    forget_dir_path(r.key);
    r = resolve(dos_path, last_part::looked_up);
    result = call(r);
  }
  return result;
}

const std::string& last_name(const resolved_path& r) {
  static const std::string none;
  return r.parts.empty() ? none : r.parts.back();
}

int check(int result) { return result < 0 ? fail_with_host_error(result) : 0; }

constexpr int RENAME_REFUSED = 1;

// A file that takes the place of another gets the other's permission bits:
// who could read and write the old file can do so with the new one, and no
// one else. Nothing when there is no old file; a failure leaves the new file
// as it is (the rename still happens).
void keep_mode(const std::string& host_from, const std::string& host_to) {
  host_stat old_file;
  host_stat new_file;
  if (host().stat(host_to, old_file) != 0 || old_file.is_dir) return;
  if (host().stat(host_from, new_file) != 0 || new_file.mode == old_file.mode) return;
  host().chmod(host_from, old_file.mode);
}

// Renames an entry, and unless replace refuses a destination that exists
// (RENAME_REFUSED); exclusive (not with replace) also refuses one that is
// made in the moment between the test and the rename. 0, RENAME_REFUSED, or
// minus errno.
int rename_entry(const std::string& from, const std::string& to, bool replace, bool exclusive = false) {
  for (int attempt = 0;; ++attempt) {
    resolved_path src = resolve(from, last_part::looked_up);
    resolved_path dst = resolve(to, last_part::looked_up);
    std::string host_to = dst.host;
    if (!replace) {
      if (host_to == src.host) {
        // The same entry: only a new spelling of the name is a change.
        std::vector<std::string> spelled = split_components(to);
        if (spelled.empty() || dst.parts.empty() || spelled.back() == "." || spelled.back() == "..") return 0;
        dst.parts.back() = spelled.back();
        host_to = join_host(state.root[dst.drive], dst.parts);
        if (host_to == src.host) return 0;
      } else {
        host_stat st;
        if (host().stat(host_to, st) == 0) return RENAME_REFUSED;
      }
    }
    if (replace) keep_mode(src.host, host_to);
    // Exclusively, a name that another program takes after the test above
    // is refused all the same: the rename itself never replaces.
    int r = exclusive ? host().rename_new(src.host, host_to) : host().rename(src.host, host_to);
    if (r == -EEXIST && exclusive) return RENAME_REFUSED;
    if (missing(r) && attempt == 0 && (src.from_memory || dst.from_memory)) {
      forget_dir_path(src.key);
      forget_dir_path(dst.key);
      continue;
    }
    if (r < 0) return r;
    if (src.dir == dst.dir) {
      note_own_change(src.dir, dst.dir_current, last_name(dst), last_name(src));
    } else {
      note_own_change(src.dir, src.dir_current, "", last_name(src));
      note_own_change(dst.dir, dst.dir_current, last_name(dst), "");
    }
    return 0;
  }
}

}  // namespace

std::string resolve_path(const std::string& dos_path) { return resolve(dos_path, last_part::looked_up).host; }

int open_dos_path(const std::string& dos_path, int flags, int perm) {
  resolved_path r;
  auto call = [&](const resolved_path& p) { return host().open(p.host, flags, perm); };
  if (!(flags & O_CREAT)) return on_entry(dos_path, r, call);
  int fd = on_lookup(dos_path, r, call);
  // Opened without an entry of that name before: the file is new.
  if (fd >= 0 && !r.last_found && !r.parts.empty()) note_own_change(r.dir, r.dir_current, last_name(r), "");
  return fd;
}

int open_new_dos_path(const std::string& dos_path, int flags, int perm, uint64_t generation) {
  if (!(flags & O_CREAT) || !(flags & O_EXCL)) return open_dos_path(dos_path, flags, perm);
  // A name in a directory resolved before is taken as it stands, without
  // taking the path apart again: the common case of a file created in a
  // directory we keep writing into.
  std::string_view name_view;
  const fast_dir* f = remembered_dir_of(dos_path, name_view);
  resolved_path r;
  if (!f) {
    r = resolve(dos_path, last_part::as_spelled);
    if (!r.dir_found || r.parts.empty()) return open_dos_path(dos_path, flags, perm);
  }
  const std::string& dir = f ? f->dir : r.dir;
  const std::string name = f ? std::string(name_view) : r.parts.back();
  generation_lookup listed = claim_at_generation(dir, name, generation);
  if (!listed.answered) return open_dos_path(dos_path, flags, perm);
  // Taken under another spelling: as the host answers for the same one.
  if (listed.entry) return -EEXIST;
  int fd = host().open(f ? dir + "/" + name : r.host, flags, perm);
  // The listing matched the directory when the caller checked it, and holds
  // the new name already.
  if (fd >= 0) {
    note_own_change(dir, true, "", "");
    return fd;
  }
  release_claim(dir, name);
  // The directory has gone since: looked up afresh.
  if (missing(fd)) return open_dos_path(dos_path, flags, perm);
  return fd;
}

int replace_dos_path(const std::string& from, const std::string& to) { return rename_entry(from, to, true); }

std::string host_to_dos(const std::string& host_word) {
  std::string word = host_word;
  for (char& c : word)
    if (c == '/') c = '\\';
  return word;
}

int get_drive() {
  ensure_ready();
  return state.drive;
}

int set_drive(int drive) {
  ensure_ready();
  if (drive < 0 || drive >= DRIVES) {
    sys_errno = DOS_ENODEV;
    return -1;
  }
  state.drive = drive;
  return 0;
}

std::string get_current_dir(int drive) {
  ensure_ready();
  if (drive < 0 || drive >= DRIVES) return std::string();
  std::string dir(1, static_cast<char>('a' + drive));
  dir += ":\\";
  const std::vector<std::string>& parts = state.cwd[drive];
  for (size_t i = 0; i < parts.size(); ++i) {
    if (i > 0) dir += '\\';
    dir += parts[i];
  }
  return dir;
}

int dos_stat(const std::string& path, dos_stat_info& st) {
  host_stat hs;
  resolved_path r;
  int result = on_entry(path, r, [&](const resolved_path& p) { return host().stat(p.host, hs); });
  if (result < 0) return fail_with_host_error(result);
  st.is_dir = hs.is_dir;
  st.read_only = hs.read_only;
  st.size = hs.size;
  st.mtime = hs.mtime;
  return 0;
}

bool dos_exists(const std::string& path) {
  host_stat hs;
  resolved_path r = resolve(path, last_part::as_spelled);
  // A directory whose listing we trust answers with one stat of itself, the
  // common question for a name not yet taken included.
  if (r.dir_found && !r.parts.empty() && listing_trusted(r.dir)) {
    const std::string& name = r.parts.back();
    if (name != "." && name != "..") {
      entry_lookup found = look_up_entry(r.dir, name);
      if (found.current && !found.entry) return false;
      // The listing shows an entry (or could not answer): the host decides,
      // so that a dangling link counts as missing as a stat sees it.
      if (found.current) {
        r.parts.back() = *found.entry;
        return host().stat(join_host(state.root[r.drive], r.parts), hs) == 0;
      }
    }
  }
  return on_entry(path, r, [&](const resolved_path& p) { return host().stat(p.host, hs); }) == 0;
}

int dos_remove(const std::string& path) {
  resolved_path r;
  bool current = false;
  int result = on_entry(path, r, [&](const resolved_path& p) {
    current = listing_current(p.dir);
    return host().unlink(p.host);
  });
  if (result == 0) note_own_change(r.dir, current, "", last_name(r));
  return check(result);
}

// As on DOS, a rename never takes a name that exists (dos_replace does): a
// taken destination refuses it with "access denied", and no file is lost. A
// rename that only changes the case of the name gives the file the new spelling.
int dos_rename(const std::string& from, const std::string& to) {
  int r = rename_entry(from, to, false);
  if (r == RENAME_REFUSED) {
    sys_errno = DOS_EACCES;
    return -1;
  }
  return check(r);
}

int dos_rename_new(const std::string& from, const std::string& to) {
  int r = rename_entry(from, to, false, true);
  if (r == RENAME_REFUSED) {
    sys_errno = DOS_EACCES;
    return -1;
  }
  return check(r);
}

int dos_mkdir(const std::string& path) {
  resolved_path r;
  int result = on_lookup(path, r, [&](const resolved_path& p) { return host().mkdir(p.host); });
  if (result == -EEXIST) {  // DOS reports a taken name as "access denied"
    sys_errno = DOS_EACCES;
    return -1;
  }
  if (result == 0 && !r.parts.empty()) {
    note_own_change(r.dir, r.dir_current, last_name(r), "");
    note_new_dir(r.host);
  }
  return check(result);
}

int dos_rmdir(const std::string& path) {
  resolved_path r;
  bool current = false;
  int result = on_entry(path, r, [&](const resolved_path& p) {
    current = listing_current(p.dir);
    return host().rmdir(p.host);
  });
  if (result == 0 && !r.parts.empty()) note_own_change(r.dir, current, "", last_name(r));
  return check(result);
}

int dos_chdir(const std::string& path) {
  resolved_path r;
  host_stat hs;
  int result = on_entry(path, r, [&](const resolved_path& p) { return host().stat(p.host, hs); });
  if (result < 0) return fail_with_host_error(result);
  if (!hs.is_dir) {
    sys_errno = DOS_ENOTDIR;
    return -1;
  }
  state.cwd[r.drive] = r.parts;
  state.drive = r.drive;
  return 0;
}

int dos_set_file_time(const std::string& path, int64_t mtime) {
  resolved_path r;
  return check(on_entry(path, r, [&](const resolved_path& p) { return host().set_times(p.host, mtime, mtime); }));
}

int dos_set_read_only(const std::string& path, bool read_only) {
  resolved_path r;
  return check(on_entry(path, r, [&](const resolved_path& p) { return host().set_read_only(p.host, read_only); }));
}

int dos_get_disk_free(int drive, dos_disk_free& space) {
  ensure_ready();
  if (drive < 0 || drive >= DRIVES) {
    sys_errno = DOS_ENODEV;
    return -1;
  }
  host_disk_space hs;
  int r = host().disk_space(state.root[drive], hs);
  if (r < 0) return fail_with_host_error(r);
  space.free_clusters = hs.free_clusters;
  space.sectors_per_cluster = hs.sectors_per_cluster;
  space.bytes_per_sector = hs.bytes_per_sector;
  return 0;
}

int dos_list_dir(const std::string& dir, std::vector<dos_dir_item>& items) {
  items.clear();
  std::vector<std::string> names;
  resolved_path r;
  int result = on_entry(dir, r, [&](const resolved_path& p) {
    names.clear();
    return host().list_dir(p.host, names);
  });
  if (result < 0) return fail_with_host_error(result);
  const std::string& host_dir = r.host;
  // A directory always shows "." and ".." on DOS (a drive's root too).
  for (const char* special : {"..", "."}) {
    bool present = false;
    for (const std::string& n : names) present = present || n == special;
    if (!present) names.insert(names.begin(), special);
  }
  for (const std::string& name : names) {
    if (name.size() > 12) continue;  // no 8.3 form
    host_stat hs;
    if (host().stat(join_host(host_dir, {name}), hs) < 0) continue;  // vanished or dangling
    dos_dir_item item;
    item.name = name;
    item.size = hs.size;
    item.mtime = hs.mtime;
    item.is_dir = hs.is_dir;
    item.read_only = hs.read_only;
    items.push_back(std::move(item));
  }
  return 0;
}

namespace {

// The path of an entry inside dir: resolving it finds dir's host spelling
// without looking at dir's own name in its parent.
std::string inside(const std::string& dir) {
  if (dir.empty() || is_separator(dir.back()) || dir.back() == ':') return dir + "*";
  return dir + "\\*";
}

}  // namespace

int dos_dir_names(const std::string& dir, std::vector<std::string>& names, uint64_t& generation) {
  names.clear();
  generation = 0;
  for (int attempt = 0;; ++attempt) {
    resolved_path r = resolve(inside(dir), last_part::as_spelled);
    int result = r.dir_found ? listed_names(r.dir, names, generation) : -ENOENT;
    if (missing(result) && r.from_memory && attempt == 0) {
      forget_dir_path(r.key);
      continue;
    }
    if (result < 0) return fail_with_host_error(result);
    names.erase(std::remove_if(names.begin(), names.end(), [](const std::string& n) { return n.size() > 12; }),
                names.end());
    return 0;
  }
}

uint64_t dos_dir_generation(const std::string& dir) {
  ensure_ready();
  // Asked before every new message: a directory resolved before is found by
  // its spelling at once.
  if (const fast_dir* known = find_fast_dir(dir)) return listing_generation(known->dir);
  resolved_path r = resolve(inside(dir), last_part::as_spelled);
  return r.dir_found ? listing_generation(r.dir) : 0;
}

int dos_listed_at_generation(const std::string& path, uint64_t generation) {
  generation_lookup listed;
  std::string_view name;
  if (const fast_dir* f = remembered_dir_of(path, name)) {
    listed = look_up_at_generation(f->dir, std::string(name), generation);
  } else {
    resolved_path r = resolve(path, last_part::as_spelled);
    if (!r.dir_found || r.parts.empty() || r.parts.back() == "." || r.parts.back() == "..") return -1;
    listed = look_up_at_generation(r.dir, r.parts.back(), generation);
  }
  if (!listed.answered) return -1;
  return listed.entry ? 1 : 0;
}

void reset_dos_state() {
  state = dos_state();
  reset_case_lookup_state();
}

}  // namespace kestov
