// In-place text helpers. White space is exactly tab, line feed, vertical tab,
// form feed, carriage return and blank; case changes touch ASCII letters only,
// as DOS's strlwr and strupr do.
#pragma once

#include <string>
#include <string_view>

namespace kestov {

std::string& trim_left(std::string& text);
std::string& trim_spaces(std::string& text);
std::string& replace_char(std::string& text, char from, char to);

bool is_white(unsigned char c);
std::string& str_lower(std::string& text);
std::string& str_upper(std::string& text);
std::string lower_copy(std::string_view text);
std::string upper_copy(std::string_view text);
// Case-insensitive comparison (ASCII), like stricmp: <0, 0, >0.
int compare_nocase(std::string_view a, std::string_view b);
bool equal_nocase(std::string_view a, std::string_view b);
// printf into a std::string.
std::string str_printf(const char* fmt, ...) __attribute__((format(printf, 1, 2)));

}  // namespace kestov
