// NEWFILEHATCH: sends the files that have appeared in file areas since the
// areas' last new-file hatch (or since a given date). Every area whose tag
// matches the pattern and that has AREA_NEWFILES takes part; each of its new
// files goes through import_tic with the send kind NEWFILEHATCH, staying
// where it lies. The run can also be simulated (/s) or only show the areas
// with the time of their last new-file hatch (/i).
#pragma once

#include <cstdint>
#include <string>

#include "config/records.h"
#include "util/command_args.h"

namespace kestov {

// The option bits of parse_newfilehatch_args, and its refusal.
inline constexpr int NEWFILEHATCH_SIMULATE = 1;  // /s
inline constexpr int NEWFILEHATCH_INFO = 2;      // /i
inline constexpr int NEWFILEHATCH_INVALID = 255;

// The NEWFILEHATCH command; its words are the area pattern, an optional date
// and the options. 0 on success, 1 on failure.
int newfilehatch_command(const command_args& args);

// Reads the words after the area pattern: a date "day.month.year" in the
// second place (a word that begins with a digit), then options "/s" or "/i"
// (also with "-", the letter in either case). The three numbers of the date
// are decimal (08 and 09 are days and months like any other); a year below
// 70 is one of the 2000s, up to 99 one of the 1900s, and a larger number
// counts from 1900 (124 is 2024). date is 0 without a date, else that day at
// 00:00:01 local time. The option bits, or NEWFILEHATCH_INVALID for an
// invalid date (day outside 1-31, month outside 1-12, a day the calendar
// cannot give as seconds since 1970) or option (reported).
int parse_newfilehatch_args(int64_t& date, const command_args& args);

// Sends (or with simulate only lists) the area's files whose time is not
// earlier than since, in name order; the area's housekeeping files
// (files.bbs, descript.ion, *.bak*, tempfile.*) never. text is the TIC text
// buffer the command shares among its files. 0, or 1 when the area's
// directory cannot be listed or a file failed (a duplicate is no failure).
int newfilehatch_area(area_rec& area, bool simulate, std::string& text, int64_t since);

}  // namespace kestov
