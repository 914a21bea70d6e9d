// The home directory (where KESTOV.CFG and the tables live) and the basic path
// tests every subsystem uses. Paths are DOS paths, kept in lower case.
#pragma once

#include <string>

#include "platform/dos_file.h"

namespace kestov {

inline constexpr size_t MAX_HOME = 65;  // including the trailing backslash
inline constexpr size_t MAX_PATH = 79;

// The process-wide home directory, lower case, ending in a backslash.
const std::string& home_dir();
// 0, or 1 when KESTOV names no existing directory (or is too long: sys_errno 35).
// Without the variable the home directory is the program's own directory.
int set_home_path(const std::string& program_path, const std::string& variable);

// The path up to and including its last backslash ("\" when it has none),
// lower-cased.
std::string dir_part(const std::string& path);
// Appends a backslash unless there is one already; lower-cases; returns path.
std::string& add_backslash(std::string& path);
// Removes every trailing backslash; returns path.
std::string& trim_backslashes(std::string& path);
// The name a path test asks the file system about: trailing backslashes
// removed, except that a root ("\", "d:\") keeps its own.
std::string test_name(const std::string& path);
// True when the path names an existing directory (trailing backslashes or not).
bool dir_exists(const std::string& dir);
// 0 when a file or directory of that name exists; wildcards never exist.
// A path longer than MAX_PATH never exists (sys_errno 35).
int path_missing(const std::string& path);
// Nonzero when the directory part of the path does not exist or is no
// directory; a path longer than MAX_PATH fails with sys_errno 35.
int dir_missing(const std::string& path);
// A non-empty path without backslash gets the home directory in front; the
// path is lower-cased; the result is dir_missing of the path.
int home_path(std::string& path);
// Writes the byte count times; 1 as soon as a write fails, else 0.
int write_fill(dos_file& file, unsigned char value, long count);
// Countdown; the key pressed, or -1 when the time ran out (at once when
// standard input is no terminal: no key can come).
int wait_key(int seconds);
// Largest free memory block; this platform gives no such figure: 0.
unsigned long free_memory();

}  // namespace kestov
