// German strftime: the conversions of the standard function with German day and
// month names in code page 437.
#pragma once

#include <cstddef>
#include <cstdint>
#include <ctime>
#include <string>

namespace kestov {

// Characters written (without the zero byte), or 0 when the result and its zero
// byte do not fit in size bytes.
size_t format_time(char* buf, size_t size, const char* fmt, const std::tm& tm);
// Convenience: the formatted text of a time (seconds since 1970, local time).
std::string format_local_time(const char* fmt, int64_t t);

}  // namespace kestov
