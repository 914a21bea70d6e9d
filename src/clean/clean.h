// CLEAN: tidies what the sending side leaves behind. It reads every attach
// message of the netmail directory and reports, and with the matching option
// deletes: attach messages all of whose files are gone (/m), TIC files and
// TIC archives in the outbound that no message names any more (/t), and files
// in the Passthru Hold directory that no message names any more (/p). /d packs
// the dupe records, /a does all of it; without options it only reports.
//
// CLEAN deletes only files it listed in those two directories (and dead
// messages in the netmail directory); a path from a message subject is only
// looked at, never deleted, wherever it points.
#pragma once

#include <string>

#include "clean/attach_table.h"
#include "util/command_args.h"

namespace kestov {

struct clean_options {
  bool passthru = false;  // /p
  bool tics = false;      // /t
  bool messages = false;  // /m
  bool dupes = false;     // /d
};

// The CLEAN command word's handler (the dispatcher has shown the help when it
// was asked for): clean.
int clean_command(const command_args& args);
// 0 on success. 1 on an invalid option, or when the netmail directory or one
// of its messages cannot be read (nothing is reported or deleted then); also 1
// when a step reported a failure (the dupe records not packed, a directory
// not listed, a file not deleted), the other steps having run: a nightly run
// tells its failures by its exit code.
int clean(const command_args& args);
// /p /t /m /d and /a (all four), either case, "/" or "-"; false after
// "Ungültige Option" for any other word.
bool parse_clean_options(const command_args& args, clean_options& options);

// Reads the header of every message of the netmail directory and stores each
// path that an attach message names. 0, or 1 when the directory cannot be
// listed or a message read (reported).
int scan_netpath(attach_table& table);
// Reports every missing attached path; with erase deletes the messages all of
// whose paths are missing. 0, or 1 when a message could not be deleted
// (reported).
int clean_missing_attaches(const attach_table& table, bool erase);

enum class sent_kind { tics, passthrough };
// Reports (and with erase deletes) the files of the listed directory that no
// message names: in TIC mode the TIC files and TIC archives, in passthrough
// mode every other file. files.bbs, descript.ion, *.bak, names beginning
// with a dot and directories are never touched. 0, or 1 when the directory
// could not be listed or a file not deleted (reported).
int clean_sent_files(attach_table& table, const listed_dir& dir, bool erase, const char* label, sent_kind kind);

}  // namespace kestov
