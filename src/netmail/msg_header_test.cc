/*
 * Checks the header codec in both directions against offsets and widths written out as numbers, so
 * that a wrong constant in the header cannot also shift the expected result. The first test
 * compares a whole encoded header byte by byte and decodes it again; the other two cover texts too
 * long for their fields on encoding, and fields without a terminator on decoding.
 */
#include "netmail/msg_header.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace kestov {
namespace {

// Little-endian 16-bit value at a fixed offset of a byte string.
void put_le16(std::string& b, size_t off, unsigned v) {
  // 0x8191 becomes the bytes 0x91, 0x81. Splitting the value by hand keeps the expectation
  // independent of put_u16.
  b[off] = static_cast<char>(v & 0xFF);
  b[off + 1] = static_cast<char>((v >> 8) & 0xFF);
}

// Replaces as many bytes as text has, so b keeps its length as long as the text ends within it.
void put_field(std::string& b, size_t off, const std::string& text) { b.replace(off, text.size(), text); }

TEST(NetmailHeader, EncodesEveryFieldAtItsOffset) {
  msg_header h;
  h.from = "Kestovar";
  h.to = "Sysop";
  h.subject = "c:\\out\\foo.zip";
  h.date = "05 jul 94  14:03:07";
  // Each number differs from the others and has two unequal bytes, so exchanged fields or a
  // reversed byte order would show.
  h.times_read = 0x0102;
  h.dest_node = 0x0304;
  h.orig_node = 0x0506;
  h.cost = 0x0708;
  h.orig_net = 0x090A;
  h.dest_net = 0x0B0C;
  h.dest_zone = 0x0D0E;
  h.orig_zone = 0x0F10;
  h.dest_point = 0x1112;
  h.orig_point = 0x1314;
  h.reply_to = 0x1516;
  h.attribute = 0x8191;
  h.next_reply = 0xFFFE;

  std::string want(190, '\0');
  put_field(want, 0, "Kestovar");
  put_field(want, 36, "Sysop");
  put_field(want, 72, "c:\\out\\foo.zip");
  put_field(want, 144, "05 jul 94  14:03:07");
  put_le16(want, 164, 0x0102);
  put_le16(want, 166, 0x0304);
  put_le16(want, 168, 0x0506);
  put_le16(want, 170, 0x0708);
  put_le16(want, 172, 0x090A);
  put_le16(want, 174, 0x0B0C);
  put_le16(want, 176, 0x0D0E);
  put_le16(want, 178, 0x0F10);
  put_le16(want, 180, 0x1112);
  put_le16(want, 182, 0x1314);
  put_le16(want, 184, 0x1516);
  put_le16(want, 186, 0x8191);
  put_le16(want, 188, 0xFFFE);

  uint8_t bytes[MSG_HEADER_SIZE];
  // No expected byte is 0xAA, so a byte the encoder leaves unwritten fails the comparison.
  std::memset(bytes, 0xAA, sizeof bytes);
  encode_msg_header(h, bytes);
  // The explicit length brings the zero bytes into the comparison; without it the string would end
  // at the first one.
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(bytes), sizeof bytes), want);

  msg_header back;
  decode_msg_header(bytes, back);
  EXPECT_EQ(back.from, "Kestovar");
  EXPECT_EQ(back.to, "Sysop");
  EXPECT_EQ(back.subject, "c:\\out\\foo.zip");
  EXPECT_EQ(back.date, "05 jul 94  14:03:07");
  EXPECT_EQ(back.times_read, 0x0102);
  EXPECT_EQ(back.dest_node, 0x0304);
  EXPECT_EQ(back.orig_node, 0x0506);
  EXPECT_EQ(back.cost, 0x0708);
  EXPECT_EQ(back.orig_net, 0x090A);
  EXPECT_EQ(back.dest_net, 0x0B0C);
  EXPECT_EQ(back.dest_zone, 0x0D0E);
  EXPECT_EQ(back.orig_zone, 0x0F10);
  EXPECT_EQ(back.dest_point, 0x1112);
  EXPECT_EQ(back.orig_point, 0x1314);
  EXPECT_EQ(back.reply_to, 0x1516);
  EXPECT_EQ(back.attribute, 0x8191);
  EXPECT_EQ(back.next_reply, 0xFFFE);
}

TEST(NetmailHeader, CutsTextsToTheirFields) {
  msg_header h;
  h.from = std::string(40, 'f');
  // Exactly the field's width: the shortest text that must lose a character to leave room for the
  // terminator.
  h.to = std::string(36, 't');
  h.subject = std::string(80, 's');
  h.date = std::string(25, 'd');
  uint8_t bytes[MSG_HEADER_SIZE];
  encode_msg_header(h, bytes);
  std::string b(reinterpret_cast<const char*>(bytes), sizeof bytes);
  EXPECT_EQ(b.substr(0, 36), std::string(35, 'f') + '\0');
  EXPECT_EQ(b.substr(36, 36), std::string(35, 't') + '\0');
  EXPECT_EQ(b.substr(72, 72), std::string(71, 's') + '\0');
  EXPECT_EQ(b.substr(144, 20), std::string(19, 'd') + '\0');
}

TEST(NetmailHeader, DecodesFullFieldsWithoutTheirLastByte) {
  // A foreign writer may fill a field to its last byte; the text still ends
  // one byte short, where the terminator belongs.
  std::string b(190, 'x');
  msg_header h;
  decode_msg_header(reinterpret_cast<const uint8_t*>(b.data()), h);
  EXPECT_EQ(h.from, std::string(35, 'x'));
  EXPECT_EQ(h.to, std::string(35, 'x'));
  EXPECT_EQ(h.subject, std::string(71, 'x'));
  EXPECT_EQ(h.date, std::string(19, 'x'));
  // The numbers are still read from their own bytes: 'x' is 0x78, so two of them give 0x7878 in
  // either byte order.
  EXPECT_EQ(h.attribute, 0x7878);
}

}  // namespace
}  // namespace kestov
