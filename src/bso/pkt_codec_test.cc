/*
 * Tests the packet codec against bytes put together by hand, so that an error made alike in writer
 * and reader still shows. The sample functions build on each other: sample_header_bytes and
 * sample_msg_bytes are the expected bytes of sample_header and sample_msg, and sample_packet joins
 * them into whole packets. The tests go from the header to single messages, then to whole, cut and
 * damaged packets, and end with the dates. A change to a sample therefore reaches most tests below
 * it.
 */
#include "bso/pkt_codec.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "config/config_test_fixture.h"

namespace kestov {
namespace {

using testing::byte_writer;

pkt_header sample_header() {
  pkt_header h;
  h.orig = {2, 240, 5, 0};
  h.dest = {2, 240, 6, 0};
  h.year = 2026;
  // Months count from 0, so 11 is December, matching the date in sample_msg.
  h.month = 11;
  h.day = 16;
  h.hour = 16;
  h.minute = 8;
  h.second = 4;
  h.password = "Secret";
  h.product_lo = PKT_PRODUCT_CODE;
  h.revision_minor = 76;
  return h;
}

// The header of sample_header(), field by field at the offsets of a type 2+
// packet.
byte_writer sample_header_bytes() {
  // Size and offsets are plain numbers instead of the PKT_ constants: a constant changed by
  // mistake then fails here rather than moving both sides.
  byte_writer b(58);
  b.u16(0, 5).u16(2, 6).u16(4, 2026).u16(6, 11).u16(8, 16).u16(10, 16).u16(12, 8).u16(14, 4);
  b.u16(16, 0).u16(18, 2).u16(20, 240).u16(22, 240).u8(24, 0xFE).u8(25, 0).text(26, "Secret");
  b.u16(34, 2).u16(36, 2).u16(38, 0).u16(40, 0x0100).u8(42, 0).u8(43, 76).u16(44, 0x0001);
  b.u16(46, 2).u16(48, 2).u16(50, 0).u16(52, 0);
  return b;
}

TEST(BsoPacketHeader, WrittenAtTheOffsetsOfTypeTwoPlus) {
  // Left uninitialized: the comparison of all 58 bytes also shows that the encoder writes the
  // fields that must be 0.
  uint8_t bytes[PKT_HEADER_SIZE];
  encode_pkt_header(sample_header(), bytes);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(bytes), PKT_HEADER_SIZE), sample_header_bytes().str());
}

TEST(BsoPacketHeader, PointsAndAFullPasswordField) {
  pkt_header h = sample_header();
  // An origin that is a point keeps 240 in the net field; only offset 50 changes for it below.
  h.orig = {2, 240, 5, 3};
  h.dest = {21, 1, 100, 7};
  h.password = "ABCDEFGHIJ";  // only eight fit, without a terminator
  uint8_t bytes[PKT_HEADER_SIZE];
  encode_pkt_header(h, bytes);
  byte_writer b = sample_header_bytes();
  // Overwrites just the fields that differ from the sample. Zone 21 has to appear twice, at 36 and
  // 48, and the eight letters fill 26 to 33, right up to the zone field at 34.
  b.u16(2, 100).u16(22, 1).text(26, "ABCDEFGH").u16(36, 21).u16(48, 21).u16(50, 3).u16(52, 7);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(bytes), PKT_HEADER_SIZE), b.str());

  pkt_header back;
  ASSERT_TRUE(decode_pkt_header(bytes, back));
  EXPECT_EQ(back.orig, h.orig);
  EXPECT_EQ(back.dest, h.dest);
  // The two letters beyond the field are gone, so this comparison is with the cut password and not
  // with h.password.
  EXPECT_EQ(back.password, "ABCDEFGH");
  EXPECT_EQ(back.year, 2026);
  EXPECT_EQ(back.month, 11);
  EXPECT_EQ(back.second, 4);
}

TEST(BsoPacketHeader, ReadsTheOtherFormsOfTheHeader) {
  // A point's packet with the net field -1 and the real net in auxNet.
  byte_writer point = sample_header_bytes();
  // The net is taken from offset 38 only because the point at offset 50 is not 0.
  point.u16(20, 0xFFFF).u16(38, 240).u16(50, 3);
  // One h serves all the decodes below, so the point 3 read here would show up in the next check
  // if the decoder did not reset it.
  pkt_header h;
  ASSERT_TRUE(decode_pkt_header(point.data(), h));
  EXPECT_EQ(h.orig, (ftn_addr{2, 240, 5, 3}));

  // A plain type 2 header without a valid capability word: the zones of the
  // older fields, no points even where the extension would hold some.
  byte_writer plain = sample_header_bytes();
  // Zones 1 and 3 stand in the older fields; the 9 and the point 4 lie in the extension and must
  // be ignored.
  plain.u16(40, 0).u16(44, 0).u16(34, 1).u16(36, 3).u16(46, 9).u16(50, 4);
  ASSERT_TRUE(decode_pkt_header(plain.data(), h));
  EXPECT_EQ(h.orig, (ftn_addr{1, 240, 5, 0}));
  EXPECT_EQ(h.dest, (ftn_addr{3, 240, 6, 0}));

  // A capability word whose copy does not match counts as absent.
  byte_writer forged = sample_header_bytes();
  // The copy 0x0001 swapped is 0x0100, which differs from the capability word 0x0001, so the point
  // 4 is not read.
  forged.u16(40, 0x0001).u16(50, 4);
  ASSERT_TRUE(decode_pkt_header(forged.data(), h));
  EXPECT_EQ(h.orig.point, 0);

  byte_writer other = sample_header_bytes();
  other.u16(18, 3);
  EXPECT_FALSE(decode_pkt_header(other.data(), h));
}

// Runs from node 6 to node 5, against the direction of the sample header: the codec does not
// compare a message's addresses with the packet's.
packed_msg sample_msg() {
  packed_msg m;
  m.orig_node = 6;
  m.dest_node = 5;
  m.orig_net = 240;
  m.dest_net = 240;
  m.attribute = 0x0001;
  m.cost = 0;
  m.date = "16 Dec 26  16:08:04";
  m.to = "FileFix";
  m.from = "Erika Muster";
  m.subject = "geheim";
  m.text = "\x01INTL 2:240/5 2:240/6\r%LIST\r";
  return m;
}

std::string sample_msg_bytes() {
  // 34 bytes are the 14 of the fixed part and the 20 of the date, whose 19 characters start at
  // offset 14.
  byte_writer fixed(34);
  fixed.u16(0, 2).u16(2, 6).u16(4, 5).u16(6, 240).u16(8, 240).u16(10, 1).u16(12, 0).textz(14, "16 Dec 26  16:08:04");
  // The length 28 (8 + 13 + 7, terminators included) must be given, since a string built from the
  // literal alone would stop at its first zero. It has to follow any change of the three texts.
  return fixed.str() + std::string("FileFix\0Erika Muster\0geheim\0", 28) + "\x01INTL 2:240/5 2:240/6\r%LIST\r" +
         std::string(1, '\0');
}

TEST(BsoPackedMessage, FixedFieldsDateTextsAndBody) {
  std::string out;
  append_packed_msg(sample_msg(), out);
  EXPECT_EQ(out, sample_msg_bytes());
  append_pkt_end(out);
  EXPECT_EQ(out.substr(out.size() - 2), std::string(2, '\0'));
}

TEST(BsoPackedMessage, TextsAreCutToTheirFieldsAndTheBodyAtAZero) {
  packed_msg m = sample_msg();
  // 40, 36 and 80 characters are cut to 35, 35 and 71. The 36 of the sender are the edge case:
  // they fill the field and leave no place for the terminator.
  m.to = std::string(40, 't');
  m.from = std::string(36, 'f');
  m.subject = std::string(80, 's');
  m.date = "";
  m.text = std::string("vorher\0nachher", 14);
  std::string out;
  append_packed_msg(m, out);
  // The first 14 bytes are those of the unchanged sample, as only the date, the texts and the body
  // differ.
  std::string expected = sample_msg_bytes().substr(0, 14) + std::string(20, '\0') + std::string(35, 't') +
                         std::string(1, '\0') + std::string(35, 'f') + std::string(1, '\0') + std::string(71, 's') +
                         std::string(1, '\0') + "vorher" + std::string(1, '\0');
  EXPECT_EQ(out, expected);
}

// With 0 messages the end mark follows the header directly, which is a valid packet.
std::string sample_packet(int messages) {
  std::string bytes = sample_header_bytes().str();
  for (int i = 0; i < messages; ++i) bytes += sample_msg_bytes();
  return bytes + std::string(2, '\0');
}

TEST(BsoPacketParser, ReadsEveryMessageUpToTheEndMark) {
  pkt_header h;
  std::vector<packed_msg> msgs;
  std::string problem;
  // The bytes behind the end mark must neither fail the packet nor add a message.
  ASSERT_TRUE(parse_packet(sample_packet(2) + "trailing bytes", h, msgs, problem)) << problem;
  EXPECT_EQ(h.orig, (ftn_addr{2, 240, 5, 0}));
  EXPECT_EQ(h.password, "Secret");
  ASSERT_EQ(msgs.size(), 2u);
  for (const packed_msg& m : msgs) {
    EXPECT_EQ(m.orig_node, 6);
    EXPECT_EQ(m.dest_node, 5);
    EXPECT_EQ(m.orig_net, 240);
    EXPECT_EQ(m.attribute, 1);
    EXPECT_EQ(m.date, "16 Dec 26  16:08:04");
    EXPECT_EQ(m.to, "FileFix");
    EXPECT_EQ(m.from, "Erika Muster");
    EXPECT_EQ(m.subject, "geheim");
    EXPECT_EQ(m.text, "\x01INTL 2:240/5 2:240/6\r%LIST\r");
  }
  // msgs still holds two messages here, so the check for empty also proves that the parser clears
  // it.
  ASSERT_TRUE(parse_packet(sample_packet(0), h, msgs, problem));
  EXPECT_TRUE(msgs.empty());

  // What the writer makes, the parser reads back.
  std::string written(PKT_HEADER_SIZE, '\0');
  encode_pkt_header(sample_header(), reinterpret_cast<uint8_t*>(written.data()));
  append_packed_msg(sample_msg(), written);
  append_pkt_end(written);
  EXPECT_EQ(written, sample_packet(1));
}

TEST(BsoPacketParser, DamagedPacketsAreRefusedWithTheReason) {
  const std::string good = sample_packet(1);
  // The message starts at 58 and its recipient at 92; the cases below cut and replace at these
  // places, so they depend on the sample's layout.
  const size_t msg_at = PKT_HEADER_SIZE;
  const size_t names_at = msg_at + 34;
  struct damage {
    const char* what;
    std::string bytes;
    const char* problem;
    // How many whole messages the parser still hands over. A packet that lacks only its end mark
    // gives 1, a message that is itself damaged is not counted.
    size_t messages_before;
  } cases[] = {
      {"empty file", "", "zu kurz f\x81r einen Paketkopf", 0},
      {"header cut", good.substr(0, 57), "zu kurz f\x81r einen Paketkopf", 0},
      {"type 3", std::string(good).replace(18, 2, std::string("\3\0", 2)), "kein Paket vom Typ 2", 0},
      {"no end mark", good.substr(0, good.size() - 2), "Ende des Pakets fehlt", 1},
      {"half an end mark", good.substr(0, good.size() - 1), "Ende des Pakets fehlt", 1},
      {"message type 1", std::string(good).replace(msg_at, 2, std::string("\1\0", 2)), "Message 1 hat den Typ 1", 0},
      {"fixed part cut", good.substr(0, msg_at + 20), "Message 1 ist abgeschnitten", 0},
      {"recipient without end", good.substr(0, names_at) + std::string(200, 'x'),
       "Message 1 hat einen Namen oder Betreff ohne Ende", 0},
      {"subject without end within 72", good.substr(0, names_at) + "a" + std::string(1, '\0') + "b" +
                                            std::string(1, '\0') + std::string(72, 's') + std::string(1, '\0'),
       "Message 1 hat einen Namen oder Betreff ohne Ende", 0},
      {"body without zero", good.substr(0, good.size() - 3), "Message 1 hat kein Ende", 0},
      {"second message cut", sample_packet(2).substr(0, PKT_HEADER_SIZE + 2 * sample_msg_bytes().size() - 5),
       "Message 2 hat kein Ende", 1},
  };
  for (const damage& c : cases) {
    SCOPED_TRACE(c.what);
    pkt_header h;
    std::vector<packed_msg> msgs;
    std::string problem;
    EXPECT_FALSE(parse_packet(c.bytes, h, msgs, problem));
    // The exact text is compared. \x81 is the single byte that the parser's message has for the
    // umlaut.
    EXPECT_EQ(problem, c.problem);
    EXPECT_EQ(msgs.size(), c.messages_before);
  }
}

// The packet has 58 + 3 * 91 + 2 = 333 bytes, and each shorter length is tried. A cut right behind
// a message, such as at 149, is refused too, because the end mark is then missing.
TEST(BsoPacketParser, EveryCutOfAPacketIsDamaged) {
  const std::string good = sample_packet(3);
  for (size_t n = 0; n < good.size(); ++n) {
    pkt_header h;
    std::vector<packed_msg> msgs;
    std::string problem;
    EXPECT_FALSE(parse_packet(good.substr(0, n), h, msgs, problem)) << n << " bytes";
    EXPECT_FALSE(problem.empty()) << n;
  }
}

TEST(BsoPackedDate, StoredDatesGetTheirMonthCapitalised) {
  struct {
    const char* stored;
    const char* packed;  // nullptr: not a stored date
  } cases[] = {
      {"16 dec 26  16:08:04", "16 Dec 26  16:08:04"},
      {"05 MAR 94  06:07:08", "05 Mar 94  06:07:08"},
      {" 5 jul 94  14:03:07", " 5 Jul 94  14:03:07"},
      {"16 Dec 26  16:08:04", "16 Dec 26  16:08:04"},
      {"16 dez 26  16:08:04", nullptr},
      {"16 dec 26 16:08:04", nullptr},
      {"16-dec-26  16:08:04", nullptr},
      {"", nullptr},
      {"Mon 16 Dec 26 16:08", nullptr},
  };
  // The refused dates fail at different steps: the one with a single blank before the time is 18
  // characters long, "Mon 16 Dec 26 16:08" has the right 19 but no digit in front, and "dez"
  // passes the form but is no English month.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.stored);
    std::optional<std::string> p = packed_date(c.stored);
    if (c.packed) {
      ASSERT_TRUE(p.has_value());
      EXPECT_EQ(*p, c.packed);
    } else {
      EXPECT_FALSE(p.has_value());
    }
  }
  // Year 100 is 2000 and must give two digits, "00"; the day 1 becomes "01".
  std::tm tm{};
  tm.tm_mday = 1;
  tm.tm_mon = 0;
  tm.tm_year = 100;
  tm.tm_hour = 2;
  tm.tm_min = 3;
  tm.tm_sec = 4;
  EXPECT_EQ(packed_date(tm), "01 Jan 00  02:03:04");
}

}  // namespace
}  // namespace kestov
