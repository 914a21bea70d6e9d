// DOS path and file helpers: copying and moving with the percentage display,
// creating, entering and emptying directory paths, temporary and DOS names.
// They print only their progress and line ends; callers report failures with
// sys_errno.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace kestov {

std::string& strip_backslash(std::string& path);
std::string get_extension(const std::string& path);
bool is_filename_char(int c);
// Two names that lead to the same host file or directory (spelled alike
// ignoring case, or resolved to the same host path): copying one onto the
// other would delete the source before it is read.
bool same_file(const std::string& a, const std::string& b);
// 0 on success, 1 on failure with sys_errno set. Both names are lower-cased.
int copy_file(std::string& source, std::string& destination);
int move_file(std::string& source, std::string& destination);
int change_dir(const std::string& path);
int make_path(const std::string& path);
int remove_tree(std::string& directory, bool recurse);
// The first free "<dir>tempfile.NNN", or an empty string when all 1000 exist.
std::string temp_file_name(const std::string& directory);
std::string make_dos_name(const std::string& text, size_t size);

// Size of the file being copied (for the percentage), 0 when no copy runs.
int64_t copy_size();

// The copy and checksum buffer: all but 100,000 bytes of the largest free
// memory block, at least 100,000 bytes.
size_t chunk_buffer_size();

}  // namespace kestov
