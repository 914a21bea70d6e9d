// Writing a whole file without ever losing the old one: the new bytes go into a
// temporary file beside it ("<dir><base>.$$$"), are flushed to the disk, and
// only then take the place of the old file by a rename (dos_replace). A full
// disk or a stop halfway leaves the old file exactly as it was.
#pragma once

#include <functional>
#include <string>

#include "platform/dos_file.h"

namespace kestov {

enum class safe_write_status {
  done,
  open_failed,   // the temporary file could not be created
  write_failed,  // writing, flushing, closing or the final rename failed
};

// The body gets the open temporary file (binary) and returns 0, or nonzero
// when a write failed. On failure the temporary file is removed, the old file
// is untouched and sys_errno tells the reason.
using file_body = std::function<int(dos_file&)>;

// flushed: the new bytes reach the disk (fsync) before the rename: for the
// configuration, the tables and the dupe database. unflushed: the rename alone,
// for files rewritten once per imported file (files.bbs), where an fsync each
// time would cost more than the whole forwarding of the file; a stopped
// program still leaves the old or the new file, never a mix.
enum class safe_write_sync { flushed, unflushed };

// access: who may read the new file: the owner alone (0600) for a file that
// holds passwords (its temporary file too, from the start), else as the host's
// defaults allow. A file that existed keeps its own mode either way.
safe_write_status write_file_safely(const std::string& path, const file_body& body,
                                    safe_write_sync sync = safe_write_sync::flushed,
                                    file_access access = file_access::everyone);

// The two halves of write_file_safely, for files that change together:
// prepare writes (and flushes) the temporary file, removing it again when that
// fails; commit puts a prepared file in its place (done, or write_failed with
// the temporary file removed); discard removes a prepared file that is not to
// be committed.
safe_write_status prepare_file_safely(const std::string& path, const file_body& body,
                                      safe_write_sync sync = safe_write_sync::flushed,
                                      file_access access = file_access::everyone);
// keep_on_failure: a prepared file that cannot take its place stays, for a
// journal that finishes the commit later.
safe_write_status commit_file_safely(const std::string& path, bool keep_on_failure = false);
void discard_prepared_file(const std::string& path);

// write_file_safely, reporting a failure with the path of the real file as
// "Kann "%s" nicht öffnen! ..." or "Kann "%s" nicht schreiben! ..."; 0 or 1.
int save_file_safely(const std::string& path, const file_body& body,
                     safe_write_sync sync = safe_write_sync::flushed, file_access access = file_access::everyone);

// The temporary file used for path: its directory, its name up to the first
// dot, then ".$$$".
std::string safe_write_temp_name(const std::string& path);

}  // namespace kestov
