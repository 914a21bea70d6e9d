#include "util/file_ops.h"

#include <cstring>
#include <filesystem>
#include <memory>
#include <new>
#include <vector>

#include "util/home.h"
#include "platform/cp437.h"
#include "platform/dos_error.h"
#include "platform/dos_file.h"
#include "platform/dos_fs.h"
#include "platform/dos_process.h"
#include "util/dir_list.h"
#include "util/text.h"
#include "util/util_state.h"

namespace kestov {

namespace {

constexpr size_t MIN_CHUNK = 100000;
// A generous memory figure must not turn into an absurd allocation.
constexpr size_t MAX_CHUNK = 16 * 1024 * 1024;

// Ends the progress line the caller has begun.
void line_end() { console_printf(1, "%c%c", '\r', '\n'); }

// The drive a path names with "x:", else the current drive.
int path_drive(const std::string& path) {
  if (path.size() >= 2 && path[1] == ':') {
    char c = path[0];
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return c - 'A';
  }
  return get_drive();
}

// The directories along a path after its drive: "\a\b\" gives "\a", "b";
// "a\b" gives "a", "b"; the root "\" gives "\".
std::vector<std::string> path_pieces(const std::string& rest) {
  std::vector<std::string> pieces;
  bool absolute = !rest.empty() && rest[0] == '\\';
  size_t i = 0;
  while (i < rest.size()) {
    size_t j = rest.find('\\', i);
    if (j == std::string::npos) j = rest.size();
    if (j > i) pieces.push_back(rest.substr(i, j - i));
    i = j + 1;
  }
  if (absolute) {
    if (pieces.empty())
      pieces.emplace_back("\\");
    else
      pieces[0].insert(0, 1, '\\');
  }
  return pieces;
}

// Selects the path's drive; on failure the remembered drive is selected again
// and sys_errno is 36. rest receives the path behind "x:".
int select_path_drive(const std::string& path, int remembered, std::string& rest) {
  int drive = path_drive(path);
  rest = path.size() >= 2 && path[1] == ':' ? path.substr(2) : path;
  set_drive(drive);
  if (get_drive() != drive) {
    set_drive(remembered);
    sys_errno = DOS_ENODEV;
    return 1;
  }
  return 0;
}

}  // namespace

bool same_file(const std::string& a, const std::string& b) {
  if (equal_nocase(a, b)) return true;
  std::filesystem::path x = std::filesystem::path(resolve_path(a)).lexically_normal();
  std::filesystem::path y = std::filesystem::path(resolve_path(b)).lexically_normal();
  return x == y;
}

int64_t copy_size() { return the_util().copy_size; }

size_t chunk_buffer_size() {
  unsigned long largest = free_memory();
  size_t size = largest > 200000 ? static_cast<size_t>(largest - 100000) : MIN_CHUNK;
  return size > MAX_CHUNK ? MAX_CHUNK : size;
}

std::string& strip_backslash(std::string& path) { return str_lower(trim_backslashes(path)); }

std::string get_extension(const std::string& path) {
  size_t dot = path.rfind('.');
  if (dot == std::string::npos) return std::string();
  std::string ext = path.substr(dot + 1);
  // A long text with a backslash: the dot belonged to a directory name.
  if (ext.size() >= 5 && ext.find('\\') != std::string::npos) return std::string();
  return ext;
}

bool is_filename_char(int c) {
  if (c < 0 && c >= -128) c += 256;  // a plain char of code page 437
  if (c <= 0 || c > 255) return false;
  if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return true;
  static const char* const others = "ÄÖÜäöüß_^$~!#%&-{}()@':\\."_cp;
  return std::strchr(others, c) != nullptr;
}

int copy_file(std::string& source, std::string& destination) {
  if (same_file(source, destination)) {
    line_end();
    sys_errno = DOS_EINVAL;
    return 1;
  }
  str_lower(source);
  str_lower(destination);

  dos_file in;
  if (in.open(source, "rb", share_mode::deny_none) != 0) {
    line_end();
    return 1;
  }
  dos_remove(destination);
  dos_file out;
  if (out.open(destination, "wb", share_mode::exclusive) != 0) {
    line_end();
    in.close();
    return 1;
  }

  int64_t size = in.size();
  if (size < 0) size = 0;
  dos_stat_info st;
  int64_t mtime = dos_stat(source, st) == 0 ? st.mtime : 0;
  the_util().copy_size = size;

  dos_disk_free space;
  if (dos_get_disk_free(path_drive(destination), space) != 0 ||
      space.free_clusters * space.sectors_per_cluster * space.bytes_per_sector < static_cast<uint64_t>(size)) {
    line_end();
    in.close();
    out.close();
    the_util().copy_size = 0;
    sys_errno = DOS_ENOSPC;
    return 1;
  }

  size_t buffer_size = chunk_buffer_size();
  std::unique_ptr<char[]> buffer(new (std::nothrow) char[buffer_size]);
  bool ok = buffer != nullptr;
  if (!ok) sys_errno = DOS_ENOMEM;
  if (ok) {
    sys_errno = 0;
    int64_t total = 0;
    for (;;) {
      size_t got = in.read(buffer.get(), buffer_size);
      if (got == 0) {
        if (in.error() && sys_errno == 0) sys_errno = DOS_EIO;
        ok = sys_errno == 0;
        break;
      }
      total += static_cast<int64_t>(got);
      if (the_util().copy_size != 0)
        console_printf(1, "%3i%%\b\b\b\b", static_cast<int>(total * 100 / the_util().copy_size));
      // A short write loses data just as an empty one does.
      if (out.write(buffer.get(), got) != got) {
        if (sys_errno == 0) sys_errno = DOS_EIO;
        ok = false;
        break;
      }
      if (got < buffer_size) {
        // A short read is the end of the file, unless the read failed midway.
        if (in.error()) {
          if (sys_errno == 0) sys_errno = DOS_EIO;
          ok = false;
        }
        break;
      }
    }
  }
  buffer.reset();

  in.close();
  // The last buffered bytes reach the disk only now.
  if (out.close() != 0) ok = false;
  if (!ok) {
    if (sys_errno == 0) sys_errno = DOS_EIO;
    line_end();
    the_util().copy_size = 0;
    return 1;
  }
  dos_set_file_time(destination, mtime);
  line_end();
  the_util().copy_size = 0;
  return 0;
}

int move_file(std::string& source, std::string& destination) {
  if (same_file(source, destination)) {
    line_end();
    sys_errno = DOS_EINVAL;
    return 1;
  }
  dos_remove(destination);
  if (dos_rename(source, destination) == 0) {
    console_write(1, "100%\r\n");
    return 0;
  }
  if (copy_file(source, destination) != 0) return 1;
  // The source goes only once the copy is there.
  if (path_missing(destination)) return 1;
  if (dos_remove(source) != 0) return 1;
  return 0;
}

int make_path(const std::string& path) {
  if (!path_missing(path)) return 0;
  int remembered = get_drive();
  std::string rest;
  if (select_path_drive(path, remembered, rest) != 0) return 1;

  std::string prefix;
  for (const std::string& piece : path_pieces(rest)) {
    prefix += piece;
    if (dos_mkdir(prefix) != 0 && sys_errno != DOS_EACCES) {
      set_drive(remembered);
      return 1;
    }
    if (prefix.back() != '\\') prefix += '\\';
  }
  set_drive(remembered);
  return 0;
}

int change_dir(const std::string& path) {
  if (path_missing(path)) return 1;
  int remembered = get_drive();
  std::string rest;
  if (select_path_drive(path, remembered, rest) != 0) return 1;

  // Each prefix is entered by its full path, so a relative path is taken from
  // the directory that was current before the first step.
  std::string prefix;
  if (rest.empty() || rest[0] != '\\') {
    std::string here = get_current_dir(get_drive());
    prefix = here.size() >= 2 && here[1] == ':' ? here.substr(2) : here;
    if (prefix.empty() || prefix.back() != '\\') prefix += '\\';
  }
  for (const std::string& piece : path_pieces(rest)) {
    prefix += piece;
    if (dos_chdir(prefix) != 0 && sys_errno != DOS_EACCES) {
      set_drive(remembered);
      return 1;
    }
    if (prefix.back() != '\\') prefix += '\\';
  }
  return 0;
}

int remove_tree(std::string& directory, bool recurse) {
  strip_backslash(directory);
  dir_list* list = open_dir_list(directory);
  if (!list) {
    add_backslash(directory);
    return 1;
  }
  int result = 0;
  while (const dir_entry* e = read_dir_entry(list)) {
    if (e->name.empty() || e->name[0] == '.') continue;
    std::string full = directory + "\\" + e->name;
    dos_set_read_only(full, false);
    dos_stat_info st;
    if (dos_stat(full, st) != 0) continue;
    int r = 0;
    if (!st.is_dir) {
      r = dos_remove(full);
    } else if (recurse) {
      r = remove_tree(full, true);
      strip_backslash(full);
      int gone = dos_rmdir(full);
      if (r == 0) r = gone;
    }
    if (result == 0) result = r;
  }
  close_dir_list(list);
  add_backslash(directory);
  return result;
}

std::string temp_file_name(const std::string& directory) {
  for (int i = 0; i < 1000; ++i) {
    std::string name = str_printf("%stempfile.%03i", directory.c_str(), i);
    if (path_missing(name)) return name;
  }
  return std::string();
}

std::string make_dos_name(const std::string& text, size_t size) {
  if (size > 13) size = 13;
  std::string out;
  if (size == 0) return out;
  for (char c : text) {
    if (out.size() >= size - 1) break;
    if (!is_filename_char(c)) continue;
    if (c == '.') c = '_';
    if (out.size() == 8) {
      // The extension starts here; without room for a character behind the
      // dot the name ends after eight.
      if (out.size() + 2 > size - 1) break;
      out += '.';
    }
    out += c;
  }
  return str_lower(out);
}

}  // namespace kestov
