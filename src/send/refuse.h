// Refused TICs: the three-letter codes that tell the sysop why a TIC was
// refused, and refuse_tic, which takes a refused TIC and its file out of the
// inbound into the bad-files directory. The caller reports the reason first.
#pragma once

#include <cstdint>
#include <string>

#include "send/tic_entry.h"

namespace kestov {

enum class refusal : int {
  ERR,  // the import step failed
  NOU,  // the sender is not a known link
  NOA,  // the sender is not subscribed to the area
  NOS,  // the sender may not send into the area
  N4U,  // the TIC is addressed to another system
  UNK,  // the area tag contains wildcard characters
  NOC,  // the area does not exist and may not or could not be created
  MIS,  // the file is missing
  CRC,  // the file's CRC-32 differs
  SIZ,  // the file's size differs
  DAT,  // the file's date differs
  PWD,  // the password is wrong
  DUP,  // the file is a duplicate
};

struct refusal_code {
  refusal code;
  const char* extension;  // the refused TIC's extension in the bad-files directory
};

inline constexpr int REFUSAL_COUNT = 13;
// In the order of the enumeration: refusal_codes[static_cast<int>(r)].code == r.
extern const refusal_code refusal_codes[REFUSAL_COUNT];

// The three letters of a code ("ERR" ... "DUP"), "???" for a value outside
// the table.
const char* refusal_text(refusal code);

// A TIC whose File value names no plain file of its own directory
// (tic_entry::file_name_unsafe) is refused as one whose file is missing: there
// is no file the TIC may name, and refuse_tic moves only the TIC.
inline constexpr refusal REFUSAL_UNSAFE_FILE = refusal::MIS;

// Moves the entry's file (unless the code is MIS) and then, unless keep_tic is
// set, its TIC from directory to the bad-files directory: the file under its
// own name, the TIC as <name up to its first dot>.<code>. The file goes first,
// so a run that stops in between leaves a TIC without file in the inbound,
// which the next run refuses as MIS; a file is never left without its TIC
// outside the bad-files directory. A name already taken in the bad-files
// directory (case ignored) is never replaced: the new arrival gets the first
// free name with "~1", "~2" ... at the end of its base name.
// Nothing is moved by a file name that is not a plain name (empty, "." or
// "..", holding "\", "/" or ":", longer than 12 characters) or that the
// parser marked unsafe, nor a file of the TIC's own name.
// Adds 1 to the bad TICs counter. 0 when every move succeeded, nonzero when
// one failed (reported; what was not moved stays where it was).
int refuse_tic(const tic_entry& entry, refusal code, const std::string& directory, bool keep_tic);

// The bad TICs counter of the running send command: every refusal adds 1;
// the send frame sets it to 0 at the start of each run.
uint32_t bad_tic_count();
void set_bad_tic_count(uint32_t count);

}  // namespace kestov
