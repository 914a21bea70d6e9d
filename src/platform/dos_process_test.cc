/*
 * Runs the console, command line, program start, clock, environment and program path functions and
 * compares what comes out with fixed values, mostly from tables of cases. Output and answers are
 * controlled by putting a host object in place with set_host; such an object is a local of its
 * test, so another host is set before it goes out of scope. Where the Linux host itself is under
 * test, it is called through linux_host(), past the functions that use the current host. Locale
 * variables and TZ belong to the whole process, so they are saved before a case and put back after
 * it.
 */
#include "platform/dos_process.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "platform/dos_error.h"
#include "platform/dos_fs.h"
#include "platform/host_env.h"
#include "testing/fixture.h"

namespace kestov {
namespace {

using testing::make_dirs;
using testing::read_file;
using testing::write_file;

// Brackets make word boundaries and empty words visible in a comparison: two empty words give
// "[][]", no words give an empty string, and "a b" as one word differs from "a" and "b".
std::string show(const std::vector<std::string>& words) {
  std::string s;
  for (const std::string& w : words) s += "[" + w + "]";
  return s;
}

// The words that come out need not be the ones that went in. "/n:Max Muster" is rebuilt as /n:"Max
// Muster", but a quote groups words only at the start of a word, so the split breaks at the blank
// and leaves both quotes in the text. Words that are quoted as a whole do come back exactly: a\\b
// c is written with three backslashes, of which the first two are read as one and the third stays,
// as b follows it.
TEST(PlatformCommandLine, RebuiltAndSplitLikeTheDosStartUp) {
  struct line_case {
    std::vector<const char*> argv;  // argv[1..] as the shell passes them
    std::string line;
    std::vector<std::string> words;
  };
  const line_case cases[] = {
      // /n: and /d: values get their quotes back, whatever the shell did with them.
      {{"NOTIFY", "/n:Max Muster"}, "NOTIFY /n:\"Max Muster\"", {"NOTIFY", "/n:\"Max", "Muster\""}},
      {{"NOTIFY", "/n:\"Max Muster\""}, "NOTIFY /n:\"Max Muster\"", {"NOTIFY", "/n:\"Max", "Muster\""}},
      {{"HATCH", "FILES", "new.zip", "/d:Test"},
       "HATCH FILES new.zip /d:\"Test\"",
       {"HATCH", "FILES", "new.zip", "/d:\"Test\""}},
      {{"-N:abc"}, "-N:\"abc\"", {"-N:\"abc\""}},
      {{"/D:\"x\""}, "/D:\"x\"", {"/D:\"x\""}},
      {{"/d:"}, "/d:\"\"", {"/d:\"\""}},
      {{"/d:a b\\"}, "/d:\"a b\\\\\"", {"/d:\"a", "b\\\""}},  // a final backslash survives
      // Other words with blanks or tabs become one word.
      {{"a b"}, "\"a b\"", {"a b"}},
      {{"tab\there"}, "\"tab\there\"", {"tab\there"}},
      {{"/x:a b"}, "\"/x:a b\"", {"/x:a b"}},
      {{"c:\\my dir\\"}, "\"c:\\my dir\\\\\"", {"c:\\my dir\\"}},
      {{"say \"hi\" now"}, "\"say \\\"hi\\\" now\"", {"say \"hi\" now"}},
      {{"a\\\\b c"}, "\"a\\\\\\b c\"", {"a\\\\b c"}},
      {{""}, "\"\"", {""}},
      // Everything else as it is.
      {{"TOSS", "c:\\fido\\in\\", "x\"y"}, "TOSS c:\\fido\\in\\ x\"y", {"TOSS", "c:\\fido\\in\\", "x\"y"}},
      {{}, "", {}},
  };
  for (const line_case& c : cases) {
    // rebuild_command_line begins at index 1, so this first entry must be there but never shows in
    // the line. For the case without words argc is 1 and the line stays empty.
    std::vector<const char*> argv = {"kestov"};
    argv.insert(argv.end(), c.argv.begin(), c.argv.end());
    std::string line = rebuild_command_line(static_cast<int>(argv.size()), argv.data());
    EXPECT_EQ(c.line, line);
    // Splits the line just built, not the expected one, so the two functions are checked as a
    // pair.
    EXPECT_EQ(show(c.words), show(split_command_line(line))) << "line " << line;
  }
}

// Covers lines that rebuild_command_line would not produce, such as an open quote or runs of
// blanks. In "a"b"c" the first word ends at the second quote; the next begins with b, so it is
// read as an unquoted word and its quotes are plain characters: b"c".
TEST(PlatformCommandLine, SplittingRules) {
  struct split_case {
    std::string line;
    std::vector<std::string> words;
  };
  const split_case cases[] = {
      {"a  b\tc", {"a", "b", "c"}},
      {"  \t ", {}},
      {"\"a b\"", {"a b"}},
      {"\"a b\"c", {"a b", "c"}},                   // a word begins right after a closing quote
      {"\"\"\"\"", {"", ""}},
      {"\"a\"b\"c\"", {"a", "b\"c\""}},
      {"\"a \\\"q\\\" b\"", {"a \"q\" b"}},          // \" inside quotes
      {"\"a\\\\b\"", {"a\\b"}},                     // \\ inside quotes
      {"\"a\\xb\"", {"a\\xb"}},                     // any other backslash stays
      {"\"c:\\fido\\\\\"", {"c:\\fido\\"}},
      {"\"open to the end", {"open to the end"}},
      {"x\\\"y", {"x\"y"}},                         // \" outside quotes
      {"x\"y", {"x\"y"}},                           // a lone quote stays
      {"x\\\\y", {"x\\\\y"}},                       // \\ outside quotes stays
      {"/n:\"Max Muster\"", {"/n:\"Max", "Muster\""}},
      {"\"\"", {""}},
      {"end\\", {"end\\"}},
  };
  for (const split_case& c : cases) EXPECT_EQ(show(c.words), show(split_command_line(c.line))) << c.line;
}

// Records the console and says the locale is UTF-8 or not.
class console_host : public host_env_wrapper {
 public:
  console_host(host_env& target, bool utf8) : host_env_wrapper(target), utf8_(utf8) {}
  // Appends, so several writes add up in one string; a stream other than 2 counts as standard
  // output.
  void console_write(int stream, const char* b, size_t n) override { (stream == 2 ? err : out).append(b, n); }
  bool console_is_utf8() override {
    ++asked;
    return utf8_;
  }
  // How often the character set was asked for, which shows whether the answer was remembered.
  int asked = 0;
  std::string out;
  std::string err;

 private:
  bool utf8_;
};

class PlatformConsole : public testing::dos_test {};

// Byte FE is the black square, three bytes in UTF-8, and 81 is u with diaeresis, two bytes. The
// second call shows that formatted text is converted as well, on the other stream.
TEST_F(PlatformConsole, Cp437BecomesUtf8ForAUtf8Locale) {
  console_host console(host_, true);
  set_host(&console);
  console_write(1, "\xFE Test\n");
  console_printf(2, "F\x81hre %s %d\n", "Kommando", 7);
  EXPECT_EQ("\xE2\x96\xA0 Test\n", console.out);
  EXPECT_EQ("F\xC3\xBChre Kommando 7\n", console.err);
  // The recording host is a local variable, so it must stop being the current host before the test
  // returns.
  set_host(&host_);
}

TEST_F(PlatformConsole, BytesUnchangedOtherwise) {
  console_host console(host_, false);
  set_host(&console);
  console_write(1, "\xFE Test\n");
  console_printf(2, "F\x81hre %s\n", "Kommando");
  EXPECT_EQ("\xFE Test\n", console.out);
  EXPECT_EQ("F\x81hre Kommando\n", console.err);
  set_host(&host_);
}

// Every message line goes to the console: the host is asked for its
// character set once, and a host put in its place is asked again.
TEST_F(PlatformConsole, CharacterSetIsAskedOncePerHost) {
  console_host utf8(host_, true);
  set_host(&utf8);
  for (int i = 0; i < 3; ++i) console_write(1, "\x81");
  EXPECT_EQ(utf8.asked, 1);
  EXPECT_EQ(utf8.out, "\xC3\xBC\xC3\xBC\xC3\xBC");
  // Answers differently from the first host, so a remembered answer would show: the byte would
  // again come out as two, and asked would stay 0.
  console_host plain(host_, false);
  set_host(&plain);
  console_write(1, "\x81");
  EXPECT_EQ(plain.asked, 1);
  EXPECT_EQ(plain.out, "\x81");
  set_host(&host_);
}

// The real console, with standard output and standard error sent into one
// file (as a cron job's output is): standard output waits in blocks, and
// comes out before anything on standard error, so the order stays.
TEST_F(PlatformConsole, OutputIntoAFileIsWrittenInBlocksInOrder) {
  std::string path = tmp.path() + "/console.txt";
  // Text still buffered from earlier output has to leave before the descriptors are switched, or
  // it would end up in the captured file.
  std::fflush(stdout);
  std::fflush(stderr);
  int saved_out = dup(1);
  int saved_err = dup(2);
  FILE* capture = std::fopen(path.c_str(), "w");
  ASSERT_NE(capture, nullptr);
  // Both descriptors are copies of the same open file and share one write position, so the streams
  // add to each other's output instead of overwriting it.
  dup2(fileno(capture), 1);
  dup2(fileno(capture), 2);
  host_env& real = linux_host();
  real.console_write(1, "eins\n", 5);
  real.console_write(1, "zwei\r", 5);
  // The file is read back between the writes, as its content at each point tells what was held
  // back. Neither the line feed nor the carriage return has forced the first ten bytes out.
  std::string before_flush = testing::read_file(path);
  real.console_write(2, "Fehler\n", 7);
  std::string after_error = testing::read_file(path);
  real.console_write(1, "drei\n", 5);
  std::string before_second_flush = testing::read_file(path);
  real.console_flush();
  std::string at_end = testing::read_file(path);
  // The real streams are put back before the checks below, so that failure messages do not go into
  // the captured file.
  dup2(saved_out, 1);
  dup2(saved_err, 2);
  close(saved_out);
  close(saved_err);
  std::fclose(capture);
  EXPECT_EQ(before_flush, "");
  EXPECT_EQ(after_error, "eins\nzwei\rFehler\n");
  EXPECT_EQ(before_second_flush, after_error);
  EXPECT_EQ(at_end, "eins\nzwei\rFehler\ndrei\n");
}

// Sets locale variables for one case and restores them afterwards.
class locale_env {
 public:
  locale_env() {
    for (const char* n : names_) {
      const char* v = getenv(n);
      // An unset variable is kept apart from one set to an empty string, so that the destructor
      // can restore either state.
      saved_.push_back(v ? std::optional<std::string>(v) : std::nullopt);
      unsetenv(n);
    }
  }
  ~locale_env() {
    for (size_t i = 0; i < 3; ++i) {
      if (saved_[i])
        setenv(names_[i], saved_[i]->c_str(), 1);
      else
        unsetenv(names_[i]);
    }
  }

 private:
  const char* names_[3] = {"LC_ALL", "LC_CTYPE", "LANG"};
  std::vector<std::optional<std::string>> saved_;
};

// An empty variable is passed over like an unset one, but a set one decides even when it names no
// UTF-8: LC_ALL "C" wins over LANG "de_DE.UTF-8", while an empty LC_ALL leaves the choice to
// LC_CTYPE.
TEST(PlatformLocale, Utf8FromTheFirstNonEmptyVariable) {
  struct locale_case {
    const char* lc_all;
    const char* lc_ctype;
    const char* lang;
    bool utf8;
  };
  const locale_case cases[] = {
      {nullptr, nullptr, nullptr, false},
      {nullptr, nullptr, "de_DE.UTF-8", true},
      {nullptr, nullptr, "en_US.utf8", true},
      {nullptr, nullptr, "de_DE.UTF-8@euro", true},
      {nullptr, nullptr, "de_DE@euro", false},
      {nullptr, nullptr, "de_DE.ISO-8859-1", false},
      {nullptr, nullptr, "C", false},
      {"C", nullptr, "de_DE.UTF-8", false},
      {"", "C.UTF-8", "C", true},
      {"", "", "de_DE.UTF-8", true},
      {"POSIX", "C.UTF-8", nullptr, false},
  };
  for (const locale_case& c : cases) {
    // Made anew in each round: it clears the three variables, so a null in the table means unset,
    // and its destructor undoes the settings before the next case.
    locale_env env;
    if (c.lc_all) setenv("LC_ALL", c.lc_all, 1);
    if (c.lc_ctype) setenv("LC_CTYPE", c.lc_ctype, 1);
    if (c.lang) setenv("LANG", c.lang, 1);
    // Asks the host directly, since console_write would keep the first answer for the cases that
    // follow.
    EXPECT_EQ(c.utf8, linux_host().console_is_utf8())
        << "LC_ALL=" << (c.lc_all ? c.lc_all : "-") << " LC_CTYPE=" << (c.lc_ctype ? c.lc_ctype : "-")
        << " LANG=" << (c.lang ? c.lang : "-");
  }
}

class PlatformSpawn : public testing::dos_test {};

// The return value tells whether the program started and exit_code how it ended, so "false" gives
// 0 and 1. A program ended by a signal reports 128 plus the signal number, here 137.
TEST_F(PlatformSpawn, ExitCodesOfPrograms) {
  struct run_case {
    std::vector<std::string> args;
    int exit_code;
  };
  const run_case cases[] = {
      {{"true"}, 0},
      {{"false"}, 1},
      {{"sh", "-c", "exit 3"}, 3},
      {{"sh", "-c", "kill -9 $$"}, 128 + 9},
  };
  for (const run_case& c : cases) {
    int code = -1;
    EXPECT_EQ(0, spawn_program(c.args, code)) << show(c.args);
    EXPECT_EQ(c.exit_code, code) << show(c.args);
  }
}

TEST_F(PlatformSpawn, AProgramThatCannotStartSetsSysErrno) {
  int code = -1;
  sys_errno = 0;
  EXPECT_EQ(-1, spawn_program({"kestov-no-such-program"}, code));
  EXPECT_EQ(DOS_ENOENT, sys_errno);
  // An empty list is refused before the host is called, which is why the error differs from that
  // of an unknown program.
  EXPECT_EQ(-1, spawn_program({}, code));
  EXPECT_EQ(DOS_EINVAL, sys_errno);
}

TEST_F(PlatformSpawn, DosPathArgumentsArriveAsHostPaths) {
  write_file(tmp.host("IN/FOO.ZIP"), "zip");
  ASSERT_EQ(0, dos_chdir("d:\\"));
  // The script holds no backslash and no drive prefix, so it reaches sh unchanged. The "sh" after
  // it becomes $0, and the loop prints the remaining arguments one to a line.
  std::vector<std::string> args = {"sh", "-c", "for a; do echo \"$a\"; done > args.txt", "sh",
                                   "d:\\in\\foo.zip", "D:\\IN\\*.zip", "d:\\in\\new.zip", "d:\\in\\",
                                   "in\\foo.zip", "-o", "plain", "d:"};
  int code = -1;
  ASSERT_EQ(0, spawn_program(args, code));
  EXPECT_EQ(0, code);
  std::string t = tmp.path();
  // Existing names take their spelling on disk, and a missing file keeps its own under the real
  // directory name. The pattern is not expanded, a trailing separator is kept, and "d:" gives the
  // directory without one.
  EXPECT_EQ(t + "/IN/FOO.ZIP\n" + t + "/IN/*.zip\n" + t + "/IN/new.zip\n" + t + "/IN/\n" + t +
                "/IN/FOO.ZIP\n-o\nplain\n" + t + "\n",
            read_file(tmp.host("args.txt")));

  // A real program finds the file under the DOS spelling.
  EXPECT_EQ(0, spawn_program({"test", "-f", "d:\\in\\foo.zip"}, code));
  EXPECT_EQ(0, code);
  // The start still succeeds for a missing file; the answer of "test" is in the exit code.
  EXPECT_EQ(0, spawn_program({"test", "-f", "d:\\in\\missing.zip"}, code));
  EXPECT_EQ(1, code);
}

TEST_F(PlatformSpawn, ProgramsRunInTheCurrentDosDirectory) {
  make_dirs(tmp.host("Work"));
  ASSERT_EQ(0, dos_chdir("d:\\work"));
  int code = -1;
  // The relative name here.txt is part of the check: the file lands in Work only if the program
  // was started there.
  ASSERT_EQ(0, spawn_program({"sh", "-c", "pwd > here.txt"}, code));
  EXPECT_EQ(0, code);
  EXPECT_EQ(tmp.path() + "/Work\n", read_file(tmp.host("Work/here.txt")));
}

// The fixture's host throws in place of ending the process, so control leaves process_exit before
// its abort and the code can be read from the exception.
TEST_F(PlatformSpawn, ProcessExitGoesThroughTheHost) {
  try {
    process_exit(3);
    FAIL() << "process_exit returned";
  } catch (const testing::process_exit_called& e) {
    EXPECT_EQ(3, e.code);
  }
}

TEST(PlatformProcess, OwnIdAndWhetherAProcessRuns) {
  EXPECT_EQ(static_cast<int>(getpid()), current_process_id());
  EXPECT_TRUE(process_running(current_process_id()));
  EXPECT_TRUE(process_running(1)) << "a process of another user still counts";
  // A child that has ended and was waited for is gone.
  pid_t child = fork();
  ASSERT_GE(child, 0);
  // _exit skips exit handlers and the flushing of buffers copied from the parent, so the child
  // leaves no trace in the test output.
  if (child == 0) _exit(0);
  int status = 0;
  // Until it is waited for, an ended child still occupies its process id and could be taken for a
  // running one.
  ASSERT_EQ(child, waitpid(child, &status, 0));
  EXPECT_FALSE(process_running(static_cast<int>(child)));
  // To the kill system call, 0 and -1 stand for groups of processes, not for one process, so
  // neither may count as a running id.
  EXPECT_FALSE(process_running(0));
  EXPECT_FALSE(process_running(-1));
}

class PlatformTime : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* tz = getenv("TZ");
    if (tz) saved_ = tz;
  }
  void TearDown() override {
    if (saved_)
      setenv("TZ", saved_->c_str(), 1);
    else
      unsetenv("TZ");
    // The C library keeps the zone it last read, so restoring the variable alone would not be
    // enough for later tests.
    set_time_zone();
  }
  std::optional<std::string> saved_;
};

TEST_F(PlatformTime, LocalTimeFollowsTz) {
  setenv("TZ", "UTC0", 1);
  set_time_zone();
  // 90061 seconds are one day, one hour, one minute and one second, and tm_yday counts from 0, so
  // 2 January is day 1.
  std::tm tm = local_time(86400 + 3600 + 61);
  EXPECT_EQ(70, tm.tm_year);
  EXPECT_EQ(1, tm.tm_yday);
  EXPECT_EQ(1, tm.tm_hour);
  EXPECT_EQ(1, tm.tm_min);
  EXPECT_EQ(1, tm.tm_sec);
  EXPECT_EQ(86400 + 3600 + 61, make_local_time(tm));

  // In this notation the sign is reversed: CET-1 lies one hour ahead of UTC, so second 0 falls at
  // 01:00 local time.
  setenv("TZ", "CET-1CEST,M3.5.0,M10.5.0/3", 1);
  set_time_zone();
  EXPECT_EQ(1, local_time(0).tm_hour);
  EXPECT_EQ(14, local_time(1719835200).tm_hour);  // 2024-07-01 12:00 UTC is 14:00 summer time
  std::tm winter = local_time(0);
  EXPECT_EQ(0, make_local_time(winter));
  std::tm utc = utc_time(1719835200);
  EXPECT_EQ(12, utc.tm_hour);
  EXPECT_EQ(124, utc.tm_year);
  EXPECT_EQ(6, utc.tm_mon);
}

TEST(PlatformClock, TimeNowComesFromTheHost) {
  testing::test_host fixed;
  fixed.fixed_time = 1234567890;
  set_host(&fixed);
  EXPECT_EQ(1234567890, time_now());
  set_host(nullptr);
  int64_t now = time_now();
  // The bound lies above the fixed time, so the check fails if the fixed host still answers.
  EXPECT_GT(now, 1600000000);
}

TEST(PlatformEnv, GetEnvReadsTheHostEnvironment) {
  setenv("KESTOV_TEST_VALUE", "x y", 1);
  EXPECT_EQ(std::optional<std::string>("x y"), get_env("KESTOV_TEST_VALUE"));
  unsetenv("KESTOV_TEST_VALUE");
  EXPECT_EQ(std::nullopt, get_env("KESTOV_TEST_VALUE"));
}

// Tells the program's file as a test wants it.
class executable_host : public host_env_wrapper {
 public:
  explicit executable_host(std::string path) : host_env_wrapper(linux_host()), path_(std::move(path)) {}
  std::string executable_path() override { return path_; }

 private:
  std::string path_;
};

TEST(PlatformProgramPath, RealFileFirstThenArgv0InDosSpelling) {
  struct path_case {
    std::string executable;  // what the host knows; empty: nothing
    const char* argv0;
    std::string expected;
  };
  const path_case cases[] = {
      {"/opt/fido/kestov", "kestov", "\\opt\\fido\\kestov"},  // started from PATH by a bare name
      {"/opt/fido/kestov", "/usr/local/bin/kestov", "\\opt\\fido\\kestov"},  // through a link
      {"/opt/fido/kestov", nullptr, "\\opt\\fido\\kestov"},
      {"", "c:\\kestov\\kestov.exe", "c:\\kestov\\kestov.exe"},
      {"", "./bin/kestov", ".\\bin\\kestov"},
      {"", nullptr, ""},
  };
  for (const path_case& c : cases) {
    SCOPED_TRACE(c.executable + " / " + (c.argv0 ? c.argv0 : "(null)"));
    executable_host h(c.executable);
    set_host(&h);
    // argv0 counts only when the host's path is empty; with neither, the result is an empty string
    // and no null pointer is read.
    EXPECT_EQ(c.expected, program_path(c.argv0));
    set_host(nullptr);
  }
}

TEST(PlatformProgramPath, LinuxHostKnowsTheRunningFile) {
  std::string exe = linux_host().executable_path();
  ASSERT_FALSE(exe.empty());
  EXPECT_EQ('/', exe[0]) << exe;
  struct stat own, named;
  ASSERT_EQ(0, ::stat("/proc/self/exe", &own));
  ASSERT_EQ(0, ::stat(exe.c_str(), &named)) << exe;
  // Compares inode and device instead of names, since one file can have several; an inode number
  // is unique only within its device.
  EXPECT_EQ(own.st_ino, named.st_ino) << exe;
  EXPECT_EQ(own.st_dev, named.st_dev) << exe;
  // The name passed here must not show in the result, as the host knows the real path.
  std::string dos = program_path("kestov_tests");
  EXPECT_EQ(std::string::npos, dos.find('/')) << dos;
  EXPECT_EQ(host_to_dos(exe), dos);
}

TEST(PlatformTerminal, NoKeyWithoutATerminal) {
  if (isatty(0)) GTEST_SKIP() << "standard input is a terminal";
  EXPECT_FALSE(linux_host().stdin_is_terminal());
  EXPECT_FALSE(linux_host().key_waiting());
}

}  // namespace
}  // namespace kestov
