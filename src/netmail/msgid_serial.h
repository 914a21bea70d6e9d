// The serials of MSGID lines. A tosser or mailer drops a netmail whose MSGID
// it has seen before, so a serial is never given out twice: not within a run,
// and not across runs either. The serials rise, never below the time-based
// value (the seconds since 1970), and continue above the highest serial that
// any earlier run may have given out. That highest serial is kept in a small
// file of the home directory, written before the serials it covers are used
// (crash-safe: a run that is stopped halfway has recorded every serial it
// gave out). One write covers a block of serials, so a run writes the file
// once or, when it sends many messages, a few times.
#pragma once

#include <cstdint>

namespace kestov {

// The file in the home directory: the highest serial reserved so far, as
// eight hexadecimal digits and a line end.
inline constexpr const char* MSGID_SERIAL_FILE = "msgid.dat";

// The serial of the next MSGID at the time now (seconds since 1970): at least
// now, above every serial this run and, as far as the home directory's record
// tells, every earlier run has given out. Without a home directory nothing is
// recorded; a record that cannot be read or written is reported once and the
// run goes on with the serials of its own.
uint32_t next_serial(int64_t now);

}  // namespace kestov
