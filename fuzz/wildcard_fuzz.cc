// The wildcard matcher on any pattern and text: patterns come from robot
// requests (%RESCAN, +AREA*) and TICs (Replaces), texts from tables and file
// names. The input is the pattern, a line feed, then the text. The answer
// must be that of a plain matcher written from the syntax alone: "?" one
// byte, "*" any bytes, "[set]" / "[!set]" / "[^set]" with ranges and "\"
// escapes, "\x" the byte x; a pattern that breaks the syntax matches nothing.
#include <utility>
#include <vector>

#include "fuzz_support.h"
#include "util/wildcard.h"

using namespace kestov;

namespace {

using uchar = unsigned char;

struct item {
  enum { byte, any, star, set } kind = byte;
  uchar c = 0;
  bool invert = false;
  std::vector<std::pair<uchar, uchar>> ranges;

  bool accepts(uchar x) const {
    if (kind == any) return true;
    if (kind == byte) return x == c;
    bool in = false;
    for (const auto& [low, high] : ranges) in = in || (x >= low && x <= high);
    return in != invert;
  }
};

// One set member character at p[j], "\" escaping the next; false at the end.
bool set_char(std::string_view p, size_t& j, uchar& c) {
  if (j < p.size() && p[j] == '\\') ++j;
  if (j >= p.size()) return false;
  c = static_cast<uchar>(p[j++]);
  return true;
}

// The pattern's items; false when it breaks the syntax.
bool parse(std::string_view p, std::vector<item>& items) {
  for (size_t i = 0; i < p.size();) {
    item it;
    if (p[i] == '?') {
      it.kind = item::any;
      ++i;
    } else if (p[i] == '*') {
      it.kind = item::star;
      ++i;
    } else if (p[i] == '\\') {
      if (i + 1 >= p.size()) return false;
      it.c = static_cast<uchar>(p[i + 1]);
      i += 2;
    } else if (p[i] == '[') {
      it.kind = item::set;
      size_t j = i + 1;
      if (j < p.size() && (p[j] == '!' || p[j] == '^')) {
        it.invert = true;
        ++j;
      }
      if (j >= p.size() || p[j] == ']') return false;  // an empty set
      while (true) {
        if (j >= p.size()) return false;  // never closed
        if (p[j] == ']') break;
        uchar low = 0;
        uchar high = 0;
        if (!set_char(p, j, low)) return false;
        high = low;
        if (j < p.size() && p[j] == '-') {
          ++j;
          if (j >= p.size() || p[j] == ']') return false;
          if (!set_char(p, j, high)) return false;
        }
        if (low > high) std::swap(low, high);
        it.ranges.push_back({low, high});
      }
      i = j + 1;
    } else {
      it.c = static_cast<uchar>(p[i++]);
    }
    items.push_back(std::move(it));
  }
  return true;
}

// Whether the items match the whole text: row j of the table tells whether
// the items from i on match the text from j on.
bool plain_match(const std::vector<item>& items, std::string_view t) {
  std::vector<char> next(t.size() + 1, 0);
  next[t.size()] = 1;
  std::vector<char> row(t.size() + 1);
  for (size_t i = items.size(); i-- > 0;) {
    const item& it = items[i];
    row[t.size()] = it.kind == item::star && next[t.size()];
    for (size_t j = t.size(); j-- > 0;) {
      if (it.kind == item::star)
        row[j] = next[j] || row[j + 1];
      else
        row[j] = it.accepts(static_cast<uchar>(t[j])) && next[j + 1];
    }
    std::swap(row, next);
  }
  return next[0] != 0;
}

// The plain matcher's table is compared for patterns and texts up to a few
// hundred bytes (names and tags are shorter): longer ones, which would slow
// the fuzzing down, are only matched.
constexpr size_t MAX_PLAIN_CELLS = 1u << 16;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view input = fuzz::input_bytes(data, size);
  size_t cut = input.find('\n');
  std::string_view pattern = input.substr(0, cut);
  std::string_view text = cut == std::string_view::npos ? std::string_view() : input.substr(cut + 1);

  bool matched = match_pattern(pattern, text);
  if (!has_wildcards(pattern)) fuzz::expect(matched == (pattern == text), "a plain pattern matches itself alone");
  std::vector<item> items;
  bool valid = parse(pattern, items);
  if (!valid) fuzz::expect(!matched, "a pattern that breaks the syntax matches nothing");
  else if (items.size() * (text.size() + 1) <= MAX_PLAIN_CELLS)
    fuzz::expect(matched == plain_match(items, text), "the matcher answers as the plain matcher");
  return 0;
}
