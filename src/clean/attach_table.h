// What the attach messages of the netmail directory still name: one entry
// per attached path, and the lookups CLEAN needs for them (whether a path
// exists, whether a file is named by some message).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "util/dir_list.h"

namespace kestov {

// The room the table takes at first; it grows beyond it as a busy node needs.
inline constexpr size_t MAXMAIL = 1000;

struct attach_entry {
  int32_t number = 0;    // the message's number
  std::string message;   // its file name as listed ("0001.msg" is number 1)
  std::string path;      // the attached path as the subject names it, lower case
  bool missing = false;  // the path names nothing that exists
};

// A directory listed once for the whole run: its files are checked against the
// attached paths, and the paths in it are checked against its names.
struct listed_dir {
  listed_dir() = default;
  listed_dir(const listed_dir&) = delete;
  listed_dir& operator=(const listed_dir&) = delete;
  ~listed_dir() { close_dir_list(list); }

  std::string path;         // as configured, ending in a backslash
  dir_list* list = nullptr;  // nullptr when it could not be listed
  int error = 0;            // sys_errno of the failed listing
};

// Lists the directory into dir. An empty path names no directory here: it is
// never taken for the current one. False when it cannot be listed (error set).
bool list_dir_once(const std::string& path, listed_dir& dir);

// Paths are compared by what they name, not by their spelling: the host
// directory that the directory part resolves to, and the name in lower case.
// So "D:\OUT\KV1.TIC", "d:/out/kv1.tic" and "\out\kv1.tic" (on drive D:) are
// one file, and a message that names a file in another spelling still keeps
// it. Each directory part is resolved once.
class path_keys {
 public:
  // The key of a path: host directory, "/", name in lower case.
  std::string key(std::string_view dos_path);
  // The key of a directory (ending in a backslash or not): its host directory.
  const std::string& dir_key(std::string_view dos_dir);
  // Splits a path after its last separator (or drive colon).
  static void split(std::string_view dos_path, std::string_view& dir, std::string_view& name);

 private:
  std::unordered_map<std::string, std::string> host_dirs_;  // directory part (lower case) -> host directory
};

class attach_table {
 public:
  // Room for MAXMAIL entries; throws std::bad_alloc when there is none.
  attach_table();

  // Notes the names of a listed directory: paths in it are then checked
  // against the listing instead of the disk.
  void add_listing(const listed_dir& dir);
  // Stores an entry for an attached path of a message, its missing mark found.
  void add(int32_t number, const std::string& message, const std::string& path);
  // Whether some entry names the file name in the directory (a listed file):
  // by its path, or by a wildcard path that matches it.
  bool names(const std::string& dir, const std::string& name);

  const std::vector<attach_entry>& entries() const { return entries_; }
  // The bytes the table holds room for.
  size_t bytes_reserved() const { return entries_.capacity() * sizeof(attach_entry); }

 private:
  bool exists(const std::string& path);
  bool exists_in_listing(const std::string& dir_key, std::string_view name, const std::string& path);
  bool wildcard_matches(std::string_view dos_dir, const std::string& dir_key, std::string_view pattern);

  struct wildcard_path {
    std::string dir_key;
    std::string pattern;
  };

  std::vector<attach_entry> entries_;
  std::unordered_set<std::string> named_;  // keys of the paths without wildcards
  std::vector<wildcard_path> wildcards_;
  path_keys keys_;
  // Names of the directories listed, by directory key; a directory that
  // could not be listed has none.
  std::unordered_map<std::string, std::unordered_set<std::string>> listed_;
};

}  // namespace kestov
