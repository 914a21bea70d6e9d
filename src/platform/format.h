// printf into a std::string: the one formatter of the program. It sits at the
// bottom so that the file and console layers can use it too.
#pragma once

#include <cstdarg>
#include <string>

namespace kestov {

// Appends the formatted text to out; false (out unchanged) when the format
// cannot be formatted.
bool append_vformat(std::string& out, const char* fmt, va_list ap);
// The formatted text; empty when the format cannot be formatted.
std::string vformat(const char* fmt, va_list ap);

}  // namespace kestov
