#include "util/wildcard.h"

#include <cstddef>

namespace kestov {

namespace {

// Outcome of matching a pattern (or the rest of one) against a text.
enum class match_result {
  valid,      // the whole text matches
  mismatch,   // a literal, "?" or set did not fit; a "*" may try further on
  abort,      // the text ran out before the pattern: later starts cannot fit either
  malformed,  // the pattern breaks the grammar: it matches nothing
};

using uchar = unsigned char;

// One "[...]" item starting at pattern[pos] == '['. On success next is the
// position behind its "]" and member tells whether c is accepted. Every member
// is parsed, so a set that breaks the grammar anywhere matches nothing.
bool parse_set(std::string_view p, size_t pos, uchar c, bool& member, size_t& next) {
  size_t i = pos + 1;
  bool invert = false;
  if (i < p.size() && (p[i] == '!' || p[i] == '^')) {
    invert = true;
    ++i;
  }
  if (i >= p.size() || p[i] == ']') return false;  // empty or unclosed
  bool found = false;
  while (true) {
    if (i >= p.size()) return false;  // never closed
    if (p[i] == ']') break;
    if (p[i] == '\\') {
      ++i;
      if (i >= p.size()) return false;
    }
    uchar low = static_cast<uchar>(p[i++]);
    uchar high = low;
    if (i < p.size() && p[i] == '-') {
      ++i;
      if (i >= p.size() || p[i] == ']') return false;  // range without second end
      if (p[i] == '\\') {
        ++i;
        if (i >= p.size()) return false;
      }
      high = static_cast<uchar>(p[i++]);
    }
    if (low > high) {
      uchar t = low;
      low = high;
      high = t;
    }
    if (c >= low && c <= high) found = true;
  }
  member = invert ? !found : found;
  next = i + 1;
  return true;
}

match_result match_from(std::string_view p, size_t pi, std::string_view t, size_t ti);

// The pattern continues after a "*" at p[pi - 1].
match_result match_after_star(std::string_view p, size_t pi, std::string_view t, size_t ti) {
  while (pi < p.size() && (p[pi] == '*' || p[pi] == '?')) {
    if (p[pi] == '?') {
      if (ti >= t.size()) return match_result::abort;
      ++ti;
    }
    ++pi;
  }
  if (pi >= p.size()) return match_result::valid;

  // Only positions whose character can start the rest are tried.
  char next = p[pi];
  bool any_position = next == '[';
  if (next == '\\') {
    if (pi + 1 >= p.size()) return match_result::malformed;
    next = p[pi + 1];
  }
  for (; ti < t.size(); ++ti) {
    if (!any_position && t[ti] != next) continue;
    match_result r = match_from(p, pi, t, ti);
    if (r == match_result::valid || r == match_result::abort || r == match_result::malformed) return r;
  }
  // No start fitted up to the end of the text. An enclosing "*" that tried a
  // later start would hand this one a shorter text, which cannot fit either.
  return match_result::abort;
}

match_result match_from(std::string_view p, size_t pi, std::string_view t, size_t ti) {
  while (pi < p.size()) {
    if (ti >= t.size()) {
      for (; pi < p.size(); ++pi)
        if (p[pi] != '*') return match_result::abort;
      return match_result::valid;
    }
    switch (p[pi]) {
      case '?':
        ++pi;
        break;
      case '*':
        return match_after_star(p, pi + 1, t, ti);
      case '[': {
        bool member = false;
        size_t next = 0;
        if (!parse_set(p, pi, static_cast<uchar>(t[ti]), member, next)) return match_result::malformed;
        if (!member) return match_result::mismatch;
        pi = next;
        break;
      }
      case '\\':
        if (pi + 1 >= p.size()) return match_result::malformed;
        if (p[pi + 1] != t[ti]) return match_result::mismatch;
        pi += 2;
        break;
      default:
        if (p[pi] != t[ti]) return match_result::mismatch;
        ++pi;
        break;
    }
    ++ti;
  }
  return ti >= t.size() ? match_result::valid : match_result::mismatch;
}

}  // namespace

bool has_wildcards(std::string_view text) {
  return text.find_first_of("*?[\\") != std::string_view::npos;
}

bool match_pattern(std::string_view pattern, std::string_view text) {
  return match_from(pattern, 0, text, 0) == match_result::valid;
}

}  // namespace kestov
