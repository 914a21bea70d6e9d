// End-to-end runs of the real kestov binary on a node in a temp directory:
// exit code, console bytes (LC_ALL=C, so code page 437 as it is) and the log.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "cli_support.h"
#include "testing/expected_help.h"
#include "testing/fixture.h"

extern char** environ;

namespace kestov {
namespace {

using testing::EXPECTED_COMMAND_HELP;
using testing::EXPECTED_GENERAL_HELP;
using testing::file_exists;
using testing::make_dirs;
using testing::read_file;
using testing::run_program;
using testing::run_result;
using testing::write_file;


// True when text equals pattern, where "#" in the pattern stands for any digit
// (time stamps and run times).
bool matches(const std::string& pattern, const std::string& text) {
  // Each "#" stands for one digit, so the lengths must agree; this also keeps text[i] in range.
  if (pattern.size() != text.size()) return false;
  for (size_t i = 0; i < pattern.size(); ++i) {
    // The condition describes a mismatch: at a "#" anything outside 0 to 9, elsewhere any byte
    // that differs.
    if (pattern[i] == '#' ? (text[i] < '0' || text[i] > '9') : pattern[i] != text[i]) return false;
  }
  return true;
}

// A macro rather than a function, so that a failure is reported at the line of the test.
// PrintToString makes control characters and code page 437 bytes visible. Both arguments are
// evaluated a second time on failure, so they should have no side effects.
#define EXPECT_MATCHES(pattern, text) \
  EXPECT_TRUE(matches(pattern, text)) << "expected:\n" << ::testing::PrintToString(pattern) << "\nactual:\n" << ::testing::PrintToString(text)

// The German date of the log's opening line, built from our own tables.
std::string german_date(int64_t t) {
  // Indexed by tm_wday, which counts from Sunday as 0; the months below by tm_mon, with January as
  // 0. Both orders must stay.
  static const char* const days[] = {"Sonntag",    "Montag",  "Dienstag", "Mittwoch",
                                     "Donnerstag", "Freitag", "Samstag"};
  static const char* const months[] = {"Januar", "Februar", "M\x84rz",   "April",   "Mai",      "Juni",
                                       "Juli",   "August",  "September", "Oktober", "November", "Dezember"};
  std::time_t tt = static_cast<std::time_t>(t);
  std::tm tm{};
  gmtime_r(&tt, &tm);  // the runs use TZ=UTC0
  char day[8];
  std::snprintf(day, sizeof day, "%02d", tm.tm_mday);
  // 762700000 gives "Donnerstag, 03. März 1994", the ä being the single byte 84.
  return std::string(days[tm.tm_wday]) + ", " + day + ". " + months[tm.tm_mon] + " " + std::to_string(tm.tm_year + 1900);
}

// Goes to standard error, with 386 in it, while the opening line of the log says 286.
const std::string BANNER = "Kestovar V0.76.\xE1 386/DOSX --- Beta Version\n\n";
// Ends with a carriage return and no line feed, so the next message follows directly in the
// captured bytes.
const std::string READING = "\xFE Lese \"KESTOV.CFG\"...\r";  // level 2, before the log is open
// The last digit of the seconds is the one left open: a run of ten seconds or more fails the
// comparison.
const std::string RUN_TIME = "\xFE Laufzeit:   0:00:0#   Extern  :   0:00:00\n";
const std::string LOG_RUN_TIME = "##:##:## Laufzeit:   0:00:0#   Extern  :   0:00:00\r\n";
// Split in two because "e" is a hexadecimal digit and would be taken into the escape E1.
const std::string LOG_CLOSING = "--- Schlie\xE1" "e Logfile: ##:##:##\r\n";

// The console form has an empty line before and after it; the log form below has a time stamp and
// CR LF instead.
std::string headline(const std::string& word) { return "\n\xFE F\x81hre Kommando \"" + word + "\" aus\n\n"; }
std::string log_headline(const std::string& word) { return "##:##:## F\x81hre Kommando \"" + word + "\" aus\r\n"; }

std::string help_of(const std::string& word) {
  for (const auto& row : EXPECTED_COMMAND_HELP)
    if (word == row.word) return row.text;
  // An unknown word fails the test but lets it go on, with an empty text to compare.
  ADD_FAILURE() << "no help text for " << word;
  return "";
}

// The text must be shorter than its field, so that at least one zero byte ends it. As many bytes
// are replaced as are put in, which leaves the record's length and all later offsets as they were.
void put_field(std::string& record, size_t offset, size_t width, const std::string& text) {
  ASSERT_LT(text.size(), width);
  record.replace(offset, text.size(), text);
}

// Low byte first: 240 is stored as F0 00.
void put_u16_field(std::string& record, size_t offset, unsigned value) {
  record[offset] = static_cast<char>(value & 0xFF);
  record[offset + 1] = static_cast<char>((value >> 8) & 0xFF);
}

// The configuration fields a node needs here; empty texts stay unset.
struct node_config {
  // The paths are on drive D, which base_env() maps to the temp directory; "D:\NET\" is the
  // directory "net" that SetUp makes. Directories end with a backslash, files do not.
  std::string netmail = "D:\\NET\\";
  std::string inbound = "D:\\IN\\";
  std::string outbound = "D:\\OUT\\";
  std::string bad = "D:\\BAD\\";
  std::string passthru = "D:\\HOLD\\";
  std::string accounts = "D:\\ACC\\";
  // Seen from the host this is node/kestov.log, the file log_bytes() reads.
  std::string log_file = "D:\\NODE\\KESTOV.LOG";
  int log_level = 0;
  std::string area_action_log = "D:\\NODE\\AREAS.LOG";
};

// KESTOV.CFG: the 6571-byte record and 6000 zero bytes.
std::string config_bytes(const node_config& c) {
  // Zero bytes mean unset, so a field that is not written below reads as an empty text or 0.
  std::string record(12571, '\0');
  // Main address 2:240/5.
  put_u16_field(record, 70, 2);
  put_u16_field(record, 72, 240);
  put_u16_field(record, 74, 5);
  // Offsets and widths must fit together: 1418 + 66 = 1484 is where the next field starts. The
  // bytes from 1550 to 1615 between inbound and outbound stay zero.
  put_field(record, 1418, 66, c.netmail);
  put_field(record, 1484, 66, c.inbound);
  put_field(record, 1616, 66, c.outbound);
  put_field(record, 1682, 66, c.bad);
  put_field(record, 1748, 66, c.passthru);
  put_field(record, 1814, 66, c.accounts);
  put_field(record, 1880, 80, c.log_file);
  // By way of 16 bits, so that a negative level is stored in two's complement: -1 as FF FF.
  put_u16_field(record, 1960, static_cast<unsigned>(static_cast<uint16_t>(c.log_level)));
  put_field(record, 6465, 80, c.area_action_log);
  return record;
}

// Treats a temp directory as drive D, with a node ready to run in it. Tests change the
// configuration or the environment, call run() or run_with(), and compare exit code, console and
// log. The log's opening line depends on the times of the latest run, so opening_for() has a
// meaning only after one.
class CliTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The directories named by the defaults of node_config, plus "capture" for the output files of
    // run_program.
    for (const char* dir : {"node", "net", "in", "out", "bad", "hold", "acc", "capture"}) make_dirs(tmp.host(dir));
    write_config(node_config{});
  }

  // Replaces the file SetUp wrote, so a test can call it again with other values before its run.
  void write_config(const node_config& c) { write_file(tmp.host("node/KESTOV.CFG"), config_bytes(c)); }

  // Returned by value: a test changes or erases entries in its own copy.
  std::map<std::string, std::string> base_env() const {
    return {{"LC_ALL", "C"}, {"TZ", "UTC0"}, {"KESTOV_DRIVE_D", tmp.path()}, {"KESTOV", "D:\\NODE"}};
  }

  run_result run(const std::vector<std::string>& args) { return run_with(args, base_env()); }

  // Another binary can be given to start a copy of the program or a shell.
  run_result run_with(const std::vector<std::string>& args, const std::map<std::string, std::string>& env,
                      const std::string& binary = KESTOV_BINARY) {
    // Taken on both sides of the run, because the program reads its own clock somewhere in
    // between.
    before_ = time(nullptr);
    run_result r = run_program(binary, args, env, tmp.host("capture"));
    after_ = time(nullptr);
    return r;
  }

  std::string log_bytes() const { return read_file(tmp.host("node/kestov.log")); }

  // The opening line of the run just made, as the log holds it; day changes
  // during the run are allowed for.
  std::string opening_for(const std::string& log) const {
    // The date before the run is tried first, then the one after it; they differ only if midnight
    // passed.
    for (int64_t t : {before_, after_}) {
      std::string line = "\r\n--- " + german_date(t) + " Kestovar V0.76.\xE1 286/DOSX\r\n";
      if (log.compare(0, line.size(), line) == 0) return line;
    }
    // Neither date fits, so the comparison of the caller fails and shows this line as the expected
    // one.
    return "\r\n--- " + german_date(before_) + " Kestovar V0.76.\xE1 286/DOSX\r\n";
  }

  // The banner, a build line, an empty line.
  void expect_banner(const std::string& err) {
    ASSERT_EQ(err.compare(0, BANNER.size(), BANNER), 0) << err;
    std::string rest = err.substr(BANNER.size());
    // At least one character and two line feeds; this also keeps the substr below from starting
    // before the text.
    ASSERT_GE(rest.size(), 3u) << err;
    EXPECT_EQ(rest.substr(rest.size() - 2), "\n\n") << err;
    // If the first line feed is the last but one byte, the build text before it is a single line.
    EXPECT_EQ(rest.find('\n'), rest.size() - 2) << "one build line expected: " << err;
  }

  testing::temp_dir tmp;
  int64_t before_ = 0;
  int64_t after_ = 0;
};

TEST_F(CliTest, NoArgumentsShowsHelpWithoutLog) {
  run_result r = run({});
  // Exit code 1 sets this apart from an explicit request for help, which gives 0. The output has
  // no "Lese" line either.
  EXPECT_EQ(r.code, 1);
  EXPECT_EQ(r.out, std::string("\n") + EXPECTED_GENERAL_HELP);
  expect_banner(r.err);
  EXPECT_FALSE(file_exists(tmp.host("node/kestov.log")));
}

TEST_F(CliTest, HelpRequestOpensAndClosesTheLog) {
  // "/HATCH" is here because it starts like /h: it is answered as a request for help, not as the
  // command.
  for (const char* word : {"-?", "/?", "/h", "-H", "/HATCH"}) {
    SCOPED_TRACE(word);
    // The log is appended to, and the pattern below describes a whole log of one run, so each
    // round starts without one.
    std::filesystem::remove(tmp.host("node/kestov.log"));
    run_result r = run({word});
    EXPECT_EQ(r.code, 0);
    expect_banner(r.err);
    EXPECT_MATCHES(READING + "\n" + EXPECTED_GENERAL_HELP + RUN_TIME, r.out);
    std::string log = log_bytes();
    EXPECT_MATCHES(opening_for(log) + LOG_RUN_TIME + LOG_CLOSING, log);
  }
}

TEST_F(CliTest, LogIsAppendedTo) {
  write_file(tmp.host("node/kestov.log"), "alter Lauf\r\n");
  run_result r = run({"-?"});
  EXPECT_EQ(r.code, 0);
  std::string log = log_bytes();
  // "alter Lauf" and CR LF make 12 bytes, which must still be at the start.
  ASSERT_EQ(log.compare(0, 12, "alter Lauf\r\n"), 0) << log;
  std::string rest = log.substr(12);
  EXPECT_MATCHES(opening_for(rest) + LOG_RUN_TIME + LOG_CLOSING, rest);
}

TEST_F(CliTest, EachCommandShowsItsHelp) {
  for (const auto& row : EXPECTED_COMMAND_HELP) {
    // The words of the table serve as input and as the name in the headline.
    const std::string word = row.word;
    for (const char* ask : {"-?", "/?"}) {
      SCOPED_TRACE(word + " " + ask);
      std::filesystem::remove(tmp.host("node/kestov.log"));
      run_result r = run({word, ask});
      // TOSS counts its help as a failure.
      EXPECT_EQ(r.code, word == "TOSS" ? 2 : 0);
      EXPECT_MATCHES(READING + headline(word) + row.text + "\n" + RUN_TIME, r.out);
      std::string log = log_bytes();
      EXPECT_MATCHES(opening_for(log) + log_headline(word) + LOG_RUN_TIME + LOG_CLOSING, log);
    }
  }
}

TEST_F(CliTest, HatchWithTooFewArgumentsShowsItsHelp) {
  // One argument is too few, whether it is an area or an "@" word. The second case is typed in
  // lower case and still gets the headline in upper case.
  for (std::vector<std::string> args : {std::vector<std::string>{"HATCH", "AREA"}, {"hatch", "@option.lst"}}) {
    SCOPED_TRACE(args[1]);
    run_result r = run(args);
    EXPECT_EQ(r.code, 0);
    EXPECT_MATCHES(READING + headline("HATCH") + help_of("HATCH") + "\n" + RUN_TIME, r.out);
  }
}

TEST_F(CliTest, ScanAndTossRunInOrder) {
  run_result r = run({"scan", "toss"});
  EXPECT_EQ(r.code, 0) << r.out;
  size_t scan = r.out.find(headline("SCAN"));
  size_t toss = r.out.find(headline("TOSS"));
  ASSERT_NE(scan, std::string::npos) << r.out;
  ASSERT_NE(toss, std::string::npos) << r.out;
  // Finding both headlines is not enough; their positions show the order.
  EXPECT_LT(scan, toss);

  // "Führe Kommando" in code page 437: 46 81 68 72 65.
  std::string log = log_bytes();
  // Written as byte values, so the check does not depend on how this source file is encoded.
  const std::string scan_line = "\x46\x81\x68\x72\x65 Kommando \"SCAN\" aus\r\n";
  const std::string toss_line = "\x46\x81\x68\x72\x65 Kommando \"TOSS\" aus\r\n";
  size_t scan_at = log.find(scan_line);
  size_t toss_at = log.find(toss_line);
  ASSERT_NE(scan_at, std::string::npos) << log;
  ASSERT_NE(toss_at, std::string::npos) << log;
  EXPECT_LT(scan_at, toss_at);
  // The time stamp with its blank is 9 characters long and stands directly before the text that
  // was found.
  EXPECT_MATCHES("##:##:## ", log.substr(scan_at - 9, 9));
  // Since "#" stands for one character, the lengths of the two patterns tell exactly where the end
  // of the log begins.
  EXPECT_MATCHES(LOG_RUN_TIME + LOG_CLOSING, log.substr(log.size() - LOG_RUN_TIME.size() - LOG_CLOSING.size()));
}

TEST_F(CliTest, WordAfterTossIsItsArgument) {
  // Compare FirstWordThatIsNoCommandRunsNothing: the same word is an error in first place, but
  // after TOSS it is neither refused nor printed.
  run_result r = run({"TOSS", "FOO"});
  EXPECT_EQ(r.code, 0) << r.out;
  EXPECT_NE(r.out.find(headline("TOSS")), std::string::npos) << r.out;
  EXPECT_EQ(r.out.find("Ung\x81ltiges Kommando"), std::string::npos) << r.out;
  EXPECT_EQ(r.out.find("FOO"), std::string::npos) << r.out;
}

TEST_F(CliTest, FirstWordThatIsNoCommandRunsNothing) {
  run_result r = run({"foo", "toss"});
  EXPECT_EQ(r.code, 2);
  // The pattern covers the whole output, so a headline for the "toss" that follows would make it
  // fail. The word is reported in upper case.
  EXPECT_MATCHES(READING + "\xFE Ung\x81ltiges Kommando: \"FOO\"!\n" + "\n" + EXPECTED_GENERAL_HELP + RUN_TIME, r.out);
  std::string log = log_bytes();
  // The log gets the error line but not the help text.
  EXPECT_MATCHES(opening_for(log) + "##:##:## Ung\x81ltiges Kommando: \"FOO\"!\r\n" + LOG_RUN_TIME + LOG_CLOSING, log);
}

TEST_F(CliTest, ConsoleFollowsAUtf8Locale) {
  auto env = base_env();
  env["LC_ALL"] = "C.UTF-8";
  run_result r = run_with({"FOO"}, env);
  EXPECT_EQ(r.code, 2);
  // The same texts converted: FE becomes E2 96 A0, 81 becomes C3 BC, and E1 in the banner below
  // becomes C3 9F.
  const std::string start = "\xE2\x96\xA0 Lese \"KESTOV.CFG\"...\r\xE2\x96\xA0 Ung\xC3\xBCltiges Kommando: \"FOO\"!\n";
  EXPECT_EQ(r.out.compare(0, start.size(), start), 0) << r.out;
  const std::string banner = "Kestovar V0.76.\xC3\x9F 386/DOSX --- Beta Version\n\n";
  EXPECT_EQ(r.err.compare(0, banner.size(), banner), 0) << r.err;
  // The log keeps code page 437.
  EXPECT_NE(log_bytes().find("Ung\x81ltiges Kommando"), std::string::npos);
}

TEST_F(CliTest, HomeDirectoryThatDoesNotExist) {
  write_file(tmp.host("node/file"), "");
  // The second path exists but is a file, and it must be refused with the same message.
  for (const char* home : {"D:\\FEHLT", "D:\\NODE\\FILE"}) {
    SCOPED_TRACE(home);
    auto env = base_env();
    env["KESTOV"] = home;
    run_result r = run_with({"TOSS"}, env);
    EXPECT_EQ(r.code, 3);
    // The whole output: no "Lese" line and no square, because the run ends before the
    // configuration is read.
    EXPECT_EQ(r.out, "\"Arbeitspfad aus Environment\": Fehler Nr.1: Datei oder Verzeichnis existiert nicht.\n");
    expect_banner(r.err);
  }
  EXPECT_FALSE(file_exists(tmp.host("node/kestov.log")));
}

TEST_F(CliTest, HomeDirectoryTooLong) {
  std::string name(62, 'n');  // d:\ + 62 + \ = 66 characters
  // The directory really exists, so the error can come from the length of the name alone.
  make_dirs(tmp.host(name));
  auto env = base_env();
  env["KESTOV"] = "D:\\" + name;
  run_result r = run_with({"-?"}, env);
  EXPECT_EQ(r.code, 3);
  EXPECT_EQ(r.out, "\"Arbeitspfad aus Environment\": Fehler Nr.35: Name zu lang.\n");
}

TEST_F(CliTest, HomeDirectoryAsHostPath) {
  auto env = base_env();
  // A path with slashes and no drive letter is accepted as well.
  env["KESTOV"] = tmp.host("node");
  run_result r = run_with({"-?"}, env);
  EXPECT_EQ(r.code, 0) << r.out;
  EXPECT_TRUE(file_exists(tmp.host("node/kestov.log")));
}

TEST_F(CliTest, HomeDirectoryFromProgramPath) {
  std::string copy = tmp.host("node/kestov");
  // The copy lies next to KESTOV.CFG, and without KESTOV in the environment the place of the
  // program decides where the configuration is looked for.
  std::filesystem::copy_file(KESTOV_BINARY, copy);
  auto env = base_env();
  env.erase("KESTOV");
  run_result r = run_with({"-?"}, env, copy);
  EXPECT_EQ(r.code, 0) << r.out;
  std::string log = log_bytes();
  EXPECT_MATCHES(opening_for(log) + LOG_RUN_TIME + LOG_CLOSING, log);
}

// Started from PATH by its bare name, the program still finds its home
// directory (and its configuration) where its file lies.
TEST_F(CliTest, HomeDirectoryFromProgramStartedThroughPath) {
  make_dirs(tmp.host("bin"));
  std::filesystem::copy_file(KESTOV_BINARY, tmp.host("bin/kestov"));
  // The configuration moves along with the program, so a run that looked in "node" would not find
  // it. The log still goes to "node", as its path comes from the configuration.
  std::filesystem::rename(tmp.host("node/KESTOV.CFG"), tmp.host("bin/KESTOV.CFG"));
  auto env = base_env();
  env.erase("KESTOV");
  const char* path = std::getenv("PATH");
  // "bin" comes first, so the shell finds this copy before any other kestov. The exec in the
  // command replaces the shell, and the exit code seen is the program's own.
  env["PATH"] = tmp.host("bin") + ":" + (path ? path : "/usr/bin:/bin");
  // The shell finds kestov along PATH and passes the bare name as argv[0].
  run_result r = run_with({"-c", "exec kestov -?"}, env, "/bin/sh");
  EXPECT_EQ(r.code, 0) << r.out;
  EXPECT_EQ(r.out.find("Fehler"), std::string::npos) << r.out;
  std::string log = log_bytes();
  EXPECT_MATCHES(opening_for(log) + LOG_RUN_TIME + LOG_CLOSING, log);
}

TEST_F(CliTest, EmptyLogFileName) {
  node_config c;
  c.log_file = "";
  write_config(c);
  run_result r = run({"-?"});
  EXPECT_EQ(r.code, 3);
  // The configuration was read before the log failed to open, so the "Lese" line is there. The
  // literal is split since "f" is a hexadecimal digit.
  EXPECT_EQ(r.out, READING + "\xFE Kann \"\" nicht \x94" "ffnen! Fehler Nr.1: Datei oder Verzeichnis existiert nicht.\n");
}

TEST_F(CliTest, LogHeldByAnotherProcess) {
  write_file(tmp.host("node/kestov.log"), "");
  int fd = open(tmp.host("node/kestov.log").c_str(), O_RDWR);
  ASSERT_GE(fd, 0);
  // Zeroed, because F_OFD_SETLK demands l_pid 0; start and length 0 lock the file from its
  // beginning to its end, however long it grows.
  struct flock fl {};
  fl.l_type = F_WRLCK;
  fl.l_whence = SEEK_SET;
  ASSERT_EQ(fcntl(fd, F_OFD_SETLK, &fl), 0);
  run_result r = run({"TOSS"});
  // Closing the descriptor gives up the lock, so it must not happen before the run is over.
  close(fd);
  EXPECT_EQ(r.code, 3);
  EXPECT_EQ(r.out, READING + "\xFE Kann \"d:\\node\\kestov.log\" nicht \x94" "ffnen! Fehler Nr.6: Zugriff verweigert.\n");
  // The refused run has written nothing into the file.
  EXPECT_EQ(log_bytes(), "");
}

TEST_F(CliTest, ConfigurationShorterThanItsRecord) {
  // One byte less than the 6571 of the record.
  write_file(tmp.host("node/KESTOV.CFG"), config_bytes(node_config{}).substr(0, 6570));
  run_result r = run({"TOSS"});
  EXPECT_EQ(r.code, 2);
  // The error number is left open: the start and the end of the message are compared, not what
  // lies between them.
  const std::string start = READING + "\xFE Kann \"d:\\node\\kestov.cfg\" nicht lesen! Fehler Nr.";
  EXPECT_EQ(r.out.compare(0, start.size(), start), 0) << r.out;
  EXPECT_EQ(r.out.substr(r.out.size() - 2), ".\n") << r.out;
  EXPECT_FALSE(file_exists(tmp.host("node/kestov.log")));
}

TEST_F(CliTest, MissingConfiguration) {
  std::filesystem::remove(tmp.host("node/KESTOV.CFG"));
  run_result r = run({"TOSS"});
  EXPECT_EQ(r.code, 2);
  // No "Lese" line comes first here, unlike with a file that exists but is too short.
  EXPECT_EQ(r.out, "\xFE \"d:\\node\\kestov.cfg\": Fehler Nr.1: Datei oder Verzeichnis existiert nicht.\n");
}

TEST_F(CliTest, ConfiguredDirectoryMissing) {
  node_config c;
  // The other directories exist, so the message must name this one; it shows the path in lower
  // case with its final backslash.
  c.netmail = "D:\\FEHLT\\";
  write_config(c);
  run_result r = run({"TOSS"});
  EXPECT_EQ(r.code, 2);
  EXPECT_EQ(r.out, READING + "\xFE Netmail \"d:\\fehlt\\\": Fehler Nr.1: Datei oder Verzeichnis existiert nicht.\n");
  // The directories are checked before the log is opened, so none is created.
  EXPECT_FALSE(file_exists(tmp.host("node/kestov.log")));
}

}  // namespace
}  // namespace kestov
