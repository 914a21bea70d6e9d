// Area requests: a body line "+TAG", "-TAG", "=TAG" or "TAG" (with options
// ",R=n", ",D=n", ",S") links, unlinks or relinks the local areas that match
// the pattern, and orders areas that are not here from an uplink.
#pragma once

#include <string>

#include "config/records.h"
#include "robot/robot_request.h"

namespace kestov {

// op is '+' (link), '-' (unlink) or '=' (relink). 0, or 1 when a table that
// the request needs cannot be loaded (the body is then not read further).
int area_request(user_rec& link, std::string& line, char op, robot_request& request);

}  // namespace kestov
