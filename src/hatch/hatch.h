// HATCH: puts a local file into a file area and sends it to every link of the
// area, as if it had arrived with a TIC. The file is found by name or pattern
// (the newest match wins) in a directory the argument names, or else in the
// current directory and the area's directory; its TIC text comes from the
// options (hatch_text.h); import_tic with the send kind LOCALHATCH does the
// rest inside a send run of its own.
#pragma once

#include <cstdint>
#include <string>

#include "config/records.h"
#include "util/command_args.h"

namespace kestov {

// The HATCH command; its words are the area tag, the file and the options.
// 0 hatched (or only the help shown), 1 on any error, 2 when the file is a
// duplicate (import_tic's result).
int hatch_command(const command_args& args);

// Searches the current directory for the pattern (lower case, 12 characters
// at most), then, for a pattern with wildcards or a name not found there, the
// area's directory: the newest match wins, the area's file only when it is
// strictly newer. True when a file was found: pattern becomes its name, dir
// the directory it lies in (with its backslash), in_area whether that is the
// area's directory as searched here. A current directory that cannot be told
// is reported; false then.
bool find_file2hatch(std::string& pattern, std::string& dir, const area_rec& area, bool& in_area);

// Searches the directory (ending in a backslash) for the pattern, skipping
// directories and names that begin with a dot. A name without wildcards
// takes its match and sets newest to 0; a pattern takes the newest match
// whose time is later than newest, which it then becomes. True when a file
// was taken: pattern becomes its name. A directory that cannot be listed is
// reported; false then.
bool find_in_dir(std::string& pattern, const std::string& dir, int32_t& newest);

}  // namespace kestov
