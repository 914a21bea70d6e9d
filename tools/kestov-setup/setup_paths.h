// Paths in the text and in the records. The text may name a directory or file
// by its host path (/srv/fido/in) or by a DOS path (d:\fido\in\ or
// \srv\fido\in\). Records keep DOS paths: a host path becomes the drive-less DOS
// path in lower case that the program resolves to it (with no KESTOV_DRIVE_C,
// \srv\fido\in\ names /srv/fido/in/); a DOS path is kept as written.
// Directories always end in a backslash.
#pragma once

#include <string>

namespace kestov::setup {

enum class path_kind { directory, file };

struct path_result {
  std::string dos;      // the value for the record
  std::string error;    // empty when the path can be used
  std::string warning;  // something the sysop should know
};

// Converts a path from the text. max_chars is the longest value the record
// takes. Checks: absolute, plain ASCII without blanks, fits; a host path must
// be found by the program as the same directory (its case ignored); a
// directory must exist, and so must the directory a file lies in.
path_result convert_path(const std::string& text, path_kind kind, size_t max_chars);

// The text form of a stored path: the host path when converting that back
// gives exactly the stored value, else the stored DOS path.
std::string path_text(const std::string& dos, path_kind kind);

// A host path made absolute (against the current directory) and normalised:
// no trailing "/", no "." or empty parts, ".." applied.
std::string absolute_host_path(const std::string& host);

}  // namespace kestov::setup
