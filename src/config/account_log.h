// The per-link account logs: "<accounts directory><account log name>.acc", one
// line per link, unlink, sent and received file, for accounting by other
// tools. A new file starts with one AlreadyLinked line per subscription the
// link already has, so that the file alone tells the link's subscriptions.
//
// The lines of a run are collected in memory, per file, and written out by
// flush_account_logs (through flush_run_logs of the log: about once a second
// during a toss, at the end of every toss and command, and at the end of the
// run), so that a hub forwarding a file to many links does not open and close
// an account log for every single line.
#pragma once

#include "config/records.h"

namespace kestov {

// Collects "<word> <time>, <name>@<address>, <text>" for the link's account
// log, with the text made from fmt and its arguments; addr_index (0-5) picks
// which of the link's addresses is shown. Whether the file is new is decided
// when the run collects its first line for that file name (case ignored): then
// the AlreadyLinked lines for the subscriptions the link table holds at that
// moment go first; later lines of the run for the same file just follow.
// 0 when the line was collected or the link keeps no account log; 1 when the
// text cannot be formatted. A file that cannot be opened or written is
// reported when the lines are written out, not here.
int account_log(const user_rec& link, int addr_index, const char* word, const char* fmt, ...)
    __attribute__((format(printf, 4, 5)));

// Writes the collected lines: each file with lines waiting is opened for
// appending (deny write), gets them all and is closed. A file that cannot be
// opened or written is reported ("Kann "%s" nicht schreiben! ...") and its
// lines are dropped; the other files are written all the same.
void flush_account_logs();


}  // namespace kestov
