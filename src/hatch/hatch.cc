#include "hatch/hatch.h"

namespace kestov {

// Shows the help when asked for it or when arguments are missing; the work
// itself is still to come.
int hatch_command(const command_args& args) {
  const command_row& row = command_row_of(CMD_HATCH);
  if (command_help(row.help, args, row.min_args)) return 0;
  return 0;
}

}  // namespace kestov
