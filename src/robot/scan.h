// SCAN: the area manager robot's scan of the netmail directory.
#pragma once

#include "util/command_args.h"

namespace kestov {

// The SCAN command: 0 for success, nonzero for failure.
int scan_command(const command_args& args);

}  // namespace kestov
