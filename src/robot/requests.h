// Area requests: a body line "+TAG", "-TAG", "=TAG" or "TAG" (with options
// ",R=n", ",D=n", ",S") links, unlinks or relinks the local areas that match
// the pattern, and orders areas that are not here from an uplink.
#pragma once

#include <string>

#include "config/records.h"
#include "netmail/netmail_writer.h"
#include "robot/robot_request.h"

namespace kestov {

// op is '+' (link), '-' (unlink) or '=' (relink). 0, or 1 when a table that
// the request needs cannot be loaded (the body is then not read further).
int area_request(user_rec& link, std::string& line, char op, robot_request& request);

// The rescan a request line asks for. rescan starts as the request's
// rescan_wanted; the line's options change it for this line only.
struct request_options {
  bool rescan = false;
  bool show = false;   // list the files in the reply instead of sending them
  int max_days = 0;    // 0: no limit
  int max_count = 0;   // 0: no limit
};

// Reads the options after the area part (an invalid one is answered in the
// reply) and leaves the area part in line, cut at its first blank and
// trimmed. The line is outside input: any length and content is safe.
void parse_request_options(robot_request& request, std::string& line, request_options& options);

// Links, unlinks or relinks every local area whose tag matches the pattern
// (upper-cased in place) and that the link may have, and starts the rescans
// the options ask for; found is set when an area was treated. 0, or 1 when
// the area table cannot be loaded.
int apply_request(robot_request& request, char op, std::string& pattern, user_rec& link,
                  const request_options& options, bool& found);

// One area for the link; already_linked tells a '+' or '=' that the link had
// the area before. 0, or 1 when the subscriptions are not available.
int link_one_area(robot_request& request, char op, const area_rec& area, user_rec& link, bool& already_linked);

// Orders the areas that match the pattern and are not here from the uplinks
// of the link's groups: first from the groups' area lists, then (a pattern
// without wildcards that no list has) from the first group that forwards
// every request. found is set when an area was ordered. 0, or 1 when the
// group table cannot be loaded.
int forward_request(robot_request& request, std::string& pattern, char op, user_rec& link, bool rescan,
                    bool& found);

// Creates the area here (the uplink feeds it), subscribes the link to receive
// it, and adds the area's line to the uplink netmail of the group (*uplink_msg,
// opened on the first order; the caller closes it). 0, or 1 when the area or
// the netmail cannot be made (reported).
int request_from_uplink(robot_request& request, reply_msg** uplink_msg, user_rec& uplink, user_rec& link,
                        const group_rec& group, area_rec& area, const std::string& name, const std::string& desc,
                        bool rescan);

}  // namespace kestov
