#include "toss/toss_run.h"

namespace kestov {

// Shows the help when asked for it or when arguments are missing; the work
// itself is still to come.
int toss_command(const command_args& args) {
  const command_row& row = command_row_of(CMD_TOSS);
  // Unlike the other commands, TOSS fails after showing its help.
  if (command_help(row.help, args, row.min_args)) return 1;
  return 0;
}

}  // namespace kestov
