/*
 * Drives the scan command against a netmail directory and tables on a test host, then checks
 * marks, replies, console text and saved files. The fixture lays down two areas and one link; a
 * test writes requests as numbered .msg files, runs scan(), and reads the outcome back by number,
 * the answers taking the numbers after the requests. Tests of interrupted work plant a journal
 * with its leftovers, or put a wrapper in front of the host to see the order of file operations.
 * Directory and tables carry over from one scan to the next within a test, so some tests clear the
 * console text in between. The journal's parser is tested by itself, without the fixture.
 */
#include "robot/scan.h"

#include <gtest/gtest.h>

#include <fcntl.h>

#include <chrono>
#include <filesystem>
#include <string>

#include "config/config_file.h"
#include "log/log_file.h"
#include "log/messages.h"
#include "robot/robot_test_support.h"
#include "robot/scan_journal.h"

namespace kestov {
namespace {

using testing::byte_writer;
using testing::LINK_ADDR;

constexpr const char* RULE = "      -------------------------------------------------------------\r\n";
constexpr const char* REFUSAL_SUBJECT = "Dein Arealinkrequest auf meinem System";

// The defaults make a request the scan accepts: a known link writes to a robot name at this
// system's address with the right password. A test changes just the field it is about, so a
// refusal or a skipped message can be put down to that field.
struct request_def {
  std::string from = "Max Muster";
  std::string to = "FileFix";
  // The subject carries the password, and after a blank the options, as in "SECRET -Q-l".
  std::string subject = "secret";
  ftn_addr origin = LINK_ADDR;
  ftn_addr destination = {2, 240, 5, 0};
  // Private (0x0001) and Local (0x0100). Received (0x0004) is not set, otherwise the scan would
  // pass the message over.
  uint16_t attribute = 0x0101;
  std::string body;
};

// Fixture with one link that is active, may link, unlink and pause, and already has TESTAREA but
// not NODELIST. So "+NODELIST" and "-TESTAREA" each make a real change that a reply can report.
class ScanTest : public testing::robot_node_test {
 protected:
  void SetUp() override {
    robot_node_test::SetUp();
    write_areas({{"TESTAREA", "Test area"}, {"NODELIST", "Nodelists"}});
    link.u8(168, USER_ACTIVE | USER_TICS | USER_MAY_LINK | USER_MAY_UNLINK | USER_MAY_PAUSE);
    give_group(0);
    store_link({{"TESTAREA", USERAREA_SEND | USERAREA_RECEIVE}});
    // No options set: processed requests stay and are marked instead of deleted. Tests of
    // ROBOT_DELETE and ROBOT_KILL_SENT set them on their own.
    cfg().options = 0;
    cfg().area_action_log = "d:\\home\\areas.log";
    the_log().area_action_log = cfg().area_action_log;
  }

  // A stored message as another system's mailer leaves it, written at the
  // header's offsets.
  void write_request(int number, const request_def& r) {
    // The header takes 190 bytes and the text starts right behind it. Fields left unwritten here,
    // such as the zones, are not needed: the INTL line gives both full addresses, destination
    // first.
    byte_writer h(190);
    h.textz(0, r.from).textz(36, r.to).textz(72, r.subject).textz(144, "16 Dec 26  16:08:04");
    h.u16(166, r.destination.node).u16(168, r.origin.node).u16(172, r.origin.net).u16(174, r.destination.net);
    h.u16(186, r.attribute);
    std::string text = "\x01INTL " + format_addr(r.destination) + " " + format_addr(r.origin) + "\r" + r.body;
    testing::write_file(host("net/" + std::to_string(number) + ".msg"), h.str() + text + std::string(1, '\0'));
  }

  // Reads the attribute word at offset 186, low byte first: the bytes 05 01 give 0x0105. A message
  // shorter than its header gives 0xFFFF, which no test expects, so a missing mark cannot pass
  // unnoticed. The casts to uint8_t keep bytes from 0x80 up from being sign-extended.
  uint16_t attribute_of(int number) {
    std::string m = msg(number);
    if (m.size() < 190) return 0xFFFF;
    return static_cast<uint16_t>(static_cast<uint8_t>(m[186]) | static_cast<uint8_t>(m[187]) << 8);
  }

  // The text of message n (after its control lines), for messages to anyone.
  std::string raw_text(int number) {
    // The text begins after the PID line, or after a FLAGS line if one follows it directly. The
    // last byte, the closing NUL, is cut off: with end at 200 and a size of 300, 98 characters
    // from 201 on are returned.
    std::string m = msg(number);
    size_t pid = m.find("\x01PID: ");
    if (pid == std::string::npos) return "";
    size_t end = m.find('\r', pid);
    // The literal is split because F is a hex digit: in one piece, the escape would swallow it and
    // read \x01F.
    size_t flags = m.find("\x01" "FLAGS ", end);
    if (flags == end + 1) end = m.find('\r', flags);
    return m.substr(end + 1, m.size() - end - 2);
  }

  // The same word as attribute_of reads, but from a file named exactly as on the disk, for names
  // that are not written as number and ".msg" in small letters.
  uint16_t host_msg_attribute(const std::string& name) {
    std::string m = testing::read_file(host(name));
    if (m.size() < 190) return 0xFFFF;
    return static_cast<uint16_t>(static_cast<uint8_t>(m[186]) | static_cast<uint8_t>(m[187]) << 8);
  }

  int scan(command_args args = {}) { return scan_command(args); }
  bool console_has(const std::string& text) const { return out().find(text) != std::string::npos; }
};

// The names cover small, capital and mixed letters. Since the tables keep their state from pass to
// pass, NODELIST is already linked from the second name on; the reply is therefore only checked
// for naming the area, not for a particular result line.
TEST_F(ScanTest, RequestToARobotNameIsProcessedAndMarked) {
  // Any robot name, in any case; the password in any case.
  for (const char* name : {"filefix", "KESTOVAR", "Tick", "allfix"}) {
    SCOPED_TRACE(name);
    request_def r;
    r.to = name;
    r.subject = "SeCrEt";
    r.body = "+NODELIST\r";
    // Each pass starts with an empty directory, so that the request is 1 and its reply 2 again.
    // The netmail state is reset with it, because the files were removed behind the program's
    // back.
    std::filesystem::remove_all(host("net"));
    testing::make_dirs(host("net"));
    reset_netmail_state();
    write_request(1, r);
    ASSERT_EQ(scan(), 0) << out();
    EXPECT_EQ(attribute_of(1), 0x0101 | 0x0004) << "marked Received";
    std::string reply = text_of(2, "Antwort auf Deinen Aenderungsrequest auf meinem System");
    const std::string head = std::string(RULE) +
                             "         Dies ist das Ergebnis eines Aenderungsrequests auf meinem System\r\n" + RULE +
                             "\r\n";
    EXPECT_EQ(reply.substr(0, head.size()), head);
    EXPECT_NE(reply.find("NODELIST"), std::string::npos) << reply;
    // The reply must end in an empty line's CR LF and the rule, so the compared tail is the rule's
    // length plus 2 characters.
    EXPECT_EQ(reply.substr(reply.size() - 2 - std::string(RULE).size()), std::string("\r\n") + RULE);
    EXPECT_TRUE(console_has("Message von       : Max Muster (2:240/1@fidonet)\n")) << out();
  }
}

// Each case breaks one condition: the name, the destination node (9 instead of 5), or the Received
// bit (0x0101 | 0x0004 = 0x0105).
TEST_F(ScanTest, MessagesNotForTheRobotStayUntouched) {
  const struct {
    const char* what;
    std::string to;
    ftn_addr destination;
    uint16_t attribute;
  } cases[] = {
      {"another name", "Sysop", {2, 240, 5, 0}, 0x0101},
      {"another system", "FileFix", {2, 240, 9, 0}, 0x0101},
      {"already received", "FileFix", {2, 240, 5, 0}, 0x0105},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    request_def r;
    r.to = c.to;
    r.destination = c.destination;
    r.attribute = c.attribute;
    r.body = "+NODELIST\r";
    write_request(1, r);
    std::string before = msg(1);
    faults.out.clear();
    // With /f the age of a message cannot be the reason for passing it over, so the case's own
    // condition must be.
    ASSERT_EQ(scan({"/f"}), 0);
    EXPECT_EQ(msg(1), before);
    EXPECT_EQ(msg_count(), 1u);
    EXPECT_TRUE(console_has("Keine Messages gefunden - nichts zu tun!")) << out();
  }
}

// No link exists for node 77, so the request is refused before its password matters. The Received
// mark is what keeps the second, forced scan from refusing it again.
TEST_F(ScanTest, UnknownSenderIsRefusedOnce) {
  request_def r;
  r.from = "Fremder";
  r.origin = {2, 240, 77, 0};
  r.body = "+NODELIST\r";
  write_request(1, r);
  ASSERT_EQ(scan(), 0);
  EXPECT_TRUE(console_has("Security Verletzung: Fremder (2:240/77@fidonet) darf hier keine Arealink Requests "
                          "machen.\n"))
      << out();
  EXPECT_EQ(attribute_of(1), 0x0105);
  std::string m = msg(2);
  // The length of 8 takes in the closing NUL, so a longer name that merely starts with "Fremder"
  // would not match. The subject below is compared the same way, 38 characters and the NUL.
  EXPECT_EQ(m.substr(36, 8), std::string("Fremder\0", 8));
  EXPECT_EQ(m.substr(72, 39), std::string(REFUSAL_SUBJECT) + '\0');
  EXPECT_EQ(attribute_of(2), 0x0101) << "Private and Local";
  EXPECT_EQ(raw_text(2),
            "Du bist nicht autorisiert auf meinem System Fileareas zu bestellen. Wenn Du meinst, dass dies nicht "
            "korrekt ist, informiere bitte Deinen Sysop.");
  // A forced scan does not answer it again.
  ASSERT_EQ(scan({"/f"}), 0);
  // Still the request and one refusal.
  EXPECT_EQ(msg_count(), 2u);
}

// The password ends at the first blank, so the refusal quotes "guess" without "-L". Neither the
// body nor the option may act: a list or a reply would be a third message.
TEST_F(ScanTest, WrongPasswordIsRefusedWithWhatWasUsed) {
  cfg().options = ROBOT_KILL_SENT;
  request_def r;
  r.subject = "guess -L";
  r.body = "+NODELIST\r";
  write_request(1, r);
  ASSERT_EQ(scan(), 0);
  EXPECT_TRUE(console_has("Security Verletzung: Max Muster (2:240/1@fidonet) verwendete falsches Passwort.\n"))
      << out();
  // ROBOT_KILL_SENT adds 0x0080 to the usual 0x0101 of a message the robot makes.
  EXPECT_EQ(attribute_of(2), 0x0181) << "Private, Local and Kill/Sent";
  EXPECT_EQ(raw_text(2),
            "Dein Request wurde ignoriert, da Du nicht das richtige Passwort angegeben hast.\r\n\r\n"
            "Absender Name       : Max Muster\r\nAbsender Adresse    : 2:240/1@fidonet\r\n"
            "Verwendetes Passwort: \"guess\"\r\n\r\nWenn Du denkst, dass dies nicht korrekt ist, informiere bitte "
            "Deinen Sysop.");
  EXPECT_EQ(msg_count(), 2u) << "nothing of the request was carried out";
}

// The reply is created first and takes number 2, the query result takes 3. As %QUERY changes
// nothing, the reply is deleted at the end and leaves a gap, which is why the query is looked for
// in 3.
TEST_F(ScanTest, ReplyWithoutChangesIsDeletedAgain) {
  request_def r;
  // The FLAGS control line must not be taken for an area name, and the tear line ends the
  // commands: the +NODELIST behind it would otherwise appear in the query and keep the reply
  // alive.
  r.body = "\x01" "FLAGS X\r%QUERY\r--- tear\r+NODELIST\r";
  write_request(1, r);
  ASSERT_EQ(scan(), 0);
  EXPECT_FALSE(msg_exists(2)) << "the reply reports no change";
  EXPECT_TRUE(console_has("L\x94sche 2.msg\n")) << out();
  std::string query = text_of(3, "Ergebnis des Query Request");
  EXPECT_EQ(query.find("Dies ist eine Liste aller fuer Dich aktiven Areas auf meinem System:\r\n"), 0u) << query;
  EXPECT_EQ(query.find("NODELIST"), std::string::npos) << "nothing after the tear line was done";
}

// A line with neither sign nor percent is treated as an area name and reported in capitals. The
// reply stays although nothing was linked, since it has something to tell.
TEST_F(ScanTest, AnUnknownAreaIsNotFound) {
  request_def r;
  r.body = "Hello\r";
  write_request(1, r);
  ASSERT_EQ(scan(), 0);
  std::string reply = text_of(2, "Antwort auf Deinen Aenderungsrequest auf meinem System");
  EXPECT_NE(reply.find("Nicht gefunden      : HELLO\r\n"), std::string::npos) << reply;
}

// Options follow the first blank, may stand without blanks between them, and count in either case.
// Were they acted on before the body, the query in message 3 would not yet show NODELIST.
TEST_F(ScanTest, SubjectOptionsActAfterTheBody) {
  request_def r;
  r.subject = "SECRET -Q-l";
  r.body = "+NODELIST\r";
  write_request(1, r);
  ASSERT_EQ(scan(), 0);
  // The reply, then the query and the list, both showing the new subscription.
  std::string query = text_of(3, "Ergebnis des Query Request");
  EXPECT_NE(query.find("NODELIST"), std::string::npos) << query;
  EXPECT_TRUE(msg_exists(4)) << "the list";
  EXPECT_TRUE(msg_exists(2)) << "the reply reports the new link";
}

TEST_F(ScanTest, SubjectWithoutBlankIsAllPassword) {
  request_def r;
  // Without a blank nothing is split off, so the whole of "SECRET-Q" is compared with the password
  // and fails.
  r.subject = "SECRET-Q";
  write_request(1, r);
  ASSERT_EQ(scan(), 0);
  EXPECT_TRUE(console_has("verwendete falsches Passwort")) << out();
}

// The directory is empty, so a valid option shows itself by the scan reaching its "nothing to do"
// line. In the second case the first option is valid: the message must name the one that is not,
// and the result is 1.
TEST_F(ScanTest, Options) {
  const struct {
    command_args args;
    int result;
    const char* shown;
  } cases[] = {
      {{"/x"}, 1, "\xFE Ung\x81ltige Option: \"/x\"!\n"},
      {{"/f", "-q"}, 1, "\xFE Ung\x81ltige Option: \"-q\"!\n"},
      {{"/FORCE"}, 0, "Keine Messages gefunden"},
      {{"-f"}, 0, "Keine Messages gefunden"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.shown);
    faults.out.clear();
    EXPECT_EQ(scan(c.args), c.result);
    EXPECT_TRUE(console_has(c.shown)) << out();
  }
}

// The scan time is written even when there was nothing to answer; the file does not exist before.
TEST_F(ScanTest, EmptyDirectoryRenewsTheScanTime) {
  EXPECT_FALSE(testing::file_exists(host("net/kestov.tim")));
  ASSERT_EQ(scan(), 0);
  EXPECT_TRUE(console_has("Keine Messages gefunden - nichts zu tun!")) << out();
  EXPECT_TRUE(testing::file_exists(host("net/kestov.tim")));
  EXPECT_GT(read_scan_time("d:\\net\\"), 0);
}

TEST_F(ScanTest, OldMessagesAreOpenedOnlyWithForce) {
  request_def r;
  r.body = "+NODELIST\r";
  write_request(1, r);
  write_scan_time("d:\\net\\");
  // The message is dated an hour before the scan time file, which makes it plainly older whatever
  // the resolution of the file times.
  std::filesystem::last_write_time(host("net/1.msg"),
                                   std::filesystem::last_write_time(host("net/kestov.tim")) - std::chrono::hours(1));
  ASSERT_EQ(scan(), 0);
  EXPECT_EQ(attribute_of(1), 0x0101) << "older than the last scan: not opened";
  ASSERT_EQ(scan({"/f"}), 0);
  EXPECT_EQ(attribute_of(1), 0x0105);
  EXPECT_TRUE(msg_exists(2));
}

// The scan goes by the names of the directory: a directory named like a
// message is no message and no error; a name in capitals is a message too, and
// requests are answered in the order of their numbers, not of the names.
TEST_F(ScanTest, NamesThatAreNoMessagesArePassedOverQuietly) {
  // A directory that matches the message pattern. Opening or reading it would print one of the
  // "Kann ..." errors, whose absence is checked below.
  testing::make_dirs(host("net/7.msg"));
  request_def first;
  first.body = "+NODELIST\r";
  write_request(10, first);
  // By name, "10.MSG" sorts before "9.msg"; by number, 9 comes first. The two requests undo each
  // other, so their order decides whether NODELIST is linked in the end.
  std::filesystem::rename(host("net/10.msg"), host("net/10.MSG"));
  request_def second;
  second.body = "-NODELIST\r";
  write_request(9, second);
  ASSERT_EQ(scan(), 0) << out();
  EXPECT_EQ(out().find("Kann"), std::string::npos) << out();
  EXPECT_EQ(attribute_of(9), 0x0105);
  EXPECT_NE(host_msg_attribute("net/10.MSG"), 0x0101) << "the capitalised name was scanned";
  size_t nine = out().find("Scanne  :        9.msg");
  size_t ten = out().find("Scanne  :       10.msg");
  ASSERT_NE(nine, std::string::npos) << out();
  ASSERT_NE(ten, std::string::npos) << out();
  EXPECT_LT(nine, ten);
}

// The scan hands out 3 for the reply to message 1 and 4 for the refusal of message 2. Only a
// request that was carried out is deleted; a refused one is kept with its Received mark.
TEST_F(ScanTest, ProcessedRequestsAreDeletedWhenConfigured) {
  cfg().options = ROBOT_DELETE;
  request_def r;
  r.body = "+NODELIST\r";
  write_request(1, r);
  request_def wrong = r;
  wrong.subject = "falsch";
  write_request(2, wrong);
  ASSERT_EQ(scan(), 0);
  EXPECT_FALSE(msg_exists(1));
  EXPECT_TRUE(console_has("L\x94sche 1.msg\n")) << out();
  EXPECT_EQ(attribute_of(2), 0x0105) << "a refused message stays, marked";
  EXPECT_TRUE(msg_exists(3)) << "the reply stays";
  EXPECT_TRUE(msg_exists(4)) << "the refusal stays";
}

// Notes what userarea.kv holds when the first request is marked (its header
// opened for writing).
class marking_watch : public host_env_wrapper {
 public:
  marking_watch(host_env& target, std::string request, std::string table)
      : host_env_wrapper(target), request_(std::move(request)), table_(std::move(table)) {}
  int open(const std::string& p, int f, int m) override {
    // Opening the request read-only is the scan looking at it; any other access mode is taken as
    // the marking. The table is read before the call goes on, so the note shows the disk as it was
    // just before the mark.
    if (p == request_ && (f & O_ACCMODE) != O_RDONLY) table_when_marked = testing::read_file(table_);
    return target_.open(p, f, m);
  }
  // Stays empty if the request is never opened for writing, and the search for NODELIST in it then
  // fails.
  std::string table_when_marked;

 private:
  std::string request_;
  std::string table_;
};

TEST_F(ScanTest, ARequestIsMarkedOnlyOnceItsChangesAreSaved) {
  // A run stopped before the mark answers the request again; one stopped
  // after it has saved what the request changed.
  request_def r;
  r.body = "+NODELIST\r";
  write_request(1, r);
  marking_watch watch(faults, host("net/1.msg"), home("userarea.kv"));
  // The watch stands in front of the fixture's host and passes each open on, so the scan behaves
  // as it would without it.
  set_host(&watch);
  ASSERT_EQ(scan(), 0) << out();
  set_host(&faults);
  EXPECT_EQ(attribute_of(1), 0x0105);
  EXPECT_NE(watch.table_when_marked.find("NODELIST"), std::string::npos) << "saved before the mark";
}

TEST_F(ScanTest, ARequestDuringWhichAFailureWasReportedWaitsWithNothingKept) {
  // The help text cannot be read: the request is taken back whole (its
  // messages deleted, its link not made) and carried out by the next scan.
  request_def r;
  r.body = "+NODELIST\r%HELP\r";
  write_request(1, r);
  // Written an hour before the scan: the next scan must look at it again.
  std::filesystem::last_write_time(host("net/1.msg"),
                                   std::filesystem::file_time_type::clock::now() - std::chrono::hours(1));
  // The table as it was before, to be compared byte for byte: the link made by "+NODELIST" comes
  // ahead of the failing %HELP and must not reach the disk.
  std::string userareas = testing::read_file(home("userarea.kv"));
  unsigned failures = failures_reported();
  // The command still returns 0; the failure shows in the count of reported failures and on the
  // console.
  ASSERT_EQ(scan(), 0) << out();
  EXPECT_GT(failures_reported(), failures);
  EXPECT_TRUE(console_has("Kann \"d:\\home\\help.txt\" nicht \x94" "ffnen!")) << out();
  EXPECT_EQ(attribute_of(1), 0x0101) << "not marked";
  EXPECT_EQ(msg_count(), 1u) << "no reply and no help netmail left";
  EXPECT_EQ(testing::read_file(home("userarea.kv")), userareas);

  // With the help text in place the same request succeeds. This scan runs without /f, so the
  // failed one must not have left the request behind as too old to open.
  testing::write_file(home("help.txt"), "Hilfe\r\n");
  faults.out.clear();
  ASSERT_EQ(scan(), 0) << out();
  EXPECT_EQ(attribute_of(1), 0x0105);
  EXPECT_NE(testing::read_file(home("userarea.kv")).find("NODELIST"), std::string::npos);
  // Number 2 is free again, as the messages of the first attempt were deleted.
  std::string reply = text_of(2, "Antwort auf Deinen Aenderungsrequest auf meinem System");
  EXPECT_NE(reply.find("Area bestellt       : NODELIST\r\n"), std::string::npos) << reply;
}

TEST_F(ScanTest, ARequestThatCannotBeReadWholeWaits) {
  request_def r;
  // The second command stands at the end, so its line in the reply proves that the text was read
  // to its end. TESTAREA is linked by the fixture and can be taken away.
  r.body = "+NODELIST\r-TESTAREA\r";
  write_request(1, r);
  std::filesystem::last_write_time(host("net/1.msg"),
                                   std::filesystem::file_time_type::clock::now() - std::chrono::hours(1));
  faults.target = "/net/1.msg";
  // After the 190 bytes of the header, 10 bytes are left, which end inside the INTL line, well
  // before the first command.
  faults.read_budget = 200;  // the header and a little of the text
  ASSERT_EQ(scan(), 0);
  EXPECT_TRUE(console_has("Kann \"d:\\net\\1.msg\" nicht lesen!")) << out();
  // An empty target switches the read fault off, so the next scan gets the whole message.
  faults.target.clear();
  EXPECT_EQ(attribute_of(1), 0x0101) << "not marked";
  EXPECT_EQ(msg_count(), 1u) << "nothing of it carried out";

  ASSERT_EQ(scan(), 0);
  EXPECT_EQ(attribute_of(1), 0x0105);
  std::string reply = text_of(2, "Antwort auf Deinen Aenderungsrequest auf meinem System");
  EXPECT_NE(reply.find("Area abbstellt      : TESTAREA\r\n"), std::string::npos) << reply;
}

TEST_F(ScanTest, AFileTooShortForAHeaderIsReportedButIsNoFailure) {
  // A message a stopped program left empty holds no request: it is shown as
  // unreadable, the other messages are scanned, and the command has not failed.
  testing::write_file(host("net/4.msg"), "");
  // 100 bytes are fewer than the header's 190, so this file is handled like the empty one.
  testing::write_file(host("net/5.msg"), std::string(100, 'x'));
  request_def r;
  r.body = "+NODELIST\r";
  write_request(6, r);
  unsigned failures = failures_reported();
  ASSERT_EQ(scan(), 0);
  EXPECT_TRUE(console_has("Kann \"d:\\net\\4.msg\" nicht lesen!")) << out();
  EXPECT_TRUE(console_has("Kann \"d:\\net\\5.msg\" nicht lesen!")) << out();
  // The lines on the console are not counted as failures, unlike those of a request that could not
  // be carried out.
  EXPECT_EQ(failures_reported(), failures) << out();
  EXPECT_EQ(attribute_of(6), 0x0105);
}

// Counts the renames that put a file in place of the one named.
class rename_count : public host_env_wrapper {
 public:
  rename_count(host_env& target, std::string onto) : host_env_wrapper(target), onto_(std::move(onto)) {}
  int rename(const std::string& a, const std::string& b) override {
    // Counted before the call goes on, so an attempt that fails would count too. Only the target
    // name is compared; the name of the prepared file does not matter.
    if (b == onto_) ++count;
    return target_.rename(a, b);
  }
  int count = 0;

 private:
  std::string onto_;
};

// Link, unlink and link again: each request has to see what the one before did in memory, and the
// table is still replaced once, not three times. The last one wins, so NODELIST is linked in the
// file.
TEST_F(ScanTest, RequestsOfOneScanSaveEachTableOnce) {
  request_def r;
  r.body = "+NODELIST\r";
  write_request(1, r);
  r.body = "-NODELIST\r";
  write_request(2, r);
  r.body = "+NODELIST\r";
  write_request(3, r);
  rename_count renames(faults, home("userarea.kv"));
  set_host(&renames);
  ASSERT_EQ(scan(), 0) << out();
  set_host(&faults);
  EXPECT_EQ(renames.count, 1);
  for (int n : {1, 2, 3}) EXPECT_EQ(attribute_of(n), 0x0105) << n;
  EXPECT_NE(testing::read_file(home("userarea.kv")).find("NODELIST"), std::string::npos);
  // A scan that finished its commit leaves no journal, otherwise the next one would take it for a
  // stopped run.
  EXPECT_FALSE(testing::file_exists(home("scan.jnl")));
}

TEST_F(ScanTest, AScanStoppedBeforeItsCommitIsTakenBackAndAnsweredAgain) {
  // What a stopped scan left: a reply it made (7.msg), its journal naming
  // it, no table changed.
  request_def r;
  r.body = "+NODELIST\r";
  write_request(1, r);
  testing::write_file(host("net/7.msg"), "halb");
  // "SAV" has no line end and is not the whole word, so the commit does not count as begun. The
  // REQ line alone therefore marks nothing: 7.msg is deleted and request 1 is answered afresh.
  testing::write_file(home("scan.jnl"), "MSG\td:\\net\\\t7\nREQ\t1\nSAV");
  ASSERT_EQ(scan(), 0) << out();
  EXPECT_TRUE(console_has("Nehme die Antworten des abgebrochenen Scans zur\x81" "ck.")) << out();
  EXPECT_FALSE(msg_exists(7));
  EXPECT_EQ(attribute_of(1), 0x0105);
  std::string reply = text_of(2, "Antwort auf Deinen Aenderungsrequest auf meinem System");
  EXPECT_NE(reply.find("Area bestellt       : NODELIST\r\n"), std::string::npos) << reply;
  EXPECT_FALSE(testing::file_exists(home("scan.jnl")));
}

// Here SAVING is whole, which turns the meaning of the other lines round: the message named by MSG
// is kept, and the request named by REQ is marked without being carried out.
TEST_F(ScanTest, AScanStoppedInItsCommitIsFinishedNotAnsweredAgain) {
  // The journal says the commit began; userarea.kv waits prepared beside
  // its table, the reply is there.
  request_def r;
  r.body = "+NODELIST\r";
  write_request(1, r);
  testing::write_file(host("net/2.msg"), "die Antwort");
  // The block holds NODELIST besides TESTAREA, so it differs from the table the fixture stored and
  // the comparison below shows that it really took its place.
  std::string prepared = testing::table_data::userarea_block(
      "Max Muster", LINK_ADDR, {{"TESTAREA", USERAREA_SEND | USERAREA_RECEIVE}, {"NODELIST", USERAREA_RECEIVE}});
  testing::write_file(home("userarea.$$$"), prepared);
  testing::write_file(home("scan.jnl"), "MSG\td:\\net\\\t2\nREQ\t1\nSAVING\n");
  ASSERT_EQ(scan(), 0) << out();
  EXPECT_TRUE(console_has("Beende die Sicherung des abgebrochenen Scans.")) << out();
  EXPECT_EQ(testing::read_file(home("userarea.kv")), prepared);
  EXPECT_FALSE(testing::file_exists(home("userarea.$$$")));
  EXPECT_EQ(attribute_of(1), 0x0105);
  // The planted text would be gone had the scan deleted the reply or written a new one under its
  // number.
  EXPECT_EQ(testing::read_file(host("net/2.msg")), "die Antwort");
  EXPECT_EQ(msg_count(), 2u) << "not answered again";
  EXPECT_FALSE(testing::file_exists(home("scan.jnl")));
}

// The failure of one request takes back that request's work alone. The commit for the second goes
// ahead, so its reply and its link are kept.
TEST_F(ScanTest, ARequestThatFailsWaitsWhileTheOthersAreAnswered) {
  request_def r;
  r.body = "%HELP\r";  // help.txt is missing
  write_request(1, r);
  r.body = "+NODELIST\r";
  write_request(2, r);
  unsigned failures = failures_reported();
  ASSERT_EQ(scan(), 0) << out();
  EXPECT_GT(failures_reported(), failures);
  EXPECT_EQ(attribute_of(1), 0x0101) << "waits";
  EXPECT_EQ(attribute_of(2), 0x0105);
  // Messages 1 and 2 are the requests and 3 is the reply; whatever the first request made has been
  // deleted.
  EXPECT_EQ(msg_count(), 3u) << "the second request's reply alone";
  std::string reply = text_of(3, "Antwort auf Deinen Aenderungsrequest auf meinem System");
  EXPECT_NE(reply.find("Area bestellt       : NODELIST\r\n"), std::string::npos) << reply;
  EXPECT_NE(testing::read_file(home("userarea.kv")).find("NODELIST"), std::string::npos);
}

// A line counts only with its line end. "REQ\t2" without one could be the start of "REQ\t21", so
// request 2 must not be taken from it; the cut "SAVIN" likewise leaves saving false.
TEST(ScanJournal, WholeLinesCountCutOnesDoNot) {
  const struct {
    const char* what;
    std::string text;
    size_t made;
    std::vector<int32_t> requests;
    bool saving;
  } cases[] = {
      {"empty", "", 0, {}, false},
      {"messages and requests", "MSG\td:\\net\\\t7\nMSG\td:\\net\\\t8\nREQ\t1\nREQ\t3\n", 2, {1, 3}, false},
      {"commit begun", "MSG\td:\\net\\\t7\nREQ\t1\nSAVING\n", 1, {1}, true},
      {"the commit line cut short", "REQ\t1\nSAVIN", 0, {1}, false},
      {"a request line cut short", "REQ\t1\nREQ\t2", 0, {1}, false},
      {"refusals apart", "REQ\t1\nREF\t2\nSAVING\n", 0, {1}, true},
      {"numbers that are none", "MSG\td:\\net\\\tx\nREQ\t-4\nREQ\t0\nMSG nothing\n", 0, {}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    scan_journal_record r = parse_scan_journal(c.text);
    EXPECT_EQ(r.made.size(), c.made);
    EXPECT_EQ(r.requests, c.requests);
    EXPECT_EQ(r.saving, c.saving);
  }
  // The table above shows that refusals stay out of requests; this shows where they go, in the
  // order of the file.
  EXPECT_EQ(parse_scan_journal("REQ\t1\nREF\t2\nREF\t5\n").refused, (std::vector<int32_t>{2, 5}));
  scan_journal_record r = parse_scan_journal("MSG\td:\\net\\\t7\n");
  ASSERT_EQ(r.made.size(), 1u);
  // The directory keeps its closing backslash, so the file name can be put straight behind it.
  EXPECT_EQ(r.made[0].first, "d:\\net\\");
  EXPECT_EQ(r.made[0].second, 7);
}

TEST_F(ScanTest, ChangesReachTheTables) {
  request_def r;
  r.body = "+NODELIST\r%PAUSE\r";
  write_request(1, r);
  ASSERT_EQ(scan(), 0);
  // Read back from the files the run saved.
  cfg_rec kept = cfg();
  // The reset drops the tables held in memory, so table_link below has to read the saved files. It
  // clears the configuration as well, hence the copy put back after it.
  reset_config_state();
  cfg() = kept;
  user_rec stored = table_link(LINK_ADDR);
  std::string tag = "NODELIST";
  userarea_rec sub;
  int index = 0;
  EXPECT_NE(find_subscription(stored, tag, sub, index), nullptr);
  // %PAUSE clears USER_ACTIVE and leaves the subscription made by the line before it in place.
  EXPECT_EQ(stored.state & USER_ACTIVE, 0) << "paused";
}

}  // namespace
}  // namespace kestov
