// Rescans: a link asks for the files an area already holds, all of them or
// the newest (R=n) or recent ones (D=n); they go out through a send run of
// the kind RESCAN, or are only listed in the reply (S).
#pragma once

#include "config/records.h"
#include "robot/robot_request.h"

namespace kestov {

// 0 when the rescan ran, 1 when it was refused or failed (the reply says
// why). Always sets reply_needed. max_days and max_count 0: no limit.
int rescan_area(user_rec& link, const area_rec& area, robot_request& request, int max_days, int max_count,
                bool show);

}  // namespace kestov
