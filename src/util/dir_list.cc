#include "util/dir_list.h"

#include <algorithm>
#include <cstdlib>
#include <new>

#include "platform/dos_error.h"
#include "platform/dos_fs.h"
#include "util/text.h"

namespace kestov {

dir_list* open_dir_list(const std::string& path) {
  // "d:" and "d:\" name the directory itself once "." is appended.
  std::string query = path;
  if (!query.empty() && (query.back() == '\\' || query.back() == '/' || query.back() == ':')) query += '.';

  dos_stat_info st;
  if (dos_stat(query, st) != 0) return nullptr;
  if (!st.is_dir) {
    sys_errno = DOS_ENOTDIR;
    return nullptr;
  }

  std::vector<dos_dir_item> items;
  if (dos_list_dir(query, items) != 0) return nullptr;

  auto* list = new (std::nothrow) dir_list;
  if (!list) {
    sys_errno = DOS_ENOMEM;
    return nullptr;
  }
  try {
    list->entries.reserve(items.size());
    for (const dos_dir_item& item : items) {
      dir_entry e;
      e.name = lower_copy(item.name);
      e.size = static_cast<int32_t>(item.size);
      e.time = static_cast<int32_t>(item.mtime);
      e.mode = DIR_MODE_READ;
      if (!item.read_only) e.mode |= DIR_MODE_WRITE;
      if (item.is_dir) e.mode |= DIR_MODE_DIRECTORY;
      list->entries.push_back(std::move(e));
    }
  } catch (const std::bad_alloc&) {
    delete list;
    sys_errno = DOS_ENOMEM;
    return nullptr;
  }
  return list;
}

const dir_entry* read_dir_entry(dir_list* list) {
  if (!list || list->cursor >= list->entries.size()) return nullptr;
  ++list->position;
  return &list->entries[list->cursor++];
}

void rewind_dir_list(dir_list* list) {
  if (!list) return;
  list->cursor = 0;
  list->position = 0;
}

void sort_dir_list(dir_list* list, dir_compare compare) {
  if (!list) return;
  if (list->position != 0) rewind_dir_list(list);
  // An entry moves behind its successor only when the comparison says it is
  // greater, exactly as a bubble sort swaps; equal entries keep their order.
  std::stable_sort(list->entries.begin(), list->entries.end(),
                   [compare](const dir_entry& a, const dir_entry& b) { return compare(b, a) > 0; });
  list->cursor = 0;
}

void close_dir_list(dir_list* list) { delete list; }

int compare_entry_names(const dir_entry& a, const dir_entry& b) {
  int c = a.name.compare(b.name);
  return c < 0 ? -1 : c > 0 ? 1 : 0;
}

int compare_entry_numbers(const dir_entry& a, const dir_entry& b) {
  // As atol reads them: white space, a sign, digits; no leading digits is 0.
  long x = std::strtol(a.name.c_str(), nullptr, 10);
  long y = std::strtol(b.name.c_str(), nullptr, 10);
  return x < y ? -1 : x > y ? 1 : 0;
}

}  // namespace kestov
