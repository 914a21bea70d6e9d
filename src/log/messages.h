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

// Prints on the console (with the "■ " bullet unless level 255) and, when the
// log is open and level <= the configured log level, into the log behind a
// "%H:%M:%S " stamp. Returns the result of the last write.
int msg_out(unsigned level, const char* fmt, ...) __attribute__((format(printf, 2, 3)));
int vmsg_out(unsigned level, const char* fmt, va_list ap);
// Writes an already formatted text (never formatted again).
int msg_text(unsigned level, const std::string& text);

// Formats a failure report (cut to 255 characters) and shows it at level 0.
void error_msg(const char* fmt, ...) __attribute__((format(printf, 1, 2)));

// Last message (none for an empty format), the log's closing lines, every file
// closed, process exit with code.
[[noreturn]] void fatal_exit(int code, const char* fmt, ...) __attribute__((format(printf, 2, 3)));

// German text of sys_errno; a number outside the table gives "Unknown error"
// and sets sys_errno to 9.
const char* error_text();

// The shared failure reports, filled with the current sys_errno and its text.
void report_open_error(const std::string& name);    // Kann "%s" nicht öffnen! ...
void report_read_error(const std::string& name);    // ... nicht lesen! ...
void report_write_error(const std::string& name);   // ... nicht schreiben! ...
void report_create_error(const std::string& name);  // ... nicht erzeugen! ...
void report_delete_error(const std::string& name);  // ... nicht löschen! ...
void report_move_error(const std::string& name);    // ... nicht verschieben! ...
void report_copy_error(const std::string& from, const std::string& to);
void report_object_error(const std::string& name);  // "%s": Fehler Nr.%i: %s.
void report_no_memory(const std::string& operation);  // %s: Zu wenig Speicher!

}  // namespace kestov
