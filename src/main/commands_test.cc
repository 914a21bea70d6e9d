/*
 * Checks the command table, the two kinds of help and the dispatch loop by comparing what they
 * return and print with fixed expected texts. Most cases use a help request as a probe: the
 * handler prints its help and stops, so the console shows which command got which words without
 * its real work being done. Output gathers in host_.out, so a loop that compares it whole must
 * clear it first. The paging tests put a terminal in place of the fixture's host and put the host
 * back before they compare. The last two tests read the log file instead of the console.
 */
#include "main/commands.h"

#include <gtest/gtest.h>

#include <string>

#include "config/config_file.h"
#include "log/log_file.h"
#include "testing/entry_support.h"
#include "testing/expected_help.h"

namespace kestov {
namespace {

using testing::EXPECTED_COMMAND_HELP;
using testing::EXPECTED_GENERAL_HELP;

// "Führe Kommando "WORD" aus" as run_commands frames it on the console.
std::string headline(const std::string& word) { return "\n\xFE F\x81hre Kommando \"" + word + "\" aus\n\n"; }

// ADD_FAILURE marks the test as failed but does not leave the function, so an unknown word still
// needs a return value.
std::string help_of(const std::string& word) {
  for (const auto& row : EXPECTED_COMMAND_HELP)
    if (word == row.word) return row.text;
  ADD_FAILURE() << "no help text for " << word;
  return "";
}

// Where a pager with a key always waiting inserts its stop.
const std::string PAGE_STOP = "  0\b\b\b";

// The text with PAGE_STOP after every stop'th line end, the first stop after
// first line ends.
std::string paged(const std::string& text, int first, int stop) {
  // With first 17 and stop 23 the marks come after line ends 17, 40 and 63.
  std::string out;
  int count = 0;
  int limit = first;
  for (char c : text) {
    out += c;
    // The left side is tested first, so count moves only on a line end.
    if (c == '\n' && ++count == limit) {
      out += PAGE_STOP;
      // Counting starts again at each stop, which makes limit a distance from the last stop and
      // not a line number in the text.
      count = 0;
      limit = stop;
    }
  }
  return out;
}

// Fixture for all tests here. The zone guard is a member, so UTC is in force before SetUp runs;
// the stamps expected in the log depend on it.
class CommandsTest : public testing::dos_test {
 protected:
  void SetUp() override {
    dos_test::SetUp();
    the_log().log_level = 0;
  }
  testing::tz_guard zone{"UTC0"};
};

// A word matches in either case but only as a whole: a shorter or longer word, or a trailing
// blank, gives 0.
TEST_F(CommandsTest, CommandNumbers) {
  const struct {
    const char* word;
    int number;
  } cases[] = {
      {"TOSS", 1},  {"toss", 1},         {"Scan", 2},   {"HATCH", 3}, {"notify", 4}, {"NewFileHatch", 5},
      {"clean", 6}, {"FOO", 0},          {"", 0},       {"TOS", 0},   {"TOSSX", 0},  {"-?", 0},
      {"/h", 0},    {"NEWFILEHATCH ", 0}, {"HATCHES", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.word);
    EXPECT_EQ(command_number(c.word), c.number);
  }
}

TEST_F(CommandsTest, TableRows) {
  const struct {
    const char* word;
    int min_args;
    int help_result;
  } rows[] = {{"TOSS", 0, 1}, {"SCAN", 0, 0}, {"HATCH", 2, 0}, {"NOTIFY", 1, 0}, {"NEWFILEHATCH", 1, 0}, {"CLEAN", 0, 0}};
  // Stops the test before the loop if the count differs, since the loop indexes rows by
  // COMMAND_COUNT.
  ASSERT_EQ(COMMAND_COUNT, 6);
  for (int i = 0; i < COMMAND_COUNT; ++i) {
    SCOPED_TRACE(rows[i].word);
    const command_row& row = command_table()[i];
    EXPECT_STREQ(row.word, rows[i].word);
    EXPECT_EQ(row.min_args, rows[i].min_args);
    EXPECT_EQ(row.help_result, rows[i].help_result);
    EXPECT_NE(row.handler, nullptr);
    EXPECT_EQ(std::string(row.help), help_of(rows[i].word));
    // Compares addresses: command_row_of must give the table's own row, not an equal copy. Numbers
    // start at 1, indexes at 0.
    EXPECT_EQ(&command_row_of(i + 1), &row);
  }
}

TEST_F(CommandsTest, GeneralHelpText) {
  EXPECT_EQ(std::string(general_help_text()), EXPECTED_GENERAL_HELP);
  print_help(6);
  EXPECT_EQ(host_.out, std::string("\n") + EXPECTED_GENERAL_HELP);
  EXPECT_EQ(host_.err, "");
}

TEST_F(CommandsTest, GeneralHelpPagesAfterTwentyTwoLines) {
  // Six lines already on the screen: the pager stops at the 17th line of the
  // text; with four it stops at the 19th.
  for (int shown : {6, 4, 0}) {
    SCOPED_TRACE("lines shown " + std::to_string(shown));
    testing::terminal_host terminal;
    terminal.key_at_ms = 0;
    set_host(&terminal);
    print_help(shown);
    // The terminal lives only for this pass of the loop, so the host pointer must leave it before
    // the pass ends.
    set_host(&host_);
    // The leading line end stands outside paged and is not counted. With 0 lines shown the limit
    // is 23, which the text does not reach, so no key is read.
    EXPECT_EQ(terminal.out, "\n" + paged(EXPECTED_GENERAL_HELP, 23 - shown, 23));
    EXPECT_EQ(terminal.keys_read, shown == 0 ? 0 : 1);
  }
}

// One word of two and no words of one are both too few; either way the help appears and the result
// is 1.
TEST_F(CommandsTest, CommandHelpBelowMinimum) {
  command_args one = {"NODELIST"};
  EXPECT_EQ(command_help(help_of("HATCH").c_str(), one, 2), 1);
  EXPECT_EQ(host_.out, help_of("HATCH") + "\n");
  host_.out.clear();
  EXPECT_EQ(command_help(help_of("NOTIFY").c_str(), {}, 1), 1);
  EXPECT_EQ(host_.out, help_of("NOTIFY") + "\n");
}

// Only the exact words -? and /? ask for a command's help, at any position. Each case that expects
// 0 has two words, so the minimum of 2 cannot be what shows the help.
TEST_F(CommandsTest, CommandHelpOnRequest) {
  const struct {
    command_args args;
    int shown;
  } cases[] = {
      {{"-?"}, 1},
      {{"/?"}, 1},
      {{"AREA", "datei.zip", "-?"}, 1},
      {{"-?", "AREA", "datei.zip"}, 1},
      {{"AREA", "/?", "datei.zip"}, 1},
      {{"AREA", "datei.zip"}, 0},
      {{"AREA", "-?x"}, 0},
      {{"AREA", "-h"}, 0},
      {{"AREA", "/H"}, 0},
      {{"AREA", "?"}, 0},
      {{"AREA", "--?"}, 0},
  };
  for (const auto& c : cases) {
    std::string joined;
    for (const std::string& a : c.args) joined += a + " ";
    SCOPED_TRACE(joined);
    host_.out.clear();
    EXPECT_EQ(command_help(help_of("HATCH").c_str(), c.args, 2), c.shown);
    EXPECT_EQ(host_.out, c.shown ? help_of("HATCH") + "\n" : "");
  }
}

TEST_F(CommandsTest, CommandHelpPaging) {
  // Too few arguments: a stop after 19 lines; asked for: after 23 lines.
  for (bool asked : {false, true}) {
    SCOPED_TRACE(asked ? "asked for" : "too few arguments");
    testing::terminal_host terminal;
    terminal.key_at_ms = 0;
    set_host(&terminal);
    // The asked-for list has three words and meets the minimum, so only /? can bring up the help;
    // the other list has one word of two.
    command_args args = asked ? command_args{"AREA", "datei.zip", "/?"} : command_args{"AREA"};
    EXPECT_EQ(command_help(help_of("HATCH").c_str(), args, 2), 1);
    set_host(&host_);
    int limit = asked ? 23 : 19;
    EXPECT_EQ(terminal.out, paged(help_of("HATCH"), limit, limit) + "\n");
  }
}

// As first word, anything starting with -h or /h in either case counts as a request, so /HATCH
// gives the general help and not the HATCH command. The TOSS after it must not run.
TEST_F(CommandsTest, HelpRequestAsFirstWord) {
  for (const char* word : {"-?", "/?", "-h", "-H", "/h", "/H", "/HATCH", "-help"}) {
    SCOPED_TRACE(word);
    host_.out.clear();
    command_args args = {word, "TOSS"};
    EXPECT_EQ(run_commands(args), 0);
    EXPECT_EQ(host_.out, std::string("\n") + EXPECTED_GENERAL_HELP);
  }
}

// An unknown first word is shown in upper case and gives 1, where a help request gives 0. The -?
// further on does not turn it into a request.
TEST_F(CommandsTest, FirstWordThatIsNoCommand) {
  const struct {
    const char* first;
    const char* shown;
  } cases[] = {{"FOO", "FOO"}, {"foo", "FOO"}, {"x-?", "X-?"}, {"?", "?"}, {"-", "-"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.first);
    host_.out.clear();
    command_args args = {c.first, "TOSS", "-?"};
    EXPECT_EQ(run_commands(args), 1);
    // Nothing runs: no headline, no TOSS help.
    EXPECT_EQ(host_.out, "\xFE Ung\x81ltiges Kommando: \"" + std::string(c.shown) + "\"!\n\n" + EXPECTED_GENERAL_HELP);
  }
}

TEST_F(CommandsTest, CommandsRunLeftToRightWithTheirOwnWords) {
  // Each handler shows its help first, so help requests show who got which words.
  command_args args = {"scan", "/?", "hatch", "area", "newfilehatch", "-?", "Clean", "/p", "/?"};
  // The words split into scan with /?, hatch with area, newfilehatch with -?, and Clean with /p
  // and /?. Help gives 0 for these four, even where it came from too few words.
  EXPECT_EQ(run_commands(args), 0);
  EXPECT_EQ(host_.out, headline("SCAN") + help_of("SCAN") + "\n" +        //
                           headline("HATCH") + help_of("HATCH") + "\n" +  // one word, fewer than two
                           headline("NEWFILEHATCH") + help_of("NEWFILEHATCH") + "\n" +  //
                           headline("CLEAN") + help_of("CLEAN") + "\n");
  // The command words were upper-cased in place, the options were not.
  EXPECT_EQ(args, (command_args{"SCAN", "/?", "HATCH", "area", "NEWFILEHATCH", "-?", "CLEAN", "/p", "/?"}));
}

// NOTIFY still runs after the failure, and its own 0 must not replace the 1 from TOSS.
TEST_F(CommandsTest, TossFailsAfterItsHelpAndTheFailureIsKept) {
  command_args args = {"TOSS", "-?", "NOTIFY", "/?"};
  EXPECT_EQ(run_commands(args), 1);
  EXPECT_EQ(host_.out, headline("TOSS") + help_of("TOSS") + "\n" + headline("NOTIFY") + help_of("NOTIFY") + "\n");
}

TEST_F(CommandsTest, TossHelpRequestFailsWithoutTossing) {
  command_args args = {"TOSS", "-?"};
  EXPECT_EQ(run_commands(args), 1);
  EXPECT_NE(host_.out.find("TOSS\t\tKennt keine weiteren Parameter."), std::string::npos) << host_.out;
  EXPECT_EQ(host_.out.find("Scanne Inbound"), std::string::npos) << host_.out;
}

TEST_F(CommandsTest, ACommandThatReportedAFailureFails) {
  testing::make_dirs(host("out"));
  cfg().outbound_dir = "d:\\out\\";
  struct failure_case {
    const char* inbound;
    int result;
  };
  // An empty inbound is nothing to do; one that cannot be listed is a
  // failure, although TOSS itself gives 0 for it.
  testing::make_dirs(host("in"));
  for (const failure_case& c : {failure_case{"d:\\in\\", 0}, failure_case{"d:\\fehlt\\", 1}}) {
    SCOPED_TRACE(c.inbound);
    cfg().inbound_dir = c.inbound;
    host_.out.clear();
    // CLEAN only shows its help and gives 0, so the failure reported during TOSS has to outlast a
    // later command that succeeds.
    command_args args = {"TOSS", "CLEAN", "/?"};
    EXPECT_EQ(run_commands(args), c.result) << host_.out;
  }
  // host_.out holds only the last pass, so the directory that cannot be listed must stay the last
  // case. The literal is split because the f's after \x94 would be read as further hex digits.
  EXPECT_NE(host_.out.find("Kann \"d:\\fehlt\\\" nicht \x94" "ffnen!"), std::string::npos) << host_.out;
}

TEST_F(CommandsTest, HeadlinesReachTheLog) {
  host_.fixed_time = testing::JULY_15_1994;
  ASSERT_EQ(open_log("d:\\kestov.log"), 0);
  // FOO is no command word, but it is not the first word either, so it goes to HATCH as its second
  // argument. That meets the minimum of two and lets the handler run.
  command_args args = {"hatch", "x", "FOO", "toss", "/?"};
  EXPECT_EQ(run_commands(args), 1);
  close_log();
  std::string log = testing::read_file(host("kestov.log"));
  // HATCH refuses the area X between the two headlines.
  std::string lines =
      "12:03:27 F\x81hre Kommando \"HATCH\" aus\r\n12:03:27 Area \"X\" haben wir hier nicht!\r\n"
      "12:03:27 F\x81hre Kommando \"TOSS\" aus\r\n";
  EXPECT_NE(log.find(lines), std::string::npos) << log;
}

TEST_F(CommandsTest, InvalidCommandReachesTheLog) {
  host_.fixed_time = testing::JULY_15_1994;
  ASSERT_EQ(open_log("d:\\kestov.log"), 0);
  command_args args = {"foo"};
  EXPECT_EQ(run_commands(args), 1);
  close_log();
  std::string log = testing::read_file(host("kestov.log"));
  // The match takes in the line end before the message and the start of the next line, so the
  // message must be a log line of its own, with a time stamp in place of the console's \xFE mark.
  EXPECT_NE(log.find("\r\n12:03:27 Ung\x81ltiges Kommando: \"FOO\"!\r\n12:03:27 Laufzeit"), std::string::npos) << log;
}

}  // namespace
}  // namespace kestov
