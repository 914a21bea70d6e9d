// The DOS view of the file system: drives mapped onto host directories, a
// current directory per drive, both separators, names found regardless of case.
// Every host call goes through host(), so that tests can inject faults.
#include "platform/dos_fs.h"

#include <cctype>
#include <cerrno>
#include <optional>

#include "platform/case_lookup.h"
#include "platform/dos_error.h"
#include "platform/host_env.h"

namespace kestov {

namespace {

constexpr int DRIVES = 26;
constexpr int DRIVE_C = 2;

struct dos_state {
  bool ready = false;
  int drive = DRIVE_C;
  std::string root[DRIVES];                     // host directory of each drive
  std::vector<std::string> cwd[DRIVES];         // components below the root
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

std::string join_host(const std::string& root, const std::vector<std::string>& parts) {
  std::string path = root == "/" ? std::string() : root;
  for (const std::string& p : parts) path += "/" + p;
  return path.empty() ? "/" : path;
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

struct resolved_path {
  int drive = DRIVE_C;
  std::vector<std::string> parts;  // host spelling below the drive's root
  std::string host;
};

resolved_path resolve(const std::string& dos_path) {
  ensure_ready();
  resolved_path r;
  r.drive = state.drive;
  std::string rest = dos_path;
  if (rest.size() >= 2 && rest[1] == ':' && std::isalpha(static_cast<unsigned char>(rest[0]))) {
    r.drive = ascii_lower(rest[0]) - 'a';
    rest = rest.substr(2);
  }
  std::vector<std::string> parts;
  if (rest.empty() || !is_separator(rest[0])) parts = state.cwd[r.drive];
  for (const std::string& p : split_components(rest)) {
    if (p == ".") continue;
    if (p == "..") {
      if (!parts.empty()) parts.pop_back();  // never above the drive's root
      continue;
    }
    parts.push_back(p);
  }
  // Case-insensitive lookup, component by component; below a missing one
  // nothing can exist, so the rest keeps its spelling.
  std::string dir = state.root[r.drive];
  bool found = true;
  for (std::string& p : parts) {
    if (found) {
      std::optional<std::string> entry = find_entry_ignoring_case(dir, p);
      if (entry)
        p = *entry;
      else
        found = false;
    }
    dir = join_host(dir, {p});
  }
  r.parts = std::move(parts);
  r.host = join_host(state.root[r.drive], r.parts);
  return r;
}

int check(int result) { return result < 0 ? fail_with_host_error(result) : 0; }

}  // namespace

std::string resolve_path(const std::string& dos_path) { return resolve(dos_path).host; }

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
  int r = host().stat(resolve_path(path), hs);
  if (r < 0) return fail_with_host_error(r);
  st.is_dir = hs.is_dir;
  st.read_only = hs.read_only;
  st.size = hs.size;
  st.mtime = hs.mtime;
  return 0;
}

bool dos_exists(const std::string& path) {
  host_stat hs;
  return host().stat(resolve_path(path), hs) == 0;
}

int dos_remove(const std::string& path) { return check(host().unlink(resolve_path(path))); }

// As on DOS, a rename never takes a name that exists (dos_replace does): a
// taken destination refuses it with "access denied", and no file is lost. A
// rename that only changes the case of the name gives the file the new spelling.
int dos_rename(const std::string& from, const std::string& to) {
  std::string host_from = resolve_path(from);
  resolved_path target = resolve(to);
  std::string host_to = target.host;
  if (host_to == host_from) {
    std::vector<std::string> spelled = split_components(to);
    if (spelled.empty() || target.parts.empty() || spelled.back() == "." || spelled.back() == "..") return 0;
    target.parts.back() = spelled.back();
    host_to = join_host(state.root[target.drive], target.parts);
    if (host_to == host_from) return 0;
  } else {
    host_stat st;
    if (host().stat(host_to, st) == 0) {
      sys_errno = DOS_EACCES;
      return -1;
    }
  }
  return check(host().rename(host_from, host_to));
}

int dos_mkdir(const std::string& path) {
  int r = host().mkdir(resolve_path(path));
  if (r == -EEXIST) {  // DOS reports a taken name as "access denied"
    sys_errno = DOS_EACCES;
    return -1;
  }
  return check(r);
}

int dos_rmdir(const std::string& path) { return check(host().rmdir(resolve_path(path))); }

int dos_chdir(const std::string& path) {
  resolved_path r = resolve(path);
  host_stat hs;
  int result = host().stat(r.host, hs);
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
  return check(host().set_times(resolve_path(path), mtime, mtime));
}

int dos_set_read_only(const std::string& path, bool read_only) {
  return check(host().set_read_only(resolve_path(path), read_only));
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
  std::string host_dir = resolve_path(dir);
  std::vector<std::string> names;
  int r = host().list_dir(host_dir, names);
  if (r < 0) return fail_with_host_error(r);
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

void reset_dos_state() {
  state = dos_state();
  reset_case_lookup_state();
}

}  // namespace kestov
