// A directory read into memory at once: a snapshot the caller may walk while it
// deletes or renames files, optionally sorted.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace kestov {

inline constexpr uint16_t DIR_MODE_DIRECTORY = 0x4000;
inline constexpr uint16_t DIR_MODE_READ = 0x100;
inline constexpr uint16_t DIR_MODE_WRITE = 0x80;

struct dir_entry {
  std::string name;  // 8.3, lower case
  int32_t size = 0;
  int32_t time = 0;  // last write, seconds since 1970
  uint16_t mode = 0;
};

struct dir_list {
  std::vector<dir_entry> entries;  // in file-system order until sorted
  size_t cursor = 0;               // index of the entry the next read returns
  size_t position = 0;             // entries read since open or rewind
};

using dir_compare = int (*)(const dir_entry&, const dir_entry&);

// nullptr on failure, with sys_errno set (no such directory, "Kein Verzeichnis",
// no memory).
dir_list* open_dir_list(const std::string& path);
// The next entry, or nullptr at the end; valid until the listing is changed.
const dir_entry* read_dir_entry(dir_list* list);
void rewind_dir_list(dir_list* list);
// Stable sort; the cursor is then at the first entry.
void sort_dir_list(dir_list* list, dir_compare compare);
void close_dir_list(dir_list* list);

int compare_entry_names(const dir_entry& a, const dir_entry& b);
int compare_entry_numbers(const dir_entry& a, const dir_entry& b);

}  // namespace kestov
