/*
 * Drives the message and log functions against a test host with a fixed clock, captured console
 * output and writes that can be made to fail for a chosen file. Console lines are compared in
 * memory, while log files are read back as bytes, so line ends, code page characters and buffering
 * are all checked exactly. Code that ends the program runs inside exit_code_of, which hands back
 * the exit code and lets the test look at what was left behind. The log state is global, so tests
 * that loop over cases reset it and delete the log file before each round.
 */
#include "log/messages.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "log/log_file.h"
#include "platform/dos_error.h"
#include "platform/dos_file.h"
#include "testing/entry_support.h"

namespace kestov {
namespace {

using testing::exit_code_of;
using testing::failing_host;
using testing::read_file;
using testing::write_file;

// The log's opening line for 15 July 1994, as the file holds it.
const std::string OPENING = "\r\n--- Freitag, 15. Juli 1994 Kestovar V0.76.\xE1 286/DOSX\r\n";

// The clock stands still unless a test moves fixed_time, so the stamps read 12:03:27 and run times
// are exact.
class LogTest : public testing::dos_test {
 protected:
  void SetUp() override {
    dos_test::SetUp();
    set_host(&h);
    h.fixed_time = testing::JULY_15_1994;
    // At this level only messages of level 0 reach the log; tests of other levels set their own.
    the_log().log_level = 0;
  }

  // Reads the file and not the buffer, so lines still waiting for a flush or close are missing
  // from the result.
  std::string log_bytes() { return read_file(host("kestov.log")); }

  // Fixes the time zone, since stamps and dates are made from local time and would otherwise
  // depend on the machine.
  testing::tz_guard zone{"UTC0"};
  // Its out member gathers the console text until a test clears it; fail_suffix names the file
  // whose writes fail.
  failing_host h;
};

// The texts of the error numbers 0 to 39, byte for byte.
const char* const EXPECTED_ERROR_TEXTS[] = {
    "Interner Fehler",
    "Datei oder Verzeichnis existiert nicht",
    "Argumentenliste zu lang",
    "Ung\x81" "ltiges EXE Format",
    "Ung\x81" "ltige Filenummer",
    "Nicht genug Speicher",
    "Zugriff verweigert",
    "Datei existiert bereits",
    "Ger\x84" "te kreuzverbunden",
    "Ung\x81" "ltiges Argument",
    "\x9A" "berlauf der Dateitabelle",
    "Zu viele offene Dateien",
    "Kein Speicherplatz auf Laufwerk",
    "Argument zu gro\xE1",
    "Ergebnis zu gro\xE1",
    "Ressource k\x94" "nnte sich aufh\x84" "ngen",
    "Interrupt",
    "Childprozess existiert nicht",
    "Resource nicht verf\x81" "gbar, bitte Versuch wiederholen",
    "Ger\x84" "t oder Resource nicht frei",
    "File zu gro\xE1",
    "I/O Fehler",
    "Ist ein Verzeichnis",
    "Kein Verzeichnis",
    "Zu viele Links",
    "Block-Ger\x84" "t notwendig",
    "Kein Zeichenausgabe-Paket",
    "Ger\x84" "t oder Adresse nicht bekannt",
    "Nicht Eigent\x81" "mer",
    "Broken pipe",
    "Nur-lese Dateisystem",
    "Illegale Suchoperation",
    "Prozess existiert nicht",
    "Textdatei belegt",
    "Ung\x81" "ltige Adresse",
    "Name zu lang",
    "Ger\x84" "t existiert nicht",
    "Keine Sperren im System verf\x81" "gbar",
    "Unbekannter Systemaufruf",
    "Verzeichnis nicht leer",
};

TEST_F(LogTest, ConsoleBulletAndLineEnds) {
  struct console_case {
    unsigned level;
    const char* fmt;
    const char* arg;
    std::string expected;
  };
  // Each format takes one string. The two tab cases print nearly the same text, but the one ending
  // in "%s" gets a line feed although its text ends in "\r", while the one ending in "\r" itself
  // gets none.
  const console_case cases[] = {
      {0, "Hallo %s", "Welt", "\xFE Hallo Welt\n"},
      {1, "Zeile %s\n", "eins", "\xFE Zeile eins\n"},
      {2, "Lese \"%s\"...\r", "KESTOV.CFG", "\xFE Lese \"KESTOV.CFG\"...\r"},
      {0, "%s 50%%\b\b\b", "Kopiere", "\xFE Kopiere 50%\b\b\b"},
      {255, "weiter %s", "hier", "weiter hier\n"},
      {255, "\t\t\t\t\t\t\t\r%s", "", "\t\t\t\t\t\t\t\r\n"},
      {255, "%s\t\t\t\t\t\t\t\r", "", "\t\t\t\t\t\t\t\r"},
      // The format decides, not the text: a line feed in a value does not count.
      {0, "%s", "Text\n", "\xFE Text\n\n"},
  };
  for (const console_case& c : cases) {
    SCOPED_TRACE(c.fmt);
    h.out.clear();
    msg_out(c.level, c.fmt, c.arg);
    EXPECT_EQ(h.out, c.expected);
  }
  h.out.clear();
  // An empty text has no last character to look at, so the bullet and a line feed are all that is
  // shown.
  msg_text(0, "");
  EXPECT_EQ(h.out, "\xFE \n");
  EXPECT_EQ(h.err, "");
}

TEST_F(LogTest, LogLinesStandBehindTimeStamp) {
  ASSERT_EQ(open_log("d:\\kestov.log"), 0);
  msg_out(0, "F\x81hre Kommando \"%s\" aus", "TOSS");
  msg_out(0, "Zeile\n");
  msg_out(0, "Lese...\r");
  msg_out(0, "50%%\b\b\b");
  msg_out(0, "%s", "Text\n");
  flush_log();
  // Text mode turns each "\n" into "\r\n". "Lese...\r" gets a "\n" of its own and so ends in
  // "\r\r\n", and the line feed inside the value "Text\n" leaves an empty line, because the format
  // ends in "s".
  EXPECT_EQ(log_bytes(), OPENING +
                             "12:03:27 F\x81hre Kommando \"TOSS\" aus\r\n"
                             "12:03:27 Zeile\r\n"
                             "12:03:27 Lese...\r\r\n"
                             "12:03:27 50%\b\b\b\r\n"
                             "12:03:27 Text\r\n\r\n");
}

TEST_F(LogTest, LogLevelChoosesTheLoggedMessages) {
  struct level_case {
    int log_level;
    std::string logged;
  };
  // Levels up to and including the log level are logged: 254 still leaves out the console-only
  // level 255, 255 lets it in, and -1 shuts out even level 0.
  const level_case cases[] = {
      {0, "12:03:27 L0\r\n"},
      {1, "12:03:27 L0\r\n12:03:27 L1\r\n"},
      {2, "12:03:27 L0\r\n12:03:27 L1\r\n12:03:27 L2\r\n"},
      {254, "12:03:27 L0\r\n12:03:27 L1\r\n12:03:27 L2\r\n"},
      {255, "12:03:27 L0\r\n12:03:27 L1\r\n12:03:27 L2\r\n12:03:27 L255\r\n"},
      {-1, ""},
  };
  for (const level_case& c : cases) {
    SCOPED_TRACE("log level " + std::to_string(c.log_level));
    // Closes the log of the round before, so that its file can be removed, and forgets the
    // settings; the log level therefore has to be set after this.
    reset_log_state();
    // open_log appends, so lines of the previous round would otherwise stand before the expected
    // ones.
    std::remove(host("kestov.log").c_str());
    the_log().log_level = static_cast<int16_t>(c.log_level);
    ASSERT_EQ(open_log("d:\\kestov.log"), 0);
    h.out.clear();
    for (unsigned level : {0u, 1u, 2u, 255u}) msg_out(level, "L%u", level);
    flush_log();
    // The opening line is there even for -1, since open_log writes it straight to the file without
    // asking for the level.
    EXPECT_EQ(log_bytes(), OPENING + c.logged);
    // The console shows every level.
    EXPECT_EQ(h.out, "\xFE L0\n\xFE L1\n\xFE L2\nL255\n");
  }
}

TEST_F(LogTest, NothingIsLoggedBeforeTheLogIsOpen) {
  msg_out(0, "vorher");
  ASSERT_EQ(open_log("d:\\kestov.log"), 0);
  // The early message is dropped, not kept for later. No flush is needed here because open_log
  // flushes its opening line itself.
  EXPECT_EQ(log_bytes(), OPENING);
}

TEST_F(LogTest, OpeningLineIsAppended) {
  write_file(host("kestov.log"), "alt\r\n");
  // The name differs in case from the file on disk, yet the existing file is found and extended,
  // as DOS names ignore case.
  ASSERT_EQ(open_log("d:\\KESTOV.LOG"), 0);
  EXPECT_TRUE(log_is_open());
  EXPECT_EQ(the_log().start_time, testing::JULY_15_1994);
  EXPECT_EQ(log_bytes(), "alt\r\n" + OPENING);
}

TEST_F(LogTest, LogThatCannotBeOpened) {
  // The directory does not exist, so the open itself fails and sets the error number.
  EXPECT_EQ(open_log("d:\\fehlt\\kestov.log"), 1);
  EXPECT_FALSE(log_is_open());
  EXPECT_EQ(sys_errno, DOS_ENOENT);

  // An empty name never reaches the file layer; open_log sets the same error number by hand so
  // that both cases can be reported alike.
  EXPECT_EQ(open_log(""), 1);
  EXPECT_FALSE(log_is_open());
  EXPECT_EQ(sys_errno, DOS_ENOENT);
  // open_log only returns 1 and prints nothing, which leaves the report to its caller.
  EXPECT_EQ(h.out, "");
}

TEST_F(LogTest, LogDeniesOtherWriters) {
  ASSERT_EQ(open_log("d:\\kestov.log"), 0);
  dos_file other;
  // The log is held with deny_write, so a second open for appending is refused while the first one
  // lasts.
  EXPECT_NE(other.open("d:\\kestov.log", "at", share_mode::deny_write), 0);
  EXPECT_EQ(sys_errno, DOS_EACCES);
  // Readers that deny nobody are welcome.
  dos_file reader;
  EXPECT_EQ(reader.open("d:\\kestov.log", "rb", share_mode::deny_none), 0);
}

// The opposite case: another holder keeps the log from opening, and the error number must survive
// for the caller's report.
TEST_F(LogTest, LogHeldByAnotherCannotBeOpened) {
  dos_file other;
  ASSERT_EQ(other.open("d:\\kestov.log", "at", share_mode::deny_write), 0);
  EXPECT_EQ(open_log("d:\\kestov.log"), 1);
  EXPECT_EQ(sys_errno, DOS_EACCES);
  EXPECT_FALSE(log_is_open());
}

// The file opens but its first line cannot be flushed. open_log then closes it again, and
// sys_errno must still name the full disk and not the outcome of that close.
TEST_F(LogTest, OpeningLineThatCannotBeWritten) {
  h.fail_suffix = "kestov.log";
  EXPECT_EQ(open_log("d:\\kestov.log"), 1);
  EXPECT_FALSE(log_is_open());
  EXPECT_EQ(sys_errno, DOS_ENOSPC);
}

TEST_F(LogTest, CloseLogWritesRunTimeAndClosingLine) {
  ASSERT_EQ(open_log("d:\\kestov.log"), 0);
  add_external_time(61);
  add_external_time(3600);
  // 3725 seconds are 1:02:05, which moves the clock from 12:03:27 to 13:05:32. The external times
  // add up to 3661 seconds, 1:01:01.
  h.fixed_time += 3725;
  h.out.clear();
  close_log();
  EXPECT_FALSE(log_is_open());
  EXPECT_EQ(h.out, "\xFE Laufzeit:   1:02:05   Extern  :   1:01:01\n");
  // The closing line carries no stamp and is missing on the console because it goes through
  // write_log_line and not msg_out. Its literal is split after "\xE1", as the following "e" would
  // be read as another hex digit.
  EXPECT_EQ(log_bytes(), OPENING +
                             "13:05:32 Laufzeit:   1:02:05   Extern  :   1:01:01\r\n"
                             "--- Schlie\xE1" "e Logfile: 13:05:32\r\n");
  // A second close has nothing left to do.
  h.out.clear();
  close_log();
  EXPECT_EQ(h.out, "");
}

// External time and start time belong to one log: after the reset and a new open, the 100 seconds
// are gone and the start is 10 seconds later.
TEST_F(LogTest, OpenLogStartsTheClocksAgain) {
  ASSERT_EQ(open_log("d:\\kestov.log"), 0);
  add_external_time(100);
  reset_log_state();
  h.fixed_time += 10;
  ASSERT_EQ(open_log("d:\\kestov.log"), 0);
  EXPECT_EQ(the_log().external_seconds, 0);
  EXPECT_EQ(the_log().start_time, testing::JULY_15_1994 + 10);
}

TEST_F(LogTest, NegativeLogLevelStillFramesTheLog) {
  the_log().log_level = -1;
  ASSERT_EQ(open_log("d:\\kestov.log"), 0);
  msg_out(0, "nicht im Log");
  close_log();
  // The run-time line is a level 0 message and is held back by -1, but the opening and closing
  // lines do not depend on the level.
  EXPECT_EQ(log_bytes(), OPENING + "--- Schlie\xE1" "e Logfile: 12:03:27\r\n");
}

// Neither the run-time line on the console nor an empty log file may appear when no log was
// opened.
TEST_F(LogTest, CloseLogWithoutLogDoesNothing) {
  close_log();
  EXPECT_EQ(h.out, "");
  EXPECT_FALSE(testing::file_exists(host("kestov.log")));
}

TEST_F(LogTest, FatalExitShowsMessageClosesLogAndFiles) {
  ASSERT_EQ(open_log("d:\\kestov.log"), 0);
  dos_file other;
  // Left open on purpose: fatal_exit has to close files it was never told about.
  ASSERT_EQ(other.open("d:\\other.dat", "wb"), 0);
  h.out.clear();
  EXPECT_EQ(exit_code_of([] { fatal_exit(2, "Ende nach %d Dateien", 5); }), 2);
  EXPECT_EQ(h.out, "\xFE Ende nach 5 Dateien\n\xFE Laufzeit:   0:00:00   Extern  :   0:00:00\n");
  // The last message stands before the run-time line, so it was written while the log was still
  // open.
  EXPECT_EQ(log_bytes(), OPENING +
                             "12:03:27 Ende nach 5 Dateien\r\n"
                             "12:03:27 Laufzeit:   0:00:00   Extern  :   0:00:00\r\n"
                             "--- Schlie\xE1" "e Logfile: 12:03:27\r\n");
  EXPECT_FALSE(log_is_open());
  EXPECT_FALSE(other.is_open());
}

TEST_F(LogTest, FatalExitWithoutMessage) {
  ASSERT_EQ(open_log("d:\\kestov.log"), 0);
  h.out.clear();
  EXPECT_EQ(exit_code_of([] { fatal_exit(0); }), 0);
  EXPECT_EQ(h.out, "\xFE Laufzeit:   0:00:00   Extern  :   0:00:00\n");
  // The second half runs without an open log, where a null format must print nothing at all, not
  // even a run time.
  reset_log_state();
  h.out.clear();
  EXPECT_EQ(exit_code_of([] { fatal_exit(3, nullptr); }), 3);
  EXPECT_EQ(h.out, "");
}

// The cut applies to the text alone; bullet and line feed are added afterwards, which makes 258
// bytes on the console.
TEST_F(LogTest, FatalExitCutsLongMessages) {
  std::string long_text(300, 'a');
  EXPECT_EQ(exit_code_of([&] { fatal_exit(2, "%s", long_text.c_str()); }), 2);
  EXPECT_EQ(h.out, "\xFE " + std::string(255, 'a') + "\n");
}

TEST_F(LogTest, ErrorMsgIsFormattedOnceAndCut) {
  ASSERT_EQ(open_log("d:\\kestov.log"), 0);
  // The value holds "%s" and "%d", which would read arguments that do not exist if the finished
  // text were formatted a second time.
  error_msg("Datei \"%s\" fehlt", "d:\\100%s%d.txt");
  EXPECT_EQ(h.out, "\xFE Datei \"d:\\100%s%d.txt\" fehlt\n");
  flush_log();
  EXPECT_EQ(log_bytes(), OPENING + "12:03:27 Datei \"d:\\100%s%d.txt\" fehlt\r\n");

  h.out.clear();
  error_msg("%s", std::string(300, 'b').c_str());
  EXPECT_EQ(h.out, "\xFE " + std::string(255, 'b') + "\n");
}

// The expected bytes are spelled out and not made with _cp, so the test also covers the conversion
// to code page 437. Known numbers must leave sys_errno alone.
TEST_F(LogTest, ErrorTextTable) {
  for (int n = 0; n < 40; ++n) {
    SCOPED_TRACE("error number " + std::to_string(n));
    sys_errno = n;
    EXPECT_STREQ(error_text(), EXPECTED_ERROR_TEXTS[n]);
    EXPECT_EQ(sys_errno, n);
  }
}

TEST_F(LogTest, ErrorNumberOutsideTheTable) {
  // 40 is the first number past the table, and -1 checks the lower bound.
  for (int n : {40, 41, -1, 1000}) {
    SCOPED_TRACE("error number " + std::to_string(n));
    sys_errno = n;
    EXPECT_STREQ(error_text(), "Unknown error");
    EXPECT_EQ(sys_errno, DOS_EINVAL);
  }
  sys_errno = 77;
  report_open_error("d:\\a.dat");
  // Number 9 and not 77 is shown, because failure_text fetches the text, which replaces sys_errno,
  // before it reads the number.
  EXPECT_EQ(h.out, "\xFE Kann \"d:\\a.dat\" nicht \x94" "ffnen! Fehler Nr.9: Unknown error.\n");
}

TEST_F(LogTest, SharedFailureReports) {
  struct report_case {
    void (*report)();
    std::string text;
  };
  // Fits the sys_errno set before each report, DOS_ENOSPC, which is number 12. The memory report
  // is the one case without it.
  const std::string tail = " Fehler Nr.12: Kein Speicherplatz auf Laufwerk.";
  // The lambdas capture nothing, so they fit a plain function pointer. The name with "50%" shows
  // that a percent sign in a file name comes through unchanged.
  const report_case cases[] = {
      {[] { report_open_error("d:\\in\\50%.zip"); }, "Kann \"d:\\in\\50%.zip\" nicht \x94" "ffnen!" + tail},
      {[] { report_read_error("d:\\a.tic"); }, "Kann \"d:\\a.tic\" nicht lesen!" + tail},
      {[] { report_write_error("d:\\a.tic"); }, "Kann \"d:\\a.tic\" nicht schreiben!" + tail},
      {[] { report_create_error("d:\\a.tic"); }, "Kann \"d:\\a.tic\" nicht erzeugen!" + tail},
      {[] { report_delete_error("d:\\a.tic"); }, "Kann \"d:\\a.tic\" nicht l\x94schen!" + tail},
      {[] { report_move_error("d:\\a.tic"); }, "Kann \"d:\\a.tic\" nicht verschieben!" + tail},
      {[] { report_copy_error("d:\\a.zip", "d:\\b.zip"); }, "Kann \"d:\\a.zip\" nicht nach \"d:\\b.zip\" kopieren!" + tail},
      {[] { report_object_error("d:\\net\\"); }, "\"d:\\net\\\":" + tail},
      {[] { report_labelled_error("Netmail", "d:\\net\\"); }, "Netmail \"d:\\net\\\":" + tail},
      {[] { report_no_memory("add_area()"); }, "add_area(): Zu wenig Speicher!"},
  };
  ASSERT_EQ(open_log("d:\\kestov.log"), 0);
  std::string logged = OPENING;
  for (const report_case& c : cases) {
    SCOPED_TRACE(c.text);
    h.out.clear();
    // Set anew for every case, so that no report depends on what the one before left in sys_errno.
    sys_errno = DOS_ENOSPC;
    unsigned failures = failures_reported();
    c.report();
    EXPECT_EQ(h.out, "\xFE " + c.text + "\n");
    EXPECT_EQ(failures_reported(), failures + 1) << "every shared report counts as a failure";
    // The expected log grows with each case and is compared once at the end, after the flush.
    logged += "12:03:27 " + c.text + "\r\n";
  }
  flush_log();
  EXPECT_EQ(log_bytes(), logged);
}

TEST_F(LogTest, RefusalsAreNoFailuresOtherReportsAre) {
  ASSERT_EQ(open_log("d:\\kestov.log"), 0);
  h.out.clear();
  unsigned failures = failures_reported();
  // The padded field fills "abc.tic" with five spaces to 12 characters.
  error_msg("TIC %-12s: Datei %s fehlt!", "abc.tic", "foo.zip");
  EXPECT_EQ(failures_reported(), failures) << "a refusal of what a link sent";
  // Number and text are passed as arguments here; failure_msg does not look at sys_errno.
  failure_msg("Kann \"%s\" nicht packen! Fehler Nr.%i: %s.", "d:\\out\\x.z0c", 1, "weg");
  EXPECT_EQ(failures_reported(), failures + 1);
  report_failure(std::string(300, 'x'));
  EXPECT_EQ(failures_reported(), failures + 2);
  // Shown and logged as error_msg shows them, cut to 255 characters.
  EXPECT_EQ(h.out, "\xFE TIC abc.tic     : Datei foo.zip fehlt!\n"
                   "\xFE Kann \"d:\\out\\x.z0c\" nicht packen! Fehler Nr.1: weg.\n"
                   "\xFE " + std::string(255, 'x') + "\n");
  flush_log();
  EXPECT_NE(log_bytes().find("12:03:27 Kann \"d:\\out\\x.z0c\" nicht packen! Fehler Nr.1: weg.\r\n"),
            std::string::npos);
}

TEST_F(LogTest, FailedLogWriteEndsTheProgram) {
  ASSERT_EQ(open_log("d:\\kestov.log"), 0);
  h.out.clear();
  // Set after the open, as open_log would otherwise fail already on its opening line.
  h.fail_suffix = "kestov.log";
  EXPECT_EQ(exit_code_of([] {
              msg_out(0, "Zeile");
              flush_log();
            }),
            2);
  h.fail_suffix.clear();
  // Console only; the log counts as closed, so no closing lines are tried.
  EXPECT_EQ(h.out,
            "\xFE Zeile\n"
            "\xFE Kann \"d:\\kestov.log\" nicht schreiben! Fehler Nr.12: Kein Speicherplatz auf Laufwerk.\n");
  EXPECT_FALSE(log_is_open());
  // The message reached the console before the log was tried, but its log line was still in the
  // buffer and is lost.
  EXPECT_EQ(log_bytes(), OPENING);
}

// The caller asks for code 0, but the failed log write calls fatal_exit again with 2, and that
// code wins.
TEST_F(LogTest, FailedClosingLineEndsWithCodeTwo) {
  ASSERT_EQ(open_log("d:\\kestov.log"), 0);
  h.fail_suffix = "kestov.log";
  EXPECT_EQ(exit_code_of([] { fatal_exit(0); }), 2);
  EXPECT_FALSE(log_is_open());
}

TEST_F(LogTest, LinesWaitInTheBufferUntilFlushOrClose) {
  ASSERT_EQ(open_log("d:\\kestov.log"), 0);
  msg_out(0, "eins");
  // Only the opening line is on the disk; had every message been written at once, the new line
  // would show here.
  EXPECT_EQ(log_bytes(), OPENING) << "the line waits in the buffer";
  flush_log();
  EXPECT_EQ(log_bytes(), OPENING + "12:03:27 eins\r\n");
  msg_out(0, "zwei");
  EXPECT_EQ(log_bytes(), OPENING + "12:03:27 eins\r\n");
  close_log();
  EXPECT_EQ(log_bytes(), OPENING +
                             "12:03:27 eins\r\n"
                             "12:03:27 zwei\r\n"
                             "12:03:27 Laufzeit:   0:00:00   Extern  :   0:00:00\r\n"
                             "--- Schlie\xE1" "e Logfile: 12:03:27\r\n");
}

// The forced write-out must also cope with no open log, since fatal_exit calls it in that state
// too.
TEST_F(LogTest, FlushWithoutLogDoesNothing) {
  flush_log();
  flush_run_logs(true);
  EXPECT_EQ(h.out, "");
  EXPECT_FALSE(testing::file_exists(host("kestov.log")));
}

// Wherever the buffered log fails to reach the disk, the end is the same: the
// failure on the console only, the log closed without its closing lines, exit
// code 2.
TEST_F(LogTest, AFailedWriteOfTheBufferEndsTheProgram) {
  // One row for each way the buffer can be written; after_line is the call that triggers it.
  struct failure_case {
    const char* name;
    void (*after_line)();  // what writes the buffer
    const char* line;      // the line put into the buffer before
  };
  // 70000 bytes exceed the buffer of 65536, so the write inside msg_out already fails and the
  // empty after_line of that case is not reached.
  static const std::string big(70000, 'x');  // more than the 64 KB buffer
  const failure_case cases[] = {
      {"flush_log", [] { flush_log(); }, "Zeile"},
      {"flush_run_logs", [] { flush_run_logs(true); }, "Zeile"},
      {"buffer full", [] {}, big.c_str()},
      {"close_log", [] { close_log(); }, "Zeile"},
      {"fatal_exit", [] { fatal_exit(0); }, "Zeile"},
  };
  for (const failure_case& c : cases) {
    SCOPED_TRACE(c.name);
    reset_log_state();
    std::remove(host("kestov.log").c_str());
    ASSERT_EQ(open_log("d:\\kestov.log"), 0);
    h.out.clear();
    h.fail_suffix = "kestov.log";
    // The message and the trigger run in the same call, because either of them can be the one that
    // ends the program.
    EXPECT_EQ(exit_code_of([&] {
                msg_out(0, "%s", c.line);
                c.after_line();
              }),
              2);
    h.fail_suffix.clear();
    std::string shown = "\xFE " + std::string(c.line) + "\n";
    // close_log shows its run-time line before the close fails; fatal_exit
    // fails at its flush, before close_log.
    if (std::string(c.name) == "close_log")
      shown += "\xFE Laufzeit:   0:00:00   Extern  :   0:00:00\n";
    EXPECT_EQ(h.out,
              shown + "\xFE Kann \"d:\\kestov.log\" nicht schreiben! Fehler Nr.12: Kein Speicherplatz auf Laufwerk.\n");
    EXPECT_FALSE(log_is_open());
    std::string log = log_bytes();
    // Searches for the part of the word before the code page character. The rest of the file is
    // not compared, as the cases may leave different amounts of text on the disk.
    EXPECT_EQ(log.find("Schlie"), std::string::npos) << "no closing line";
  }
}

// Adds the name of the area action log. action_log opens, writes and closes that file on each
// call, so the tests can read it back without a flush.
class LogActionTest : public LogTest {
 protected:
  void SetUp() override {
    LogTest::SetUp();
    the_log().area_action_log = "d:\\areas.log";
  }
};

TEST_F(LogActionTest, LinesCarryDateAndPaddedFields) {
  write_file(host("areas.log"), "alt\r\n");
  // The address field is 19 wide: "2:240/5" gets 12 spaces, while the 21 characters of the second
  // address run over the width and are not cut.
  action_log("LINKED    %-19s %s", "2:240/5", "NODELIST");
  action_log("CREATED   %-19s %s", "2:2448/400.12@fidonet", "NEUE.AREA");
  EXPECT_EQ(read_file(host("areas.log")),
            "alt\r\n"
            "15.07.94 LINKED    2:240/5             NODELIST\r\n"
            "15.07.94 CREATED   2:2448/400.12@fidonet NEUE.AREA\r\n");
  // Nothing on the console, nothing in the log.
  EXPECT_EQ(h.out, "");
}

// The file does not exist beforehand; it is created with the upper and lower case letters of the
// configured name.
TEST_F(LogActionTest, NameKeepsItsCaseAndFileIsCreated) {
  the_log().area_action_log = "d:\\Areas.Log";
  action_log("RESCANNED %-19s %s", "2:240/5", "X");
  EXPECT_EQ(read_file(host("Areas.Log")), "15.07.94 RESCANNED 2:240/5             X\r\n");
}

TEST_F(LogActionTest, ActionLogThatCannotBeOpenedEndsTheProgram) {
  struct open_case {
    const char* name;
    std::string console;
  };
  // A missing directory and an empty name end alike with error number 1: the first gets it from
  // the open, the second from action_log itself.
  const open_case cases[] = {
      {"d:\\fehlt\\areas.log",
       "\xFE Kann \"d:\\fehlt\\areas.log\" nicht \x94" "ffnen! Fehler Nr.1: Datei oder Verzeichnis existiert nicht.\n"},
      {"", "\xFE Kann \"\" nicht \x94" "ffnen! Fehler Nr.1: Datei oder Verzeichnis existiert nicht.\n"},
  };
  for (const open_case& c : cases) {
    SCOPED_TRACE(c.name);
    // The reset also forgets the action log's name, which is why it is set again below, and puts
    // the log level back to 0, enough for the failure report to be logged.
    reset_log_state();
    std::remove(host("kestov.log").c_str());
    ASSERT_EQ(open_log("d:\\kestov.log"), 0);
    the_log().area_action_log = c.name;
    h.out.clear();
    EXPECT_EQ(exit_code_of([] { action_log("LINKED    %-19s %s", "2:240/5", "NODELIST"); }), 2);
    EXPECT_EQ(h.out, c.console + "\xFE Laufzeit:   0:00:00   Extern  :   0:00:00\n");
    // The main log tells why the run ended and is closed properly.
    std::string failure = c.console.substr(std::string("\xFE ").size());
    // Turns the console line into its form in the log file: without the two bytes of the bullet,
    // and with "\r" in place of the line feed, which is added again in the comparison.
    failure.back() = '\r';
    EXPECT_EQ(log_bytes(), OPENING + "12:03:27 " + failure + "\n" +
                               "12:03:27 Laufzeit:   0:00:00   Extern  :   0:00:00\r\n"
                               "--- Schlie\xE1" "e Logfile: 12:03:27\r\n");
  }
}

TEST_F(LogActionTest, ActionLogThatCannotBeWrittenEndsTheProgram) {
  ASSERT_EQ(open_log("d:\\kestov.log"), 0);
  // Matches the action log only, so the main log can still take the report and its closing lines.
  h.fail_suffix = "areas.log";
  h.out.clear();
  // The line is flushed before action_log returns, so a full disk shows in this very call.
  EXPECT_EQ(exit_code_of([] { action_log("LINKED    %-19s %s", "2:240/5", "NODELIST"); }), 2);
  EXPECT_EQ(h.out,
            "\xFE Kann \"d:\\areas.log\" nicht schreiben! Fehler Nr.12: Kein Speicherplatz auf Laufwerk.\n"
            "\xFE Laufzeit:   0:00:00   Extern  :   0:00:00\n");
  EXPECT_EQ(log_bytes(), OPENING +
                             "12:03:27 Kann \"d:\\areas.log\" nicht schreiben! Fehler Nr.12: Kein Speicherplatz auf "
                             "Laufwerk.\r\n"
                             "12:03:27 Laufzeit:   0:00:00   Extern  :   0:00:00\r\n"
                             "--- Schlie\xE1" "e Logfile: 12:03:27\r\n");
}

}  // namespace
}  // namespace kestov
