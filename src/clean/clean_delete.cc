#include <string>

#include "clean/clean.h"
#include "config/config_file.h"
#include "log/messages.h"
#include "netmail/netmail_reader.h"
#include "platform/dos_error.h"
#include "platform/dos_fs.h"
#include "util/wildcard.h"

namespace kestov {

namespace {

// TIC files (.tic) and the TIC archives of the links (.a0c, .z9c ...).
constexpr const char* TIC_NAME_PATTERN = "*.[a-zt][0-9i]c";

// Names CLEAN never touches: the sysop's lists and backups, hidden names,
// directories (the links' TIC directories are not entered), and a host name
// that holds a separator or a drive colon: appended to the directory it
// would name another file than the one listed.
bool never_touched(const dir_entry& e) {
  const std::string& n = e.name;
  return (e.mode & DIR_MODE_DIRECTORY) || n.empty() || n[0] == '.' || n == "files.bbs" || n == "descript.ion" ||
         n.find(".bak") != std::string::npos || n.find_first_of("\\/:") != std::string::npos;
}

// 0, or 1 when the file could not be deleted (reported).
int delete_reported(const std::string& path) {
  if (dos_remove(path) != 0) {
    report_delete_error(path);
    return 1;
  }
  msg_out(0, "-> Entfernt  : \"%s\"", path.c_str());
  return 0;
}

}  // namespace

int clean_missing_attaches(const attach_table& table, bool erase) {
  const std::vector<attach_entry>& entries = table.entries();
  const std::string& directory = cfg().netmail_dir;
  long missing = 0;
  int result = 0;
  size_t first = 0;
  while (first < entries.size()) {
    // The entries of one message follow each other.
    size_t end = first;
    bool dead = true;
    for (; end < entries.size() && entries[end].message == entries[first].message; ++end) {
      const attach_entry& e = entries[end];
      if (!e.missing) {
        dead = false;
        continue;
      }
      msg_out(0, "   Fehlt    : (%4lu.msg) \"%s\"", static_cast<unsigned long>(e.number), e.path.c_str());
      ++missing;
    }
    if (erase && dead) {
      // By its listed name, so that 0001.msg and not 1.msg goes.
      std::string path = directory + entries[first].message;
      if (delete_netmail_named(directory, entries[first].message) != 0) {
        report_delete_error(path);
        result = 1;
      } else {
        msg_out(0, "-> Entfernt  : \"%s\"", path.c_str());
      }
    }
    first = end;
  }
  msg_out(1, "%li fehlende Attach(es) gefunden.", missing);
  return result;
}

int clean_sent_files(attach_table& table, const listed_dir& dir, bool erase, const char* label, sent_kind kind) {
  msg_out(2, "Lösche verschickte %s Dateien..."_cp, label);
  if (!dir.list) {
    sys_errno = dir.error;
    report_open_error(dir.path);
    return 1;
  }
  long sent = 0;
  int result = 0;
  for (const dir_entry& e : dir.list->entries) {
    if (never_touched(e)) continue;
    if (match_pattern(TIC_NAME_PATTERN, e.name) != (kind == sent_kind::tics)) continue;
    // Still queued: some message names it.
    if (table.names(dir.path, e.name)) continue;
    std::string path = dir.path + e.name;
    msg_out(0, "   Verschickt: \"%s\"", path.c_str());
    ++sent;
    if (erase) result |= delete_reported(path);
  }
  msg_out(1, "%li versendete Datei(en) gefunden.", sent);
  return result;
}

}  // namespace kestov
