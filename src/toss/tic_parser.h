// Reading and parsing the TICs of the TIC table. A TIC is a text of keyword
// lines ("Area FILES", "File foo.zip", ...); the parser fills the entry's fields
// from the lines it knows and keeps the whole text (carriage returns dropped)
// for the later steps of the toss.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "config/ftn_addr.h"
#include "send/tic_entry.h"

namespace kestov {

// Reads, then parses the first count entries of the TIC table; returns count.
// A TIC that cannot be opened or read is reported, its tic_name emptied (skipped
// for the rest of the run) and left in the inbound.
unsigned read_tics(tic_table& table, unsigned count);

// Reads the TIC file (inbound_dir + tic_name) into entry.text: carriage returns
// dropped, ending at a Ctrl-Z or a zero byte, at most entry.size characters.
// 0, or 1 after reporting the failure.
int read_tic_text(tic_entry& entry);

// Sets size to 0 and fills the entry's fields from the lines of its text; "Log"
// lines are reported as they come.
void parse_tic(tic_entry& entry);

// The values of a keyword line (the line without its line feed):
// text: after the blanks that follow the keyword, at most limit characters;
void tic_value(std::string& destination, size_t limit, std::string_view line);
// address: the line's last blank-separated word, parsed from 0:0/0.0;
void tic_address(ftn_addr& address, std::string_view line);
// number: decimal as atol reads it, or with automatic base (hexadecimal unless
// the value is more than 8 digits without a letter, then decimal as an
// unsigned 32-bit number, as strtoul reads it: a CRC of 4000000000 is
// 4000000000). The 32-bit pattern: a negative decimal value comes back as its
// two's complement.
uint32_t tic_number(std::string_view line, bool decimal);

// True when a File value does not name a plain file of the TIC's own directory
// (empty, longer than 12 characters, holding "\", "/" or ":", "." or "..").
bool unsafe_file_value(std::string_view value);

// The value of the text's last File line as received (the blanks after the
// keyword skipped, nothing cut), every control character replaced by "?":
// what the log shows of a File value that names no valid file. Empty when the
// text has no File line.
std::string received_file_value(std::string_view text);

}  // namespace kestov
