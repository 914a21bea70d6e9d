// Atomic replacement of a file by another: the one place where a rename may take
// a name that exists (a file written in full under a temporary name takes the
// place of the old one, which is never half-written).
#pragma once

#include <string>

namespace kestov {

// Renames from onto to, replacing to when it exists; 0, or -1 with sys_errno.
// The file that takes the place of an existing one gets that one's permission
// bits, so that replacing a file never changes who may read it.
int dos_replace(const std::string& from, const std::string& to);

}  // namespace kestov
