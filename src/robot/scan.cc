#include "robot/scan.h"

namespace kestov {

// The work itself is still to come; the dispatcher has shown the help when
// it was asked for.
int scan_command(const command_args&) { return 0; }

}  // namespace kestov
