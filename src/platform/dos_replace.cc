#include "platform/dos_replace.h"

#include "platform/dos_error.h"
#include "platform/dos_fs.h"
#include "platform/host_env.h"

namespace kestov {

int dos_replace(const std::string& from, const std::string& to) {
  int r = host().rename(resolve_path(from), resolve_path(to));
  if (r < 0) return fail_with_host_error(r);
  return 0;
}

}  // namespace kestov
