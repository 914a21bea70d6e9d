// What a compile writes when the files already hold what the program learnt:
// a three-way merge of the text (what the sysop wants now), the snapshot (what
// the text said at the last compile) and the files (what the program keeps).
//
// - Fields only the program keeps (TIC counter, run totals, send times, area
//   and link statistics, last new-file hatch, last notify, creation flags,
//   reserved bytes, the configuration's header) come from the files whenever
//   the files have the record; the text's values serve only for new records.
// - Every other field: when the text still says what it said at the last
//   compile, the files' value stays (the program may have changed it: a %PWD
//   password, %PAUSE, an area description from a TIC); when the sysop changed
//   it in the text, the text's value is taken. Flag fields are merged bit by
//   bit. Without a snapshot the text's value is taken.
// - Records (groups, areas, links) are matched by group number, area tag (case
//   ignored) and main address. A record in the files that the snapshot holds
//   but the text no longer does was deleted by the sysop and goes; one that
//   neither holds was made by the program (an area created from a TIC or for a
//   request) and stays.
// - Subscriptions are matched by link and area tag: one the text added since
//   the snapshot is added, one the text removed is removed, one the robot
//   added (in the files only) stays, one the robot removed (in the text and the
//   snapshot, not in the files) stays removed. Subscriptions to an area the
//   sysop deleted go with it.
#pragma once

#include "setup_diag.h"
#include "setup_tables.h"

namespace kestov::setup {

// snapshot may be null (no snapshot: nothing counts as deleted by the sysop).
// Notes and warnings about kept and dropped things go to diag. The result is
// in the program's order.
node_tables merge_tables(const node_tables& text, const node_tables* snapshot, const node_tables& files,
                         diagnostics& diag);

}  // namespace kestov::setup
