// HATCH: puts a local file into a file area and sends it on.
#pragma once

#include "util/command_args.h"

namespace kestov {

// The HATCH command: 0 for success, nonzero for failure.
int hatch_command(const command_args& args);

}  // namespace kestov
