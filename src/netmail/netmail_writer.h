// The netmail writer: every message the system sends (file attaches, robot
// replies and reports) is a stored message N.msg in the netmail directory,
// created here with its header and control lines, filled with text that is
// split into parts when it grows too long, and finished by close_netmail.
#pragma once

#include <cstdarg>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "config/ftn_addr.h"
#include "netmail/msg_header.h"
#include "netmail/msgid_serial.h"
#include "platform/dos_file.h"

namespace kestov {

// Kludge flags: the words of the FLAGS control line.
inline constexpr uint16_t KLUDGE_DIR = 0x0001;
inline constexpr uint16_t KLUDGE_IMM = 0x0002;
inline constexpr uint16_t KLUDGE_KFS = 0x0004;
inline constexpr uint16_t KLUDGE_TFS = 0x0008;

// A smaller split size counts as this one; a message is split once it holds
// more than its split size minus SPLIT_MARGIN bytes.
inline constexpr int32_t MIN_SPLIT_SIZE = 5000;
inline constexpr int32_t SPLIT_MARGIN = 1000;

// One message being written, from open_netmail to close_netmail (which frees
// it). The file is open for text, held exclusively; a caller may write its
// first text straight into it (that text does not count towards splitting).
struct reply_msg {
  dos_file file;
  std::string directory;  // ends in a backslash
  std::string sender;     // as in the header: at most 35 characters
  std::string recipient;  // at most 35
  std::string subject;    // at most 71
  ftn_addr_domain origin;
  ftn_addr destination;
  uint16_t attribute = 0;
  uint16_t kludge_flags = 0;
  int32_t number = 0;
  int part = 1;
  int32_t split_size = MIN_SPLIT_SIZE;  // never below MIN_SPLIT_SIZE
  int64_t header_size = 0;               // header and control lines, in bytes
};

// The decimal number a message file name starts with, 0 when it starts with
// none; a number beyond 32 bits gives INT32_MAX + 1 (no message can have it).
int64_t msg_name_number(std::string_view name);

// "<directory><number>.msg".
std::string netmail_path(const std::string& directory, int32_t number);

// The number for a new message in directory: one above the highest number that
// a "*.msg" name there starts with (1 for none), or 0 when the directory cannot
// be listed (reported). The directory is listed once and then only again when
// another program may have changed it.
int32_t next_msg_number(const std::string& directory);

// Tells the numbering that message number of directory was deleted: when it
// was the highest known there, the next new message takes the number a fresh
// listing gives, as it would had the directory been listed for it.
void note_msg_deleted(const std::string& directory, int32_t number);

// Creates the next message in directory (ending in a backslash) with its header
// and control lines; names and subject are cut to their fields. Gives the open
// message, or nullptr when it cannot be made (reported, except for lack of
// memory). A number that another program takes meanwhile is never overwritten:
// the message then takes the next free one.
reply_msg* open_netmail(const std::string& directory, std::string_view sender, std::string_view recipient,
                        std::string_view subject, const ftn_addr_domain& origin, const ftn_addr& destination,
                        uint16_t attribute, uint16_t kludge_flags, int32_t split_size);

// Appends formatted text to *msg. When the message then holds more than its
// split size minus SPLIT_MARGIN bytes, it is closed with a line announcing the
// next part and *msg becomes that next part. Gives the number of characters
// written, or -1 when the next part cannot be created (the text then stays in
// the current part, which stays current and open).
int netmail_printf(reply_msg** msg, const char* fmt, ...) __attribute__((format(printf, 2, 3)));
int vnetmail_printf(reply_msg** msg, const char* fmt, va_list ap);
// The same for bytes taken as they are (zero bytes and percent signs included).
int netmail_write(reply_msg** msg, std::string_view bytes);

// Stores a message that another system wrote (one unpacked from a netmail
// packet) as it came: the caller's header, then the text and the zero byte,
// in a new file under the next free number (never over another message).
// Gives the number, or 0 when it cannot be stored (reported; a file that did
// not become complete is removed again).
int32_t store_netmail(const std::string& directory, const msg_header& header, std::string_view text);

// Writes the terminating zero byte, closes the file and frees msg. Gives 0, or
// 1 when the message could not be written completely (reported); a message
// whose header and control lines did not reach the disk is then deleted.
int close_netmail(reply_msg* msg);

// Starts (clearing what was recorded) or stops recording the messages made,
// for a piece of work that is taken back whole when it cannot be finished.
// made, when given, is told of each message as soon as its file exists, so
// that a journal can name it before anything is written into it.
void record_messages_made(bool on, std::function<void(const std::string&, int32_t)> made = {});
// Deletes every recorded message that is still there, and stops recording.
// 0, or 1 when one could not be deleted (reported).
int take_back_messages_made();

// Forgets the remembered message numbers and the serial generator (tests).
void reset_netmail_state();

}  // namespace kestov
