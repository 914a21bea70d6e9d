/*
 * Formats messages and sends each one to the console first and then, when its level allows it, to
 * the log behind a time stamp. Every message passes through show, and those that may also be
 * logged reach it through emit. Failure texts are built from sys_errno, so a report has to be made
 * before another call changes that number. The console buffer, the log level and the failure count
 * live in the log state shared with the log file code. fatal_exit ties both together: it writes
 * the last message while the log is still open, then flushes, closes and leaves.
 */
#include "log/messages.h"

#include <cstdio>

#include "log/log_file.h"
#include "log/time_format.h"
#include "platform/format.h"
#include "platform/dos_error.h"
#include "platform/dos_file.h"
#include "platform/dos_process.h"

namespace kestov {

namespace {

// The texts of the system error numbers 0 to 39.
const char* const ERROR_TEXTS[] = {
    "Interner Fehler",
    "Datei oder Verzeichnis existiert nicht",
    "Argumentenliste zu lang",
    "Ungültiges EXE Format"_cp,
    "Ungültige Filenummer"_cp,
    "Nicht genug Speicher",
    "Zugriff verweigert",
    "Datei existiert bereits",
    "Geräte kreuzverbunden"_cp,
    "Ungültiges Argument"_cp,
    "Überlauf der Dateitabelle"_cp,
    "Zu viele offene Dateien",
    "Kein Speicherplatz auf Laufwerk",
    "Argument zu groß"_cp,
    "Ergebnis zu groß"_cp,
    "Ressource könnte sich aufhängen"_cp,
    "Interrupt",
    "Childprozess existiert nicht",
    "Resource nicht verfügbar, bitte Versuch wiederholen"_cp,
    "Gerät oder Resource nicht frei"_cp,
    "File zu groß"_cp,
    "I/O Fehler",
    "Ist ein Verzeichnis",
    "Kein Verzeichnis",
    "Zu viele Links",
    "Block-Gerät notwendig"_cp,
    "Kein Zeichenausgabe-Paket",
    "Gerät oder Adresse nicht bekannt"_cp,
    "Nicht Eigentümer"_cp,
    "Broken pipe",
    "Nur-lese Dateisystem",
    "Illegale Suchoperation",
    "Prozess existiert nicht",
    "Textdatei belegt",
    "Ungültige Adresse"_cp,
    "Name zu lang",
    "Gerät existiert nicht"_cp,
    "Keine Sperren im System verfügbar"_cp,
    "Unbekannter Systemaufruf",
    "Verzeichnis nicht leer",
};
constexpr int ERROR_TEXT_COUNT = sizeof ERROR_TEXTS / sizeof ERROR_TEXTS[0];
// error_text uses this count as its upper bound; an entry added or lost would shift the texts
// against their numbers.
static_assert(ERROR_TEXT_COUNT == 40);

// The limit counts bytes, which are characters in code page 437, so a cut cannot split one: 300
// bytes become 255, and 255 stay as they are.
std::string cut_failure(std::string text) {
  if (text.size() > MAX_FAILURE_TEXT) text.resize(MAX_FAILURE_TEXT);
  return text;
}

// A message ends its console line itself when its format ends in a line feed,
// a backspace or a carriage return (progress lines stay on their line).
bool ends_console_line(char last) { return last == '\n' || last == '\b' || last == '\r'; }

// A null or empty format gives '\0', which ends no console line, so show adds the line feed.
char last_char(const char* fmt) {
  if (!fmt || !*fmt) return '\0';
  const char* p = fmt;
  while (p[1]) ++p;
  return *p;
}

// Returns the length of the whole console line: "Hallo Welt" at level 0 gives 2 + 10 + 1 = 13
// bytes.
int show(unsigned level, const std::string& text, char fmt_last) {
  // One buffer for every console line; nothing below calls back here.
  std::string& line = the_log().console_line;
  line.clear();
  if (level != LEVEL_CONSOLE) line = "\xFE ";
  line += text;
  if (!ends_console_line(fmt_last)) line += '\n';
  console_write(1, line);
  return static_cast<int>(line.size());
}

int emit(unsigned level, const std::string& text, char fmt_last) {
  int written = show(level, text, fmt_last);
  // Both sides are compared as signed numbers. Compared as unsigned, a log level of -1 would
  // become the largest value and let every message through instead of none.
  if (log_is_open() && static_cast<long long>(level) <= the_log().log_level) {
    std::string line = log_time_stamp(time_now());
    line += ' ';
    line += text;
    // In the log every message stands on its own line; "\r" and "\b" stay.
    if (fmt_last != '\n') line += '\n';
    write_log_line(line);
    // The log line's length replaces the console's: "Zeile\n" gives 8 for the stamp, 1 for the
    // space and 6 for the text, so 15.
    written = static_cast<int>(line.size());
  }
  return written;
}

}  // namespace

int vmsg_out(unsigned level, const char* fmt, va_list ap) {
  return emit(level, vformat(fmt, ap), last_char(fmt));
}

int msg_out(unsigned level, const char* fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  std::string text = vformat(fmt, ap);
  va_end(ap);
  return emit(level, text, last_char(fmt));
}

// An empty text is tested first because back() needs at least one character.
int msg_text(unsigned level, const std::string& text) {
  return emit(level, text, text.empty() ? '\0' : text.back());
}

int console_msg(unsigned level, const std::string& text) {
  return show(level, text, text.empty() ? '\0' : text.back());
}

// The cut comes before the line-end check, so a long text that loses its own line feed gets a new
// one from show. The failure count stays unchanged.
void error_msg(const char* fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  std::string text = cut_failure(vformat(fmt, ap));
  va_end(ap);
  msg_text(0, text);
}

// The count goes up before anything is written, since a failing log write ends the program inside
// msg_text.
void report_failure(const std::string& text) {
  ++the_log().failures;
  msg_text(0, cut_failure(text));
}

void failure_msg(const char* fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  std::string text = vformat(fmt, ap);
  va_end(ap);
  report_failure(text);
}

unsigned failures_reported() { return the_log().failures; }

// May be entered a second time: a log write that fails in here calls fatal_exit(2), so the exit
// code becomes 2 whatever code was asked for.
void fatal_exit(int code) {
  // Every run ends here: what the logs still hold in memory is written first,
  // while the log is open to take the account logs' failure reports.
  flush_run_logs(true);
  // Has to come before close_all_files, because the closing lines need the log file open.
  close_log();
  close_all_files();
  process_exit(code);
}

void fatal_exit(int code, const char* fmt, ...) {
  if (fmt && *fmt) {
    va_list ap;
    va_start(ap, fmt);
    std::string text = cut_failure(vformat(fmt, ap));
    va_end(ap);
    msg_text(0, text);
  }
  fatal_exit(code);
}

// An outside number is replaced as well as described, so a message built afterwards shows 9 with
// "Unknown error" and not, say, 77.
const char* error_text() {
  if (sys_errno < 0 || sys_errno >= ERROR_TEXT_COUNT) {
    sys_errno = DOS_EINVAL;
    return "Unknown error";
  }
  return ERROR_TEXTS[sys_errno];
}

// The format must take a string, a number and a string, in this order; MSG_COPY_FAILED needs the
// overload with two names.
std::string failure_text(const char* catalogue_fmt, const std::string& name) {
  // error_text may change sys_errno: take the text before the number.
  const char* text = error_text();
  int number = sys_errno;
  char buf[MAX_FAILURE_TEXT + 1];
  // snprintf cuts at 255 bytes plus the terminator, so a very long name pushes the number and text
  // off the end.
  std::snprintf(buf, sizeof buf, catalogue_fmt, name.c_str(), number, text);
  return buf;
}

std::string failure_text(const char* catalogue_fmt, const std::string& name, const std::string& second) {
  const char* text = error_text();
  int number = sys_errno;
  char buf[MAX_FAILURE_TEXT + 1];
  std::snprintf(buf, sizeof buf, catalogue_fmt, name.c_str(), second.c_str(), number, text);
  return buf;
}

void report_open_error(const std::string& name) { report_failure(failure_text(MSG_OPEN_FAILED, name)); }
void report_read_error(const std::string& name) { report_failure(failure_text(MSG_READ_FAILED, name)); }
void report_write_error(const std::string& name) { report_failure(failure_text(MSG_WRITE_FAILED, name)); }
void report_create_error(const std::string& name) { report_failure(failure_text(MSG_CREATE_FAILED, name)); }
void report_delete_error(const std::string& name) { report_failure(failure_text(MSG_DELETE_FAILED, name)); }
void report_move_error(const std::string& name) { report_failure(failure_text(MSG_MOVE_FAILED, name)); }
void report_copy_error(const std::string& from, const std::string& to) {
  report_failure(failure_text(MSG_COPY_FAILED, from, to));
}
void report_object_error(const std::string& name) { report_failure(failure_text(MSG_OBJECT_FAILED, name)); }

// The label comes before the name in the format, ahead of the number and its text.
void report_labelled_error(const std::string& label, const std::string& name) {
  const char* text = error_text();
  int number = sys_errno;
  char buf[MAX_FAILURE_TEXT + 1];
  std::snprintf(buf, sizeof buf, MSG_LABELLED_FAILED, label.c_str(), name.c_str(), number, text);
  report_failure(buf);
}

// Uses neither sys_errno nor its text, and leaves the number as it was.
void report_no_memory(const std::string& operation) {
  char buf[MAX_FAILURE_TEXT + 1];
  std::snprintf(buf, sizeof buf, MSG_NO_MEMORY, operation.c_str());
  report_failure(buf);
}

}  // namespace kestov
