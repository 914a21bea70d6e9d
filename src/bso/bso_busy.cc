#include "bso/bso_busy.h"

#include "log/messages.h"
#include "platform/dos_error.h"
#include "platform/dos_file.h"
#include "platform/dos_fs.h"
#include "platform/dos_process.h"
#include "util/file_ops.h"
#include "util/home.h"

namespace kestov {

namespace {

constexpr std::string_view BUSY_MARK = " kestov-bso\n";

// The owner of the busy file at path, 0 when it is none of ours or cannot be
// read (another program's file counts as held); -1 when it is empty.
int owner_of(const std::string& path) {
  dos_file file;
  if (file.open(path, "rb", share_mode::deny_none) != 0) return 0;
  char text[64];
  size_t n = file.read(text, sizeof text);
  file.close();
  return n == 0 ? -1 : busy_file_owner(std::string_view(text, n));
}

bool stale(int owner) { return owner > 0 && owner != current_process_id() && !process_running(owner); }

// 0 created, 1 exists, -1 failed (not reported).
int create_busy(const std::string& path) {
  dos_file file;
  if (file.open(path, "wbx", share_mode::deny_none) != 0) return sys_errno == DOS_EEXIST ? 1 : -1;
  std::string text = busy_file_text(current_process_id());
  if (file.write(text) != text.size() || file.close() != 0) {
    int error = sys_errno;
    file.close();
    dos_remove(path);
    sys_errno = error;
    return -1;
  }
  return 0;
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
  int created = create_busy(path);
  if (created == 1) {
    int owner = owner_of(path);
    if (!stale(owner)) return busy_status::busy;
    msg_out(1, "Übernehme \"%s\": Prozess %i von kestov-bso existiert nicht mehr."_cp, path.c_str(), owner);
    if (dos_remove(path) != 0 && sys_errno != DOS_ENOENT) {
      report_delete_error(path);
      return busy_status::failed;
    }
    created = create_busy(path);
    if (created == 1) return busy_status::busy;  // the mailer was quicker
  }
  if (created != 0) {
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

bool remove_stale_busy(const std::string& path) {
  if (!dos_exists(path)) return false;
  int owner = owner_of(path);
  if (owner != -1 && !stale(owner)) return false;
  if (dos_remove(path) != 0) {
    report_delete_error(path);
    return false;
  }
  if (owner == -1)
    msg_out(1, "Entferne \"%s\": leer, von einem abgebrochenen Lauf.", path.c_str());
  else
    msg_out(1, "Entferne \"%s\": Prozess %i von kestov-bso existiert nicht mehr.", path.c_str(), owner);
  return true;
}

}  // namespace kestov
