/*
 * Hands the rename to replace_dos_path, and passes a negative result on to fail_with_host_error.
 */
#include "platform/dos_replace.h"

#include "platform/dos_error.h"
#include "platform/host_path.h"

namespace kestov {

int dos_replace(const std::string& from, const std::string& to) {
  int r = replace_dos_path(from, to);
  if (r < 0) return fail_with_host_error(r);
  return 0;
}

}  // namespace kestov
