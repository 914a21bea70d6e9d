// File work of kestov-setup, through the DOS layer like the program's own: the
// home directory's files read whole, a set of files replaced all together, and
// the guard that keeps a compile and a running kestov apart.
#pragma once

#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "platform/dos_file.h"
#include "setup_tables.h"

namespace kestov::setup {

// The whole file, or nothing when it does not exist. A file that exists but
// cannot be read gives nothing and sets `problem`.
std::optional<std::string> read_whole_file(const std::string& dos_path, std::string& problem);

// The five files of the home directory (home ends in a backslash).
table_images read_images(const std::string& home, std::string& problem);

// One file to write: its DOS path, its bytes, and who may read it: the owner
// alone for a file that holds passwords (kestov.toml, users.kv, groups.kv,
// the snapshot), from the first byte of its temporary file on.
struct file_image {
  std::string path;
  std::string bytes;
  file_access access = file_access::everyone;
};

// Writes every file under a temporary name first and replaces the old files
// only when all were written: a full disk leaves every old file as it was. A
// file that existed keeps its mode. Returns "" or what failed.
std::string replace_files(const std::vector<file_image>& files);

// The program holds a write lock on its log file while it runs. Taking that
// lock keeps kestov from starting while the files are rewritten, and tells
// whether it runs now.
class run_guard {
 public:
  // True when the lock is held or the log does not exist yet; false when
  // another process (a running kestov) holds it.
  bool take(const std::string& log_file);

 private:
  dos_file file_;
};

// A DOS path of a host word (a path from the command line or KESTOV).
std::string dos_word(const std::string& host_word);
// The error text of the DOS layer's current error number.
std::string system_error_text();

}  // namespace kestov::setup
