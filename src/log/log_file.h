// The run's log file and the area action log: one log per run, opened by main
// after the configuration was verified.
#pragma once

#include <cstdint>
#include <string>

#include "platform/dos_file.h"
#include "util/run_state.h"

namespace kestov {

// The log layer's part of the run state.
struct log_state {
  dos_file file;            // open while the run lasts (deny write)
  std::string name;         // the configured log file name
  int64_t start_time = 0;   // set by open_log
  int64_t external_seconds = 0;  // time spent in external programs
  // The "%H:%M:%S" stamp of log lines, made once per second.
  int64_t stamp_time = -1;
  std::string stamp_text;
  // Set from the configuration when it is loaded (configure_log): lines up to
  // this level reach the log; the file name of the area action log.
  int log_level = 0;
  std::string area_action_log;
  // What flush_run_logs writes besides the log, and when it last wrote.
  void (*flush_hook)() = nullptr;
  int64_t last_write_out = 0;
  // One buffer for every console line.
  std::string console_line;
  // The failures reported so far (report_failure): a command that reported
  // one did not do everything it was asked to.
  unsigned failures = 0;
};

inline log_state& the_log() { return the_run().log.get(); }

// The configuration's log level and area action log name.
void configure_log(int log_level, const std::string& area_action_log);
// "%H:%M:%S" of local time t, as it stands before every log line.
const std::string& log_time_stamp(int64_t t);
bool log_is_open();

// 0, or 1 when the file cannot be opened or its opening line not written.
int open_log(const std::string& name);
// The run-time line and "--- Schließe Logfile: ...", then the file is closed,
// which writes the buffer out (a failure ends the program with exit code 2);
// nothing without an open log.
void close_log();
// Adds the duration of an external program to the run's external time.
void add_external_time(int64_t seconds);

// Appends text to the open log's buffer as it is (text mode: "\n" reaches the
// file as "\r\n"); the buffer goes to the file when it is full, at flush_log
// and at close_log. A failed write, wherever it happens, is reported on the
// console only, the log counts as closed from then on, and the program ends
// with exit code 2.
void write_log_line(const std::string& text);

// Writes the log's buffer to the file; nothing without an open log. A failure
// ends the program as a failed line does.
void flush_log();

// Writes out what the run keeps in memory for its logs: first whatever the
// hook writes (the account logs), then the log's buffer. Without force only
// when the clock has moved on by at least one second since the last write-out
// (or was set back), so that a long toss writes its logs about once a second
// instead of once per line; with force always. The toss loop calls it without
// force after every TIC; the end of a toss, of every command and fatal_exit
// call it with force.
void flush_run_logs(bool force);

// The one hook flush_run_logs calls before it writes the log: the account
// logs register their writer here, since this module does not know them.
// nullptr removes it.
void set_log_flush_hook(void (*hook)());

// One line "%d.%m.%y <text>" appended to the configured area action log; a
// failure ends the program (exit code 2).
void action_log(const char* fmt, ...) __attribute__((format(printf, 1, 2)));

// Closes the log without its closing lines and forgets everything, the flush
// hook, the settings and the time of the last write-out included (tests).
void reset_log_state();

}  // namespace kestov
