/*
 * Runs the unpacking of inbound netmail packets over a temporary directory tree and checks the
 * files and console output it leaves. The helpers lay out packets byte by byte and build the
 * expected stored message from the same fields, so a test can compare whole files. A case writes
 * packets to the inbounds, runs, and then looks at what was stored, where the packet ended up and
 * what was reported. A packet that is refused, but handled as planned, still gives 0. The later
 * cases cover random damage, a foreign journal and runs killed halfway.
 */
#include "bso/bso_in.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "bso/bso_test_support.h"
#include "config/config_test_fixture.h"

namespace kestov {
namespace {

namespace fs = std::filesystem;
using testing::byte_writer;
using testing::file_exists;
using testing::read_file;
using testing::stopping_host;
using testing::write_file;

// Built with an explicit length, because a string made from the literal "\0" alone would be empty.
const std::string ZERO(1, '\0');

// One packed message, built at the offsets of the format.
struct packed {
  uint16_t orig_node = 1;
  uint16_t dest_node = 5;
  uint16_t attribute = 0x0181;  // Private, Kill/Sent, Local as the sender kept it
  // Its 19 characters start at offset 14 and end at 32, which leaves the last of the 34 header
  // bytes for the closing zero.
  std::string date = "16 Dec 26  16:08:04";
  std::string to = "FileFix";
  std::string from = "Max Muster";
  std::string subject = "GEHEIM";
  // The INTL line names the destination first, then the origin. A test that changes orig_node or
  // dest_node for an address check has to change this line too.
  std::string text = "\x01INTL 2:240/5 2:240/1\r\x01MSGID: 2:240/1 12345678\r+TESTAREA\r%LIST\r";

  std::string bytes() const {
    byte_writer b(34);
    b.u16(0, 2).u16(2, orig_node).u16(4, dest_node).u16(6, 240).u16(8, 240).u16(10, attribute).u16(12, 3);
    b.text(14, date);
    // The four strings have no fixed width; each ends at its zero byte. The recipient comes before
    // the sender here, the reverse of the stored header.
    return b.str() + to + ZERO + from + ZERO + subject + ZERO + text + ZERO;
  }
};

// A type 2+ packet from 2:240/<orig> to 2:240/5.
std::string packet_bytes(uint16_t orig, const std::string& password, const std::vector<packed>& msgs) {
  byte_writer h(58);
  // The date is that of the messages, 16 December 2026: the month is 11 because it counts from
  // zero.
  h.u16(0, orig).u16(2, 5).u16(4, 2026).u16(6, 11).u16(8, 16).u16(10, 16).u16(12, 8).u16(14, 4).u16(18, 2);
  h.u16(20, 240).u16(22, 240).text(26, password).u16(34, 2).u16(36, 2).u16(40, 0x0100).u16(44, 1);
  h.u16(46, 2).u16(48, 2);
  std::string out = h.str();
  for (const packed& m : msgs) out += m.bytes();
  // Each message opens with the word 2, so a zero word in that place marks the end of the packet.
  // The cases with damaged packets cut these two bytes off.
  return out + ZERO + ZERO;
}

class BsoIn : public testing::bso_node_test {
 protected:
  // The stored message a packed one becomes: its header fields at the
  // offsets of a stored message, its text and the zero byte.
  std::string stored(const packed& m, uint16_t attribute, uint16_t dest_point = 0) const {
    // The offsets are written out here rather than taken from the code under test, so a shifted
    // field shows up as a difference.
    byte_writer h(190);
    h.textz(0, m.from).textz(36, m.to).textz(72, m.subject).textz(144, m.date);
    h.u16(166, m.dest_node).u16(168, m.orig_node).u16(170, 3).u16(172, 240).u16(174, 240).u16(176, 2).u16(178, 2);
    h.u16(180, dest_point).u16(186, attribute);
    return h.str() + m.text + ZERO;
  }
  std::string msg(int32_t n) const { return read_file(msg_path(n)); }
  bool console_lacks(const std::string& text) const { return faults.out.find(text) == std::string::npos; }
};

TEST_F(BsoIn, NetmailToThisSystemIsStoredAndThePacketDeleted) {
  // The new messages must follow number 7 as 8 and 9, and the old one must not be overwritten.
  write_file(msg_path(7), "an old message");
  packed request;
  packed to_point;
  to_point.to = "Sysop";
  to_point.subject = "Hallo";
  to_point.attribute = 0x0001;
  to_point.text = "\x01INTL 2:240/5 2:240/1\r\x01TOPT 1\rHallo Point\r";
  // The password is in lower case here and "Geheim" in other tests. Both must pass, since the
  // comparison ignores case.
  write_file(host("secure/0a1b2c3d.pkt"), packet_bytes(1, "geheim", {request, to_point}));
  EXPECT_EQ(in_run(), 0) << faults.out;

  // Without Local (they came from outside) and Kill/Sent; the point of the
  // TOPT line in its field.
  EXPECT_EQ(msg(8), stored(request, 0x0001));
  EXPECT_EQ(msg(9), stored(to_point, 0x0001, 1));
  EXPECT_FALSE(file_exists(host("secure/0a1b2c3d.pkt")));
  // The journal is removed only after the packet, so its absence shows that the run got to its
  // last step.
  EXPECT_FALSE(file_exists(home("bsoin.jnl")));
  EXPECT_TRUE(console_has("\xFE Entpacke d:\\secure\\0a1b2c3d.pkt von 2:240/1\n")) << faults.out;
  EXPECT_TRUE(console_has("\xFE Netmail von Max Muster (2:240/1) an FileFix -> 8.msg\n")) << faults.out;
  EXPECT_TRUE(console_has("\xFE Netmail von Max Muster (2:240/1) an Sysop -> 9.msg\n")) << faults.out;
  EXPECT_TRUE(console_has("\xFE 2 Netmail(s) aus 1 Paket(en) entpackt.\n")) << faults.out;

  // What came in never goes out again.
  EXPECT_EQ(out_run(), 0);
  EXPECT_TRUE(names("bso").empty());
}

TEST_F(BsoIn, BothInboundsAreUnpackedAndBundlesLeftAlone) {
  // The packet comes from node 2 though its message names node 1. The password is looked up by the
  // origin in the packet header, so none is needed here.
  write_file(host("in/00000001.pkt"), packet_bytes(2, "", {packed{}}));
  write_file(host("secure/00000002.pkt"), packet_bytes(1, "Geheim", {packed{}}));
  for (const char* other : {"in/00f00001.su0", "in/foo.zip", "in/abc00001.tic", "secure/0000abcd.mo1"})
    write_file(host(other), "bundle");
  // A directory whose name matches *.pkt must be skipped, not opened as a packet.
  testing::make_dirs(host("in/dir.pkt"));
  EXPECT_EQ(in_run(), 0) << faults.out;
  EXPECT_EQ(names("net"), (std::vector<std::string>{"1.msg", "2.msg"}));
  // The secure inbound first.
  EXPECT_TRUE(console_has("\xFE Entpacke d:\\secure\\00000002.pkt von 2:240/1\n")) << faults.out;
  // The packet in the secure inbound has the higher name, so this order can only come from the
  // order of the directories.
  EXPECT_LT(faults.out.find("00000002.pkt"), faults.out.find("00000001.pkt"));
  EXPECT_EQ(names("in"), (std::vector<std::string>{"00f00001.su0", "abc00001.tic", "dir.pkt", "foo.zip"}));
  EXPECT_EQ(names("secure"), (std::vector<std::string>{"0000abcd.mo1"}));

  faults.out.clear();
  EXPECT_EQ(in_run(), 0);
  EXPECT_TRUE(console_has("\xFE Keine Netmail-Pakete gefunden - nichts zu tun!\n")) << faults.out;
}

TEST_F(BsoIn, PacketsForAnEchomailTosserStayWhereTheyAre) {
  packed echo;
  echo.text = "AREA:FIDOTEST\r\x01MSGID: 2:240/1 1\rHallo Welt\r";
  packed transit;
  // The second message is for node 9, in the header field as well as in the INTL line, so
  // completing the address cannot turn it into one of ours.
  transit.text = "\x01INTL 2:240/9 2:240/1\rDurchgang\r";
  transit.dest_node = 9;
  struct {
    const char* what;
    std::string bytes;
    const char* why;
  } cases[] = {
      {"echomail", packet_bytes(1, "Geheim", {echo}), "Echomail"},
      {"netmail and echomail", packet_bytes(1, "Geheim", {packed{}, echo}), "Echomail"},
      {"transit netmail", packet_bytes(1, "Geheim", {packed{}, transit}), "Netmail an andere Systeme"},
  };
  int i = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::string name = "0000000" + std::to_string(++i) + ".pkt";
    write_file(host("in/" + name), c.bytes);
    // Packets of earlier cases are still in the inbound and are reported again on each run, so old
    // output must not satisfy the check below.
    faults.out.clear();
    EXPECT_EQ(in_run(), 0);
    EXPECT_EQ(read_file(host("in/" + name)), c.bytes);
    EXPECT_TRUE(console_has("\xFE d:\\in\\" + name + " enth\x84lt " + c.why +
                            " - bleibt f\x81r den Echomail-Tosser liegen.\n"))
        << faults.out;
    // The whole packet is judged before anything is stored: in the mixed cases even the message
    // addressed to this system must not appear.
    EXPECT_TRUE(names("net").empty());
  }
}

TEST_F(BsoIn, APacketWithoutItsLinksPasswordIsRenamedAside) {
  write_file(host("secure/00000001.pkt"), packet_bytes(1, "falsch", {packed{}}));
  // With "00000001.bad" taken, the next name tried is "00000001.b00"; the older file must survive.
  write_file(host("secure/00000001.bad"), "an older one");
  // An empty password counts as a wrong one when the link has a password configured.
  write_file(host("in/00000002.pkt"), packet_bytes(1, "", {packed{}}));
  EXPECT_EQ(in_run(), 0);
  EXPECT_TRUE(names("net").empty());
  EXPECT_EQ(names("secure"), (std::vector<std::string>{"00000001.b00", "00000001.bad"}));
  EXPECT_EQ(names("in"), (std::vector<std::string>{"00000002.bad"}));
  EXPECT_TRUE(console_has("\xFE d:\\secure\\00000001.pkt hat nicht das Paketpasswort von 2:240/1 - umbenannt in "
                          "\"00000001.b00\".\n"))
      << faults.out;
  // Neither password is shown.
  EXPECT_TRUE(console_lacks("falsch"));
  // Searched without its first letter, so that the password is found whether it is written with a
  // capital or not.
  EXPECT_TRUE(console_lacks("eheim"));

  // A link without packet password, and a system that is no link, need none.
  packed from_erika;
  from_erika.orig_node = 2;
  from_erika.text = "\x01INTL 2:240/5 2:240/2\rHallo\r";
  packed from_stranger;
  from_stranger.orig_node = 99;
  from_stranger.text = "\x01INTL 2:240/5 2:240/99\rHallo\r";
  write_file(host("in/00000003.pkt"), packet_bytes(2, "egal", {from_erika}));
  write_file(host("in/00000004.pkt"), packet_bytes(99, "", {from_stranger}));
  EXPECT_EQ(in_run(), 0);
  EXPECT_EQ(names("net"), (std::vector<std::string>{"1.msg", "2.msg"}));
}

TEST_F(BsoIn, DamagedPacketsAreRenamedAsideWithTheReason) {
  // The cases are cut from this one. Dropping 2 bytes removes the end mark alone; dropping 3 also
  // removes the zero that ends the message text.
  const std::string good = packet_bytes(1, "Geheim", {packed{}});
  struct {
    const char* what;
    std::string bytes;
    const char* reason;
  } cases[] = {
      {"empty", "", "zu kurz f\x81r einen Paketkopf"},
      {"no end mark", good.substr(0, good.size() - 2), "Ende des Pakets fehlt"},
      {"text without its zero", good.substr(0, good.size() - 3), "Message 1 hat kein Ende"},
      {"a header of another type", std::string(good).replace(18, 1, "\x05"), "kein Paket vom Typ 2"},
  };
  int i = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::string base = "0000000" + std::to_string(++i);
    write_file(host("in/" + base + ".pkt"), c.bytes);
    faults.out.clear();
    EXPECT_EQ(in_run(), 0);
    EXPECT_FALSE(file_exists(host("in/" + base + ".pkt")));
    EXPECT_EQ(read_file(host("in/" + base + ".bad")), c.bytes);
    // The literal is split after \x84 because the "d" that follows is a hex digit and would be
    // read as part of the escape.
    EXPECT_TRUE(console_has("\xFE d:\\in\\" + base + ".pkt ist besch\x84" "digt (" + c.reason +
                            ") - umbenannt in \"" + base + ".bad\".\n"))
        << faults.out;
    EXPECT_TRUE(names("net").empty());
  }
}

TEST_F(BsoIn, APacketTooLargeToReadStays) {
  write_file(host("in/00000001.pkt"), "");
  // Growing the empty file gives 67108865 bytes, one more than the limit, without building such a
  // string in memory.
  fs::resize_file(host("in/00000001.pkt"), static_cast<uintmax_t>(MAX_PACKET_SIZE) + 1);
  // Too large is reported but does not count as a failure, unlike other read errors, which make
  // the run return 1.
  EXPECT_EQ(in_run(), 0);
  EXPECT_TRUE(file_exists(host("in/00000001.pkt")));
  EXPECT_TRUE(console_has("\xFE d:\\in\\00000001.pkt ist gr\x94\xE1" "er als 67108864 Bytes - bleibt liegen.\n"))
      << faults.out;
}

// Packets of any bytes: the run never fails for them, writes nothing outside
// the netmail directory (and its own journal, gone at the end), and every
// packet is unpacked and gone, or still there, or renamed aside.
TEST_F(BsoIn, PacketsOfAnyBytesStayInsideTheNetmailDirectory) {
  // Names that look like paths may only end up as header fields, never as the name of a file that
  // is written. 65535 is the largest point a 16-bit field holds.
  packed nasty;
  nasty.to = "..\\..\\home\\users.kv";
  nasty.from = "/etc/passwd";
  nasty.subject = "d:\\files\\foo.zip";
  nasty.text = "\x01INTL 2:240/5 2:240/1\r\n\r\x01" "FMPT 65535\r" + std::string(3000, '\xFF') + "\r";
  const std::string base = packet_bytes(1, "Geheim", {packed{}, nasty, packed{}});
  // The fixed seed gives the same numbers on each run, so the same build can repeat a failing
  // round.
  std::mt19937 random(20260105);
  auto snapshot = [&]() {
    std::map<std::string, std::string> files;
    for (const auto& e : fs::recursive_directory_iterator(tmp.path()))
      if (e.is_regular_file()) files[e.path().string()] = read_file(e.path().string());
    return files;
  };
  // Stored messages pile up over the rounds, but the inbound is emptied after each: a packet has
  // only 101 names to move aside to, .bad and .b00 to .b99, fewer than the rounds.
  for (int round = 0; round < 150; ++round) {
    std::string bytes = base;
    int changes = 1 + static_cast<int>(random() % 8);
    for (int k = 0; k < changes; ++k) {
      size_t at = random() % bytes.size();
      switch (random() % 4) {
        case 0: bytes[at] = static_cast<char>(random()); break;
        case 1: bytes.resize(at); break;
        case 2: bytes.insert(at, std::string(1 + random() % 40, static_cast<char>(random()))); break;
        case 3: bytes.erase(at, 1 + random() % 40); break;
      }
      // An empty string would make the modulo above divide by zero at the next change.
      if (bytes.empty()) bytes = "x";
    }
    // Taken before the packet is written, so the packet itself shows up as a change and is checked
    // below.
    std::map<std::string, std::string> before = snapshot();
    write_file(host("in/0000beef.pkt"), bytes);
    faults.out.clear();
    EXPECT_EQ(in_run(), 0) << "round " << round << "\n" << faults.out;
    std::map<std::string, std::string> after = snapshot();
    for (const auto& [path, content] : after) {
      if (before.count(path) && before[path] == content) continue;
      bool in_net = path.rfind(host("net/"), 0) == 0 && fs::path(path).extension() == ".msg";
      // The prefix covers the packet under its own name and under any name it was moved aside to;
      // its bytes must be unchanged in either case.
      bool the_packet = path.rfind(host("in/0000beef."), 0) == 0 && content == bytes;
      EXPECT_TRUE(in_net || the_packet) << "round " << round << ": " << path;
      if (in_net) {
        // 190 bytes of header and at least the zero that ends the text.
        ASSERT_GE(content.size(), 191u) << path;
        EXPECT_EQ(content.back(), '\0') << path;
      }
    }
    for (const auto& [path, content] : before) EXPECT_TRUE(after.count(path)) << "round " << round << ": " << path;
    // Clean up for the next round.
    for (const std::string& n : names("in")) fs::remove(host("in/" + n));
  }
}

TEST_F(BsoIn, AJournalOfAnotherPacketOfTheSameNameIsNotFollowed) {
  write_file(host("secure/0a1b2c3d.pkt"), packet_bytes(1, "Geheim", {packed{}, packed{}}));
  // Well formed and naming an existing packet, so it is loaded, but the size 99 does not match.
  // Were it followed, the first message would be skipped and only one stored.
  write_file(home("bsoin.jnl"), "packet 99 00000000 d:\\secure\\0a1b2c3d.pkt\nstored 1\n");
  EXPECT_EQ(in_run(), 0) << faults.out;
  EXPECT_EQ(names("net"), (std::vector<std::string>{"1.msg", "2.msg"}));
  EXPECT_FALSE(file_exists(home("bsoin.jnl")));
}

// A kill at any change of the disk: the run after it stores every message,
// at worst the one in flight twice, and the packet is gone.
TEST_F(BsoIn, AKillAtEveryChangeOfTheDisk) {
  std::vector<packed> msgs(3);
  // Each text is made unique, so that the copies of each message can be counted afterwards.
  for (size_t i = 0; i < msgs.size(); ++i) msgs[i].text += "Nummer " + std::to_string(i) + "\r";
  const std::string bytes = packet_bytes(1, "Geheim", msgs);
  stopping_host stopper(faults);
  // Has no fixed end: the kill moves one change further each time, until a run finishes before
  // reaching it.
  for (int at = 1;; ++at) {
    for (const char* dir : {"net", "secure"}) {
      fs::remove_all(host(dir));
      testing::make_dirs(host(dir));
    }
    fs::remove(home("bsoin.jnl"));
    write_file(host("secure/0a1b2c3d.pkt"), bytes);
    restart();
    set_host(&stopper);
    stopper.arm(stopping_host::mode::kill, at);
    bool killed = false;
    try {
      in_run();
    } catch (const testing::process_exit_called&) {
      killed = true;
    }
    // Disarmed and swapped out before the loop can end, so that neither the recovery run nor later
    // code meets the stopper.
    stopper.arm(stopping_host::mode::none, 0);
    set_host(&faults);
    if (!killed) break;
    SCOPED_TRACE("killed at change " + std::to_string(at));
    restart();
    EXPECT_EQ(in_run(), 0) << faults.out;
    std::map<std::string, int> seen;
    for (const std::string& n : names("net")) {
      std::string m = read_file(host("net/" + n));
      ASSERT_GT(m.size(), 190u);
      // Keyed by the text after the 190-byte header, since a message stored twice has two
      // different numbers.
      ++seen[m.substr(190)];
    }
    int twice = 0;
    ASSERT_EQ(seen.size(), msgs.size());
    for (const auto& [text, count] : seen) {
      EXPECT_LE(count, 2);
      if (count == 2) ++twice;
    }
    // A message is stored before its journal line is added. Killed between the two for the second
    // message, the journal lists only 1, so the next run stores the second again as 3.msg and the
    // third as 4.msg.
    EXPECT_LE(twice, 1);
    EXPECT_TRUE(names("secure").empty());
    EXPECT_FALSE(file_exists(home("bsoin.jnl")));
  }
}

}  // namespace
}  // namespace kestov
