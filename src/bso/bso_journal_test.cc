/*
 * Pins the text of both journals byte for byte and checks what their parsers take back. Each round
 * trip formats a filled struct, compares the result with literal text and parses that text into a
 * second struct. The rejected texts show where the two differ: a cut last line spoils a hand-over
 * journal, while an unpack journal merely loses that line.
 */
#include "bso/bso_journal.h"

#include <gtest/gtest.h>

#include <string>

namespace kestov {
namespace {

TEST(BsoJournal, HandOverWrittenAndReadBack) {
  handover_journal j;
  j.flow = "d:\\bso\\00f00006.flo";
  j.flow_size = 1234;
  j.packet = "d:\\bso\\5f3e0a01.pkt";
  j.packet_line = "^/tmp/node/bso/5f3e0a01.pkt";
  j.messages = {3, 17};
  const std::string text =
      "flow 1234 d:\\bso\\00f00006.flo\n"
      "packet d:\\bso\\5f3e0a01.pkt\n"
      "line ^/tmp/node/bso/5f3e0a01.pkt\n"
      "msg 3\n"
      "msg 17\n";
  EXPECT_EQ(format_handover_journal(j), text);
  handover_journal back;
  ASSERT_TRUE(parse_handover_journal(text, back));
  EXPECT_EQ(back.flow, j.flow);
  EXPECT_EQ(back.flow_size, 1234);
  EXPECT_EQ(back.packet, j.packet);
  EXPECT_EQ(back.packet_line, j.packet_line);
  EXPECT_EQ(back.messages, j.messages);
}

TEST(BsoJournal, WhatIsNoHandOverJournal) {
  const char* wrong[] = {
      "",
      "packet p\nline l\n",                             // no flow file
      "flow 1 d:\\x.flo\n",                              // half a batch
      "flow 1 d:\\x.flo\npacket p\n",                    // no line
      "flow x d:\\x.flo\npacket p\nline l\n",            // no size
      "flow 1 d:\\x.flo\npacket p\nline l\nmsg 0\n",
      "flow 1 d:\\x.flo\npacket p\nline l\nmsg -3\n",
      "flow 1 d:\\x.flo\npacket p\nline l\nwhat ever\n",
      "flow 1 d:\\x.flo\npacket p\nline l",              // its last line cut by a kill
  };
  for (const char* text : wrong) {
    // A fresh journal for each text, so that nothing parsed from an earlier one is carried over.
    handover_journal j;
    EXPECT_FALSE(parse_handover_journal(text, j)) << text;
  }
}

TEST(BsoJournal, UnpackWrittenAndReadBackToTheLastWholeLine) {
  unpack_journal j;
  j.packet = "d:\\secure\\0a1b2c3d.pkt";
  j.size = 512;
  // The leading zero byte makes the text show that the CRC is padded to eight digits.
  j.crc = 0x00c0ffee;
  std::string text = format_unpack_journal(j);
  EXPECT_EQ(text, "packet 512 00c0ffee d:\\secure\\0a1b2c3d.pkt\n");
  // The cut "stored 4" could have been going to be 4, 43 or 400; counting it would record a
  // message that may never have been stored.
  text += unpack_journal_line(41) + unpack_journal_line(42) + "stored 4";  // the last one cut by a kill
  unpack_journal back;
  ASSERT_TRUE(parse_unpack_journal(text, back));
  EXPECT_EQ(back.packet, j.packet);
  EXPECT_EQ(back.size, 512);
  EXPECT_EQ(back.crc, 0x00c0ffeeu);
  EXPECT_EQ(back.stored, (std::vector<int32_t>{41, 42}));
  // With numbers in stored, the formatter writes the same lines that were appended one by one
  // above.
  j.stored = {41, 42};
  EXPECT_EQ(format_unpack_journal(j), "packet 512 00c0ffee d:\\secure\\0a1b2c3d.pkt\nstored 41\nstored 42\n");

  // In order: nothing, a first line without its end, a CRC of six digits, a size that is no
  // number, no path, another keyword, and a complete stored line without a number.
  for (const char* wrong : {"", "packet 512 00c0ffee d:\\x.pkt", "packet 512 c0ffee d:\\x.pkt\n",
                            "packet x 00c0ffee d:\\x.pkt\n", "packet 512 00c0ffee\n", "busy b\n",
                            "packet 1 00000000 p\nstored x\n"}) {
    EXPECT_FALSE(parse_unpack_journal(wrong, back)) << wrong;
  }
}

}  // namespace
}  // namespace kestov
