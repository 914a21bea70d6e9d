// Import of an accepted file into its area and its distribution: the common
// end of TOSS, HATCH and NEWFILEHATCH. import_tic repacks the file into the
// archive format of the area's group, replaces older files the TIC names,
// enters the description, moves or copies the file into the area (or the
// Passthru Hold directory), records it in the dupe database, books the area
// and hands the file to every link that receives the area.
//
// A toss keeps a journal of its imports ("toss.jnl" in the home directory)
// while it runs: which TIC's file has reached its area, whether the area was
// booked, and which links have been sent the file. A toss that was stopped
// between moving a file and deleting its TIC finds the TIC again at the next
// run with its file gone from the inbound; the journal then lets it finish
// that import (book, send to the links still missing, delete the TIC) instead
// of refusing the TIC or sending the file twice.
#pragma once

#include <set>
#include <string>

#include "config/records.h"
#include "send/tic_writer.h"
#include "send/tic_entry.h"
#include "util/dir_list.h"

namespace kestov {

// The results of import_tic.
inline constexpr int IMPORT_DONE = 0;
inline constexpr int IMPORT_FAILED = 1;
inline constexpr int IMPORT_DUPE = 2;

// The results of repack_file besides the actions of the errorlevel table.
inline constexpr int REPACK_NOTHING = 0;
inline constexpr int REPACK_LEAVE = 1;
inline constexpr int REPACK_DONE = 3;

// The journal file in the home directory.
inline constexpr const char* TOSS_JOURNAL_NAME = "toss.jnl";

// Imports the file source_dir + entry.file_name into the area and sends it on.
// copy: copy instead of move; no_transfer: the file lies in its destination
// already; refuse_dupes: a duplicate is refused with DUP. 0 imported and
// distributed; 1 failed (reported; the TIC has been refused with ERR or stays
// for the next run, also when the file is in its area but a link could not
// be sent it: a toss's journal then lets the next run send it to the links
// still missing); 2 duplicate. The entry follows the file: file_name,
// size, date and crc may change. The area record is stored back.
// A hatched file (LOCALHATCH) that would take the place of a file of its name
// in the area is not imported (reported, result 1, nothing moved or
// refused) unless a Replaces line of its text names that file.
int import_tic(tic_entry& entry, area_rec& area, const std::string& source_dir, bool copy, bool no_transfer,
               bool refuse_dupes, send_kind kind);

// Runs the configured repack command for the file at path with the target
// packer: 0 nothing done, 3 repacked (the new file lies beside the old one
// under the name with the target as its extension), 1 leave the TIC for the
// next run, or the action the errorlevel table gives.
int repack_file(const std::string& target, const std::string& path);

// Enters the file's description and carries out the TIC's Replaces lines in
// the file's destination directory. 0, or 1 when that directory cannot be
// listed (reported).
int replace_and_describe(const tic_entry& entry, const area_rec& area, send_kind kind);

// Deletes, or moves to the area's replace area, the files of the listing that
// match the pattern (lower case, with a dot). The area's description file is
// never replaced. 0, or 1 on a failure that stops the replacements (reported).
int replace_files(const std::string& pattern, const std::string& new_name, dir_list* listing, const area_rec& area,
                  send_kind kind);

// The directory an area's files go to: the Passthru Hold directory for a
// passthrough area, else the area's own directory.
std::string import_dir(const area_rec& area);

// The journal of a toss run. open_toss_journal reads what an earlier, stopped
// run left and starts this run's journal (a journal that cannot be read or
// written is reported; the toss then goes on without one, and an unreadable
// one is left as it is). close_toss_journal removes the journal unless an
// import whose file was repacked or moved is left unfinished.
void open_toss_journal();
void close_toss_journal();

// What the journal of an earlier run says about one TIC.
struct journal_record {
  std::string tic_path;     // inbound directory + TIC name
  std::string area_tag;
  std::string tic_file;     // the file name the TIC gives
  std::string file_name;    // the file's name in the area (after repacking)
  bool moved = false;       // the file has reached its destination
  bool booked = false;      // dupe record and area statistics are done
  std::set<std::string> sent;  // main addresses of the links sent to
};

// The earlier run's record of the entry's TIC when that run moved the file
// into its area and did not finish: true and record filled.
bool unfinished_import(const tic_entry& entry, journal_record& record);

// Finishes an import that an earlier run left after moving the file: books
// what was not booked, sends the file to the receiving links that did not get
// it yet and returns 0, or 1 when the links cannot be loaded or a link could
// not be sent the file (the TIC then waits for the next run). The caller
// deletes the TIC after 0.
int resume_import(tic_entry& entry, area_rec& area, const journal_record& record);

// Closes the journal record of the entry's TIC once the TIC has left the
// inbound (deleted or refused); nothing while it is still there.
void journal_tic_done(const tic_entry& entry);

}  // namespace kestov
