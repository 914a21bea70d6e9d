// Netmail packets as mailers exchange them: the 58-byte header of a type 2+
// packet and the packed messages behind it, ended by two zero bytes. Pure
// codecs: bytes in, bytes out, never a file. A packet is outside input: the
// reader takes any bytes and says what is wrong with them instead of trusting
// a length or a terminator.
#pragma once

#include <cstddef>
#include <cstdint>
#include <ctime>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "config/ftn_addr.h"

namespace kestov {

inline constexpr size_t PKT_HEADER_SIZE = 58;

// Header offsets: the type 2 fields, then the type 2+ extension with the
// capability word and its byte-swapped copy.
inline constexpr size_t PKT_ORIG_NODE_OFF = 0;
inline constexpr size_t PKT_DEST_NODE_OFF = 2;
inline constexpr size_t PKT_YEAR_OFF = 4;
inline constexpr size_t PKT_MONTH_OFF = 6;  // 0-11
inline constexpr size_t PKT_DAY_OFF = 8;
inline constexpr size_t PKT_HOUR_OFF = 10;
inline constexpr size_t PKT_MINUTE_OFF = 12;
inline constexpr size_t PKT_SECOND_OFF = 14;
inline constexpr size_t PKT_BAUD_OFF = 16;
inline constexpr size_t PKT_TYPE_OFF = 18;  // 2
inline constexpr size_t PKT_ORIG_NET_OFF = 20;
inline constexpr size_t PKT_DEST_NET_OFF = 22;
inline constexpr size_t PKT_PRODUCT_LO_OFF = 24;
inline constexpr size_t PKT_REVISION_MAJOR_OFF = 25;
inline constexpr size_t PKT_PASSWORD_OFF = 26;
inline constexpr size_t PKT_PASSWORD_WIDTH = 8;  // no terminator when all 8 are used
inline constexpr size_t PKT_Q_ORIG_ZONE_OFF = 34;
inline constexpr size_t PKT_Q_DEST_ZONE_OFF = 36;
inline constexpr size_t PKT_AUX_NET_OFF = 38;
inline constexpr size_t PKT_CAP_VALID_OFF = 40;
inline constexpr size_t PKT_PRODUCT_HI_OFF = 42;
inline constexpr size_t PKT_REVISION_MINOR_OFF = 43;
inline constexpr size_t PKT_CAP_WORD_OFF = 44;
inline constexpr size_t PKT_ORIG_ZONE_OFF = 46;
inline constexpr size_t PKT_DEST_ZONE_OFF = 48;
inline constexpr size_t PKT_ORIG_POINT_OFF = 50;
inline constexpr size_t PKT_DEST_POINT_OFF = 52;
inline constexpr size_t PKT_PRODUCT_DATA_OFF = 54;
static_assert(PKT_PRODUCT_DATA_OFF + 4 == PKT_HEADER_SIZE, "a type 2+ packet header is 58 bytes");

inline constexpr uint16_t PKT_TYPE = 2;
// The capability word of a type 2+ packet (bit 0) and its copy as written.
inline constexpr uint16_t PKT_CAPABILITY = 0x0001;
inline constexpr uint16_t PKT_CAPABILITY_VALID = 0x0100;
// No product code of our own: the value for programs without one.
inline constexpr uint8_t PKT_PRODUCT_CODE = 0xFE;

// The fixed part of a packed message; then the date, three texts and the body.
inline constexpr size_t PACKED_MSG_FIXED_SIZE = 14;
inline constexpr size_t PACKED_DATE_WIDTH = 20;  // 19 characters and a zero byte
inline constexpr uint16_t PACKED_MSG_TYPE = 2;
// The texts' widths, terminator included.
inline constexpr size_t PACKED_TO_WIDTH = 36;
inline constexpr size_t PACKED_FROM_WIDTH = 36;
inline constexpr size_t PACKED_SUBJECT_WIDTH = 72;

struct pkt_header {
  ftn_addr orig;  // zone and point from the type 2+ fields
  ftn_addr dest;
  uint16_t year = 0;   // four digits
  uint16_t month = 0;  // 0-11
  uint16_t day = 0;
  uint16_t hour = 0;
  uint16_t minute = 0;
  uint16_t second = 0;
  std::string password;  // at most 8 characters
  // What wrote the packet (read only; our packets carry PKT_PRODUCT_CODE).
  uint8_t product_lo = 0;
  uint8_t product_hi = 0;
  uint8_t revision_major = 0;
  uint8_t revision_minor = 0;
};

// Writes the 58 bytes: the origin's net stays in the net field also for a
// point (its point in the type 2+ field), auxNet 0, the capability word and
// its copy, our product code and version.
void encode_pkt_header(const pkt_header& h, uint8_t* bytes);
// Reads the 58 bytes. A valid capability word (equal to its swapped copy, bit
// 0 set) gives zones and points from the type 2+ fields, and a net of 0xFFFF
// for a point origin is replaced by auxNet; otherwise the zones come from the
// older fields and points are 0. False when the packet type is not 2.
bool decode_pkt_header(const uint8_t* bytes, pkt_header& h);

// One packed message. Addresses without zones and points: those travel in
// the packet header and the INTL, FMPT and TOPT control lines of the text.
struct packed_msg {
  uint16_t orig_node = 0;
  uint16_t dest_node = 0;
  uint16_t orig_net = 0;
  uint16_t dest_net = 0;
  uint16_t attribute = 0;
  uint16_t cost = 0;
  std::string date;     // at most 19 characters
  std::string to;       // at most 35
  std::string from;     // at most 35
  std::string subject;  // at most 71
  std::string text;     // the body with its control lines, no zero byte
};

// Appends the message: texts cut to their widths, the date in its fixed
// 20-byte field, the body ended by a zero byte (a zero inside the body would
// end it early: it is left out).
void append_packed_msg(const packed_msg& m, std::string& out);
// The two zero bytes that end a packet.
void append_pkt_end(std::string& out);

// A whole packet read: the header and every message up to the end mark. A
// packet that is shorter than a header, of another type, holds a message of
// another type, a text without its terminator within its width, a body
// without its zero byte, or lacks the end mark is damaged: the result is
// false and problem says which (in German, for the log), and messages holds
// what came before.
bool parse_packet(std::string_view bytes, pkt_header& header, std::vector<packed_msg>& messages,
                  std::string& problem);

// The FTS-0001 date of a packed message from the date of a stored message
// ("16 dec 26  16:08:04"): the same date with the month capitalised ("16 Dec
// 26  16:08:04"). Nothing when the stored date is not of that form.
std::optional<std::string> packed_date(std::string_view stored);
// The FTS-0001 date of a local time.
std::string packed_date(const std::tm& tm);

}  // namespace kestov
