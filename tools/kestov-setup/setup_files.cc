/*
 * Reads files whole and replaces a set of them in two passes: first each new content goes into a
 * temporary file beside its target, then the temporaries take the targets' places one by one.
 * Failures come back as text that system_error_text builds from the shared sys_errno, so the text
 * has to be made before another call changes that number.
 */
#include "setup_files.h"

#include "log/messages.h"
#include "platform/cp437.h"
#include "platform/dos_error.h"
#include "platform/dos_fs.h"
#include "platform/dos_replace.h"

namespace kestov::setup {

std::string system_error_text() {
  int number = sys_errno;
  std::string text = cp437_to_utf8(error_text());
  return "error " + std::to_string(number) + ": " + text;
}

std::string dos_word(const std::string& host_word) { return host_to_dos(host_word); }

std::optional<std::string> read_whole_file(const std::string& dos_path, std::string& problem) {
  dos_stat_info st;
  if (dos_stat(dos_path, st) != 0) return std::nullopt;
  dos_file file;
  if (st.is_dir || file.open(dos_path, "rb") != 0) {
    // A directory is never opened, so the number is set by hand; otherwise the message would show
    // a stale error.
    if (st.is_dir) sys_errno = DOS_EISDIR;
    problem = "cannot open " + resolve_path(dos_path) + " (" + system_error_text() + ")";
    return std::nullopt;
  }
  std::string bytes;
  char buf[65536];
  for (;;) {
    size_t n = file.read(buf, sizeof buf);
    bytes.append(buf, n);
    // A short read means the end or an error, so error() is asked after the loop. A file of
    // exactly 65536 bytes takes a second read that gives 0.
    if (n < sizeof buf) break;
  }
  if (file.error()) {
    problem = "cannot read " + resolve_path(dos_path) + " (" + system_error_text() + ")";
    return std::nullopt;
  }
  file.close();
  return bytes;
}

// All five reads share `problem`: a later failure overwrites an earlier one, and a missing file
// leaves it as it was.
table_images read_images(const std::string& home, std::string& problem) {
  table_images images;
  images.cfg = read_whole_file(home + CFG_FILE, problem);
  images.groups = read_whole_file(home + GROUPS_FILE, problem);
  images.areas = read_whole_file(home + AREAS_FILE, problem);
  images.users = read_whole_file(home + USERS_FILE, problem);
  images.userareas = read_whole_file(home + USERAREAS_FILE, problem);
  return images;
}

namespace {

std::string temp_name(const std::string& path, size_t index) {
  return path.substr(0, path.rfind('\\') + 1) + "kvsetup" + std::to_string(index) + ".$$$";
}

bool write_one(const std::string& path, const std::string& bytes, bool owner_only) {
  dos_file file;
  if (file.open(path, "wb") != 0) return false;
  if ((owner_only && dos_set_owner_only(path) != 0) || file.write(bytes.data(), bytes.size()) != bytes.size() ||
      file.sync() != 0) {
    // Closing may change the error number, and the caller reports the one of the step that failed.
    int error = sys_errno;
    file.close();
    sys_errno = error;
    return false;
  }
  return file.close() == 0;
}

}  // namespace

std::string replace_files(const std::vector<std::pair<std::string, std::string>>& files,
                          const std::set<std::string>& owner_only) {
  std::vector<std::string> temps;
  std::string failure;
  for (size_t i = 0; i < files.size(); ++i) {
    std::string temp = temp_name(files[i].first, i);
    // Noted before the write, so that the loop at the end also removes a half-written file.
    temps.push_back(temp);
    if (!write_one(temp, files[i].second, owner_only.count(files[i].first) != 0)) {
      failure = "cannot write " + resolve_path(temp) + " (" + system_error_text() + ")";
      break;
    }
  }
  if (failure.empty()) {
    for (size_t i = 0; i < files.size(); ++i) {
      if (dos_replace(temps[i], files[i].first) != 0) {
        failure = "cannot replace " + resolve_path(files[i].first) + " (" + system_error_text() +
                  "); the files before it are new, it and the files after it are old";
        break;
      }
      // An empty name marks a temporary that has already become the real file; the cleanup below
      // skips it.
      temps[i].clear();
    }
  }
  for (const std::string& t : temps)
    if (!t.empty()) dos_remove(t);
  return failure;
}

bool run_guard::take(const std::string& log_file) {
  if (log_file.empty() || !dos_exists(log_file)) return true;
  // The open file is a member, so the lock lasts beyond this call.
  if (file_.open(log_file, "r+b", share_mode::deny_write) == 0) return true;
  // Only a lock held by another process means that kestov runs; a log file we
  // may not open at all is the program's problem, not ours.
  return sys_errno != DOS_EACCES;
}

}  // namespace kestov::setup
