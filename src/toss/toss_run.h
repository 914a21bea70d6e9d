// TOSS: tosses the TIC files of the inbound into their areas and on to the links.
#pragma once

#include "main/commands.h"

namespace kestov {

// The TOSS command: 0 for success, nonzero for failure.
int toss_command(const command_args& args);

}  // namespace kestov
