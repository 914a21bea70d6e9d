// The words of the NOTIFY command: its option letters, and the links it is
// asked to notify, by address (/t:pattern) or by name (/n:"pattern"). Only
// text is looked at here; the patterns are matched later, never used as paths.
#pragma once

#include <string>
#include <vector>

#include "util/command_args.h"

namespace kestov {

// Option bits.
inline constexpr unsigned NOTIFY_LIST = 0x01;       // /l: the area list
inline constexpr unsigned NOTIFY_QUERY = 0x02;      // /q: the query result
inline constexpr unsigned NOTIFY_UNLINKED = 0x04;   // /u: the unlinked areas
inline constexpr unsigned NOTIFY_DETAILED = 0x08;   // /d: the detailed info
inline constexpr unsigned NOTIFY_HELP = 0x10;       // /h: the help file
inline constexpr unsigned NOTIFY_STATEMENT = 0x20;  // /s: the statement
inline constexpr unsigned NOTIFY_STATS = 0x40;      // /x: the statistics
inline constexpr unsigned NOTIFY_AUTO = 0x80;       // /a: once a month, only links that want it

// The longest name pattern; a longer one is cut.
inline constexpr size_t MAX_NAME_PATTERN = 79;

// Reads the option letters into bits. /t and /n are taken without a bit; the
// words that continue a quoted name with blanks are passed over. 0, or 1
// after "Ungültige Option" for the first word that is no option.
int parse_notify_options(const command_args& args, unsigned& bits);

// One choice of links, in the order of the words.
struct notify_selector {
  bool by_name = false;  // the name (upper-cased) against the pattern; else the main address
  std::string pattern;
};
// The /t: and /n: words as choices. A name in double quotes that held blanks
// reaches us as several words, the first beginning /n:" and the last ending
// with the closing quote: they are joined again with one blank, the quotes
// taken off and the pattern upper-cased.
std::vector<notify_selector> notify_selectors(const command_args& args);

}  // namespace kestov
