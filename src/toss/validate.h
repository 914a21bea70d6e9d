// The heart of TOSS: every TIC of the TIC table is checked in a fixed order
// (sender, addressee, password, file name, area, file, subscription, send
// right, duplicate, CRC). An accepted file is booked for its sender and handed
// to the import, and its TIC deleted; a refused TIC goes with its file to the
// bad-files directory under a name that carries the refusal code. Areas that
// do not exist are created on arrival (send/area_create.h) when the sender
// may create them.
#pragma once

#include "config/records.h"
#include "send/tic_entry.h"

namespace kestov {

// Tosses the first count entries of the TIC table inside one send run. When
// the dupe records cannot be opened nothing is tossed: every TIC stays in the
// inbound for the next run (reported).
void toss_tics(tic_table& table, unsigned count);

// The TIC's To address and password: true when accepted; false when refused
// (reported, carried out). A To address with node 0, or none, is for us;
// neither password is ever shown.
bool check_addressee(const tic_entry& entry, const user_rec& link);

// The file's presence, size and date, the link's subscription and send right,
// duplicates and the CRC. True when accepted; false when refused (reported,
// carried out) or to be skipped silently (a table that could not be loaded:
// the TIC stays). On acceptance size and date describe the file as it is.
bool check_file(tic_entry& entry, user_rec& link, const area_rec& area);

// Takes the first Areadesc line of the TIC as the area's description (at most
// 59 characters): true when the description changed. The caller stores the
// area.
bool update_area_desc(const tic_entry& entry, area_rec& area);

}  // namespace kestov
