/*
 * Settles the process-wide home directory from an environment variable or the program's own path,
 * and tests paths against the DOS file system. set_home_path stores its answer in the_util().home,
 * which home_dir returns and home_path puts in front of plain names, so it must run before them.
 * The last functions fill a file with one byte value and wait for a key with a countdown.
 */
#include "util/home.h"

#include <algorithm>

#include "platform/dos_error.h"
#include "platform/dos_fs.h"
#include "platform/dos_process.h"
#include "util/text.h"
#include "util/util_state.h"

namespace kestov {

namespace {

bool is_drive_root(const std::string& dir) { return dir.size() == 3 && dir[1] == ':' && dir[2] == '\\'; }

}  // namespace

std::string& trim_backslashes(std::string& path) {
  while (!path.empty() && path.back() == '\\') path.pop_back();
  return path;
}

std::string test_name(const std::string& path) {
  std::string name = path;
  trim_backslashes(name);
  if (name.empty() && !path.empty()) return "\\";
  // "d:\" was trimmed to "d:" and gets its backslash back, while a bare "d:" is left alone: in DOS
  // the first is the drive's root, the second its current directory.
  if (name.size() == 2 && name[1] == ':' && path.size() > 2) name += '\\';
  return name;
}

bool dir_exists(const std::string& dir) {
  dos_stat_info st;
  return dos_stat(test_name(dir), st) == 0 && st.is_dir;
}

const std::string& home_dir() { return the_util().home; }

int set_home_path(const std::string& program_path, const std::string& variable) {
  set_time_zone();
  std::optional<std::string> value = get_env(variable);
  std::string home;
  int result = 0;
  // DOS knows no empty variables: an empty value counts as not set.
  if (value && !value->empty()) {
    home = host_to_dos(*value);
    add_backslash(home);
    // A home that is too long returns before the assignment at the end, so the stored one stays;
    // one that is merely missing is stored all the same, with result 1.
    if (home.size() > MAX_HOME) {
      sys_errno = DOS_ENAMETOOLONG;
      return 1;
    }
    // The added backslash makes dir_missing test the whole home and not its parent.
    result = dir_missing(home) ? 1 : 0;
  } else {
    home = dir_part(host_to_dos(program_path));
    if (home.size() > MAX_HOME) {
      sys_errno = DOS_ENAMETOOLONG;
      return 1;
    }
  }
  the_util().home = str_lower(home);
  return result;
}

std::string dir_part(const std::string& path) {
  size_t cut = path.rfind('\\');
  std::string out = cut == std::string::npos ? std::string("\\") : path.substr(0, cut + 1);
  return str_lower(out);
}

std::string& add_backslash(std::string& path) {
  if (path.empty() || path.back() != '\\') path += '\\';
  return str_lower(path);
}

int path_missing(const std::string& path) {
  std::string name = test_name(path);
  if (name.size() > MAX_PATH) {
    sys_errno = DOS_ENAMETOOLONG;
    return 1;
  }
  if (name.empty() || name.find_first_of("*?") != std::string::npos) {
    sys_errno = DOS_ENOENT;
    return 1;
  }
  dos_stat_info st;
  return dos_stat(name, st) == 0 ? 0 : 1;
}

int dir_missing(const std::string& path) {
  if (path.empty()) return 0;
  if (path.size() > MAX_PATH) {
    sys_errno = DOS_ENAMETOOLONG;
    return 1;
  }
  sys_errno = 0;
  std::string dir = dir_part(path);
  // For "d:\x.txt" the root "d:\" stays whole; for "x.txt" the "\" from dir_part is trimmed to
  // nothing.
  if (!is_drive_root(dir)) trim_backslashes(dir);
  // A file in the current directory or in the root: nothing to test.
  if (dir.empty()) return 0;
  dos_stat_info st;
  if (dos_stat(dir, st) != 0 || !st.is_dir) {
    if (sys_errno == 0) sys_errno = DOS_ENOENT;
    return 1;
  }
  return 0;
}

int home_path(std::string& path) {
  if (!path.empty() && path.find('\\') == std::string::npos) path = the_util().home + path;
  str_lower(path);
  return dir_missing(path);
}

int write_fill(dos_file& file, unsigned char value, long count) {
  const std::string chunk(4096, static_cast<char>(value));
  // 6000 bytes go out as 4096 and then 1904; a count of 0 or less writes nothing and succeeds.
  while (count > 0) {
    size_t n = static_cast<size_t>(std::min<long>(count, static_cast<long>(chunk.size())));
    if (file.write(chunk.data(), n) != n) return 1;
    count -= static_cast<long>(n);
  }
  return 0;
}

int wait_key(int seconds) {
  // Without a terminal no key can ever come: do not make a script wait.
  if (!stdin_is_terminal()) return -1;
  int64_t start = time_now();
  int64_t shown = -1;
  for (;;) {
    int64_t passed = time_now() - start;
    if (passed >= seconds || key_waiting()) break;
    int64_t remaining = seconds - passed;
    // The loop polls about every 50 ms but redraws only when the second changes; the backspaces
    // put the cursor back for the next number.
    if (remaining != shown) {
      console_printf(1, "%3i\b\b\b", static_cast<int>(remaining));
      shown = remaining;
    }
    sleep_ms(50);
  }
  console_write(1, "  0\b\b\b");
  // The loop may have ended on time or on a key, so the keyboard is asked again.
  return key_waiting() ? read_key_no_echo() : -1;
}

unsigned long free_memory() { return 0; }

}  // namespace kestov
