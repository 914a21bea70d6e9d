// Every console and log line goes through msg_out; failures are reported with
// error_msg; every exit after the log was opened goes through fatal_exit.
// All texts are code page 437 (write literals with the _cp suffix).
#pragma once

#include <cstdarg>
#include <cstdint>
#include <string>

#include "platform/cp437.h"

namespace kestov {

// Console-only progress and continuation lines.
inline constexpr unsigned LEVEL_CONSOLE = 255;

// The longest failure text error_msg and fatal_exit pass on; longer ones are cut.
inline constexpr size_t MAX_FAILURE_TEXT = 255;

// The catalogue of shared failure messages.
inline constexpr const char* MSG_NO_MEMORY = "%s: Zu wenig Speicher!";
inline constexpr const char* MSG_HOME_LABEL = "Arbeitspfad aus Environment";
inline constexpr const char* MSG_LABELLED_FAILED = "%s \"%s\": Fehler Nr.%i: %s.";
inline constexpr const char* MSG_OPEN_FAILED = "Kann \"%s\" nicht öffnen! Fehler Nr.%i: %s."_cp;
inline constexpr const char* MSG_READ_FAILED = "Kann \"%s\" nicht lesen! Fehler Nr.%i: %s.";
inline constexpr const char* MSG_WRITE_FAILED = "Kann \"%s\" nicht schreiben! Fehler Nr.%i: %s.";
inline constexpr const char* MSG_CREATE_FAILED = "Kann \"%s\" nicht erzeugen! Fehler Nr.%i: %s.";
inline constexpr const char* MSG_DELETE_FAILED = "Kann \"%s\" nicht löschen! Fehler Nr.%i: %s."_cp;
inline constexpr const char* MSG_MOVE_FAILED = "Kann \"%s\" nicht verschieben! Fehler Nr.%i: %s.";
inline constexpr const char* MSG_COPY_FAILED = "Kann \"%s\" nicht nach \"%s\" kopieren! Fehler Nr.%i: %s.";
inline constexpr const char* MSG_OBJECT_FAILED = "\"%s\": Fehler Nr.%i: %s.";

// Prints on the console (with the "■ " bullet unless level 255) and, when the
// log is open and level <= the configured log level, into the log behind a
// "%H:%M:%S " stamp. Returns the result of the last write (bytes written).
int msg_out(unsigned level, const char* fmt, ...) __attribute__((format(printf, 2, 3)));
int vmsg_out(unsigned level, const char* fmt, va_list ap);
// Writes an already formatted text (never formatted again); the line-end rules
// look at the text's last character.
int msg_text(unsigned level, const std::string& text);
// The console half of msg_text alone: for failures of the log itself.
int console_msg(unsigned level, const std::string& text);

// Formats a failure report (cut to 255 characters) and shows it at level 0.
void error_msg(const char* fmt, ...) __attribute__((format(printf, 1, 2)));

// Shows the report of a failure of the system (a file, a directory, a
// program, memory: what the command was asked to do is not done) at level 0
// and counts it. Every shared report below goes through it; a refusal of
// what a link sent is no such failure (error_msg).
void report_failure(const std::string& text);
// error_msg, counted as report_failure counts.
void failure_msg(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
// The failures reported since the program started: a command that reported
// one has failed (run_commands).
unsigned failures_reported();

// Last message (none for an empty or null format), the run's logs written out
// (flush_run_logs), the log's closing lines, every file closed, process exit
// with code.
[[noreturn]] void fatal_exit(int code, const char* fmt, ...) __attribute__((format(printf, 2, 3)));
// The same without a last message.
[[noreturn]] void fatal_exit(int code);

// German text of sys_errno; a number outside the table gives "Unknown error"
// and sets sys_errno to 9.
const char* error_text();

// A catalogue message with one name (or two for MSG_COPY_FAILED), filled with
// the current sys_errno and its error_text.
std::string failure_text(const char* catalogue_fmt, const std::string& name);
std::string failure_text(const char* catalogue_fmt, const std::string& name, const std::string& second);

// The shared failure reports, filled with the current sys_errno and its text.
void report_open_error(const std::string& name);    // Kann "%s" nicht öffnen! ...
void report_read_error(const std::string& name);    // ... nicht lesen! ...
void report_write_error(const std::string& name);   // ... nicht schreiben! ...
void report_create_error(const std::string& name);  // ... nicht erzeugen! ...
void report_delete_error(const std::string& name);  // ... nicht löschen! ...
void report_move_error(const std::string& name);    // ... nicht verschieben! ...
void report_copy_error(const std::string& from, const std::string& to);
void report_object_error(const std::string& name);  // "%s": Fehler Nr.%i: %s.
void report_labelled_error(const std::string& label, const std::string& name);  // %s "%s": Fehler ...
void report_no_memory(const std::string& operation);  // %s: Zu wenig Speicher!

}  // namespace kestov
