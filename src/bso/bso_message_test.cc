/*
 * Checks the netmail rules on small literal inputs, mostly tables of a text and its expected
 * result. The negative cases matter as much as the positive ones: they hold near misses that a
 * looser comparison would let through. Flavour and action are tested with competing bits set, so
 * that the ranking is pinned and not just the single flags.
 */
#include "bso/bso_message.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "netmail/msg_header.h"
#include "netmail/netmail_writer.h"

namespace kestov {
namespace {

TEST(BsoMessage, FlagsLineWordsInAnyCase) {
  // The literals are split after "\x01" because a hex escape takes in every hex digit that
  // follows: the F of FLAGS would become part of it.
  struct {
    const char* text;
    uint16_t flags;
  } cases[] = {
      {"", 0},
      {"\x01" "FLAGS DIR KFS\r", KLUDGE_DIR | KLUDGE_KFS},
      {"\x01INTL 2:240/6 2:240/5\r\x01" "FLAGS TFS\rText\r\n", KLUDGE_TFS},
      {"\x01" "flags imm  dir\tXYZ\r", KLUDGE_IMM | KLUDGE_DIR},
      {"\x01" "FLAGS DIR\r\x01" "FLAGS KFS\r", KLUDGE_DIR | KLUDGE_KFS},
      {"FLAGS KFS\r", 0},                // no control line
      {"\x01" "FLAGSKFS\r", 0},          // no word of its own
      {"\x01" "FLAGS KFSX DIRECT\r", 0}, // whole words only
      {"Text \x01" "FLAGS KFS\r", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(flags_kludge(c.text), c.flags);
  }
}

TEST(BsoMessage, FlavourAndFateAfterSending) {
  // Each call but the last adds a lower-ranked flag that must lose; in the last, Local and KFS
  // must not affect the flavour.
  EXPECT_EQ(flavour_of(MSG_CRASH | MSG_HOLD, KLUDGE_DIR), flavour::crash);
  EXPECT_EQ(flavour_of(MSG_HOLD, KLUDGE_DIR), flavour::hold);
  EXPECT_EQ(flavour_of(MSG_PRIVATE, KLUDGE_DIR), flavour::direct);
  EXPECT_EQ(flavour_of(MSG_PRIVATE | MSG_LOCAL, KLUDGE_KFS), flavour::normal);
  EXPECT_EQ(after_send_of(KLUDGE_KFS | KLUDGE_TFS), after_send::kill);
  EXPECT_EQ(after_send_of(KLUDGE_TFS), after_send::truncate);
  EXPECT_EQ(after_send_of(KLUDGE_DIR), after_send::keep);
}

TEST(BsoMessage, AttachedPathsAreTheSubjectsWords) {
  // The double blank and the trailing one must not produce empty paths.
  EXPECT_EQ(attached_paths("d:\\files\\foo.zip  d:\\out\\kv000001.tic "),
            (std::vector<std::string>{"d:\\files\\foo.zip", "d:\\out\\kv000001.tic"}));
  EXPECT_TRUE(attached_paths("   ").empty());
  EXPECT_EQ(path_file_name("d:\\files\\foo.zip"), "foo.zip");
  EXPECT_EQ(path_file_name("/srv/x/bar.tic"), "bar.tic");
  EXPECT_EQ(path_file_name("c:name"), "name");
  EXPECT_EQ(path_file_name("plain"), "plain");
}

TEST(BsoMessage, TicFilesAndTicArchivesByName) {
  for (const char* tic : {"d:\\out\\kv000001.tic", "/srv/out/KV000001.TIC", "00a1b2c3.zic", "00a1b2c3.a0c"})
    EXPECT_TRUE(names_tic(tic)) << tic;
  // A directory named tic, an "a" where a digit or "i" is needed, and a name without a dot.
  for (const char* other : {"d:\\files\\foo.zip", "/srv/tic/readme.txt", "x.tac", "ticket"})
    EXPECT_FALSE(names_tic(other)) << other;
}

// With all sixteen bits going in, 0xF811 has seven set, one for each flag of the mask; a flag
// added to or dropped from the mask changes this number.
TEST(BsoMessage, AttributeBitsThatTravelAndThatStayHome) {
  // Private, Crash, Received, Sent, File attached, In transit, Orphan,
  // Kill/Sent, Local, Hold, File request and the receipts.
  EXPECT_EQ(packed_attribute(0xFFFF), 0xF811);
  EXPECT_EQ(packed_attribute(MSG_PRIVATE | MSG_LOCAL | MSG_KILL_SENT | MSG_SENT | MSG_CRASH), MSG_PRIVATE);
  // Local and Sent are dropped on import too, so a packet cannot bring in a message that looks as
  // if it was written or already sent here.
  EXPECT_EQ(imported_attribute(MSG_PRIVATE | MSG_LOCAL | MSG_SENT | MSG_RECEIVED | MSG_FILE_ATTACHED),
            MSG_PRIVATE | MSG_FILE_ATTACHED);
}

// The second case puts a control line before the area line, the third an empty line; in the
// fourth, ordinary text comes first, so the later "AREA:" is ignored.
TEST(BsoMessage, EchomailBeginsWithAnAreaLine) {
  struct {
    const char* text;
    bool echo;
  } cases[] = {
      {"AREA:FIDOTEST\r\x01MSGID: 2:240/6 1\rHallo\r", true},
      {"\x01MSGID: 2:240/6 1\rarea:fidotest\rHallo\r", true},
      {"\r\nAREA:X\r", true},
      {"\x01INTL 2:240/5 2:240/6\rHallo\rAREA:X\r", false},
      {"Hallo AREA:X\r", false},
      {"AREA\r", false},
      {"", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(is_echomail(c.text), c.echo);
  }
}

}  // namespace
}  // namespace kestov
