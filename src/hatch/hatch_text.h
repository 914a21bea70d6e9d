// The TIC text of a hatched file, made from HATCH's options without touching
// the disk: the Origin line, Replaces lines for /r and /r:name, a Magic line
// for the first /m:name, and a Desc line for the first /d:"..." with its
// date, time and weekday macros expanded.
#pragma once

#include <cstddef>
#include <string>

#include "config/records.h"
#include "util/command_args.h"

namespace kestov {

// The TIC text of a hatch holds at most this many bytes.
inline constexpr size_t MAX_HATCH_TEXT = 20000;

// Builds the text for the file hatched into the area from the options, which
// are the words from the third on (the first two are the area and the file).
// Every option begins with "-" or "/"; the letter after it is compared
// without regard to case:
//   d:"text"  the description; it runs over the following words up to and
//             including the first one that ends in a double quote (those
//             words are description, not options; the shell's words arrive
//             rebuilt so, see rebuild_command_line)
//   r         Replaces with the hatched file's name
//   r:name    Replaces with the name (12 characters at most)
//   m:name    Magic with the name, for the first m: only
//   n         keep the file where it is (keep set)
// Replaces and Magic lines are lower case as a whole. described tells whether
// a description was given. 0, or 1 when a word breaks these rules (reported
// as "Ungültige Option"; text is then incomplete).
int make_hatch_text(const area_rec& area, const std::string& file_name, const command_args& args, std::string& text,
                    bool& keep, bool& described);

// Appends the input to the output with the description macros replaced
// (letters in either case): $d$ the date "%d.%m.%y", $t$ the time
// "%H:%M:%S", and $su$, $mo$, $tu$, $we$, $th$, $fr$, $sa$ the day of the
// year ("%j") of that weekday in the current week (Sunday to Saturday); a
// signed number after the day code moves the week ($fr-1$: the Friday of the
// week before). Anything between the number and the closing dollar sign is
// skipped; a day code without a closing dollar sign further on, and every
// other dollar sign, is copied as it is. The time is the clock's (time_now).
void expand_desc_macros(std::string& out, const std::string& in);

}  // namespace kestov
