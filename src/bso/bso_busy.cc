#include "bso/bso_busy.h"

#include <vector>

#include "log/messages.h"
#include "platform/dos_error.h"
#include "platform/dos_file.h"
#include "platform/dos_fs.h"
#include "platform/dos_process.h"
#include "util/file_ops.h"
#include "util/home.h"
#include "util/text.h"
#include "util/wildcard.h"

namespace kestov {

namespace {

constexpr std::string_view BUSY_MARK = " kestov-bso\n";

// The name the busy file is written under before it takes its own.
std::string busy_temp_path(const std::string& path) { return path.substr(0, path.rfind('.')) + ".bs$"; }

// The owner of the busy file at path, 0 when it is none of ours or cannot be
// read (another program's file counts as held).
int owner_of(const std::string& path) {
  dos_file file;
  if (file.open(path, "rb", share_mode::deny_none) != 0) return 0;
  char text[64];
  size_t n = file.read(text, sizeof text);
  file.close();
  return busy_file_owner(std::string_view(text, n));
}

bool stale(int owner) { return owner > 0 && owner != current_process_id() && !process_running(owner); }

// 0 made, 1 taken by another, -1 failed (not reported).
int make_busy(const std::string& path) {
  std::string temp = busy_temp_path(path);
  dos_file file;
  if (file.open(temp, "wb", share_mode::deny_none) != 0) return -1;
  std::string text = busy_file_text(current_process_id());
  bool written = file.write(text) == text.size() && file.close() == 0;
  if (written && dos_rename_new(temp, path) == 0) return 0;
  int error = sys_errno;
  file.close();
  bool taken = written && dos_exists(path);
  dos_remove(temp);
  sys_errno = error;
  return taken ? 1 : -1;
}

// Removes the file when a gone kestov-bso left it; true when it did.
bool remove_if_stale(const std::string& path) {
  int owner = owner_of(path);
  if (!stale(owner)) return false;
  if (dos_remove(path) != 0) {
    if (sys_errno != DOS_ENOENT) report_delete_error(path);
    return false;
  }
  msg_out(1, "Entferne \"%s\": Prozess %i von kestov-bso existiert nicht mehr.", path.c_str(), owner);
  return true;
}

// The busy files and half-made busy files of one directory.
void sweep_dir(const std::string& dir) {
  std::vector<std::string> names;
  uint64_t generation = 0;
  if (dos_dir_names(dir, names, generation) != 0) return;
  for (const std::string& name : names) {
    std::string lower = lower_copy(name);
    if (match_pattern("*.bsy", lower)) remove_if_stale(dir + lower);
    // Only kestov-bso writes these, and only one kestov-bso runs (its log
    // is locked): one that is there was left by a killed run.
    if (match_pattern("*.bs$", lower) && dos_remove(dir + lower) != 0 && sys_errno != DOS_ENOENT)
      report_delete_error(dir + lower);
  }
}

// The directories of a zone's outbound: the outbound and its points'.
void sweep_zone(const std::string& dir) {
  sweep_dir(dir);
  std::vector<std::string> names;
  uint64_t generation = 0;
  if (dos_dir_names(dir, names, generation) != 0) return;
  for (const std::string& name : names) {
    std::string lower = lower_copy(name);
    if (match_pattern("????????.pnt", lower) && dir_exists(dir + lower)) sweep_dir(dir + lower + "\\");
  }
}

}  // namespace

std::string busy_file_text(int pid) { return std::to_string(pid) + std::string(BUSY_MARK); }

int busy_file_owner(std::string_view text) {
  size_t digits = 0;
  while (digits < text.size() && text[digits] >= '0' && text[digits] <= '9') ++digits;
  if (digits == 0 || digits > 9 || text.substr(digits) != BUSY_MARK) return 0;
  return std::stoi(std::string(text.substr(0, digits)));
}

busy_status take_busy(const std::string& path) {
  std::string dir = dir_part(path);
  if (!dir_exists(dir) && make_path(dir) != 0) {
    report_create_error(dir);
    return busy_status::failed;
  }
  int made = make_busy(path);
  if (made == 1) {
    int owner = owner_of(path);
    if (!stale(owner)) return busy_status::busy;
    msg_out(1, "Übernehme \"%s\": Prozess %i von kestov-bso existiert nicht mehr."_cp, path.c_str(), owner);
    if (dos_remove(path) != 0 && sys_errno != DOS_ENOENT) {
      report_delete_error(path);
      return busy_status::failed;
    }
    made = make_busy(path);
    if (made == 1) return busy_status::busy;  // the mailer was quicker
  }
  if (made != 0) {
    report_create_error(path);
    return busy_status::failed;
  }
  return busy_status::taken;
}

int release_busy(const std::string& path) {
  if (dos_remove(path) == 0) return 0;
  report_delete_error(path);
  return 1;
}

void remove_stale_busy_files(const bso_layout& layout) {
  sweep_zone(layout.outbound);
  // The other zones' outbounds beside the default zone's.
  std::string parent = layout.outbound;
  if (!parent.empty() && parent.back() == '\\') parent.pop_back();
  parent = parent.substr(0, parent.rfind('\\') + 1);
  std::vector<std::string> names;
  uint64_t generation = 0;
  if (dos_dir_names(parent.empty() ? std::string(".") : parent, names, generation) != 0) return;
  std::string prefix = lower_copy(layout.outbound_name) + ".";
  for (const std::string& name : names) {
    std::string lower = lower_copy(name);
    if (lower.size() < prefix.size() + 3 || lower.compare(0, prefix.size(), prefix) != 0) continue;
    if (lower.find_first_not_of("0123456789abcdef", prefix.size()) != std::string::npos) continue;
    if (dir_exists(parent + lower)) sweep_zone(parent + lower + "\\");
  }
}

}  // namespace kestov
