#include "clean/attach_table.h"

#include "platform/dos_error.h"
#include "platform/dos_fs.h"
#include "util/home.h"
#include "util/text.h"
#include "util/wildcard.h"

namespace kestov {

namespace {

bool is_path_separator(char c) { return c == '\\' || c == '/'; }

// A failed look at a path says it is missing only when the path is not
// there; any other failure (no permission, say) cannot tell, and the path
// then counts as present: its message is kept.
bool not_there(int error) { return error == DOS_ENOENT || error == DOS_ENOTDIR; }

bool stat_exists(const std::string& path) {
  dos_stat_info st;
  if (dos_stat(path, st) == 0) return true;
  return !not_there(sys_errno);
}

}  // namespace

bool list_dir_once(const std::string& path, listed_dir& dir) {
  dir.path = path;
  if (path.empty()) {
    dir.error = DOS_ENOENT;
    return false;
  }
  // Files are deleted as this path followed by their name.
  add_backslash(dir.path);
  dir.list = open_dir_list(dir.path);
  if (!dir.list) {
    dir.error = sys_errno;
    return false;
  }
  return true;
}

void path_keys::split(std::string_view dos_path, std::string_view& dir, std::string_view& name) {
  size_t cut = dos_path.size();
  while (cut > 0 && !is_path_separator(dos_path[cut - 1]) && dos_path[cut - 1] != ':') --cut;
  dir = dos_path.substr(0, cut);
  name = dos_path.substr(cut);
}

const std::string& path_keys::dir_key(std::string_view dos_dir) {
  std::string spelled = lower_copy(dos_dir);
  auto it = host_dirs_.find(spelled);
  if (it != host_dirs_.end()) return it->second;
  std::string host = resolve_path(test_name(spelled));
  return host_dirs_.emplace(std::move(spelled), std::move(host)).first->second;
}

std::string path_keys::key(std::string_view dos_path) {
  std::string_view dir;
  std::string_view name;
  split(dos_path, dir, name);
  std::string k = dir_key(dir);
  k += '/';
  k += lower_copy(name);
  return k;
}

attach_table::attach_table() { entries_.reserve(MAXMAIL); }

void attach_table::add_listing(const listed_dir& dir) {
  if (!dir.list) return;
  std::unordered_set<std::string>& names = listed_[keys_.dir_key(dir.path)];
  names.reserve(names.size() + dir.list->entries.size());
  for (const dir_entry& e : dir.list->entries) names.insert(e.name);
}

void attach_table::add(int32_t number, const std::string& message, const std::string& path) {
  attach_entry e;
  e.number = number;
  e.message = message;
  e.path = path;
  e.missing = !exists(path);
  entries_.push_back(std::move(e));
  named_.insert(keys_.key(path));
  std::string_view dir;
  std::string_view name;
  path_keys::split(path, dir, name);
  if (has_wildcards(name)) wildcards_.push_back({keys_.dir_key(dir), std::string(name)});
}

bool attach_table::names(const std::string& dir, const std::string& name) {
  const std::string& dk = keys_.dir_key(dir);
  std::string k = dk;
  k += '/';
  k += name;
  if (named_.count(k)) return true;
  for (const wildcard_path& w : wildcards_)
    if (w.dir_key == dk && match_pattern(w.pattern, name)) return true;
  return false;
}

bool attach_table::exists(const std::string& path) {
  std::string_view dir;
  std::string_view name;
  path_keys::split(path, dir, name);
  if (name.empty()) return stat_exists(path);
  const std::string& dk = keys_.dir_key(dir);
  if (exists_in_listing(dk, name, path)) return true;
  return has_wildcards(name) && wildcard_matches(dir, dk, name);
}

// A directory listed for the run answers for the names in it; a name it lacks
// is looked for on the disk once more (the listing leaves out names longer
// than 8.3, which a message may still name).
bool attach_table::exists_in_listing(const std::string& dir_key, std::string_view name, const std::string& path) {
  auto it = listed_.find(dir_key);
  if (it != listed_.end() && it->second.count(std::string(name))) return true;
  return stat_exists(path);
}

// A wildcard path names every file of its directory that matches it: it
// exists while one does. Its directory is listed once for the run.
bool attach_table::wildcard_matches(std::string_view dos_dir, const std::string& dir_key, std::string_view pattern) {
  auto it = listed_.find(dir_key);
  if (it == listed_.end()) {
    listed_dir dir;
    if (!list_dir_once(std::string(dos_dir.empty() ? "." : dos_dir), dir)) return !not_there(dir.error);
    add_listing(dir);
    it = listed_.find(dir_key);
    if (it == listed_.end()) return false;
  }
  for (const std::string& name : it->second)
    if (name != "." && name != ".." && match_pattern(pattern, name)) return true;
  return false;
}

}  // namespace kestov
