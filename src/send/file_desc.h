// The description file "files.bbs" of a file area (for a passthrough area: in
// the Passthru Hold directory): an imported file's entry is written from its
// TIC's LDesc or Desc lines, and a file sent again gets its entry read back
// into Desc and LDesc lines of its TIC text.
//
// files.bbs lines: an empty line; a comment or header line (first character
// "-" or one that cannot begin a DOS file name); an entry (the file name, a
// blank, the first description line); and, directly after an entry, its
// continuation lines (first character a blank, ">", "|", "+" or the configured
// continuation character).
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "config/records.h"
#include "send/tic_writer.h"
#include "send/tic_entry.h"

namespace kestov {

// The longest files.bbs line read back into a TIC; the rest is skipped.
inline constexpr size_t MAX_BBS_LINE = 499;
// desc_from_files_bbs lets the TIC text grow to at most this.
inline constexpr size_t MAX_DESC_TEXT = 20000;

// Enters the entry's file into its area's files.bbs (kinds FORWARD and
// LOCALHATCH only; other kinds change nothing and give 0).
//
// entry_written is shared by a caller's successive calls for one file: while
// it is set no entry is added; a call that added the entry sets it. With
// remove_old, an older entry of the same file name and its continuation lines
// are dropped. Where a new entry goes follows the area's description kind:
// in place of the old entry of the same name when bit 15 is set and there is
// one; otherwise by the low 15 bits: 1 in name order, 2 first, any other value
// last (the caller presets entry_written for 8, no entries).
//
// The file is replaced whole through a temporary file beside it, and only once
// that was written completely; a failure leaves files.bbs as it was (reported,
// result 1). A files.bbs that does not exist yet is created holding the single
// entry; that call gives 1 whether or not it succeeded (callers ignore the
// result). A file name the TIC could not give safely (empty, or marked
// unsafe) changes nothing and gives 1.
int update_files_bbs(const tic_entry& entry, const area_rec& area, send_kind kind, bool& entry_written,
                     bool remove_old);

// Appends the file's files.bbs description to the entry's text: "Desc" with the
// first line, and when there are more, "LDesc" with every line. Nothing when
// files.bbs has no entry for the file; an unreadable files.bbs is reported.
// The text grows to at most MAX_DESC_TEXT characters. Always 0.
int desc_from_files_bbs(tic_entry& entry, const area_rec& area);
// Its two steps, for a rescan that sends many files of one area: the area's
// files.bbs read whole (0, or 1 when it cannot be read: reported; one that
// cannot be opened is shown but not counted as the command's failure), and the
// file's description appended from that text.
int read_files_bbs(const area_rec& area, std::string& content);
void desc_from_bbs_text(tic_entry& entry, const std::string& content);

// The steps, on texts whose lines end in "\n" (the file's content as read in
// text mode, up to a Ctrl-Z):
//
// One entry as written: name, download counter, description lines.
void write_bbs_entry(std::string& out, const tic_entry& entry);
// Copies the lines, dropping the old entry of the file when remove_old, and
// writing the new one in its place when the description kind asks for that
// (setting entry_written). The result ends with a line feed unless it is empty.
void copy_bbs(std::string_view in, std::string& out, const tic_entry& entry, const area_rec& area,
              bool& entry_written, bool remove_old);
// Copies the lines with the new entry before the first entry whose name sorts
// after the file's name (case ignored), or at the end.
void insert_bbs_sorted(std::string_view in, std::string& out, const tic_entry& entry);

// The entries of files that leave an area (a Replaces line deleted them or
// moved them to the replace area). take_bbs_entries drops the entries of the
// named files, each with its continuation lines, from the files.bbs in dir
// (ending in a backslash); with taken, each dropped entry's lines ("\n" line
// ends) are added there. put_bbs_entries enters such entries into the
// files.bbs in dir (created when missing), each in place of an older entry of
// its name, placed as the description kind asks (name order, first, last;
// none for kind 8). Both replace files.bbs whole through a temporary file; 0,
// or 1 when it cannot be read or written (reported, files.bbs unchanged).
int take_bbs_entries(const std::string& dir, const std::vector<std::string>& names, std::vector<std::string>* taken);
int put_bbs_entries(const std::string& dir, const std::vector<std::string>& entries, uint16_t desc_kind);

// The directory holding the area's files.bbs.
std::string files_bbs_dir(const area_rec& area);

// Files of an area's directory that belong to its housekeeping and are never
// sent (rescans, NEWFILEHATCH): the description files "files.bbs" and
// "descript.ion", and names holding ".bak" or "tempfile.". Names in lower case.
bool is_area_housekeeping(const std::string& name);

}  // namespace kestov
