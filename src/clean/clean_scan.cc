#include <new>
#include <string>

#include "clean/clean.h"
#include "config/config_file.h"
#include "log/messages.h"
#include "netmail/msg_header.h"
#include "netmail/netmail_reader.h"
#include "netmail/netmail_writer.h"
#include "platform/dos_process.h"
#include "util/dir_list.h"
#include "util/text.h"

namespace kestov {

namespace {

// Stores one entry for every path of an attach message's subject: the
// subject in lower case, split at blanks, each part trimmed (empty parts name
// nothing).
void add_subject_paths(attach_table& table, int32_t number, const std::string& message, const std::string& subject) {
  std::string text = lower_copy(subject);
  size_t from = 0;
  while (from <= text.size()) {
    size_t blank = text.find(' ', from);
    if (blank == std::string::npos) blank = text.size();
    std::string part = text.substr(from, blank - from);
    trim_spaces(part);
    if (!part.empty()) table.add(number, message, part);
    from = blank + 1;
  }
}

// Reads the header of one listed message and stores its attached paths: 0,
// or 1 when it cannot be read (reported).
int scan_message(attach_table& table, const std::string& directory, const std::string& name, int32_t number) {
  netmail_header_info info;
  dos_file message;
  if (!read_netmail_header_named(directory, name, info, message)) return 1;
  message.close();
  if (info.attribute & MSG_FILE_ATTACHED) add_subject_paths(table, number, name, info.subject);
  return 0;
}

}  // namespace

int scan_netpath(attach_table& table) {
  msg_out(2, "Scanne Netmail Directory nach Fileattaches...");
  const std::string& directory = cfg().netmail_dir;
  dir_list* listing = open_dir_list(directory);
  if (!listing) {
    report_open_error(directory);
    return 1;
  }
  sort_dir_list(listing, compare_entry_numbers);
  int result = 0;
  try {
    while (const dir_entry* entry = read_dir_entry(listing)) {
      if ((entry->mode & DIR_MODE_DIRECTORY) || entry->name.find(".msg") == std::string::npos) continue;
      int64_t number = msg_name_number(entry->name);
      if (number == 0 || number > INT32_MAX) {
        console_printf(2, "Ignoriere: \"%s\"\n", entry->name.c_str());
        continue;
      }
      msg_out(LEVEL_CONSOLE, "Scanne  : %12s\r", entry->name.c_str());
      if (scan_message(table, directory, entry->name, static_cast<int32_t>(number)) != 0) {
        result = 1;
        break;
      }
    }
  } catch (const std::bad_alloc&) {
    // The table grows as far as memory allows; what it could not take
    // might name a file, so nothing is cleaned.
    report_no_memory("scan_netpath(): MAXMAIL");
    result = 1;
  }
  close_dir_list(listing);
  if (result == 0) msg_out(1, "%i Fileattaches gefunden.", static_cast<int>(table.entries().size()));
  return result;
}

}  // namespace kestov
