/*
 * Runs the hand-over against a node prepared on disk and compares what it leaves behind: flow
 * files, packets, message attributes, busy files and console text. Most tests store messages with
 * netmail() or attach(), call out_run(), and read the outbound back through flow(), flow_lines()
 * and packets_of(). Console reports collect in faults.out, which a test clears before a run whose
 * report must be told from an earlier one. The last two tests stop a run at one disk change after
 * another and demand the same end state once a second run has finished.
 */
#include "bso/bso_out.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "bso/bso_busy.h"
#include "bso/bso_message.h"
#include "platform/dos_process.h"
#include "bso/bso_test_support.h"
#include "config/config_test_fixture.h"

namespace kestov {
namespace {

namespace fs = std::filesystem;
using testing::byte_writer;
using testing::file_exists;
using testing::make_dirs;
using testing::read_file;
using testing::stopping_host;
using testing::write_file;
using testing::ERIKA_ADDR;
using testing::MAX_ADDR;
using testing::OTHER_ZONE;
using testing::PRIVATE_LOCAL;

// Attribute bits of a stored message, joined to PRIVATE_LOCAL by OR. The packed copy shows fewer
// of them: a file attach stored as PRIVATE_LOCAL | FILE_ATTACHED travels as 0x0011, or as 0x0001
// when none of its files goes along.
constexpr uint16_t FILE_ATTACHED = 0x0010, SENT = 0x0008, KILL_SENT = 0x0080, CRASH = 0x0002, HOLD = 0x0200;
const std::string ZERO(1, '\0');

class BsoOut : public testing::bso_node_test {
 protected:
  // The text of a stored message: what follows the header, up to its zero.
  std::string text_of(int32_t n) const {
    // The stored header takes 190 bytes and the closing zero one more, so a file of 200 bytes
    // yields the 9 bytes at offsets 190 to 198. A file shorter than the header makes substr throw,
    // which fails the test.
    std::string m = read_file(msg_path(n));
    return m.substr(190, m.size() - 191);
  }
};

TEST_F(BsoOut, AReplyTravelsInAPacketThatTheFlowFileNames) {
  int32_t n = netmail(MAX_ADDR, "Hallo Max\r\n");
  // Taken before the run, so that the packet is compared with the text as it was stored, whatever
  // the run does to the message file.
  const std::string text = text_of(n);
  EXPECT_EQ(out_run(), 0) << faults.out;

  std::vector<std::string> lines = flow_lines(flow("00f00001.flo"));
  ASSERT_EQ(lines.size(), 1u) << flow("00f00001.flo");
  const std::string prefix = "^" + host("bso/");
  ASSERT_EQ(lines[0].substr(0, prefix.size()), prefix);
  std::string name = lines[0].substr(prefix.size());
  ASSERT_EQ(name.size(), 12u) << name;
  // The first character that is no lowercase hex digit must stand at index 8, where the dot is;
  // eight digits and ".pkt" make up the 12 characters.
  EXPECT_EQ(name.find_first_not_of("0123456789abcdef"), 8u) << name;
  EXPECT_EQ(name.substr(8), ".pkt");

  // Type 2+ header from 2:240/5 to 2:240/1 at the fixed clock (5 March 1994
  // 06:07:08) with the link's packet password; the message without Local,
  // its date with a capital month, its text as stored.
  byte_writer h(58);
  // Months count from zero, so March is 2. The zones stand twice, at 34 and 36 and again at 46 and
  // 48, and the 0x0100 at offset 40 is the 0x0001 of offset 44 with its bytes swapped.
  h.u16(0, 5).u16(2, 1).u16(4, 1994).u16(6, 2).u16(8, 5).u16(10, 6).u16(12, 7).u16(14, 8).u16(16, 0).u16(18, 2);
  h.u16(20, 240).u16(22, 240).u8(24, 0xFE).u8(25, 0).text(26, "Geheim").u16(34, 2).u16(36, 2).u16(38, 0);
  h.u16(40, 0x0100).u8(42, 0).u8(43, 76).u16(44, 1).u16(46, 2).u16(48, 2).u16(50, 0).u16(52, 0);
  byte_writer fixed(34);
  // Seven words fill offsets 0 to 13; the 19 characters of the date and their zero fill the other
  // 20 bytes of the 34. The attribute 0x0001 leaves just Private.
  fixed.u16(0, 2).u16(2, 5).u16(4, 1).u16(6, 240).u16(8, 240).u16(10, 0x0001).u16(12, 0);
  fixed.textz(14, "05 Mar 94  06:07:08");
  // Of the three zeros at the end, the first closes the text and the other two form the zero word
  // that ends the packet.
  std::string expected = h.str() + fixed.str() + "Max Muster" + ZERO + "Kestovar V0.76.\xE1 286/DOSX" + ZERO +
                         "Antwort" + ZERO + text + ZERO + ZERO + ZERO;
  EXPECT_EQ(read_file(host("bso/" + name)), expected);
  EXPECT_NE(text.find("\x01INTL 2:240/1 2:240/5\r"), std::string::npos) << "control lines travel";

  // Handed over: Sent, kept; nothing else left in the outbound.
  EXPECT_EQ(attribute_of(n), PRIVATE_LOCAL | SENT);
  // The list is compared as a whole, so a busy file or a temporary file left in the directory
  // fails here as well.
  EXPECT_EQ(names("bso"), (std::vector<std::string>{"00f00001.flo", name}));
  EXPECT_FALSE(file_exists(home("bsoout.jnl")));
  EXPECT_TRUE(console_has("\xFE Netmail 1.msg an Max Muster (2:240/1) -> 00f00001.flo\n")) << faults.out;
  EXPECT_TRUE(console_has("\xFE 1 Netmail(s) an 1 Ziel(e) \x81" "bergeben, 0 verschickte gel\x94scht.\n"))
      << faults.out;

  // Nothing is handed over twice.
  faults.out.clear();
  // Sent, set by the first run, takes the message out of the choice, so the flow file keeps its
  // single line although the mailer has not sent anything yet.
  EXPECT_EQ(out_run(), 0);
  EXPECT_EQ(flow_lines(flow("00f00001.flo")).size(), 1u);
  EXPECT_TRUE(console_has("Keine Netmails zu \x81" "bergeben - nichts zu tun!")) << faults.out;
}

TEST_F(BsoOut, FlowFileByFlavourZoneAndPoint) {
  struct {
    const char* what;
    ftn_addr dest;
    uint16_t attribute;
    uint16_t kludges;
    const char* flow;  // below D:\ (host spelling)
    const char* password;
  } cases[] = {
      {"normal", MAX_ADDR, PRIVATE_LOCAL, 0, "bso/00f00001.flo", "Geheim"},
      {"crash", MAX_ADDR, PRIVATE_LOCAL | CRASH, 0, "bso/00f00001.clo", "Geheim"},
      {"hold", MAX_ADDR, PRIVATE_LOCAL | HOLD, 0, "bso/00f00001.hlo", "Geheim"},
      {"direct", MAX_ADDR, PRIVATE_LOCAL, KLUDGE_DIR, "bso/00f00001.dlo", "Geheim"},
      {"crash before hold and direct", MAX_ADDR, PRIVATE_LOCAL | CRASH | HOLD, KLUDGE_DIR, "bso/00f00001.clo",
       "Geheim"},
      {"a link without packet password", ERIKA_ADDR, PRIVATE_LOCAL, 0, "bso/00f00002.flo", ""},
      {"another zone", OTHER_ZONE, PRIVATE_LOCAL, 0, "bso.001/00640007.flo", ""},
      {"a point", {2, 240, 1, 3}, PRIVATE_LOCAL, 0, "bso/00f00001.pnt/00000003.flo", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // The cases share one outbound, and two of them write 00f00001.clo. Cutting off what the file
    // held before leaves the lines this run appended, so exactly one packet is expected each time.
    std::string before = file_exists(host(c.flow)) ? read_file(host(c.flow)) : "";
    int32_t n = netmail(c.dest, "Text\r\n", c.attribute, c.kludges);
    EXPECT_EQ(out_run(), 0) << faults.out;
    ASSERT_TRUE(file_exists(host(c.flow)));
    std::string after = read_file(host(c.flow));
    ASSERT_GT(after.size(), before.size());
    std::vector<packet> packets = packets_of(after.substr(before.size()));
    ASSERT_EQ(packets.size(), 1u);
    EXPECT_EQ(packets[0].header.dest, c.dest);
    EXPECT_EQ(packets[0].header.orig, (ftn_addr{2, 240, 5, 0}));
    EXPECT_EQ(packets[0].header.password, c.password);
    ASSERT_EQ(packets[0].messages.size(), 1u);
    EXPECT_EQ(packets[0].messages[0].text, text_of(n));
    // The flavour bits stay in the stored message; the run adds Sent and changes nothing else in
    // the attribute.
    EXPECT_EQ(attribute_of(n), c.attribute | SENT);
  }
}

TEST_F(BsoOut, FilesGoBeforeTheirTicsWithTheirFateAfterSending) {
  write_file(host("out/kv000001.tic"), "Area TESTAREA\r\n");
  write_file(host("hold/pass.zip"), "pass");
  // As a toss writes them: the TIC's message first, then the file's.
  int32_t tic = attach(MAX_ADDR, "d:\\out\\kv000001.tic", KLUDGE_KFS);
  int32_t file = attach(MAX_ADDR, "d:\\files\\foo.zip");
  int32_t pass = attach(MAX_ADDR, "d:\\hold\\pass.zip", KLUDGE_TFS);
  EXPECT_EQ(out_run(), 0) << faults.out;

  std::vector<std::string> lines = flow_lines(flow("00f00001.flo"));
  ASSERT_EQ(lines.size(), 4u);
  // The TIC was stored first, yet its line follows both files. A mailer working from top to bottom
  // then sends the files before the TIC that describes them. Without KFS or TFS a file's line has
  // no prefix, and the packet's line comes last.
  EXPECT_EQ(lines[0], host("files/foo.zip"));
  EXPECT_EQ(lines[1], "#" + host("hold/pass.zip"));
  EXPECT_EQ(lines[2], "^" + host("out/kv000001.tic"));
  EXPECT_EQ(lines[3].substr(lines[3].size() - 4), ".pkt");
  std::vector<packet> packets = packets_of(flow("00f00001.flo"));
  ASSERT_EQ(packets.size(), 1u);
  ASSERT_EQ(packets[0].messages.size(), 3u);
  // The receiver finds the files in its inbound: the subjects name them alone.
  EXPECT_EQ(packets[0].messages[0].subject, "kv000001.tic");
  EXPECT_EQ(packets[0].messages[1].subject, "foo.zip");
  EXPECT_EQ(packets[0].messages[2].subject, "pass.zip");
  // 0x0011 is Private plus the file-attach bit; Local is dropped from the copy that travels but
  // stays in the stored message.
  for (const packed_msg& m : packets[0].messages) EXPECT_EQ(m.attribute, 0x0011);
  for (int32_t n : {tic, file, pass}) EXPECT_EQ(attribute_of(n), PRIVATE_LOCAL | FILE_ATTACHED | SENT) << n;

  // A message that carries file and TIC together; a file sent twice in one
  // hand-over is named once.
  write_file(host("out/kv000002.tic"), "Area TESTAREA\r\n");
  // Here the subject names the TIC before the file, and the order in the flow file is still file
  // first. This message has no KFS, so its TIC gets no "^".
  attach(MAX_ADDR, "d:\\out\\kv000002.tic d:\\files\\foo.zip");
  attach(MAX_ADDR, "d:\\files\\foo.zip");
  std::string before = flow("00f00001.flo");
  EXPECT_EQ(out_run(), 0) << faults.out;
  lines = flow_lines(flow("00f00001.flo").substr(before.size()));
  // Three lines instead of four show that foo.zip is named once for both messages. Its line from
  // the first run still waits above them and does not count: duplicates are dropped within one
  // hand-over, not against older lines.
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[0], host("files/foo.zip"));
  EXPECT_EQ(lines[1], host("out/kv000002.tic"));
  EXPECT_EQ(lines[2].substr(lines[2].size() - 4), ".pkt");
}

TEST_F(BsoOut, FilesThatMustNotTravelAreReportedAndLeftOut) {
  make_dirs(host("files/sub"));
  // The reports contain message numbers, so the order of the cases matters: the first one becomes
  // 1.msg and the last 6.msg. A directory counts as not found. The path with ".." begins like an
  // allowed one but leads out of it, so a comparison of the written prefix would not be enough. A
  // control character is reported as "?".
  struct {
    const char* subject;
    const char* report;
  } cases[] = {
      {"d:\\files\\gone.zip", "\xFE Datei \"d:\\files\\gone.zip\" aus 1.msg nicht gefunden - wird nicht verschickt.\n"},
      {"d:\\files\\sub", "\xFE Datei \"d:\\files\\sub\" aus 2.msg nicht gefunden - wird nicht verschickt.\n"},
      {"d:\\home\\users.kv", "\xFE Datei \"d:\\home\\users.kv\" aus 3.msg liegt nicht in Outbound, Areas oder "
                             "Passthru Hold - wird nicht verschickt.\n"},
      {"d:\\files\\..\\home\\users.kv", "\xFE Datei \"d:\\files\\..\\home\\users.kv\" aus 4.msg liegt nicht in "
                                        "Outbound, Areas oder Passthru Hold - wird nicht verschickt.\n"},
      {"d:\\files\\foo.zip\x01x", "\xFE Datei \"d:\\files\\foo.zip?x\" aus 5.msg liegt nicht in Outbound, Areas "
                                  "oder Passthru Hold - wird nicht verschickt.\n"},
      {"\\etc\\passwd", "\xFE Datei \"\\etc\\passwd\" aus 6.msg liegt nicht in Outbound, Areas oder Passthru Hold "
                        "- wird nicht verschickt.\n"},
  };
  for (const auto& c : cases) attach(MAX_ADDR, c.subject);
  EXPECT_EQ(out_run(), 0);
  for (const auto& c : cases) EXPECT_TRUE(console_has(c.report)) << c.report << "\n" << faults.out;

  // The messages still travel, without files.
  std::vector<std::string> lines = flow_lines(flow("00f00001.flo"));
  // The only line is the packet's, because none of the six files may be named.
  ASSERT_EQ(lines.size(), 1u) << flow("00f00001.flo");
  std::vector<packet> packets = packets_of(flow("00f00001.flo"));
  ASSERT_EQ(packets.size(), 1u);
  ASSERT_EQ(packets[0].messages.size(), 6u);
  for (const packed_msg& m : packets[0].messages) {
    // With no file left to name, the packed copy has an empty subject and no file-attach bit. The
    // stored message keeps that bit, as the last check shows.
    EXPECT_EQ(m.subject, "");
    EXPECT_EQ(m.attribute, 0x0001);
  }
  for (int32_t n = 1; n <= 6; ++n) EXPECT_EQ(attribute_of(n), PRIVATE_LOCAL | FILE_ATTACHED | SENT);
}

// One message for each reason to be passed over: not Local, already Sent, addressed to this
// system, addressed to one of its own points. The attributes must come out unchanged, and no flow
// file, packet or busy file may appear.
TEST_F(BsoOut, OnlyLocalMessagesForOtherSystemsAreHandedOver) {
  int32_t imported = netmail(MAX_ADDR, "von draussen\r\n", 0x0001);
  int32_t sent = netmail(MAX_ADDR, "schon weg\r\n", PRIVATE_LOCAL | SENT);
  int32_t own = netmail({2, 240, 5, 0}, "an mich\r\n");
  int32_t own_point = netmail({2, 240, 5, 1}, "an meinen Point\r\n");
  EXPECT_EQ(out_run(), 0);
  EXPECT_TRUE(names("bso").empty());
  EXPECT_EQ(attribute_of(imported), 0x0001);
  EXPECT_EQ(attribute_of(sent), PRIVATE_LOCAL | SENT);
  EXPECT_EQ(attribute_of(own), PRIVATE_LOCAL);
  EXPECT_EQ(attribute_of(own_point), PRIVATE_LOCAL);
  EXPECT_TRUE(console_has("\xFE Keine Netmails zu \x81" "bergeben - nichts zu tun!\n")) << faults.out;
}

TEST_F(BsoOut, ADestinationInSessionWaitsForTheNextRun) {
  // The contents decide whose busy file it is. One without the program's name belongs to another
  // program, an empty one tells nothing about its owner, and process 1 counts as running, so all
  // three block the destination.
  struct {
    const char* what;
    std::string busy;
  } cases[] = {
      {"the mailer's busy file", "12345\n"},
      {"an empty busy file", ""},
      {"a kestov-bso that still runs", "1 kestov-bso\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    write_file(host("bso/00f00001.bsy"), c.busy);
    int32_t to_max = netmail(MAX_ADDR, "Hallo Max\r\n");
    int32_t to_erika = netmail(ERIKA_ADDR, "Hallo Erika\r\n");
    faults.out.clear();
    // A busy destination is no failure, so the result is 0, and the mail for the other destination
    // goes out in the same run.
    EXPECT_EQ(out_run(), 0);
    EXPECT_TRUE(console_has("\xFE 2:240/1 ist belegt - bleibt f\x81r den n\x84" "chsten Lauf.\n")) << faults.out;
    EXPECT_EQ(attribute_of(to_max), PRIVATE_LOCAL);
    EXPECT_EQ(attribute_of(to_erika), PRIVATE_LOCAL | SENT);
    EXPECT_EQ(read_file(host("bso/00f00001.bsy")), c.busy) << "another's busy file is never touched";
    EXPECT_EQ(flow("00f00001.flo"), "");

    // Once the session is over, the message goes.
    fs::remove(host("bso/00f00001.bsy"));
    EXPECT_EQ(out_run(), 0);
    EXPECT_EQ(attribute_of(to_max), PRIVATE_LOCAL | SENT);
    EXPECT_EQ(packets_of(flow("00f00001.flo")).size(), 1u);
    // Without this the next round would find this round's line in the flow file, and both the
    // check for an empty file and the count of one packet would fail.
    fs::remove(host("bso/00f00001.flo"));
  }
}

TEST_F(BsoOut, BusyFilesAKilledRunLeftBehindGoWithTheNextRun) {
  stopping_host gone(faults);  // says that the killed run's process is gone
  set_host(&gone);
  // The same form as the text of a live run's busy file, process number and program name; only the
  // answer about the process makes it a leftover.
  const std::string left = std::to_string(stopping_host::KILLED_PID) + " kestov-bso\n";
  make_dirs(host("bso/00f00001.pnt"));
  make_dirs(host("bso.001"));
  // For destinations without mail: the link would stay blocked for good.
  write_file(host("bso/00f00002.bsy"), left);
  write_file(host("bso/00f00001.pnt/00000003.bsy"), left);
  write_file(host("bso.001/00640007.bsy"), left);
  write_file(host("bso/00f00002.bs$"), left);  // written, not yet renamed
  // Another program's busy file, and one of a kestov-bso that still runs.
  write_file(host("bso/00f00009.bsy"), "12345\n");
  write_file(host("bso/00f0000a.bsy"), "1 kestov-bso\n");
  // No netmail is stored in this test, so the clean-up must happen even when there is nothing to
  // hand over.
  EXPECT_EQ(out_run(), 0);
  set_host(&faults);
  // Leftovers go from the main outbound, the point directory and the other zone's directory,
  // including the temporary "bs$" file. The emptied point directory itself remains.
  EXPECT_EQ(names("bso"), (std::vector<std::string>{"00f00001.pnt", "00f00009.bsy", "00f0000a.bsy"}));
  EXPECT_TRUE(names("bso/00f00001.pnt").empty());
  EXPECT_TRUE(names("bso.001").empty());
  EXPECT_TRUE(console_has("\xFE Entferne \"d:\\bso\\00f00002.bsy\": Prozess 4000001 von kestov-bso existiert "
                          "nicht mehr.\n"))
      << faults.out;
  EXPECT_TRUE(console_has("\xFE Entferne \"d:\\bso.001\\00640007.bsy\": Prozess 4000001"));
}

// Calls take_busy() and release_busy() directly, without a run around them. Taking over replaces
// the dead process's number with the current one, and a busy file that is refused keeps its bytes.
TEST_F(BsoOut, ABusyFileOfAGoneRunIsTakenOver) {
  stopping_host gone(faults);
  set_host(&gone);
  write_file(host("bso/00f00001.bsy"), std::to_string(stopping_host::KILLED_PID) + " kestov-bso\n");
  EXPECT_EQ(take_busy("d:\\bso\\00f00001.bsy"), busy_status::taken);
  set_host(&faults);
  EXPECT_TRUE(console_has("\xFE \x9A" "bernehme \"d:\\bso\\00f00001.bsy\": Prozess 4000001 von kestov-bso existiert "
                          "nicht mehr.\n"))
      << faults.out;
  EXPECT_EQ(read_file(host("bso/00f00001.bsy")), busy_file_text(current_process_id()));
  // No temporary file may remain beside the busy file after the takeover.
  EXPECT_EQ(names("bso"), (std::vector<std::string>{"00f00001.bsy"}));
  EXPECT_EQ(release_busy("d:\\bso\\00f00001.bsy"), 0);
  // A busy file of another program, or of a kestov-bso that runs, is busy.
  for (const char* held : {"12345\n", "", "1 kestov-bso\n"}) {
    write_file(host("bso/00f00001.bsy"), held);
    EXPECT_EQ(take_busy("d:\\bso\\00f00001.bsy"), busy_status::busy) << held;
    EXPECT_EQ(read_file(host("bso/00f00001.bsy")), held);
  }
  // The directory of a point is made for it.
  EXPECT_EQ(take_busy("d:\\bso\\00f00001.pnt\\00000003.bsy"), busy_status::taken);
  EXPECT_TRUE(file_exists(host("bso/00f00001.pnt/00000003.bsy")));
}

TEST_F(BsoOut, SentMessagesGoOnceTheMailerHasSentTheirLines) {
  // This message depends on two lines, its file's and that of the packet with its text. It is
  // deleted once neither of them waits any longer.
  int32_t killed = attach(MAX_ADDR, "d:\\files\\foo.zip", 0, PRIVATE_LOCAL | FILE_ATTACHED | KILL_SENT);
  int32_t kept = netmail(MAX_ADDR, "Antwort\r\n");
  EXPECT_EQ(out_run(), 0);
  EXPECT_EQ(attribute_of(killed), PRIVATE_LOCAL | FILE_ATTACHED | KILL_SENT | SENT);
  const std::string flo = flow("00f00001.flo");
  std::vector<std::string> lines = flow_lines(flo);
  ASSERT_EQ(lines.size(), 2u);

  // Waiting lines keep the message: the file, or a packet.
  struct {
    const char* what;
    std::string flow;
    bool deleted;
  } steps[] = {
      {"nothing sent yet", flo, false},
      {"the packet sent, the file waits", lines[0] + "\n~" + lines[1].substr(1) + "\n", false},
      {"the file sent, the packet waits", "~" + lines[0] + "\n" + lines[1] + "\n", false},
      {"all sent", "~" + lines[0] + "\n~" + lines[1].substr(1) + "\n", true},
  };
  for (const auto& s : steps) {
    SCOPED_TRACE(s.what);
    write_file(host("bso/00f00001.flo"), s.flow);
    faults.out.clear();
    EXPECT_EQ(out_run(), 0);
    EXPECT_EQ(!msg_there(killed), s.deleted);
    EXPECT_EQ(console_has("\xFE L\x94sche 1.msg\n"), s.deleted) << faults.out;
  }
  // faults.out was cleared in each step, so this is the report of the last one.
  EXPECT_TRUE(console_has("\xFE 0 Netmail(s) an 0 Ziel(e) \x81" "bergeben, 1 verschickte gel\x94scht.\n"))
      << faults.out;
  // Without Kill/Sent a message stays with Sent for good.
  EXPECT_EQ(attribute_of(kept), PRIVATE_LOCAL | SENT);

  // A flow file the mailer removed once everything was sent counts alike.
  int32_t second = netmail(MAX_ADDR, "Noch eine\r\n", PRIVATE_LOCAL | KILL_SENT);
  EXPECT_EQ(out_run(), 0);
  EXPECT_TRUE(msg_there(second));
  // Just the flow file is removed, not the packet. The message goes all the same, since the lines
  // that wait decide and not the files on the disk.
  fs::remove(host("bso/00f00001.flo"));
  EXPECT_EQ(out_run(), 0);
  EXPECT_FALSE(msg_there(second));
}

// What a stopped run and the run after it must leave, whatever change the
// stop hit: every message handed over exactly once (one packet line, its
// text in exactly one packet, Sent), every file line once and before its
// TIC's, nothing half written or left behind.
class BsoOutStopped : public BsoOut {
 protected:
  // Seven messages for four destinations, with two flavours for the first of them, so that a stop
  // can fall between messages, flavours, destinations and directories. The stored files are kept
  // in memory as the starting point of every round.
  void SetUp() override {
    BsoOut::SetUp();
    write_file(host("out/kv000001.tic"), "Area TESTAREA\r\n");
    attach(MAX_ADDR, "d:\\out\\kv000001.tic", KLUDGE_KFS);
    attach(MAX_ADDR, "d:\\files\\foo.zip");
    netmail(MAX_ADDR, "Antwort an Max\r\n");
    netmail(MAX_ADDR, "Eilig an Max\r\n", PRIVATE_LOCAL | CRASH);
    // Kill/Sent is set here because the second run must not delete this message: its packet's line
    // still waits, and the final check looks for every message with Sent.
    netmail(ERIKA_ADDR, "Antwort an Erika\r\n", PRIVATE_LOCAL | KILL_SENT);
    netmail(OTHER_ZONE, "In Zone 1\r\n");
    netmail({2, 240, 1, 3}, "An den Point\r\n");
    for (const std::string& name : names("net")) messages[name] = read_file(host("net/" + name));
  }

  // The node as it was before the first run.
  void reset_node() {
    for (const char* dir : {"net", "bso", "bso.001"}) fs::remove_all(host(dir));
    make_dirs(host("net"));
    make_dirs(host("bso"));
    for (const auto& [name, bytes] : messages) write_file(host("net/" + name), bytes);
    // A journal left by the previous round would describe messages and packets that have just been
    // replaced.
    fs::remove(home("bsoout.jnl"));
    restart();
  }

  std::vector<std::string> outbound_files() const {
    std::vector<std::string> files;
    for (const char* dir : {"bso", "bso.001"}) {
      // The other zone's directory does not exist until a run makes it, and a stop may come before
      // that.
      if (!fs::exists(host(dir))) continue;
      for (const auto& e : fs::recursive_directory_iterator(host(dir)))
        if (e.is_regular_file()) files.push_back(e.path().string());
    }
    return files;
  }

  void expect_handed_over_once(const std::string& stop) {
    SCOPED_TRACE(stop);
    std::map<std::string, int> texts;  // by MSGID line
    std::vector<std::string> all_lines;
    std::set<std::string> named_packets;
    // Two passes are needed: the flow files give the set of named packets first, and only then can
    // each packet on the disk be looked up in it.
    for (const std::string& f : outbound_files()) {
      std::string ext = fs::path(f).extension();
      // Any other extension is a leftover, such as a busy file or a temporary file.
      EXPECT_TRUE(ext == ".pkt" || ext == ".flo" || ext == ".clo") << "left behind: " << f;
      if (ext == ".pkt") continue;
      std::string text = read_file(f);
      EXPECT_TRUE(text.empty() || text.back() == '\n') << "a torn line in " << f;
      for (const std::string& line : flow_lines(text)) all_lines.push_back(line);
      for (const packet& p : packets_of(text)) {
        named_packets.insert(p.path);
        // The key is the text up to the PID line. As many keys as messages, each counted once,
        // means that none is missing and none travels twice.
        for (const packed_msg& m : p.messages) ++texts[m.text.substr(0, m.text.find("\r\x01PID"))];
      }
    }
    for (const std::string& f : outbound_files()) {
      if (fs::path(f).extension() != ".pkt") continue;
      EXPECT_TRUE(named_packets.count(f)) << "a packet no line names: " << f;
    }
    EXPECT_EQ(texts.size(), messages.size());
    for (const auto& [text, count] : texts) EXPECT_EQ(count, 1) << text;
    for (const auto& [name, bytes] : messages) {
      int32_t n = std::stoi(name);
      EXPECT_EQ(attribute_of(n) & SENT, SENT) << name;
    }
    // Gives the position of a line, or the number of lines when it is missing. The two counts
    // checked before the comparison rule out the missing case.
    auto at = [&](const std::string& line) {
      return std::find(all_lines.begin(), all_lines.end(), line) - all_lines.begin();
    };
    EXPECT_EQ(std::count(all_lines.begin(), all_lines.end(), host("files/foo.zip")), 1);
    EXPECT_EQ(std::count(all_lines.begin(), all_lines.end(), "^" + host("out/kv000001.tic")), 1);
    EXPECT_LT(at(host("files/foo.zip")), at("^" + host("out/kv000001.tic")));
    EXPECT_FALSE(file_exists(home("bsoout.jnl")));
  }

  std::map<std::string, std::string> messages;
};

TEST_F(BsoOutStopped, AKillAtEveryChangeOfTheDisk) {
  stopping_host stopper(faults);
  int changes = 0;
  // Each round starts from the same node and kills the run one change later. If a full run makes
  // 30 changes, rounds 1 to 30 are killed, and round 31 finishes and ends the loop.
  for (int at = 1;; ++at) {
    reset_node();
    set_host(&stopper);
    stopper.arm(stopping_host::mode::kill, at);
    bool killed = false;
    try {
      out_run();
    } catch (const testing::process_exit_called&) {
      killed = true;
    }
    changes = stopper.changes();
    stopper.arm(stopping_host::mode::none, 0);
    if (!killed) break;
    restart();
    faults.out.clear();
    // The stopper is disarmed but remains the host, so the second run completes what the killed
    // one left behind.
    EXPECT_EQ(out_run(), 0) << "killed at change " << at << "\n" << faults.out;
    expect_handed_over_once("killed at change " + std::to_string(at));
  }
  set_host(&faults);
  // After the last round this is the number of changes in a full run. The limit keeps the loop
  // from passing because it ended after a few rounds.
  EXPECT_GT(changes, 20) << "the run changes the disk in many steps";
}

TEST_F(BsoOutStopped, ARefusedChangeAtEveryStep) {
  stopping_host stopper(faults);
  for (int at = 1;; ++at) {
    reset_node();
    set_host(&stopper);
    stopper.arm(stopping_host::mode::refuse, at);
    // A refused change does not end the process, so the run goes on and may report a failure. Its
    // result is not checked here; what counts is the state after the second run.
    out_run();
    bool refused = stopper.fired();
    stopper.arm(stopping_host::mode::none, 0);
    if (!refused) break;
    restart();
    faults.out.clear();
    // What the refusal left for later is done now (a destination whose
    // hand-over was taken back goes now, too).
    EXPECT_EQ(out_run(), 0) << "refused change " << at << "\n" << faults.out;
    expect_handed_over_once("refused change " + std::to_string(at));
  }
  set_host(&faults);
}

}  // namespace
}  // namespace kestov
