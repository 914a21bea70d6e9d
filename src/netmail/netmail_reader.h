// The netmail reader: the robot and CLEAN read stored messages N.msg that
// other programs wrote. It reads a message's header and completes its
// addresses from the INTL, TOPT and FMPT control lines, hands the caller the
// open file at the start of the text, reads that text line by line, marks a
// message by changing bits of its attribute word, and deletes a message.
//
// A message file is outside input: it may be of any length and hold any bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "config/ftn_addr.h"
#include "platform/dos_file.h"

namespace kestov {

// The longest line read_netmail looks at; a longer control line arrives in
// pieces, and only a piece that begins with 0x01 counts as one.
inline constexpr size_t MSG_LINE_BUFFER = 500;

// What read_netmail gives of a message.
struct netmail_header_info {
  std::string sender;     // at most 35 characters
  std::string recipient;  // at most 35
  std::string subject;    // at most 71
  std::string date;       // as the header holds it, at most 19
  // The header's nets and nodes in the zone of the main own address, replaced
  // by the INTL line's addresses (the origin's domain after an at sign) and
  // given the points of the TOPT and FMPT lines when they are not 0.
  ftn_addr_domain origin;
  ftn_addr destination;
  uint16_t attribute = 0;
};

// Opens "<directory><number>.msg" (directory ending in a backslash) for shared
// reading and fills out. Gives true with file open and positioned at the first
// byte of the text (byte 190); the caller reads the text with read_msg_line and
// closes the file. Gives false when the file cannot be opened or holds less
// than a header (reported), with file closed.
bool read_netmail(const std::string& directory, int32_t number, netmail_header_info& out, dos_file& file);
// read_netmail in its two steps, for a scan that decides on the header alone
// whether a message concerns it: the header read and the addresses preset
// (the file then stands behind the header), then the control lines read over
// the whole file and the file put back at the start of the text. Each is
// false when it failed (reported; the file is then closed).
bool read_netmail_header(const std::string& directory, int32_t number, netmail_header_info& out, dos_file& file);
// The header read for a message file by the name a listing gave it: "0001.msg"
// is message 1, yet only its own name opens it.
bool read_netmail_header_named(const std::string& directory, const std::string& name, netmail_header_info& out,
                               dos_file& file);
bool read_control_lines(const std::string& directory, int32_t number, netmail_header_info& out, dos_file& file);
// read_netmail_header for a scan that goes by the names of the directory
// alone: a directory that bears a message's name, and a message last written
// before written_since, are passed over (false, not reported, file closed).
bool read_netmail_header_since(const std::string& directory, int32_t number, int64_t written_since,
                               netmail_header_info& out, dos_file& file);

// The same completion of the addresses from a text held in memory (a packed
// message's body): the lines as read_msg_line gives them from a file.
void apply_control_text(std::string_view text, netmail_header_info& out);

// Reads the next line into buffer, as fgets does with either line end: bytes
// until size - 1 are stored, or a carriage return or line feed has been stored
// (it stays), or the file ends; then a zero byte. A carriage return and a line
// feed thus give two lines, the second the line feed alone. Zero bytes of the
// file are stored like any other. Gives buffer, or nullptr at the end of the
// file with nothing stored, or when size leaves no room for a byte (below 2).
char* read_msg_line(char* buffer, size_t size, dos_file& file);

// Sets (set true) or clears (set false) bits in the attribute word of
// "<directory><number>.msg"; every other byte of the file stays as it was.
// Gives 0, or 1 when the file cannot be opened, read or written (reported).
int set_msg_attribute(const std::string& directory, int32_t number, uint16_t bits, bool set);

// Writes the attribute word of "<directory><number>.msg" as given, without
// reading the header first: for a caller that has just read the message's
// header and changes bits that no other program changes meanwhile
// (kestov-bso marks the messages it handed over Sent; a hub hands over
// thousands in one run). Every other byte stays as it was. Gives 0, or 1 when
// the file cannot be opened or written (reported).
int write_msg_attribute(const std::string& directory, int32_t number, uint16_t attribute);

// Deletes "<directory><number>.msg". Gives 0 when it was deleted, nonzero
// otherwise (not reported: the caller decides whether that matters).
int delete_netmail(const std::string& directory, int32_t number);
// The same for a message file by its listed name; its number is the one the
// name begins with.
int delete_netmail_named(const std::string& directory, const std::string& name);

}  // namespace kestov
