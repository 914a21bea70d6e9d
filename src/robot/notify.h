// NOTIFY: status, list, help and statistics netmails to chosen links.
#pragma once

#include "util/command_args.h"

namespace kestov {

// The NOTIFY command: 0 for success, nonzero for failure.
int notify_command(const command_args& args);

}  // namespace kestov
