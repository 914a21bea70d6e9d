/*
 * Writes new contents to a temporary file and moves it over the real one with dos_replace.
 * Prepare, commit and discard share no handle: each derives the temporary name from the path
 * again, so they must be given the same path, and prepare must succeed before commit.
 */
#include "config/safe_write.h"

#include "log/messages.h"
#include "platform/dos_error.h"
#include "platform/dos_fs.h"
#include "platform/dos_replace.h"

namespace kestov {

std::string safe_write_temp_name(const std::string& path) {
  size_t name_start = path.find_last_of("\\/:");
  // The search for the dot starts behind the last separator or drive colon, so the dot in
  // "d:\a.b\noext" does not count.
  name_start = name_start == std::string::npos ? 0 : name_start + 1;
  size_t dot = path.find('.', name_start);
  size_t base_end = dot == std::string::npos ? path.size() : dot;
  return path.substr(0, base_end) + ".$$$";
}

namespace {

// Removes the temporary file while keeping the error number of the failure.
safe_write_status give_up(dos_file& file, const std::string& temp, safe_write_status status) {
  // Closing and removing may set sys_errno themselves.
  int error = sys_errno;
  if (file.is_open()) file.close();
  dos_remove(temp);
  sys_errno = error;
  return status;
}

}  // namespace

safe_write_status prepare_file_safely(const std::string& path, const file_body& body, safe_write_sync sync,
                                      file_access access) {
  std::string temp = safe_write_temp_name(path);
  dos_file file;
  if (file.open(temp, "wb", share_mode::deny_none, access) != 0) return safe_write_status::open_failed;
  // The file's own error state also counts, in case the body returned 0 despite a failed write.
  if (body(file) != 0 || file.error()) return give_up(file, temp, safe_write_status::write_failed);
  int flushed = sync == safe_write_sync::flushed ? file.sync() : file.flush();
  if (flushed != 0) return give_up(file, temp, safe_write_status::write_failed);
  // Closing can still report a failure, so its result decides too.
  if (file.close() != 0) return give_up(file, temp, safe_write_status::write_failed);
  return safe_write_status::done;
}

safe_write_status commit_file_safely(const std::string& path, bool keep_on_failure) {
  std::string temp = safe_write_temp_name(path);
  if (dos_replace(temp, path) == 0) return safe_write_status::done;
  if (keep_on_failure) return safe_write_status::write_failed;
  // Never opened, so give_up skips the close and just removes the temporary file.
  dos_file closed;
  return give_up(closed, temp, safe_write_status::write_failed);
}

void discard_prepared_file(const std::string& path) {
  dos_file closed;
  give_up(closed, safe_write_temp_name(path), safe_write_status::done);
}

safe_write_status write_file_safely(const std::string& path, const file_body& body, safe_write_sync sync,
                                    file_access access) {
  safe_write_status prepared = prepare_file_safely(path, body, sync, access);
  if (prepared != safe_write_status::done) return prepared;
  return commit_file_safely(path);
}

int save_file_safely(const std::string& path, const file_body& body, safe_write_sync sync, file_access access) {
  switch (write_file_safely(path, body, sync, access)) {
    case safe_write_status::done:
      return 0;
    case safe_write_status::open_failed:
      report_open_error(path);
      return 1;
    case safe_write_status::write_failed:
      report_write_error(path);
      return 1;
  }
  return 1;
}

}  // namespace kestov
