#include "log/log_file.h"

#include <cstdarg>
#include <cstdio>

#include "log/messages.h"
#include "log/time_format.h"
#include "util/program_id.h"
#include "platform/dos_error.h"
#include "platform/format.h"
#include "platform/dos_process.h"

namespace kestov {

namespace {

// Closes the log file without closing lines; sys_errno survives.
void drop_log_file() {
  int err = sys_errno;
  the_log().file.close();
  sys_errno = err;
}

// A write to the log failed (a line that filled the buffer, a flush, the
// close). The log counts as closed from here on, so the closing lines are not
// tried, and fatal_exit's own flush and close_log find nothing left to write:
// a second failure, and with it a loop, cannot happen.
[[noreturn]] void log_write_failed() {
  drop_log_file();
  console_msg(0, failure_text(MSG_WRITE_FAILED, the_log().name));
  fatal_exit(2);
}

[[noreturn]] void action_log_failed(const char* catalogue_fmt, const std::string& name) {
  // The main log is fine: it tells why the run ended, besides the console.
  report_failure(failure_text(catalogue_fmt, name));
  fatal_exit(2);
}

}  // namespace

void configure_log(int log_level, const std::string& area_action_log) {
  the_log().log_level = log_level;
  the_log().area_action_log = area_action_log;
}

bool log_is_open() { return the_log().file.is_open(); }

int open_log(const std::string& name) {
  if (the_log().file.is_open()) drop_log_file();
  the_log().name = name;
  the_log().start_time = time_now();
  the_log().external_seconds = 0;

  if (name.empty()) {
    sys_errno = DOS_ENOENT;  // as DOS answers an empty file name
    return 1;
  }
  if (the_log().file.open(name, "at", share_mode::deny_write) != 0) return 1;

  char fmt[100];
  std::snprintf(fmt, sizeof fmt, "--- %%A, %%d. %%B %%Y %s %s/%s", PROGRAM_NAME, PROGRAM_CPU, PROGRAM_PLATFORM);
  char line[100];
  if (format_time(line, sizeof line, fmt, local_time(the_log().start_time)) == 0) line[0] = '\0';
  // The opening line goes to the disk at once: a log that cannot be written
  // is found here, before the run does anything.
  std::string opening = std::string("\n") + line + "\n";
  if (the_log().file.write(opening) != opening.size() || the_log().file.flush() != 0) {
    drop_log_file();
    return 1;
  }
  the_log().last_write_out = the_log().start_time;
  return 0;
}

void close_log() {
  if (!log_is_open()) return;
  int64_t run = time_now() - the_log().start_time;
  if (run < 0) run = 0;  // the clock was set back during the run
  int64_t ext = the_log().external_seconds;
  msg_out(0, "Laufzeit: %3i:%02i:%02i   Extern  : %3i:%02i:%02i", static_cast<int>(run / 3600),
          static_cast<int>(run % 3600 / 60), static_cast<int>(run % 3600 % 60), static_cast<int>(ext / 3600),
          static_cast<int>(ext % 3600 / 60), static_cast<int>(ext % 3600 % 60));
  write_log_line(format_local_time("--- Schließe Logfile: %H:%M:%S"_cp, time_now()) + "\n");
  if (the_log().file.close() != 0) log_write_failed();
}

void add_external_time(int64_t seconds) { the_log().external_seconds += seconds; }

void write_log_line(const std::string& text) {
  if (!log_is_open()) return;
  // The file buffers 64 KB and writes when the buffer is full; a full disk
  // shows at that write, at the next flush_log or at the close.
  if (the_log().file.write(text) != text.size()) log_write_failed();
}

void flush_log() {
  if (!log_is_open()) return;
  if (the_log().file.flush() != 0) log_write_failed();
}

void set_log_flush_hook(void (*hook)()) { the_log().flush_hook = hook; }

void flush_run_logs(bool force) {
  int64_t now = time_now();
  // A clock set back counts as moved on: otherwise nothing would be written
  // until it caught up again.
  if (!force && now >= the_log().last_write_out && now - the_log().last_write_out < 1) return;
  the_log().last_write_out = now;
  // The account logs first: their failures are reported into the log, which
  // is written right after. A log failure in between ends the program through
  // fatal_exit, which flushes again; by then the log is closed and the account
  // files already written have no lines left, so that flush only finishes the
  // rest.
  if (the_log().flush_hook) the_log().flush_hook();
  flush_log();
  console_flush();
}

void action_log(const char* fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  std::string text = vformat(fmt, ap);
  va_end(ap);

  const std::string name = the_log().area_action_log;
  dos_file file;
  if (name.empty()) {
    sys_errno = DOS_ENOENT;
    action_log_failed(MSG_OPEN_FAILED, name);
  }
  if (file.open(name, "a+t", share_mode::deny_none) != 0) action_log_failed(MSG_OPEN_FAILED, name);

  std::string line = format_local_time("%d.%m.%y", time_now()) + " " + text + "\n";
  bool written = file.write(line) == line.size() && file.flush() == 0;
  int err = sys_errno;
  if (file.close() != 0 && written) {
    written = false;
    err = sys_errno;
  }
  if (!written) {
    sys_errno = err;
    action_log_failed(MSG_WRITE_FAILED, name);
  }
}

void reset_log_state() { the_run().log.reset(); }

const std::string& log_time_stamp(int64_t t) {
  log_state& log = the_log();
  if (t != log.stamp_time) {
    log.stamp_text = format_local_time("%H:%M:%S", t);
    log.stamp_time = t;
  }
  return log.stamp_text;
}

}  // namespace kestov
