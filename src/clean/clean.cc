/*
 * Runs the CLEAN command from its option words to its exit code. The options are parsed first,
 * then the dupe records are trimmed if asked, the two directories are listed into the attach
 * table, and the netmail scan fills that table. The reporting and deleting steps rely on a
 * complete table, so a failed scan ends the run before them.
 */
#include "clean/clean.h"

#include <cctype>
#include <memory>
#include <new>

#include "config/config_file.h"
#include "log/messages.h"
#include "send/dupe_db.h"

namespace kestov {

int clean_command(const command_args& args) { return clean(args); }

bool parse_clean_options(const command_args& args, clean_options& options) {
  for (const std::string& word : args) {
    bool known = word.size() >= 2 && (word[0] == '/' || word[0] == '-');
    if (known) {
      switch (std::toupper(static_cast<unsigned char>(word[1]))) {
        case 'P': options.passthru = true; break;
        case 'T': options.tics = true; break;
        case 'M': options.messages = true; break;
        case 'D': options.dupes = true; break;
        // Only the first letter after the sign counts, so "-all" lands here as 'A'.
        case 'A': options = {true, true, true, true}; break;
        default: known = false; break;
      }
    }
    if (!known) {
      msg_out(0, "Ungültige Option: \"%s\"!\n"_cp, word.c_str());
      return false;
    }
  }
  return true;
}

int clean(const command_args& args) {
  clean_options options;
  if (!parse_clean_options(args, options)) return 1;
  int result = 0;
  if (options.dupes) {
    result = trim_duperecs();
    if (!options.passthru && !options.tics && !options.messages) return result;
  }

  std::unique_ptr<attach_table> table;
  listed_dir outbound;
  listed_dir hold;
  try {
    table = std::make_unique<attach_table>();
    msg_out(2, "Verwende %lu Byte Speicher.", static_cast<unsigned long>(table->bytes_reserved()));
    // Each directory is listed once: the listing answers both whether an
    // attached path in it exists and which of its files were sent.
    if (list_dir_once(cfg().outbound_dir, outbound)) table->add_listing(outbound);
    if (list_dir_once(cfg().passthru_dir, hold)) table->add_listing(hold);
  } catch (const std::bad_alloc&) {
    report_no_memory("clean()");
    return 1;
  }
  if (scan_netpath(*table) != 0) return 1;
  // Joined with |=, so a failing step marks the exit code and the next steps still run; a
  // directory that was not listed is reported in its own step.
  result |= clean_missing_attaches(*table, options.messages);
  result |= clean_sent_files(*table, outbound, options.tics, "TIC", sent_kind::tics);
  result |= clean_sent_files(*table, hold, options.passthru, "passthrough", sent_kind::passthrough);
  return result;
}

}  // namespace kestov
