// File work that kestov-bso's steps share: a whole file read, a small file
// replaced whole, a file cut back to its old size.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace kestov {

enum class read_status { read, missing, failed };

// The whole file into text. missing when it does not exist; failed when it
// cannot be opened or read (reported). Files larger than limit bytes are not
// read: failed with sys_errno 20 (too big), not reported.
read_status load_whole_file(const std::string& path, std::string& text, int64_t limit = INT64_MAX);

// Replaces the file by text through a temporary file and a rename: a kill
// leaves the old file or the new one. 0, or 1 (reported).
int replace_file(const std::string& path, std::string_view text);

// Removes the file; one that is not there counts as removed. 0, or 1
// (reported).
int remove_file(const std::string& path);

// Cuts the file back to size bytes; a file cut to nothing is removed. A
// missing file or one not longer than size is left alone. 0, or 1 (reported).
int cut_file(const std::string& path, int64_t size);

}  // namespace kestov
