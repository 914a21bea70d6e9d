// End-to-end runs of NOTIFY and CLEAN with the real binaries: a node compiled
// by kestov-setup from our own text, its directories on drive D:, the words
// typed as a shell passes them, and the netmails, tables and directories
// checked afterwards.
#include <gtest/gtest.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "cli_support.h"
#include "config/config_test_fixture.h"
#include "testing/fixture.h"

#ifdef KESTOV_SETUP_BINARY

namespace kestov {
namespace {

namespace fs = std::filesystem;
using testing::byte_writer;
using testing::file_exists;
using testing::make_dirs;
using testing::read_file;
using testing::run_program;
using testing::run_result;
using testing::write_file;

// Sender name in the header of the robot's netmails. \xE1 is a byte of code page 437, and the
// blank after it matters: a hex escape takes in every hex digit that follows, so text starting
// with 0-9 or a-f would need a split literal.
const std::string ROBOT = "Kestovar V0.76.\xE1 286/DOSX";
const std::string PID = "\x01PID: Kestovar-286/DOSX V0.76.\xE1\r";
// Start of what the program writes to stderr. It says 386 where the netmails say 286, so the two
// texts can't share a constant.
const std::string BANNER = "Kestovar V0.76.\xE1 386/DOSX --- Beta Version\n\n";
const std::string INFO_SUBJECT = "Infos ueber Dein System";
const std::string LIST_SUBJECT = "Ergebnis des List Requests";
// 0x0001 Private + 0x0080 Kill/Sent + 0x0100 Local = 0x0181.
constexpr uint16_t ROBOT_ATTRIBUTE = 0x0181;  // Private, Local, Kill/Sent (ROBOT_KILL_SENT)

// The info netmail of a link without rights and statistics that may see FILES.
std::string info_text(bool notifies, const std::string& detail) {
  // Compared byte for byte, so the padding before each colon counts. The detail goes between the
  // linker line and the group list and must bring its own line ends; an empty one leaves a single
  // blank line there.
  return "\r\nEine kurze Uebersicht ueber Dein System:\r\n\r\n"
         "Aktiv             : Ja\r\n"
         "Security Level    : 0\r\n"
         "Richtung          : Du empfaengst Dateien\r\n"
         "Bekommt TICs      : Ja\r\n"
         "Bekommt Notifys   : " + std::string(notifies ? "Ja" : "Nein") + "\r\n"
         "Areas erzeugen    : Nein\r\n"
         "Areas bestellen   : Ja\r\n"
         "Areas abbestellen : Nein\r\n"
         "%PAUSE Kommando   : Nein\r\n"
         "%PWD Kommando     : Nein\r\n"
         "%COMPRESS Kommando: Nein\r\n"
         "%TIC Kommando     : Nein\r\n"
         "%NOTIFY Kommando  : Nein\r\n"
         "%RESCAN Kommando  : Nein\r\n"
         "Komprimiere TICs  : Nein\r\n"
         "Komprimiere Files : n/a\r\n"
         "Komprimierungstyp : Kestovar\r\n"
         "Dein Linker       : KESTOV\r\n" +
         detail + "\r\nDu hast Zugriff auf diese Gruppen:\r\n\r\n - FILES\r\n";
}

// CRC-32 from zlib as eight upper-case digits with leading zeros, the form the TIC's Crc line is
// given in.
std::string hex_crc(const std::string& bytes) {
  char text[16];
  std::snprintf(text, sizeof text, "%08X",
                static_cast<unsigned>(::crc32(0L, reinterpret_cast<const Bytef*>(bytes.data()),
                                              static_cast<uInt>(bytes.size()))));
  return text;
}

// Little-endian read: the bytes 80 51 01 00 give 0x00015180 = 86400. Each char goes through
// uint8_t first, or a byte from 0x80 up would be sign-extended and spoil the higher bits. at()
// throws if the table is too short.
uint32_t le32(const std::string& b, size_t at) {
  return static_cast<uint32_t>(static_cast<uint8_t>(b.at(at)) | static_cast<uint8_t>(b.at(at + 1)) << 8 |
                               static_cast<uint8_t>(b.at(at + 2)) << 16 |
                               static_cast<uint32_t>(static_cast<uint8_t>(b.at(at + 3))) << 24);
}

// The process id separates test programs running at the same time, the counter the fixtures within
// one process. Keep the name in lower case.
std::string lower_temp_path() {
  static std::atomic<int> counter{0};
  return "/tmp/kvnotify-cli-" + std::to_string(getpid()) + "-" + std::to_string(counter++);
}

// Three links in address order: Hans Meier (wants notifies, sends into the
// passthrough area PASS), Eva Meier (receives PASS), Max Muster (wants
// notifies). Directories are DOS paths on drive D:, the node's directory.
class NotifyCleanCliTest : public ::testing::Test {
 protected:
  // Clears what an earlier run with the same process id may have left. The directories, with the
  // capture directory used by run_program, exist before the compile. If the ASSERT fails, gtest
  // skips the test body but still calls TearDown.
  void SetUp() override {
    fs::remove_all(root);
    for (const char* d : {"capture", "node/home", "node/net", "node/in", "node/out", "node/bad", "node/hold",
                          "node/acc", "node/files/area1"})
      make_dirs(root + "/" + d);
    write_file(home + "/kestov.toml", node_text());
    run_result r = setup({"compile", "--home", home});
    ASSERT_EQ(r.code, 0) << r.out << r.err;
  }
  void TearDown() override { fs::remove_all(root); }

  // The flags are pasted in as ready TOML items, quoted and separated by commas; the areas are
  // whole lines, each with its line end. [link.areas] belongs to the [[link]] last opened, so it
  // has to close the block.
  static std::string link_text(const std::string& name, const std::string& addr, const std::string& flags,
                               const std::string& areas) {
    return "\n[[link]]\nname = \"" + name + "\"\naddresses = [\"" + addr +
           "\"]\npassword = \"GEHEIM\"\nflags = [" + flags + "]\ngroups = [\"FILES\"]\ndefault_mode = [\"RECEIVE\"]\n" +
           "[link.areas]\n" + areas;
  }

  // The DOS paths stand in single quotes because TOML takes backslashes literally there. The order
  // of the links is also the order of their records in users.kv, which the monthly test reads by
  // offset. Eva alone lacks USER_NOTIFY, and ATTACH_TOGETHER goes with the toss test's single
  // message for two files.
  std::string node_text() const {
    return "[system]\n"
           "addresses = [\"2:240/5\"]\n"
           "domains = [{ zones = [1, 6], domain = \"fidonet\" }]\n"
           "options = [\"ROBOT_KILL_SENT\", \"ATTACH_TOGETHER\"]\n"
           "log_file = 'd:\\home\\kestov.log'\n"
           "log_level = 2\n"
           "\n[directories]\n"
           "netmail = 'd:\\net\\'\n"
           "inbound = 'd:\\in\\'\n"
           "outbound = 'd:\\out\\'\n"
           "bad = 'd:\\bad\\'\n"
           "passthru_hold = 'd:\\hold\\'\n"
           "accounts = 'd:\\acc\\'\n"
           "\n[[group]]\nnumber = 0\nname = \"FILES\"\n"
           "\n[[area]]\ntag = \"AREA1\"\ndescription = \"Erste Area\"\ngroup = \"FILES\"\n"
           "directory = 'd:\\files\\area1\\'\n"
           "\n[[area]]\ntag = \"PASS\"\ndescription = \"Durchreiche\"\ngroup = \"FILES\"\nflags = [\"AREA_PASSTHRU\"]\n" +
           link_text("Hans Meier", "2:240/1", "\"USER_ACTIVE\", \"USER_TICS\", \"USER_NOTIFY\", \"USER_MAY_LINK\"",
                     "AREA1 = [\"SEND\", \"RECEIVE\"]\nPASS = [\"SEND\"]\n") +
           link_text("Eva Meier", "2:240/2", "\"USER_ACTIVE\", \"USER_TICS\", \"USER_MAY_LINK\"",
                     "PASS = [\"RECEIVE\"]\n") +
           link_text("Max Muster", "2:241/1", "\"USER_ACTIVE\", \"USER_TICS\", \"USER_NOTIFY\", \"USER_MAY_LINK\"",
                     "AREA1 = [\"RECEIVE\"]\n");
  }

  std::map<std::string, std::string> env() const {
    return {{"LC_ALL", "C"}, {"TZ", "UTC0"}, {"KESTOV_DRIVE_D", node}, {"KESTOV", "d:\\home"}};
  }
  run_result setup(const std::vector<std::string>& args) {
    return run_program(KESTOV_SETUP_BINARY, args, env(), root + "/capture");
  }
  run_result kestov(const std::vector<std::string>& args) {
    return run_program(KESTOV_BINARY, args, env(), root + "/capture");
  }

  // The number is written without leading zeros, so a file such as 0001.msg is not found through
  // this path.
  std::string msg_path(int number) const { return node + "/net/" + std::to_string(number) + ".msg"; }
  std::vector<std::string> names_in(const std::string& rel) const {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(node + "/" + rel)) names.push_back(e.path().filename());
    // A directory iterator gives no fixed order; sorting lets the tests compare with plain lists.
    std::sort(names.begin(), names.end());
    return names;
  }
  // The recipient and subject of every message, by number.
  std::vector<std::pair<std::string, std::string>> mails() const {
    std::vector<std::pair<std::string, std::string>> all;
    // Counts up from 1.msg and stops at the first gap, so messages behind a missing number are not
    // listed.
    for (int n = 1; file_exists(msg_path(n)); ++n) {
      std::string m = read_file(msg_path(n));
      // The recipient starts at offset 36 and the subject at 72, both ended by a NUL where c_str()
      // stops. The file must hold at least the header.
      all.emplace_back(std::string(m.c_str() + 36), std::string(m.c_str() + 72));
    }
    return all;
  }

  // A robot netmail from 2:240/5 to 2:240/1, byte for byte; the date and the
  // MSGID serial are checked by their form and then taken as they are.
  void expect_info_mail(int number, const std::string& to, const std::string& text) {
    SCOPED_TRACE(std::to_string(number) + ".msg");
    std::string m = read_file(msg_path(number));
    ASSERT_GE(m.size(), 190u);
    // The date field takes 20 bytes: 19 characters such as "16 Dec 26  16:08:04" and a NUL.
    std::string date = m.substr(144, 20);
    EXPECT_EQ(date.size(), 20u);
    struct std::tm tm {};
    EXPECT_NE(strptime(date.c_str(), "%d %b %y  %H:%M:%S", &tm), nullptr) << date;
    EXPECT_EQ(date[19], '\0');
    byte_writer h(190);
    h.textz(0, ROBOT).textz(36, to).textz(72, INFO_SUBJECT).text(144, date);
    // Destination node 1 and origin node 5, then net 240 and zone 2 for both sides, then the
    // attribute. These and the INTL line below are fixed, so this check fits mails to 2:240/1
    // alone.
    h.u16(166, 1).u16(168, 5).u16(172, 240).u16(174, 240).u16(176, 2).u16(178, 2).u16(186, ROBOT_ATTRIBUTE);
    const std::string kludges = "\x01INTL 2:240/1 2:240/5\r\x01MSGID: 2:240/5@fidonet ";
    // The 9 are the eight serial digits and the carriage return after them; checked first so that
    // substr stays within the message.
    ASSERT_GE(m.size(), 190 + kludges.size() + 9);
    std::string serial = m.substr(190 + kludges.size(), 8);
    EXPECT_EQ(serial.find_first_not_of("0123456789abcdef"), std::string::npos) << serial;
    // One comparison covers header, control lines, text and the closing NUL. The NUL is built with
    // a count because a "\0" literal would append nothing.
    EXPECT_EQ(m, h.str() + kludges + serial + "\r" + PID + text + std::string(1, '\0'));
  }

  std::string log() const { return read_file(home + "/kestov.log"); }

  // Members are initialised in the order of declaration: node is built from root and home from
  // node, so these three lines must keep their order.
  const std::string root = lower_temp_path();
  const std::string node = root + "/node";
  const std::string home = node + "/home";
};

TEST_F(NotifyCleanCliTest, NotifyChoosesByQuotedNameWithABlank) {
  // As typed: kestov NOTIFY '/n:"Hans Meier"'  and  kestov NOTIFY /n:"Hans Meier"
  for (const std::string& word : {std::string("/n:\"Hans Meier\""), std::string("/n:Hans Meier")}) {
    SCOPED_TRACE(word);
    // Emptied for each spelling, so that the mail is 1.msg again.
    fs::remove_all(node + "/net");
    make_dirs(node + "/net");
    run_result r = kestov({"NOTIFY", word});
    EXPECT_EQ(r.code, 0) << r.out << r.err;
    EXPECT_EQ(mails(), (std::vector<std::pair<std::string, std::string>>{{"Hans Meier", INFO_SUBJECT}}));
    expect_info_mail(1, "Hans Meier", info_text(true, ""));
    EXPECT_NE(r.out.find("\xFE Erzeuge Notify f\x81r Hans Meier (2:240/1)\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("\xFE Sende Statusinfo an Hans Meier (2:240/1).\n"), std::string::npos) << r.out;
  }
  // Unquoted, the surname is a word of its own: no option.
  run_result r = kestov({"NOTIFY", "/n:Hans", "Meier"});
  EXPECT_EQ(r.code, 2);
  EXPECT_NE(r.out.find("\xFE Ung\x81ltige Option: \"Meier\"!\n"), std::string::npos) << r.out;
  // Still the one mail of the last loop pass: the wrong word stopped the whole command, although
  // /n:Hans came before it.
  EXPECT_EQ(mails().size(), 1u);
}

TEST_F(NotifyCleanCliTest, NotifyChoosesByAddressAndNamePattern) {
  // The pattern takes in 2:240/1 and 2:240/2 but not Max at 2:241/1. Eva gets her mails although
  // she lacks USER_NOTIFY, and /l adds a list right after each link's info.
  run_result r = kestov({"NOTIFY", "/t:2:240/*", "/l"});
  EXPECT_EQ(r.code, 0) << r.out << r.err;
  EXPECT_EQ(mails(), (std::vector<std::pair<std::string, std::string>>{{"Hans Meier", INFO_SUBJECT},
                                                                       {"Hans Meier", LIST_SUBJECT},
                                                                       {"Eva Meier", INFO_SUBJECT},
                                                                       {"Eva Meier", LIST_SUBJECT}}));
  // Names match without regard to case, and several /n options add up. The mails follow the order
  // of the links, not of the options: four from before plus three make seven, with Max last.
  r = kestov({"NOTIFY", "/n:*MUSTER", "/n:*meier*"});
  EXPECT_EQ(r.code, 0) << r.out << r.err;
  EXPECT_EQ(mails().size(), 7u);
  EXPECT_EQ(mails()[4], (std::pair<std::string, std::string>{"Hans Meier", INFO_SUBJECT}));
  EXPECT_EQ(mails()[5], (std::pair<std::string, std::string>{"Eva Meier", INFO_SUBJECT}));
  EXPECT_EQ(mails()[6], (std::pair<std::string, std::string>{"Max Muster", INFO_SUBJECT}));
}

TEST_F(NotifyCleanCliTest, NotifyDetailedInfoHasThePassword) {
  ASSERT_EQ(kestov({"NOTIFY", "/t:2:240/1"}).code, 0);
  ASSERT_EQ(kestov({"NOTIFY", "/D", "/t:2:240/1"}).code, 0);
  expect_info_mail(1, "Hans Meier", info_text(true, ""));
  // The password line is followed by two blank lines, and info_text adds a third before the
  // groups.
  expect_info_mail(2, "Hans Meier", info_text(true, "Passwort          : GEHEIM\r\n\r\n\r\n"));
}

TEST_F(NotifyCleanCliTest, NotifyAutomaticOncePerMonth) {
  // Taken before the run, so a time stamped by the run can't be smaller.
  const int64_t started = std::time(nullptr);
  // With /a the pattern alone is not enough: Eva matches "*" but has no USER_NOTIFY and is passed
  // over.
  run_result r = kestov({"NOTIFY", "/t:*", "/a"});
  EXPECT_EQ(r.code, 0) << r.out << r.err;
  EXPECT_EQ(mails(), (std::vector<std::pair<std::string, std::string>>{{"Hans Meier", INFO_SUBJECT},
                                                                       {"Max Muster", INFO_SUBJECT}}));
  std::string users = read_file(home + "/users.kv");
  ASSERT_EQ(users.size(), 3u * 950u);
  // Each record has 950 bytes with the time of the last notify at offset 450: Hans at 450, Eva at
  // 1400, Max at 2350. Eva's stays 0 because she got nothing.
  EXPECT_GE(le32(users, 450), static_cast<uint32_t>(started));
  EXPECT_EQ(le32(users, 950 + 450), 0u);
  EXPECT_GE(le32(users, 2 * 950 + 450), static_cast<uint32_t>(started));

  // Again today: nobody.
  r = kestov({"NOTIFY", "/t:*", "/a"});
  EXPECT_EQ(r.code, 0) << r.out << r.err;
  EXPECT_EQ(mails().size(), 2u);

  // Hans was notified 40 days ago, in another month: only he is due.
  byte_writer w(4);
  // 40 days are longer than any month, so the date always falls in an earlier one: from 31 March
  // it goes back to February. Four bytes replace four, which keeps the later records in place, and
  // Max keeps his fresh stamp.
  w.u32(0, static_cast<uint32_t>(started - 40 * 86400));
  users.replace(450, 4, w.str());
  write_file(home + "/users.kv", users);
  r = kestov({"NOTIFY", "/t:*", "/a"});
  EXPECT_EQ(r.code, 0) << r.out << r.err;
  EXPECT_EQ(mails().size(), 3u);
  EXPECT_EQ(mails().back(), (std::pair<std::string, std::string>{"Hans Meier", INFO_SUBJECT}));
}

TEST_F(NotifyCleanCliTest, NotifyInvalidOptionSendsNothing) {
  run_result r = kestov({"NOTIFY", "/t:*", "/z"});
  EXPECT_EQ(r.code, 2);
  EXPECT_NE(r.out.find("\xFE Ung\x81ltige Option: \"/z\"!\n"), std::string::npos) << r.out;
  // The valid /t:* comes first, yet no mail is written: a wrong option stops the command before
  // anything is sent.
  EXPECT_TRUE(names_in("net").empty());
}

// A toss leaves a combined attach message for Eva; CLEAN keeps its file and
// TIC until the mailer has sent them and deleted the message.
TEST_F(NotifyCleanCliTest, CleanAfterATossKeepsWhatAMessageStillNames) {
  const std::string bytes = "Inhalt der Datei";
  write_file(node + "/in/foo.zip", bytes);
  // Hans sends with his link password into PASS, where he has SEND; Eva is the one link to receive
  // it. Size (16) and Crc are computed from the same bytes as the file, so they agree with it.
  write_file(node + "/in/abc00001.tic",
             "Area PASS\r\nOrigin 2:240/1\r\nFrom 2:240/1\r\nTo 2:240/5\r\nFile foo.zip\r\nDesc Ein Test\r\n"
             "Size " + std::to_string(bytes.size()) + "\r\nCrc " + hex_crc(bytes) +
             "\r\nPath 2:240/1 774000000 Mon Jul 11\r\nSeenby 2:240/1\r\nPw GEHEIM\r\n");
  run_result r = kestov({"TOSS"});
  ASSERT_EQ(r.code, 0) << r.out;
  // The name of the outgoing TIC is chosen by the program, so it is read from the directory and
  // used in the checks below.
  const std::vector<std::string> out = names_in("out");
  ASSERT_EQ(out.size(), 1u);
  const std::string tic = "d:\\out\\" + out[0];
  ASSERT_EQ(mails(), (std::vector<std::pair<std::string, std::string>>{{"Eva Meier", "d:\\hold\\foo.zip " + tic}}));
  const std::vector<std::string> hold = {"files.bbs", "foo.zip"};
  ASSERT_EQ(names_in("hold"), hold);

  // The empty string stands for CLEAN without an option. Even /a deletes nothing here, since the
  // one message still names both files; it counts as two attaches.
  for (const char* option : {"", "/a"}) {
    SCOPED_TRACE(option);
    r = kestov(*option ? std::vector<std::string>{"CLEAN", option} : std::vector<std::string>{"CLEAN"});
    EXPECT_EQ(r.code, 0) << r.out << r.err;
    EXPECT_NE(r.out.find("\xFE 2 Fileattaches gefunden.\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("\xFE 0 fehlende Attach(es) gefunden.\n"), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("Verschickt"), std::string::npos) << r.out;
    EXPECT_EQ(names_in("hold"), hold);
    EXPECT_EQ(names_in("out"), out);
  }

  // The mailer sent both and deleted the message: reported, then deleted.
  fs::remove(msg_path(1));
  r = kestov({"CLEAN"});
  EXPECT_EQ(r.code, 0) << r.out << r.err;
  EXPECT_NE(r.out.find("\xFE    Verschickt: \"" + tic + "\"\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("\xFE    Verschickt: \"d:\\hold\\foo.zip\"\n"), std::string::npos) << r.out;
  // Without an option CLEAN only reports, so the next run finds the same files to delete.
  EXPECT_EQ(names_in("hold"), hold);
  // The option is accepted with a dash and in upper case too. files.bbs stays behind, as it was
  // never an attached file.
  r = kestov({"CLEAN", "-A"});
  EXPECT_EQ(r.code, 0) << r.out << r.err;
  EXPECT_NE(r.out.find("\xFE -> Entfernt  : \"" + tic + "\"\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("\xFE -> Entfernt  : \"d:\\hold\\foo.zip\"\n"), std::string::npos) << r.out;
  EXPECT_EQ(names_in("hold"), std::vector<std::string>{"files.bbs"});
  EXPECT_TRUE(names_in("out").empty());
  // Log lines end in \r\n, those on the console in \n.
  EXPECT_NE(log().find(" -> Entfernt  : \"d:\\hold\\foo.zip\"\r\n"), std::string::npos) << log();
}

TEST_F(NotifyCleanCliTest, CleanIgnoresNamesWithoutNumberAndDeletesDeadMessages) {
  byte_writer h(190);
  // 0x0111 is Private, File Attach and Local. The subject names a file that was never created,
  // which makes the message a dead one.
  h.textz(0, "Jemand").textz(36, "Eva Meier").textz(72, "d:\\hold\\weg.zip").u16(186, 0x0111);
  write_file(node + "/net/0001.msg", h.str() + std::string(1, '\0'));
  // Same content as 0001.msg, so the name alone decides that this one is ignored and kept.
  write_file(node + "/net/new.msg", h.str() + std::string(1, '\0'));
  run_result r = kestov({"CLEAN", "/m"});
  EXPECT_EQ(r.code, 0) << r.out;
  // Behind the banner and its build line.
  const std::string ignored = "\n\nIgnoriere: \"new.msg\"\n";
  EXPECT_EQ(r.err.compare(0, BANNER.size(), BANNER), 0) << r.err;
  // Guards the subtraction below, which would wrap round if stderr were shorter than the expected
  // ending.
  ASSERT_GE(r.err.size(), ignored.size());
  EXPECT_EQ(r.err.substr(r.err.size() - ignored.size()), ignored) << r.err;
  // First and last hit are the same place, so exactly one name was ignored.
  EXPECT_EQ(r.err.find("Ignoriere"), r.err.rfind("Ignoriere")) << r.err;
  // 0001.msg is shown by its number, padded to four places, but deleted under its real file name.
  EXPECT_NE(r.out.find("\xFE    Fehlt    : (   1.msg) \"d:\\hold\\weg.zip\"\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("\xFE -> Entfernt  : \"d:\\net\\0001.msg\"\n"), std::string::npos) << r.out;
  EXPECT_EQ(names_in("net"), std::vector<std::string>{"new.msg"});

  r = kestov({"CLEAN", "/z"});
  EXPECT_EQ(r.code, 2);
  EXPECT_NE(r.out.find("\xFE Ung\x81ltige Option: \"/z\"!\n"), std::string::npos) << r.out;
}

}  // namespace
}  // namespace kestov

#endif  // KESTOV_SETUP_BINARY
