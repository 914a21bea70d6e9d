// TIC archives: a link with USER_PACK_TICS gets its TICs written into a
// directory of its own in the outbound during a command, and at the end of
// the command they are packed into one archive per link, named after the
// link's compression type so that the receiving program recognises it, and
// attached to one netmail when the archive is new.
#pragma once

#include <cstdint>
#include <string>

#include "config/config_file.h"
#include "config/records.h"

namespace kestov {

// The compression type that names archives with the letter form "<letter>ic".
inline constexpr uint16_t COMPRESSION_LETTER_FORM = 1;
// Archives of the numbered form run from 0 to this.
inline constexpr int MAX_ARCHIVE_NUMBER = 15;

// The directory where the TICs for the link with this main address wait:
// the outbound directory, the address's addr_hash in eight lower-case
// hexadecimal digits, and a backslash.
std::string link_tic_dir(const ftn_addr& main_address);

// The archive the link's TICs go into, lower case: for compression type 1
// "<outbound><key>.<letter>ic"; otherwise "<outbound><key>.<letter><n>c" with
// the first n from 0 to 15 whose archive does not exist or is smaller than the
// TIC bundle limit (n = 0 without limit, n = 15 when all are full).
std::string tic_archive_name(uint32_t key, uint16_t compression, char letter);

// Packs the TICs waiting in the link TIC directories of the outbound, each with
// its link's packer, and removes the packed TICs and their directory; a new
// archive gets one attach message (KFS), made before the archive (and taken
// back when packing fails). Directories that belong to no link,
// whose link has no packer with an identifying letter, or whose packing fails
// keep their TICs for the next command. 0, or 1 when the outbound directory
// cannot be listed (reported).
int pack_tic_dirs();

}  // namespace kestov
