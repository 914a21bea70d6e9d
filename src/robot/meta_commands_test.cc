/*
 * Checks how a % line is handled: parse_meta turns it into a code and an argument, and
 * meta_command applies both to a link and a reply. The table tests set link, request and output
 * afresh for each row, while message numbers go on from row to row. Two more tests follow a
 * changed link into users.kv and show that report commands write netmails of their own. Umlauts in
 * expected texts are CP437 bytes.
 */
#include "robot/meta_commands.h"

#include <gtest/gtest.h>

#include <string>

#include "robot/reports.h"
#include "robot/robot_test_support.h"

namespace kestov {
namespace {

using testing::LINK_ADDR;
using testing::PLAIN_ROBOT_ATTRIBUTE;
using testing::read_file;
using testing::write_file;

TEST(parse_meta, reduces_a_line_to_code_and_argument) {
  struct parse_case {
    std::string line;
    int code;
    std::string rest;
  };
  // The command word counts in either case but must match as a whole: %LISTE and %QUERYX begin
  // with known words and are still invalid. An argument ends at the next blank, so %COMPRESS
  // TIC=ON FILES=ON leaves TIC=ON. Codes 0 to 9 drop theirs, as %PAUSE jetzt shows.
  const parse_case cases[] = {
      {"%QUERY", META_QUERY, ""},
      {"%list", META_LIST, ""},
      {"%AVAIL", META_LIST, ""},
      {"%Unlinked egal", META_UNLINKED, ""},
      {"%HELP", META_HELP, ""},
      {"%info", META_INFO, ""},
      {"%STATEMENT", META_STATEMENT, ""},
      {"%STATISTICS", META_STATISTICS, ""},
      {"%RESCAN", META_RESCAN, ""},
      {"%PAUSE jetzt", META_PAUSE, ""},
      {"%resume", META_RESUME, ""},
      {"%PWD geheim", META_PWD, "geheim"},
      {"%PWD", META_PWD, ""},
      {"%PWD  zwei", META_PWD, ""},  // the argument is what the first blank starts
      {"%TIC ON", META_TIC, "ON"},
      {"%COMPRESS TIC=ON FILES=ON", META_COMPRESS, "TIC=ON"},
      {"%notify off bitte", META_NOTIFY, "off"},
      {"%LISTE", META_INVALID, "%LISTE"},
      {"%FOO bar baz", META_INVALID, "%FOO"},
      {"%", META_INVALID, "%"},
      {"%QUERYX", META_INVALID, "%QUERYX"},
  };
  for (const parse_case& c : cases) {
    std::string line = c.line;
    EXPECT_EQ(parse_meta(line), c.code) << c.line;
    EXPECT_EQ(line, c.rest) << c.line;
  }
}

// Max Muster with the packers ZIP and ARJ configured; each case sets the
// link's flags, runs one command into a fresh reply and reads the reply back.
class meta_test : public testing::robot_node_test {
 protected:
  void SetUp() override {
    robot_node_test::SetUp();
    write_groups({{1, "Fido Files"}});
    write_areas({{"AAA", "Dateien", 0, 1}});
    cfg().packers[0].name = "ZIP";
    cfg().packers[1].name = "ARJ";
  }

  // Opens the reply as the scan does.
  void open_request(robot_request& request) {
    // An ASSERT in a helper leaves only the helper: when no reply could be opened, the calling
    // test goes on with a null reply.
    request.reply = robot_mail("Max Muster", "Antwort", LINK_ADDR, PLAIN_ROBOT_ATTRIBUTE, 0, false, "%s", "");
    ASSERT_NE(request.reply, nullptr);
  }
};

constexpr uint8_t A = USER_ACTIVE;
constexpr uint8_t T = USER_TICS;
// These four sit in the rights byte. USER_MAY_PAUSE and USER_MAY_PWD are bits of the state byte
// instead, so the PAUSE and PWD rows can hold ALL_RIGHTS and still be refused.
constexpr uint8_t ALL_RIGHTS = USER_MAY_COMPRESS | USER_MAY_TIC | USER_MAY_NOTIFY | USER_MAY_RESCAN;

// The members up to rescan_before prepare the link and the request; those after them are
// expectations. The rights have only one value because the test demands that they stay unchanged.
struct meta_case {
  const char* what;
  int code;
  std::string argument;
  uint8_t state;
  uint8_t rights;
  uint8_t netmail_flags;
  bool rescan_before;
  // What must follow.
  std::string reply;
  // True after a change, a refusal or an error, false when the link already was as asked. Text
  // alone does not set it: TIC ON for a link with tics on answers "TICs sind an." and leaves it
  // false.
  bool reply_needed;
  uint8_t state_after;
  uint8_t netmail_flags_after;
  std::string password_after;
  std::string packer_after;
  bool rescan_after;
  const char* log_line;  // nullptr: no line about the link
};

// Both halves must be defined before META_CASES: its rows join them when the program starts, and
// such objects of one source file are initialised in the order of their definitions.
const std::string REFUSE_BEGIN = " >   Du bis nicht autorisiert um das \"%";
const std::string REFUSE_END = "\" Kommando zu benutzen.\r\n";

// PWD keeps eight characters, so abcdefghij becomes ABCDEFGH, and format characters are stored and
// answered as plain text. TIC with a word other than ON or OFF just tells the present state. A
// bare Files after COMPRESS means on. PACKER=zip finds ZIP but keeps the spelling zip; an unknown
// name is logged and the old packer stays. RESCAN without the right also clears a wish that was
// already set. A hex escape such as \x81 ends where it does because the letter after it is no hex
// digit.
const meta_case META_CASES[] = {
    {"pause without the right", META_PAUSE, "", A | T, ALL_RIGHTS, 0, false, REFUSE_BEGIN + "PAUSE" + REFUSE_END, true,
     A | T, 0, "SECRET", "ARJ", false, nullptr},
    {"pause", META_PAUSE, "", A | T | USER_MAY_PAUSE, 0, 0, false,
     " >   Dein System wurde inaktiv geschaltet. Verwende \"%RESUME\" zum Reaktivieren.\r\n", true, T | USER_MAY_PAUSE,
     0, "SECRET", "ARJ", false, "Schalte Max Muster (2:240/1) inaktiv."},
    {"pause when paused", META_PAUSE, "", T | USER_MAY_PAUSE, 0, 0, false, "", false, T | USER_MAY_PAUSE, 0, "SECRET",
     "ARJ", false, nullptr},
    {"resume needs no right", META_RESUME, "", T, 0, 0, false, " >   Dein System wurde aktiv geschaltet.\r\n", true,
     A | T, 0, "SECRET", "ARJ", false, "Schalte Max Muster (2:240/1) aktiv."},
    {"resume when active", META_RESUME, "", A, 0, 0, false, "", false, A, 0, "SECRET", "ARJ", false, nullptr},
    {"pwd without the right", META_PWD, "neu", A, ALL_RIGHTS, 0, false, REFUSE_BEGIN + "PWD" + REFUSE_END, true, A, 0,
     "SECRET", "ARJ", false, nullptr},
    {"pwd keeps eight upper-cased", META_PWD, "abcdefghij", A | USER_MAY_PWD, 0, 0, false,
     " >   Passwort in \"ABCDEFGH\" geaendert.\r\n", true, A | USER_MAY_PWD, 0, "ABCDEFGH", "ARJ", false,
     "\x8endere Passwort von \"********\" in Max Muster (2:240/1)."},
    {"pwd without argument empties it", META_PWD, "", A | USER_MAY_PWD, 0, 0, false,
     " >   Passwort in \"\" geaendert.\r\n", true, A | USER_MAY_PWD, 0, "", "ARJ", false,
     "\x8endere Passwort von \"********\" in Max Muster (2:240/1)."},
    {"pwd of format characters", META_PWD, "%n%s%x%p%n%s" + std::string(5000, 'q'), A | USER_MAY_PWD, 0, 0, false,
     " >   Passwort in \"%N%S%X%P\" geaendert.\r\n", true, A | USER_MAY_PWD, 0, "%N%S%X%P", "ARJ", false,
     "\x8endere Passwort von \"********\" in Max Muster (2:240/1)."},
    {"tic on when on", META_TIC, "ON", A | T, USER_MAY_TIC, 0, false, " >   TICs sind an.\r\n", false, A | T, 0,
     "SECRET", "ARJ", false, nullptr},
    {"tic off", META_TIC, "off", A | T, USER_MAY_TIC, 0, false, " >   TICs sind aus.\r\n", true, A, 0, "SECRET", "ARJ",
     false, "Schalte TICs aus f\x81r Max Muster (2:240/1)."},
    {"tic on", META_TIC, "On", A, USER_MAY_TIC, 0, false, " >   TICs sind an.\r\n", true, A | T, 0, "SECRET", "ARJ",
     false, "Schalte TICs an f\x81r Max Muster (2:240/1)."},
    {"tic with another word", META_TIC, "vielleicht", A | T, USER_MAY_TIC, 0, false, " >   TICs sind an.\r\n", false,
     A | T, 0, "SECRET", "ARJ", false, nullptr},
    {"tic without the right", META_TIC, "OFF", A | T, ALL_RIGHTS & ~USER_MAY_TIC, 0, false,
     REFUSE_BEGIN + "TIC" + REFUSE_END, true, A | T, 0, "SECRET", "ARJ", false, nullptr},
    {"notify on", META_NOTIFY, "on", A, USER_MAY_NOTIFY, 0, false, " >   Notifys sind an.\r\n", true, A | USER_NOTIFY,
     0, "SECRET", "ARJ", false, "Schalte Notifys an f\x81r Max Muster (2:240/1)."},
    {"notify off when off", META_NOTIFY, "OFF", A, USER_MAY_NOTIFY, 0, false, " >   Notifys sind aus.\r\n", false, A, 0,
     "SECRET", "ARJ", false, nullptr},
    {"notify without the right", META_NOTIFY, "ON", A, ALL_RIGHTS & ~USER_MAY_NOTIFY, 0, false,
     REFUSE_BEGIN + "NOTIFY" + REFUSE_END, true, A, 0, "SECRET", "ARJ", false, nullptr},
    {"compress without the right", META_COMPRESS, "TIC=ON", A, ALL_RIGHTS & ~USER_MAY_COMPRESS, 0, false,
     REFUSE_BEGIN + "COMPRESS" + REFUSE_END, true, A, 0, "SECRET", "ARJ", false, nullptr},
    {"compress tic=on", META_COMPRESS, "tic=on", A, USER_MAY_COMPRESS, USER_DIR, false,
     " >   TIC Kompression jetzt an, verwendeter Packer: \"ARJ\".\r\n", true, A, USER_DIR | USER_PACK_TICS, "SECRET",
     "ARJ", false, "Schalte TICs packen aus an f\x81r Max Muster (2:240/1)."},
    {"compress tic when packed", META_COMPRESS, "TIC", A, USER_MAY_COMPRESS, USER_PACK_TICS, false, "", false, A,
     USER_PACK_TICS, "SECRET", "ARJ", false, nullptr},
    {"compress tic=off", META_COMPRESS, "TIC=OFF", A, USER_MAY_COMPRESS, USER_PACK_TICS | USER_PACK_FILES, false,
     " >   TIC Kompression jetzt aus, verwendeter Packer: \"ARJ\".\r\n", true, A, USER_PACK_FILES, "SECRET", "ARJ",
     false, "Schalte TICs packen aus aus f\x81r Max Muster (2:240/1)."},
    {"compress files", META_COMPRESS, "Files", A, USER_MAY_COMPRESS, 0, false,
     " >   Datei Kompression jetzt an, verwendeter Packer: \"ARJ\".\r\n", true, A, USER_PACK_FILES, "SECRET", "ARJ",
     false, "Schalte komprimierte Dateien an f\x81r Max Muster (2:240/1)."},
    {"compress files=off when unpacked", META_COMPRESS, "FILES=OFF", A, USER_MAY_COMPRESS, 0, false, "", false, A, 0,
     "SECRET", "ARJ", false, nullptr},
    {"compress packer as written", META_COMPRESS, "PACKER=zip", A, USER_MAY_COMPRESS, 0, false,
     " >   Verwendeter Packer jetzt \"zip\".\r\n", true, A, 0, "SECRET", "zip", false,
     "Verwende Userpacker \"zip\" f\x81r Max Muster (2:240/1)."},
    {"compress unknown packer", META_COMPRESS, "packer=rar", A, USER_MAY_COMPRESS, 0, false,
     " >   Unbekannter Packer \"rar\", verwende weiterhin \"ARJ\".\r\n", true, A, 0, "SECRET", "ARJ", false,
     "Verwende Userpacker \"rar\" f\x81r Max Muster (2:240/1)."},
    {"compress a packer name is compared whole", META_COMPRESS, "PACKER=ZIPPY", A, USER_MAY_COMPRESS, 0, false,
     " >   Unbekannter Packer \"ZIPPY\", verwende weiterhin \"ARJ\".\r\n", true, A, 0, "SECRET", "ARJ", false,
     "Verwende Userpacker \"ZIPPY\" f\x81r Max Muster (2:240/1)."},
    {"compress an empty packer name", META_COMPRESS, "PACKER=", A, USER_MAY_COMPRESS, 0, false,
     " >   Unbekannter Packer \"\", verwende weiterhin \"ARJ\".\r\n", true, A, 0, "SECRET", "ARJ", false,
     "Verwende Userpacker \"\" f\x81r Max Muster (2:240/1)."},
    {"compress a huge packer name", META_COMPRESS, "PACKER=..\\..\\" + std::string(3000, 'z') + "%n", A,
     USER_MAY_COMPRESS, 0, false,
     " >   Unbekannter Packer \"..\\..\\" + std::string(3000, 'z') + "%n\", verwende weiterhin \"ARJ\".\r\n", true, A,
     0, "SECRET", "ARJ", false, "Verwende Userpacker \"..\\..\\zzzzzzzz"},
    {"compress nonsense", META_COMPRESS, "TIC=ON,FILES", A, USER_MAY_COMPRESS, 0, false,
     "Ung\x81ltiger %COMPRESS Parameter \"TIC=ON,FILES\" ignoriert.\r\n", true, A, 0, "SECRET", "ARJ", false, nullptr},
    {"rescan", META_RESCAN, "", A, USER_MAY_RESCAN, 0, false, "", false, A, 0, "SECRET", "ARJ", true, nullptr},
    {"rescan without the right", META_RESCAN, "", A, ALL_RIGHTS & ~USER_MAY_RESCAN, 0, true,
     REFUSE_BEGIN + "RESCAN" + REFUSE_END, true, A, 0, "SECRET", "ARJ", false, nullptr},
    {"invalid command", META_INVALID, "%LISTE", A, ALL_RIGHTS, 0, false,
     " >   Ung\x81ltiges Metakommando: \"%LISTE\"\r\n", true, A, 0, "SECRET", "ARJ", false, nullptr},
    {"a code no command has", 42, "x%s", A, ALL_RIGHTS, 0, false, " >   Ung\x81ltiges Metakommando: \"x%s\"\r\n", true,
     A, 0, "SECRET", "ARJ", false, nullptr},
};

TEST_F(meta_test, commands_change_the_link_and_answer) {
  // Each row leaves exactly one netmail, its reply, so the row count is also the number of the
  // message to read. An extra netmail would shift the later rows.
  int number = 0;
  for (const meta_case& c : META_CASES) {
    SCOPED_TRACE(c.what);
    // All three flag bytes are set for each row, since the builder keeps its bytes between rows.
    // The numbers are offsets in the link's users.kv record.
    link.u8(168, c.state).u8(169, c.rights).u8(166, c.netmail_flags);
    user_rec u = store_link({});
    // Cleared after the link is stored, so that the searches below see no output from preparing
    // the link.
    faults.out.clear();
    robot_request request;
    request.rescan_wanted = c.rescan_before;
    open_request(request);
    std::string argument = c.argument;
    EXPECT_EQ(meta_command(u, argument, c.code, request), 0);
    EXPECT_EQ(close_netmail(request.reply), 0);
    EXPECT_EQ(text_of(++number, "Antwort"), c.reply);
    EXPECT_EQ(request.reply_needed, c.reply_needed);
    EXPECT_EQ(request.rescan_wanted, c.rescan_after);
    EXPECT_EQ(u.state, c.state_after);
    EXPECT_EQ(u.rights, c.rights);
    EXPECT_EQ(u.netmail_flags, c.netmail_flags_after);
    EXPECT_EQ(u.password, c.password_after);
    EXPECT_EQ(u.packer, c.packer_after);
    if (c.log_line)
      EXPECT_NE(out().find(c.log_line), std::string::npos) << out();
    else
      EXPECT_EQ(out().find("(2:240/1)"), std::string::npos) << out();
    // A new password reaches the link's reply alone.
    if (u.password != "SECRET" && !u.password.empty()) {
      // The stored and the typed form are both looked for, as they differ in case: abcdefghij is
      // stored as ABCDEFGH and typed as abcdefgh. An empty password is left out by the condition
      // above, because find has a match for an empty string in any text and the check would fail.
      EXPECT_EQ(out().find(u.password), std::string::npos) << out();
      EXPECT_EQ(out().find(c.argument.substr(0, 8)), std::string::npos) << out();
    }
  }
}

TEST_F(meta_test, a_changed_link_reaches_the_table_when_stored_back) {
  link.u8(168, A | USER_MAY_PWD).u8(169, USER_MAY_COMPRESS);
  user_rec u = store_link({});
  robot_request request;
  open_request(request);
  // The same string is first the whole line and then the argument: parse_meta cuts it to TIC=ON,
  // and that is what meta_command gets.
  std::string line = "%COMPRESS TIC=ON FILES=ON";
  int code = parse_meta(line);
  meta_command(u, line, code, request);
  line = "%pwd Neues1";
  code = parse_meta(line);
  meta_command(u, line, code, request);
  close_netmail(request.reply);
  EXPECT_EQ(text_of(1, "Antwort"),
            " >   TIC Kompression jetzt an, verwendeter Packer: \"ARJ\".\r\n"
            " >   Passwort in \"NEUES1\" geaendert.\r\n");
  // The commands changed the copy u. update_user puts it into the table and save_users writes the
  // table out; without the first call the file would keep the old password.
  ASSERT_EQ(update_user(u), 0);
  ASSERT_EQ(save_users(), 0);
  std::string users = read_file(home("users.kv"));
  // 170 bytes cover the reads at 84 and 166 below. Without this check substr would throw on a file
  // shorter than 84 bytes.
  ASSERT_GE(users.size(), 170u);
  // The length 9 is given so that the zeros count: six letters and three zero bytes show where the
  // stored password ends.
  EXPECT_EQ(users.substr(84, 9), std::string("NEUES1\0\0\0", 9));
  EXPECT_EQ(static_cast<uint8_t>(users[166]), USER_PACK_TICS) << "FILES=ON was not part of the argument";
}

TEST_F(meta_test, report_commands_send_their_own_netmails_and_leave_the_reply_alone) {
  write_file(home("help.txt"), "Hilfe\r\n");
  user_rec u = store_link({{"AAA", 3}});
  robot_request request;
  open_request(request);
  const char* const subjects[] = {
      "Ergebnis des Query Request",
      "Ergebnis des List Requests",
      "Ergebnis des Unlinked Requests",
      "Hilfen wie man KESTOV auf meinem System verwendet",
      "Infos ueber Dein System",
      "Ein Kontoauszug",
      "Statistiken ueber die Areas, die Du hier bestellen kannst",
  };
  // The loop relies on QUERY to STATISTICS being consecutive codes. They share one request, so
  // anything a report wrote into the reply would show up below.
  for (int code = META_QUERY; code <= META_STATISTICS; ++code) {
    std::string argument;
    EXPECT_EQ(meta_command(u, argument, code, request), 0);
  }
  close_netmail(request.reply);
  EXPECT_EQ(text_of(1, "Antwort"), "");
  EXPECT_FALSE(request.reply_needed);
  // The reply was opened first and is message 1, so code i is message i + 2: the query (0) is
  // message 2, the help (3) message 5, the statistics (6) message 8.
  for (int i = 0; i < 7; ++i) text_of(i + 2, subjects[i]);
  EXPECT_EQ(text_of(5, subjects[3]), "Hilfe\r\n");
  // The short info: no password in it.
  EXPECT_EQ(text_of(6, subjects[4]).find("Passwort"), std::string::npos);
}

}  // namespace
}  // namespace kestov
