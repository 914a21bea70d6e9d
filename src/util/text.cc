/*
 * Edits strings byte by byte in place and returns the same reference, so calls can be nested;
 * lower_copy and upper_copy do the same on a copy. Letters are found by fixed ranges, not by
 * locale, so bytes above 127 pass unchanged. Both comparisons fold through the same ascii_lower,
 * and str_printf leaves its formatting to vformat.
 */
#include "util/text.h"

#include <cstdarg>
#include <cstdio>

#include "platform/format.h"

namespace kestov {

bool is_white(unsigned char c) { return c == ' ' || (c >= 9 && c <= 13); }

std::string& trim_left(std::string& text) {
  size_t i = 0;
  while (i < text.size() && is_white(static_cast<unsigned char>(text[i]))) ++i;
  text.erase(0, i);
  return text;
}

std::string& trim_spaces(std::string& text) {
  size_t n = text.size();
  while (n > 0 && is_white(static_cast<unsigned char>(text[n - 1]))) --n;
  // The end is cut first, so a text of white space alone is already empty when trim_left runs.
  text.resize(n);
  return trim_left(text);
}

std::string& replace_char(std::string& text, char from, char to) {
  for (char& c : text)
    if (c == from) c = to;
  return text;
}

namespace {
char ascii_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }
char ascii_upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }
}  // namespace

std::string& str_lower(std::string& text) {
  for (char& c : text) c = ascii_lower(c);
  return text;
}

std::string& str_upper(std::string& text) {
  for (char& c : text) c = ascii_upper(c);
  return text;
}

std::string lower_copy(std::string_view text) {
  std::string s(text);
  return str_lower(s);
}

std::string upper_copy(std::string_view text) {
  std::string s(text);
  return str_upper(s);
}

int compare_nocase(std::string_view a, std::string_view b) {
  size_t n = a.size() < b.size() ? a.size() : b.size();
  for (size_t i = 0; i < n; ++i) {
    // Without the unsigned cast, bytes above 127 would be negative where char is signed and would
    // sort before the letters.
    int x = static_cast<unsigned char>(ascii_lower(a[i]));
    int y = static_cast<unsigned char>(ascii_lower(b[i]));
    if (x != y) return x - y;
  }
  // Index n exists only in the longer text: "abc" against "abcd" gives -100, the negated code of
  // "d".
  if (a.size() == b.size()) return 0;
  // The shorter text ends in its terminator, which sorts first.
  return a.size() < b.size() ? -static_cast<unsigned char>(ascii_lower(b[n]))
                             : static_cast<unsigned char>(ascii_lower(a[n]));
}

bool equal_nocase(std::string_view a, std::string_view b) {
  // Equal lengths also keep b[i] within bounds in the loop.
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (ascii_lower(a[i]) != ascii_lower(b[i])) return false;
  return true;
}

std::string str_printf(const char* fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  std::string out = vformat(fmt, ap);
  va_end(ap);
  return out;
}

}  // namespace kestov
