/*
 * Converts a msg_header to its stored bytes and back, field by field at the offsets the header
 * declares. Both directions handle the same seventeen fields, so a field added to one needs its
 * counterpart in the other. Neither checks the buffer's length or reports a failure: the caller
 * supplies MSG_HEADER_SIZE bytes and catches a short read before decoding.
 */
#include "netmail/msg_header.h"

#include <cstring>

#include "util/coding.h"

namespace kestov {

namespace {

// A text field that is full to the last byte has no terminator; its last byte
// is not part of the text.
std::string get_field_text(const uint8_t* p, size_t off, size_t width) {
  std::string text = get_text(p, off, width);
  // With a width of 36, a text of 36 bytes is cut to 35, and one of 35 or fewer passes unchanged.
  if (text.size() > width - 1) text.resize(width - 1);
  return text;
}

}  // namespace

void encode_msg_header(const msg_header& h, uint8_t* p) {
  // Cleared first, so that the result never depends on what the buffer held before.
  std::memset(p, 0, MSG_HEADER_SIZE);
  put_text(p, MSG_FROM_OFF, MSG_FROM_WIDTH, h.from);
  put_text(p, MSG_TO_OFF, MSG_TO_WIDTH, h.to);
  put_text(p, MSG_SUBJECT_OFF, MSG_SUBJECT_WIDTH, h.subject);
  put_text(p, MSG_DATE_OFF, MSG_DATE_WIDTH, h.date);
  put_u16(p, MSG_TIMES_READ_OFF, h.times_read);
  put_u16(p, MSG_DEST_NODE_OFF, h.dest_node);
  put_u16(p, MSG_ORIG_NODE_OFF, h.orig_node);
  put_u16(p, MSG_COST_OFF, h.cost);
  // Nodes, zones and points are stored destination first, but the nets origin first.
  put_u16(p, MSG_ORIG_NET_OFF, h.orig_net);
  put_u16(p, MSG_DEST_NET_OFF, h.dest_net);
  put_u16(p, MSG_DEST_ZONE_OFF, h.dest_zone);
  put_u16(p, MSG_ORIG_ZONE_OFF, h.orig_zone);
  put_u16(p, MSG_DEST_POINT_OFF, h.dest_point);
  put_u16(p, MSG_ORIG_POINT_OFF, h.orig_point);
  put_u16(p, MSG_REPLY_TO_OFF, h.reply_to);
  put_u16(p, MSG_ATTRIBUTE_OFF, h.attribute);
  put_u16(p, MSG_NEXT_REPLY_OFF, h.next_reply);
}

// Assigns every field, so a reused h keeps nothing of an earlier message.
void decode_msg_header(const uint8_t* p, msg_header& h) {
  h.from = get_field_text(p, MSG_FROM_OFF, MSG_FROM_WIDTH);
  h.to = get_field_text(p, MSG_TO_OFF, MSG_TO_WIDTH);
  h.subject = get_field_text(p, MSG_SUBJECT_OFF, MSG_SUBJECT_WIDTH);
  h.date = get_field_text(p, MSG_DATE_OFF, MSG_DATE_WIDTH);
  h.times_read = get_u16(p, MSG_TIMES_READ_OFF);
  h.dest_node = get_u16(p, MSG_DEST_NODE_OFF);
  h.orig_node = get_u16(p, MSG_ORIG_NODE_OFF);
  h.cost = get_u16(p, MSG_COST_OFF);
  h.orig_net = get_u16(p, MSG_ORIG_NET_OFF);
  h.dest_net = get_u16(p, MSG_DEST_NET_OFF);
  h.dest_zone = get_u16(p, MSG_DEST_ZONE_OFF);
  h.orig_zone = get_u16(p, MSG_ORIG_ZONE_OFF);
  h.dest_point = get_u16(p, MSG_DEST_POINT_OFF);
  h.orig_point = get_u16(p, MSG_ORIG_POINT_OFF);
  h.reply_to = get_u16(p, MSG_REPLY_TO_OFF);
  h.attribute = get_u16(p, MSG_ATTRIBUTE_OFF);
  h.next_reply = get_u16(p, MSG_NEXT_REPLY_OFF);
}

}  // namespace kestov
