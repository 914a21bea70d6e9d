// End-to-end runs of the area-manager robot with the real binaries: a node
// made by `kestov-setup init` and compiled from our own text, request netmails
// written byte by byte at the stored-message offsets, `kestov SCAN`, and the
// reply, report and refusal netmails, the log and the tables checked byte for
// byte; then `kestov-setup dump` and `compile` over what the robot changed.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "config/config_test_fixture.h"
#include "cli_support.h"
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


// True when text equals pattern, where in the pattern "#" stands for a digit,
// "?" for a lower-case hexadecimal digit and "~" for a lower-case letter.
bool matches(const std::string& pattern, const std::string& text) {
  if (pattern.size() != text.size()) return false;
  for (size_t i = 0; i < pattern.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    bool ok = pattern[i] == '#'   ? std::isdigit(c) != 0
              : pattern[i] == '?' ? (std::isdigit(c) || (c >= 'a' && c <= 'f'))
              : pattern[i] == '~' ? (c >= 'a' && c <= 'z')
                                  : pattern[i] == text[i];
    if (!ok) return false;
  }
  return true;
}

#define EXPECT_MATCHES(pattern, text) \
  EXPECT_TRUE(matches(pattern, text)) << "expected:\n" << ::testing::PrintToString(pattern) << "\nactual:\n" << ::testing::PrintToString(text)

std::vector<std::string> crlf_lines(const std::string& text) {
  std::vector<std::string> lines;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find("\r\n", start);
    if (end == std::string::npos) end = text.size();
    lines.push_back(text.substr(start, end - start));
    start = end + 2;
  }
  return lines;
}

std::string upper(std::string s) {
  for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

uint16_t le16(const std::string& bytes, size_t at) {
  return static_cast<uint16_t>(static_cast<uint8_t>(bytes.at(at)) | static_cast<uint8_t>(bytes.at(at + 1)) << 8);
}

// The robot's netmails: the sender, the control lines and the ruled frame.
const std::string ROBOT = "Kestovar V0.76.\xE1 286/DOSX";
const std::string PID = "\x01PID: Kestovar-286/DOSX V0.76.\xE1\r";
const std::string RULE = "      " + std::string(61, '-') + "\r\n";
const std::string REPLY_SUBJECT = "Antwort auf Deinen Aenderungsrequest auf meinem System";
const std::string REPLY_HEAD =
    RULE + "         Dies ist das Ergebnis eines Aenderungsrequests auf meinem System\r\n" + RULE + "\r\n";
const std::string QUERY_SUBJECT = "Ergebnis des Query Request";
const std::string REFUSAL_SUBJECT = "Dein Arealinkrequest auf meinem System";
// Private, Local and Kill/Sent (the node has ROBOT_KILL_SENT).
constexpr uint16_t ROBOT_ATTRIBUTE = 0x0181;
constexpr uint16_t PRIVATE = 0x0001, RECEIVED = 0x0004;
// USER_ACTIVE and USER_NOTIFY in the link state.
constexpr uint8_t ACTIVE_BIT = 0x01, NOTIFY_BIT = 0x04;

// The body of a query netmail for a link with the one group FILES and two
// areas available, subscribed to the areas given (name, description).
std::string query_text(const std::vector<std::pair<std::string, std::string>>& active) {
  std::string lines;
  for (const auto& [tag, desc] : active) {
    char line[128];
    std::snprintf(line, sizeof line, "%-17s %-42.42s %8lu %8lu\r\n", tag.c_str(), desc.c_str(), 0ul, 0ul);
    lines += line;
  }
  char group[128];
  std::snprintf(group, sizeof group, "\r\n >      %-50.50s       KB/T  Files/T\r\n", "FILES");
  return "Dies ist eine Liste aller fuer Dich aktiven Areas auf meinem System:\r\n" + std::string(group) +
         std::string(78, '-') + "\r\n\r\n" + lines + "\r\nDies ist eine alphabetische Liste:\r\n\r\n" + lines +
         "\r\nVerfuegbare Grupppen: 1  Verfuegbare Areas: 2  Aktive Areas: " + std::to_string(active.size()) +
         "\r\n";
}

// A directory whose path is all lower case: the program keeps paths in lower
// case, and the node's text names host paths.
std::string lower_temp_path() {
  static std::atomic<int> counter{0};
  return "/tmp/kvscan-cli-" + std::to_string(getpid()) + "-" + std::to_string(counter++);
}

struct request {
  std::string from = "Max Mustermann";
  uint16_t origin_node = 1;  // of 2:240
  std::string to = "FileFix";
  std::string subject;
  std::vector<std::string> body;
};

class ScanCliTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::remove_all(root);
    make_dirs(root + "/capture");
    run_result r = setup({"init", node});
    ASSERT_EQ(r.code, 0) << r.err;
    make_dirs(node + "/files/area1");
    make_dirs(node + "/files/area2");
    write_file(home + "/kestov.toml", node_text());
    r = setup({"compile", "--home", home});
    ASSERT_EQ(r.code, 0) << r.err;
  }
  void TearDown() override { fs::remove_all(root); }

  // The sysop's text: the link may link, unlink, pause and change its
  // password; it has AREA1 and may have AREA2.
  std::string node_text() const {
    return "[system]\n"
           "addresses = [\"2:240/5\"]\n"
           "domains = [{ zones = [1, 6], domain = \"fidonet\" }]\n"
           "options = [\"ROBOT_KILL_SENT\"]\n"
           "log_file = \"" + home + "/kestov.log\"\n"
           "log_level = 2\n"
           "area_action_log = \"" + home + "/areas.log\"\n"
           "\n[directories]\n"
           "netmail = \"" + node + "/netmail\"\n"
           "inbound = \"" + node + "/in\"\n"
           "secure_inbound = \"" + node + "/secure\"\n"
           "outbound = \"" + node + "/out\"\n"
           "bad = \"" + node + "/bad\"\n"
           "passthru_hold = \"" + node + "/hold\"\n"
           "accounts = \"" + node + "/acc\"\n"
           "\n[[group]]\nnumber = 0\nname = \"FILES\"\n"
           "\n[[area]]\ntag = \"AREA1\"\ndescription = \"Erste Area\"\ngroup = \"FILES\"\n"
           "directory = \"" + node + "/files/area1\"\n"
           "\n[[area]]\ntag = \"AREA2\"\ndescription = \"Zweite Area\"\ngroup = \"FILES\"\n"
           "directory = \"" + node + "/files/area2\"\n"
           "\n[[link]]\n"
           "name = \"Max Mustermann\"\n"
           "addresses = [\"2:240/1\"]\n"
           "password = \"GEHEIM\"\n"
           "flags = [\"USER_ACTIVE\", \"USER_TICS\", \"USER_MAY_LINK\", \"USER_MAY_UNLINK\", \"USER_MAY_PAUSE\", "
           "\"USER_MAY_PWD\"]\n"
           "groups = [\"FILES\"]\n"
           "default_mode = [\"RECEIVE\"]\n"
           "[link.areas]\n"
           "AREA1 = [\"SEND\", \"RECEIVE\"]\n";
  }

  run_result setup(const std::vector<std::string>& args) {
    return run_program(KESTOV_SETUP_BINARY, args, {{"LC_ALL", "C"}}, root + "/capture");
  }
  // LC_ALL=C keeps the console in code page 437.
  run_result kestov(const std::vector<std::string>& args) {
    return run_program(KESTOV_BINARY, args, {{"LC_ALL", "C"}, {"TZ", "UTC0"}, {"KESTOV", home}},
                       root + "/capture");
  }

  // A stored message as another system's mailer leaves it.
  void write_request(int number, const request& r) {
    byte_writer h(190);
    h.textz(0, r.from).textz(36, r.to).textz(72, r.subject).textz(144, "16 Dec 26  16:08:04");
    h.u16(166, 5).u16(168, r.origin_node).u16(172, 240).u16(174, 240).u16(186, PRIVATE);
    std::string text = "\x01INTL 2:240/5 2:240/" + std::to_string(r.origin_node) + "\r";
    for (const std::string& line : r.body) text += line + "\r";
    write_file(msg_path(number), h.str() + text + std::string(1, '\0'));
  }

  std::string msg_path(int number) const { return node + "/netmail/" + std::to_string(number) + ".msg"; }
  std::string msg(int number) const { return read_file(msg_path(number)); }
  uint16_t attribute_of(int number) const {
    std::string m = msg(number);
    return m.size() < 190 ? 0xFFFF : le16(m, 186);
  }

  std::vector<std::string> netmail_names() const {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(node + "/netmail")) names.push_back(e.path().filename());
    std::sort(names.begin(), names.end());
    return names;
  }

  // A robot netmail from 2:240/5 to 2:240/<dest_node>, byte for byte; only
  // the date and the MSGID serial are matched by their form.
  void expect_robot_mail(int number, const std::string& to, uint16_t dest_node, const std::string& subject,
                         const std::string& text) {
    SCOPED_TRACE(std::to_string(number) + ".msg");
    std::string m = msg(number);
    ASSERT_GE(m.size(), 190u);
    byte_writer h(190);
    h.textz(0, ROBOT).textz(36, to).textz(72, subject);
    h.u16(166, dest_node).u16(168, 5).u16(172, 240).u16(174, 240).u16(176, 2).u16(178, 2);
    h.u16(186, ROBOT_ATTRIBUTE);
    std::string header = m.substr(0, 190);
    EXPECT_MATCHES("## ~~~ ##  ##:##:##" + std::string(1, '\0'), header.substr(144, 20));
    header.replace(144, 20, 20, '\0');
    EXPECT_EQ(header, h.str());
    EXPECT_MATCHES("\x01INTL 2:240/" + std::to_string(dest_node) + " 2:240/5\r\x01MSGID: 2:240/5@fidonet ????????\r" +
                       PID + text + std::string(1, '\0'),
                   m.substr(190));
  }

  std::string log() const { return read_file(home + "/kestov.log"); }
  // The log holds a line matching the pattern.
  bool log_has(const std::string& pattern) const {
    for (const std::string& line : crlf_lines(log()))
      if (matches(pattern, line)) return true;
    return false;
  }

  const std::string root = lower_temp_path();
  const std::string node = root + "/node";
  const std::string home = node + "/home";
};

#define EXPECT_LOG(pattern) EXPECT_TRUE(log_has(pattern)) << "missing: " << (pattern) << "\n" << log()

const request CHANGE_REQUEST = {"Max Mustermann", 1, "FileFix", "geheim -Q", {"+AREA2", "-AREA1", "%PWD newpw", "%PAUSE"}};

TEST_F(ScanCliTest, RequestIsCarriedOutAndAnswered) {
  write_request(1, CHANGE_REQUEST);
  std::string users_before = read_file(home + "/users.kv");
  run_result r = kestov({"SCAN"});
  EXPECT_EQ(r.code, 0) << r.out << r.err;

  EXPECT_EQ(attribute_of(1), PRIVATE | RECEIVED);
  // The request, its reply, the query and the marker of the last scan.
  EXPECT_EQ(netmail_names(), (std::vector<std::string>{"1.msg", "2.msg", "3.msg", "kestov.tim"}));
  expect_robot_mail(2, "Max Mustermann", 1, REPLY_SUBJECT,
                    REPLY_HEAD +
                        "Area bestellt       : AREA2\r\n"
                        "Area abbstellt      : AREA1\r\n"
                        " >   Passwort in \"NEWPW\" geaendert.\r\n"
                        " >   Dein System wurde inaktiv geschaltet. Verwende \"%RESUME\" zum Reaktivieren.\r\n"
                        "\r\n" + RULE);
  // Asked for in the subject: made after the body, so it shows the new state.
  expect_robot_mail(3, "Max Mustermann", 1, QUERY_SUBJECT, query_text({{"AREA2", "Zweite Area"}}));

  EXPECT_LOG("##:##:## Message von       : Max Mustermann (2:240/1@fidonet)");
  EXPECT_LOG("##:##:## Area \"AREA2\" f\x81r 2:240/1 gelinkt");
  EXPECT_LOG("##:##:## Area \"AREA1\" f\x81r 2:240/1 deaktiviert");
  EXPECT_LOG("##:##:## \x8Endere Passwort von \"********\" in Max Mustermann (2:240/1).");
  EXPECT_LOG("##:##:## Schalte Max Mustermann (2:240/1) inaktiv.");
  EXPECT_LOG("##:##:## Sende Query Info an Max Mustermann (2:240/1).");
  EXPECT_NE(r.out.find("\x8Endere Passwort von \"********\" in Max Mustermann (2:240/1)."), std::string::npos) << r.out;
  // The new password reaches the link and nobody else.
  for (const std::string* seen : {&r.out, &r.err}) EXPECT_EQ(upper(*seen).find("NEWPW"), std::string::npos) << *seen;
  EXPECT_EQ(upper(log()).find("NEWPW"), std::string::npos) << log();

  std::string actions = read_file(home + "/areas.log");
  std::vector<std::string> action_lines = crlf_lines(actions);
  ASSERT_EQ(action_lines.size(), 2u) << actions;
  EXPECT_MATCHES("##.##.## LINKED    2:240/1             AREA2", action_lines[0]);
  EXPECT_MATCHES("##.##.## UNLINKED  2:240/1             AREA1", action_lines[1]);

  // The tables: the password in upper case, the link paused, its one
  // subscription AREA2 with the link's default mode (receive).
  std::string users = read_file(home + "/users.kv");
  ASSERT_EQ(users.size(), 950u);
  EXPECT_EQ(users.substr(84, 6), std::string("NEWPW\0", 6));
  EXPECT_EQ(static_cast<uint8_t>(users[168]), static_cast<uint8_t>(users_before[168]) & ~ACTIVE_BIT);
  byte_writer header(46), entry(52);
  header.textz(0, "Max Mustermann").addr(36, 2, 240, 1, 0).u16(44, 1);
  entry.textz(0, "AREA2").u16(50, 2);
  EXPECT_EQ(read_file(home + "/userarea.kv"), header.str() + entry.str());
}

TEST_F(ScanCliTest, ScanAndTossRunOneAfterTheOther) {
  write_request(1, {"Max Mustermann", 1, "FileFix", "GEHEIM", {"+AREA2"}});
  run_result r = kestov({"SCAN", "TOSS"});
  EXPECT_EQ(r.code, 0) << r.out << r.err;
  // "Führe Kommando" in code page 437.
  size_t scan = r.out.find("\n\xFE F\x81hre Kommando \"SCAN\" aus\n\n");
  size_t toss = r.out.find("\n\xFE F\x81hre Kommando \"TOSS\" aus\n\n");
  ASSERT_NE(scan, std::string::npos) << r.out;
  ASSERT_NE(toss, std::string::npos) << r.out;
  EXPECT_LT(scan, toss);
  EXPECT_EQ(attribute_of(1), PRIVATE | RECEIVED);
  expect_robot_mail(2, "Max Mustermann", 1, REPLY_SUBJECT, REPLY_HEAD + "Area bestellt       : AREA2\r\n\r\n" + RULE);
  EXPECT_LOG("##:##:## Keine TICs gefunden - nichts zu tun!");
}

TEST_F(ScanCliTest, SetupKeepsWhatTheRobotChanged) {
  write_request(1, CHANGE_REQUEST);
  ASSERT_EQ(kestov({"SCAN"}).code, 0);
  std::string users = read_file(home + "/users.kv");
  std::string userarea = read_file(home + "/userarea.kv");

  run_result dump = setup({"dump", "--home", home});
  ASSERT_EQ(dump.code, 0) << dump.err;
  const std::string link_start = "[[link]]\n";
  size_t at = dump.out.find(link_start);
  ASSERT_NE(at, std::string::npos) << dump.out;
  std::string link = dump.out.substr(at);
  EXPECT_NE(link.find("\npassword = \"NEWPW\"\n"), std::string::npos) << link;
  EXPECT_NE(link.find("\nflags = [\"USER_TICS\", \"USER_MAY_LINK\", \"USER_MAY_UNLINK\", \"USER_MAY_PAUSE\", "
                      "\"USER_MAY_PWD\"]\n"),
            std::string::npos)
      << "paused: no USER_ACTIVE\n" << link;
  const std::string subscriptions = "\n[link.areas]\nAREA2 = [\"RECEIVE\"]\n";
  ASSERT_GE(link.size(), subscriptions.size());
  EXPECT_EQ(link.substr(link.size() - subscriptions.size()), subscriptions) << link;

  // The sysop's text is unchanged since the last compile: a compile keeps
  // every change of the robot.
  run_result compile = setup({"compile", "--home", home});
  ASSERT_EQ(compile.code, 0) << compile.err;
  EXPECT_EQ(read_file(home + "/users.kv"), users);
  EXPECT_EQ(read_file(home + "/userarea.kv"), userarea);
  run_result again = setup({"dump", "--home", home});
  EXPECT_EQ(again.out, dump.out);

  // The sysop lets the link have notifies and renames AREA2: those come from
  // the text, the pause bit, the password and the subscriptions stay the robot's.
  std::string text = read_file(home + "/kestov.toml");
  for (const auto& [from, to] : std::vector<std::pair<std::string, std::string>>{
           {"\"USER_MAY_PWD\"]", "\"USER_MAY_PWD\", \"USER_NOTIFY\"]"}, {"\"Zweite Area\"", "\"Zweite Area, neu\""}}) {
    size_t pos = text.find(from);
    ASSERT_NE(pos, std::string::npos) << from;
    text.replace(pos, from.size(), to);
  }
  write_file(home + "/kestov.toml", text);
  compile = setup({"compile", "--home", home});
  ASSERT_EQ(compile.code, 0) << compile.err;
  std::string merged = read_file(home + "/users.kv");
  ASSERT_EQ(merged.size(), 950u);
  EXPECT_EQ(merged.substr(84, 6), std::string("NEWPW\0", 6));
  EXPECT_EQ(static_cast<uint8_t>(merged[168]), static_cast<uint8_t>(users[168]) | NOTIFY_BIT);
  EXPECT_EQ(read_file(home + "/userarea.kv"), userarea);

  // The link now speaks with its new password.
  write_request(4, {"Max Mustermann", 1, "FileFix", "NEWPW", {"%QUERY"}});
  run_result r = kestov({"SCAN"});
  EXPECT_EQ(r.code, 0) << r.out;
  EXPECT_EQ(attribute_of(4), PRIVATE | RECEIVED);
  // The reply reports no change and is deleted again; the query is 6.msg.
  EXPECT_FALSE(file_exists(msg_path(5)));
  EXPECT_LOG("##:##:## L\x94sche 5.msg");
  expect_robot_mail(6, "Max Mustermann", 1, QUERY_SUBJECT, query_text({{"AREA2", "Zweite Area, neu"}}));
  EXPECT_EQ(log().find("Security Verletzung"), std::string::npos) << log();
}

TEST_F(ScanCliTest, StrangersAndWrongPasswordsAreRefused) {
  const struct {
    request req;
    std::string log_line;
    uint16_t answer_node;
    std::string text;
  } cases[] = {
      {{"Fremder", 77, "FileFix", "GEHEIM", {"+AREA2"}},
       "##:##:## Security Verletzung: Fremder (2:240/77@fidonet) darf hier keine Arealink Requests machen.",
       77,
       "Du bist nicht autorisiert auf meinem System Fileareas zu bestellen. Wenn Du meinst, dass dies nicht korrekt "
       "ist, informiere bitte Deinen Sysop."},
      {{"Max Mustermann", 1, "filefix", "FALSCH -Q", {"+AREA2", "%PWD anders"}},
       "##:##:## Security Verletzung: Max Mustermann (2:240/1@fidonet) verwendete falsches Passwort.",
       1,
       "Dein Request wurde ignoriert, da Du nicht das richtige Passwort angegeben hast.\r\n\r\n"
       "Absender Name       : Max Mustermann\r\n"
       "Absender Adresse    : 2:240/1@fidonet\r\n"
       "Verwendetes Passwort: \"FALSCH\"\r\n\r\n"
       "Wenn Du denkst, dass dies nicht korrekt ist, informiere bitte Deinen Sysop."},
  };
  int number = 1;
  for (const auto& c : cases) write_request(number++, c.req);
  std::string users = read_file(home + "/users.kv");
  std::string userarea = read_file(home + "/userarea.kv");
  run_result r = kestov({"SCAN"});
  EXPECT_EQ(r.code, 0) << r.out;
  for (int i = 0; i < 2; ++i) {
    SCOPED_TRACE(cases[i].req.from);
    EXPECT_EQ(attribute_of(i + 1), PRIVATE | RECEIVED);
    EXPECT_LOG(cases[i].log_line);
    // The answers follow the requests, one each.
    expect_robot_mail(i + 3, cases[i].req.from, cases[i].answer_node, REFUSAL_SUBJECT, cases[i].text);
  }
  EXPECT_EQ(netmail_names(), (std::vector<std::string>{"1.msg", "2.msg", "3.msg", "4.msg", "kestov.tim"}));
  EXPECT_EQ(read_file(home + "/users.kv"), users) << "nothing was carried out";
  EXPECT_EQ(read_file(home + "/userarea.kv"), userarea);
}

TEST_F(ScanCliTest, UnknownOptionFailsTheCommandAndScansNothing) {
  write_request(1, CHANGE_REQUEST);
  std::string request = msg(1);
  run_result r = kestov({"SCAN", "/x"});
  EXPECT_EQ(r.code, 2) << r.out;
  EXPECT_NE(r.out.find("\xFE Ung\x81ltige Option: \"/x\"!\n"), std::string::npos) << r.out;
  EXPECT_LOG("##:##:## Ung\x81ltige Option: \"/x\"!");
  EXPECT_EQ(msg(1), request);
  EXPECT_EQ(netmail_names(), std::vector<std::string>{"1.msg"});
}

}  // namespace
}  // namespace kestov

#endif  // KESTOV_SETUP_BINARY
