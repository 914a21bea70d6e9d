// CLEAN: deletes sent files and TICs, orphaned attaches, and trims the dupe records.
#pragma once

#include "util/command_args.h"

namespace kestov {

// The CLEAN command: 0 for success, nonzero for failure.
int clean_command(const command_args& args);

}  // namespace kestov
