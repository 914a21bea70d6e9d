// The robot's meta commands (%LIST, %PAUSE, %PWD, ...): a body line that
// begins with "%" is reduced to a command code and its argument by
// parse_meta, then carried out by meta_command. Subject options of a request
// arrive here too, with the codes of their first letters.
#pragma once

#include <string>

#include "config/records.h"
#include "robot/robot_request.h"

namespace kestov {

// Command codes: 0 to 13 as the command table orders them, META_INVALID for
// a word that is none of them.
inline constexpr int META_QUERY = 0;
inline constexpr int META_LIST = 1;
inline constexpr int META_UNLINKED = 2;
inline constexpr int META_HELP = 3;
inline constexpr int META_INFO = 4;
inline constexpr int META_STATEMENT = 5;
inline constexpr int META_STATISTICS = 6;
inline constexpr int META_RESCAN = 7;
inline constexpr int META_PAUSE = 8;
inline constexpr int META_RESUME = 9;
inline constexpr int META_PWD = 10;
inline constexpr int META_TIC = 11;
inline constexpr int META_COMPRESS = 12;
inline constexpr int META_NOTIFY = 13;
inline constexpr int META_INVALID = 255;

// The code of the line's command word; the line is rewritten in place: empty
// for codes 0 to 9, the argument for 10 to 13, the command word alone for 255.
int parse_meta(std::string& line);
// Carries the command out for the link (changed in place; the caller stores
// it back): always 0.
int meta_command(user_rec& link, std::string& argument, int code, robot_request& request);
// The %COMPRESS handler.
void compress_command(robot_request& request, user_rec& link, const std::string& argument);

}  // namespace kestov
