// NEWFILEHATCH: sends the files of an area that are newer than the last run.
#pragma once

#include "util/command_args.h"

namespace kestov {

// The NEWFILEHATCH command: 0 for success, nonzero for failure.
int newfilehatch_command(const command_args& args);

}  // namespace kestov
