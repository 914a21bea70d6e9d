// A destination's busy file (".bsy"): while it exists, the mailer holds a
// session with the destination or another program writes its files, and
// nobody else touches them. kestov-bso creates it exclusively with its
// process id and its name inside, so that the next run can tell a busy file
// that a killed kestov-bso left behind (its process is gone) and take it
// over: a kill never blocks a link for good.
#pragma once

#include <string>
#include <string_view>

namespace kestov {

// "<process id> kestov-bso\n".
std::string busy_file_text(int pid);
// The process id of a busy file that kestov-bso wrote; 0 for any other.
int busy_file_owner(std::string_view text);

enum class busy_status {
  taken,  // the file is ours now
  busy,   // another program holds it
  failed  // it could not be created (reported)
};

// Creates the busy file (and its directory when that is missing). One that a
// gone kestov-bso left behind is taken over (said at level 1).
busy_status take_busy(const std::string& path);
// Removes the busy file; 0, or 1 when it cannot be removed (reported).
int release_busy(const std::string& path);
// Removes the busy file that a killed run was taking, as its journal names
// it: one that kestov-bso wrote and whose process is gone, or an empty one
// (the kill came between creating it and writing into it). True when it did.
bool remove_stale_busy(const std::string& path);

}  // namespace kestov
