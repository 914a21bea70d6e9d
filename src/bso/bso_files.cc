/*
 * Reads, replaces, removes and cuts back files by path, keeping no state between calls. The
 * hand-over reads a flow file whole and journals its length; a roll-back cuts the file to that
 * length, then removes the packet.
 */
#include "bso/bso_files.h"

#include "config/safe_write.h"
#include "log/messages.h"
#include "platform/dos_error.h"
#include "platform/dos_file.h"
#include "platform/dos_fs.h"

namespace kestov {

read_status load_whole_file(const std::string& path, std::string& text, int64_t limit) {
  text.clear();
  dos_stat_info st;
  if (dos_stat(path, st) != 0) {
    if (sys_errno == DOS_ENOENT) return read_status::missing;
    report_open_error(path);
    return read_status::failed;
  }
  if (st.size > limit) {
    sys_errno = DOS_EFBIG;
    return read_status::failed;
  }
  dos_file file;
  if (file.open(path, "rb", share_mode::deny_none) != 0) {
    if (sys_errno == DOS_ENOENT) return read_status::missing;
    report_open_error(path);
    return read_status::failed;
  }
  text.reserve(static_cast<size_t>(st.size));
  char buf[16384];
  size_t n;
  while ((n = file.read(buf, sizeof buf)) > 0) {
    text.append(buf, n);
    // The file can grow after the stat, so the limit is checked again on the bytes really read;
    // text then keeps what was read so far.
    if (static_cast<int64_t>(text.size()) > limit) {
      sys_errno = DOS_EFBIG;
      return read_status::failed;
    }
  }
  if (file.error()) {
    report_read_error(path);
    return read_status::failed;
  }
  return read_status::read;
}

int replace_file(const std::string& path, std::string_view text) {
  return save_file_safely(
      path, [&](dos_file& file) { return file.write(text) == text.size() ? 0 : 1; }, safe_write_sync::unflushed);
}

int remove_file(const std::string& path) {
  if (dos_remove(path) == 0 || sys_errno == DOS_ENOENT) return 0;
  report_delete_error(path);
  return 1;
}

int cut_file(const std::string& path, int64_t size) {
  dos_stat_info st;
  if (dos_stat(path, st) != 0 || st.size <= size) return 0;
  // A flow file that was missing before its batch has old size 0, so removal restores that state.
  // With size 300, a file of 420 bytes loses its last 120.
  if (size == 0) return remove_file(path);
  dos_file file;
  if (file.open(path, "r+b", share_mode::deny_none) != 0) {
    report_open_error(path);
    return 1;
  }
  if (file.truncate(size) != 0 || file.close() != 0) {
    // The second close() may change sys_errno, so the first error is kept for the report.
    int error = sys_errno;
    file.close();
    sys_errno = error;
    report_write_error(path);
    return 1;
  }
  return 0;
}

}  // namespace kestov
