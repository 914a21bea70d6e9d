// A destination's busy file (".bsy"): while it exists, the mailer holds a
// session with the destination or another program writes its files, and
// nobody else touches them. kestov-bso makes it in one step with its process
// id and its name inside (written under a name of its own, "<base>.bs$", then
// renamed to the busy file's name where that is free), so that a busy file
// of kestov-bso always says whose it is. A later run removes the busy files
// that a killed kestov-bso left behind (its process is gone): a kill never
// blocks a link for good.
#pragma once

#include <string>
#include <string_view>

#include "bso/bso_names.h"

namespace kestov {

// "<process id> kestov-bso\n".
std::string busy_file_text(int pid);
// The process id of a busy file that kestov-bso wrote; 0 for any other.
int busy_file_owner(std::string_view text);

enum class busy_status {
  taken,  // the file is ours now
  busy,   // another program holds it
  failed  // it could not be made (reported)
};

// Makes the busy file (and its directory when that is missing). One that a
// gone kestov-bso left behind is taken over (said at level 1).
busy_status take_busy(const std::string& path);
// Removes the busy file; 0, or 1 when it cannot be removed (reported).
int release_busy(const std::string& path);

// Removes what killed runs of kestov-bso left in the outbound: their busy
// files and the files they were writing them under, in the default zone's
// outbound, the other zones' outbounds beside it and the points' directories
// below them (those whose names the file layer lists). Said at level 1.
void remove_stale_busy_files(const bso_layout& layout);

}  // namespace kestov
