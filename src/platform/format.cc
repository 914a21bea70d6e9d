#include "platform/format.h"

#include <cstdio>

namespace kestov {

bool append_vformat(std::string& out, const char* fmt, va_list ap) {
  // Most texts fit a small buffer: one pass; a longer one is formatted again
  // into its room at the end of out.
  char small[256];
  va_list copy;
  va_copy(copy, ap);
  int n = std::vsnprintf(small, sizeof small, fmt, copy);
  va_end(copy);
  if (n < 0) return false;
  if (static_cast<size_t>(n) < sizeof small) {
    out.append(small, static_cast<size_t>(n));
    return true;
  }
  size_t at = out.size();
  out.resize(at + static_cast<size_t>(n) + 1);
  va_copy(copy, ap);
  std::vsnprintf(out.data() + at, static_cast<size_t>(n) + 1, fmt, copy);
  va_end(copy);
  out.resize(at + static_cast<size_t>(n));
  return true;
}

std::string vformat(const char* fmt, va_list ap) {
  std::string out;
  append_vformat(out, fmt, ap);
  return out;
}

}  // namespace kestov
