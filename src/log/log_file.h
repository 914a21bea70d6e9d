// The run's log file and the area action log. The log state is process-wide:
// one log per run, opened by main after the configuration was verified.
#pragma once

#include <cstdint>
#include <string>

#include "platform/dos_file.h"

namespace kestov {

struct log_state {
  dos_file file;            // open while the run lasts (deny write)
  std::string name;         // the configured log file name
  int64_t start_time = 0;   // set by open_log
  int64_t external_seconds = 0;  // time spent in external programs
};

log_state& the_log();
bool log_is_open();

// 0, or 1 when the file cannot be opened or its opening line not written.
int open_log(const std::string& name);
// The run-time line and "--- Schließe Logfile: ..."; nothing without an open log.
void close_log();
// Adds the duration of an external program to the run's external time.
void add_external_time(int64_t seconds);

// Writes text into the open log as it is (text mode: "\n" reaches the file as
// "\r\n"). A failed write is reported on the console only, the log counts as
// closed from then on, and the program ends with exit code 2.
void write_log_line(const std::string& text);

// One line "%d.%m.%y <text>" appended to the configured area action log; a
// failure ends the program (exit code 2).
void action_log(const char* fmt, ...) __attribute__((format(printf, 1, 2)));

// Closes the log without its closing lines and forgets everything (tests).
void reset_log_state();

}  // namespace kestov
