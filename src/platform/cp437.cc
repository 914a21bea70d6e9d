// Run-time conversion between code page 437 and UTF-8.
#include "platform/cp437.h"

namespace kestov {

namespace {

void append_utf8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

// Decodes one UTF-8 sequence at text[i]; returns its length, 0 when the bytes
// there form no valid sequence.
size_t decode_utf8(std::string_view text, size_t i, char32_t& cp) {
  auto byte = [&](size_t k) { return static_cast<unsigned char>(text[k]); };
  unsigned char c = byte(i);
  size_t len;
  char32_t min;
  if (c < 0x80) {
    cp = c;
    return 1;
  } else if ((c & 0xE0) == 0xC0) {
    len = 2, cp = c & 0x1F, min = 0x80;
  } else if ((c & 0xF0) == 0xE0) {
    len = 3, cp = c & 0x0F, min = 0x800;
  } else if ((c & 0xF8) == 0xF0) {
    len = 4, cp = c & 0x07, min = 0x10000;
  } else {
    return 0;
  }
  if (i + len > text.size()) return 0;
  for (size_t k = 1; k < len; ++k) {
    if ((byte(i + k) & 0xC0) != 0x80) return 0;
    cp = (cp << 6) | (byte(i + k) & 0x3F);
  }
  if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
  return len;
}

}  // namespace

std::string utf8_to_cp437(std::string_view utf8) {
  std::string out;
  out.reserve(utf8.size());
  for (size_t i = 0; i < utf8.size();) {
    char32_t cp;
    size_t len = decode_utf8(utf8, i, cp);
    if (len == 0) {  // a stray byte stands for one unknown character
      out += '?';
      i += 1;
      continue;
    }
    int b = unicode_to_cp437(cp);
    out += b < 0 ? '?' : static_cast<char>(b);
    i += len;
  }
  return out;
}

std::string cp437_to_utf8(std::string_view cp437) {
  std::string out;
  append_cp437_as_utf8(out, cp437);
  return out;
}

void append_cp437_as_utf8(std::string& out, std::string_view cp437) {
  out.reserve(out.size() + cp437.size() + cp437.size() / 2);
  size_t i = 0;
  while (i < cp437.size()) {
    // Bytes below 0x80 (all but a few of a line) are the same in both.
    size_t run = i;
    while (run < cp437.size() && static_cast<unsigned char>(cp437[run]) < 0x80) ++run;
    out.append(cp437.data() + i, run - i);
    if (run == cp437.size()) break;
    append_utf8(out, CP437_TO_UNICODE[static_cast<unsigned char>(cp437[run])]);
    i = run + 1;
  }
}

}  // namespace kestov
