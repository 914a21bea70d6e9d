// Console, clock, environment, the command line, external programs and the
// process exit, as a DOS program sees them.
#pragma once

#include <cstdint>
#include <ctime>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kestov {

// Console output of code page 437 text; translated to UTF-8 when the locale's
// character set is UTF-8. stream 1 = standard output, 2 = standard error.
void console_write(int stream, std::string_view cp437);
void console_printf(int stream, const char* fmt, ...) __attribute__((format(printf, 2, 3)));
// Writes what the console holds back (standard output that is no terminal is
// written in blocks).
void console_flush();

// A key can be read now (always false when standard input is no terminal).
bool key_waiting();
int read_key_no_echo();
bool stdin_is_terminal();
void sleep_ms(int ms);

// Seconds since 1970.
int64_t time_now();
// Local time with TZ, as localtime/mktime.
std::tm local_time(int64_t t);
int64_t make_local_time(std::tm tm);
// Broken-down UTC time, as gmtime.
std::tm utc_time(int64_t t);
// Re-reads TZ (tzset).
void set_time_zone();

std::optional<std::string> get_env(const std::string& name);

// The program's own file in DOS spelling, as DOS gives it in argv[0]: the real
// executable (/proc/self/exe, so a program started from PATH by a bare name
// still knows its directory), or argv0 when the host cannot tell.
std::string program_path(const char* argv0);

// The DOS command line rebuilt from the words the shell passed (argv[1..]):
// "/d:" and "/n:" values are quoted, words with blanks or tabs become one
// quoted word. The result is then split by split_command_line.
std::string rebuild_command_line(int argc, const char* const* argv);
// Splits a command line into words by the DOS start-up rules (quotes, \" and \\).
std::vector<std::string> split_command_line(std::string_view line);

// Runs a Linux program: argv[0] along PATH, no shell, in the host directory of
// the current DOS directory. Arguments that hold a backslash or begin with
// "x:" are DOS paths and are passed as host paths. Returns 0 and sets exit_code,
// or -1 with sys_errno when the program cannot be started.
int spawn_program(const std::vector<std::string>& args, int& exit_code);

// The id of this process, and whether a process of a given id runs now: a
// lock file that names its writer's id tells whether that writer is gone.
int current_process_id();
bool process_running(int pid);

// Ends the process (a test host can catch it).
[[noreturn]] void process_exit(int code);

}  // namespace kestov
