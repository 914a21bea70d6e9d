// One request netmail while the robot processes it: the reply being written
// and the two flags every handler of the request may set.
#pragma once

#include <cstdint>

#include "netmail/netmail_writer.h"

namespace kestov {

struct robot_request {
  // The reply netmail, open until the request is finished. Reply lines are
  // written with netmail_printf(&reply, ...), which may move it on to the
  // reply's next part.
  reply_msg* reply = nullptr;
  int32_t reply_number = 0;  // the number the netmail writer gave the reply
  // Set by every reply line that reports a change, a refusal or an error; a
  // reply without it is deleted instead of sent.
  bool reply_needed = false;
  // Asks that newly linked areas be rescanned (subject option R, %RESCAN, or
  // rescan options of an area request line).
  bool rescan_wanted = false;
};

// A reply line that reports a change, a refusal or an error: the reply must
// be sent.
void reply_line(robot_request& request, const char* fmt, ...) __attribute__((format(printf, 2, 3)));
// The refusal of a command the link has no right to ("RESCAN", "PWD" ...).
void refuse_command(robot_request& request, const char* command);

}  // namespace kestov
