// DOS paths and file-system calls. Every path given here is a DOS path
// (optional drive "x:", "\" or "/" separators, any case); the layer resolves it
// to a host path at the moment of the call:
//   - drive X maps to $KESTOV_DRIVE_X, or to the host root "/" without it;
//   - a path without drive starting with a separator is absolute on the current
//     drive, any other path is relative to the current drive's current directory;
//   - every component is found by exact name first, else by the first entry
//     equal to it ignoring ASCII case; a missing component keeps its spelling.
// Failing calls return -1 (or nonzero) and set sys_errno (dos_error.h).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace kestov {

// Host path of a DOS path (resolved as above). Never fails: parts that do not
// exist keep their spelling.
std::string resolve_path(const std::string& dos_path);

// Host words (KESTOV, argv[0], file arguments) to DOS spelling: "/" becomes "\".
std::string host_to_dos(const std::string& host_word);

// Drives are numbered 0 = A:, 1 = B:, 2 = C: ...
int get_drive();
// Selects a drive; returns 0, or -1 (sys_errno 36) for a letter outside A-Z.
int set_drive(int drive);
// The current directory of a drive as a DOS path "x:\dir\sub" (drive letter in
// lower case, directories as spelled on the disk, no trailing backslash except
// for the root).
std::string get_current_dir(int drive);

struct dos_stat_info {
  bool is_dir = false;
  bool read_only = false;
  int64_t size = 0;
  int64_t mtime = 0;
};

int dos_stat(const std::string& path, dos_stat_info& st);
bool dos_exists(const std::string& path);
int dos_remove(const std::string& path);
// A destination that exists (found regardless of case) refuses the rename with
// sys_errno 6, as on DOS (dos_replace.h replaces); a rename that only changes
// the case takes the new spelling.
int dos_rename(const std::string& from, const std::string& to);
// dos_rename in one step with its test: a name that another program makes
// meanwhile refuses it too (a file that must never replace another, such as a
// busy file of the outbound, is made so).
int dos_rename_new(const std::string& from, const std::string& to);
int dos_mkdir(const std::string& path);  // exists already: -1 with sys_errno 6, as DOS says
int dos_rmdir(const std::string& path);
// Makes path the current directory of its drive (and its drive current).
int dos_chdir(const std::string& path);
int dos_set_file_time(const std::string& path, int64_t mtime);
int dos_set_read_only(const std::string& path, bool read_only);

struct dos_disk_free {
  uint64_t free_clusters = 0;
  uint64_t sectors_per_cluster = 0;
  uint64_t bytes_per_sector = 0;
};
// Free space of a drive (0 = A:), from statvfs of the drive's host directory.
int dos_get_disk_free(int drive, dos_disk_free& space);

// One raw directory entry. Names longer than 12 characters (no 8.3 form) are
// left out of listings; names keep their host spelling here.
struct dos_dir_item {
  std::string name;
  int64_t size = 0;
  int64_t mtime = 0;
  bool is_dir = false;
  bool read_only = false;
};
// Every entry of a directory, "." and ".." included, in host order.
int dos_list_dir(const std::string& dir, std::vector<dos_dir_item>& items);

// The names of a directory's entries that have an 8.3 form ("." and ".." left
// out, in no particular order), without examining each entry: from the
// layer's remembered listing when it is current, else read afresh. Also a
// generation number of the directory (see dos_dir_generation); 0 when the
// names cannot be trusted beyond this call. 0, or -1 with sys_errno.
int dos_dir_names(const std::string& dir, std::vector<std::string>& names, uint64_t& generation);
// A number that stays the same exactly while every change of the directory
// since dos_dir_names gave it was made through this layer; 0 when that is not
// known (another program changed it, or it is no longer remembered). One stat
// of the directory.
uint64_t dos_dir_generation(const std::string& dir);
// Whether an entry of path's name (in any case) is in its directory, as the
// layer's listing of the directory tells while it still has the generation
// the caller checked a moment ago: 1 taken, 0 free, -1 when that listing
// cannot answer (ask dos_exists). No host call.
int dos_listed_at_generation(const std::string& path, uint64_t generation);

}  // namespace kestov

namespace kestov {
// Back to the start state: drive C:, current directories from the host's
// working directory, drive variables read again. For tests and start-up.
void reset_dos_state();
}  // namespace kestov
