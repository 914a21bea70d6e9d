// Host calls on DOS paths for the rest of the platform layer (dos_file,
// dos_replace): resolved as dos_fs.h says, with the layer's remembered
// directories kept up to date with the entries these calls create or rename.
#pragma once

#include <cstdint>
#include <string>

namespace kestov {

// open(2) of the host path of dos_path (flags O_*); a descriptor, or minus errno.
int open_dos_path(const std::string& dos_path, int flags, int perm);
// The same for a new file (flags with O_CREAT | O_EXCL) in a directory whose
// generation (dos_dir_generation) the caller checked a moment ago: while the
// layer's listing still has it, the listing answers whether the name is taken
// in another case, without asking the host again. Otherwise as open_dos_path.
int open_new_dos_path(const std::string& dos_path, int flags, int perm, uint64_t generation);

// rename(2) of from onto to, replacing to when it exists; 0, or minus errno.
int replace_dos_path(const std::string& from, const std::string& to);

}  // namespace kestov
