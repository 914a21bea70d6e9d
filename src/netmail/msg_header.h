// The 190-byte fixed header of a stored netmail message (N.msg): names,
// subject, date, the addresses without points and the attribute word. Written by
// the netmail writer and read by the netmail reader through this one codec.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace kestov {

inline constexpr size_t MSG_HEADER_SIZE = 190;

// Field offsets and text widths (terminator included).
inline constexpr size_t MSG_FROM_OFF = 0;
inline constexpr size_t MSG_FROM_WIDTH = 36;
inline constexpr size_t MSG_TO_OFF = 36;
inline constexpr size_t MSG_TO_WIDTH = 36;
inline constexpr size_t MSG_SUBJECT_OFF = 72;
inline constexpr size_t MSG_SUBJECT_WIDTH = 72;
inline constexpr size_t MSG_DATE_OFF = 144;
inline constexpr size_t MSG_DATE_WIDTH = 20;
inline constexpr size_t MSG_TIMES_READ_OFF = 164;
inline constexpr size_t MSG_DEST_NODE_OFF = 166;
inline constexpr size_t MSG_ORIG_NODE_OFF = 168;
inline constexpr size_t MSG_COST_OFF = 170;
inline constexpr size_t MSG_ORIG_NET_OFF = 172;
inline constexpr size_t MSG_DEST_NET_OFF = 174;
inline constexpr size_t MSG_DEST_ZONE_OFF = 176;
inline constexpr size_t MSG_ORIG_ZONE_OFF = 178;
inline constexpr size_t MSG_DEST_POINT_OFF = 180;
inline constexpr size_t MSG_ORIG_POINT_OFF = 182;
inline constexpr size_t MSG_REPLY_TO_OFF = 184;
inline constexpr size_t MSG_ATTRIBUTE_OFF = 186;
inline constexpr size_t MSG_NEXT_REPLY_OFF = 188;
static_assert(MSG_NEXT_REPLY_OFF + 2 == MSG_HEADER_SIZE, "message header is 190 bytes");
static_assert(MSG_DATE_OFF + MSG_DATE_WIDTH == MSG_TIMES_READ_OFF, "date field ends where the numbers begin");

// Longest texts the fields hold.
inline constexpr size_t MAX_MSG_NAME = MSG_FROM_WIDTH - 1;        // 35
inline constexpr size_t MAX_MSG_SUBJECT = MSG_SUBJECT_WIDTH - 1;  // 71

// Attribute word bits.
inline constexpr uint16_t MSG_PRIVATE = 0x0001;
inline constexpr uint16_t MSG_CRASH = 0x0002;
inline constexpr uint16_t MSG_RECEIVED = 0x0004;
inline constexpr uint16_t MSG_SENT = 0x0008;
inline constexpr uint16_t MSG_FILE_ATTACHED = 0x0010;
inline constexpr uint16_t MSG_IN_TRANSIT = 0x0020;
inline constexpr uint16_t MSG_ORPHAN = 0x0040;
inline constexpr uint16_t MSG_KILL_SENT = 0x0080;
inline constexpr uint16_t MSG_LOCAL = 0x0100;
inline constexpr uint16_t MSG_HOLD = 0x0200;
inline constexpr uint16_t MSG_FILE_REQUEST = 0x0800;
inline constexpr uint16_t MSG_RETURN_RECEIPT_REQUEST = 0x1000;
inline constexpr uint16_t MSG_IS_RETURN_RECEIPT = 0x2000;
inline constexpr uint16_t MSG_AUDIT_REQUEST = 0x4000;
inline constexpr uint16_t MSG_FILE_UPDATE_REQUEST = 0x8000;

struct msg_header {
  std::string from;     // at most 35 characters
  std::string to;       // at most 35
  std::string subject;  // at most 71
  std::string date;     // "05 jul 94  14:03:07", at most 19
  uint16_t times_read = 0;
  uint16_t dest_node = 0;
  uint16_t orig_node = 0;
  uint16_t cost = 0;
  uint16_t orig_net = 0;
  uint16_t dest_net = 0;
  uint16_t dest_zone = 0;
  uint16_t orig_zone = 0;
  uint16_t dest_point = 0;
  uint16_t orig_point = 0;
  uint16_t reply_to = 0;
  uint16_t attribute = 0;
  uint16_t next_reply = 0;
};

// Writes all 190 bytes; texts are cut to their maximum and zero-padded.
void encode_msg_header(const msg_header& h, uint8_t* bytes);
// Reads all 190 bytes; each text ends at its first zero byte or at its maximum
// length, whichever comes first.
void decode_msg_header(const uint8_t* bytes, msg_header& h);

}  // namespace kestov
