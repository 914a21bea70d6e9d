/*
 * Formats reply text into the request's open netmail and marks that reply for sending; a refusal
 * takes the same path.
 */
#include "robot/robot_request.h"

#include <cstdarg>

namespace kestov {

void reply_line(robot_request& request, const char* fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  vnetmail_printf(&request.reply, fmt, ap);
  va_end(ap);
  request.reply_needed = true;
}

void refuse_command(robot_request& request, const char* command) {
  reply_line(request, " >   Du bis nicht autorisiert um das \"%%%s\" Kommando zu benutzen.\r\n", command);
}

}  // namespace kestov
