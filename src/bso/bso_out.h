// `kestov-bso out`: hands the netmails this system wrote for other systems
// (Local, not yet Sent) over to the mailer's Binkley-style outbound, and
// finishes the ones the mailer has sent since.
//
// For each destination, under its busy file: the messages' texts go into one
// netmail packet per flavour, which the flow file of that flavour names with
// "^" (the mailer deletes it once sent); the files that file-attach messages
// name go into the same flow file ("^" for KFS, "#" for TFS), the lines of
// TICs after those of the files they describe. The messages then get the Sent
// attribute and stay in the netmail directory, as a DOS mailer would have
// left them; a later run deletes a message with Kill/Sent once none of its
// lines waits in the destination's flow files any more.
//
// The netmail directory is read once, every flow file once per destination,
// and nothing of the outbound is read again for a single message.
#pragma once

#include "bso/bso_node.h"

namespace kestov {

// 0, or 1 when a failure left work for the next run (reported).
int bso_out(const bso_node& node);

}  // namespace kestov
