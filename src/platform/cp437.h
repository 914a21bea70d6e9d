// Code page 437, the character set of every text inside the program. The table
// gives each byte's Unicode code point; the literal suffix _cp turns a UTF-8
// literal in the source into its code page 437 bytes at compile time, so that
// "Führe Kommando"_cp reads as German here and reaches files as 46 81 68 72 ...
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace kestov {

inline constexpr std::array<char32_t, 256> CP437_TO_UNICODE = [] {
  std::array<char32_t, 256> t{};
  // 0x00-0x1F: control characters stay themselves (the program writes tabs,
  // line ends and backspaces, never the glyphs DOS shows for them).
  for (int i = 0; i < 0x80; ++i) t[i] = static_cast<char32_t>(i);
  constexpr char32_t high[128] = {
      0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7,  // 80
      0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE, 0x00EC, 0x00C4, 0x00C5,  // 88
      0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9,  // 90
      0x00FF, 0x00D6, 0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192,  // 98
      0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA, 0x00BA,  // A0
      0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB,  // A8
      0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562, 0x2556,  // B0
      0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510,  // B8
      0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F,  // C0
      0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x2567,  // C8
      0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B,  // D0
      0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580,  // D8
      0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4,  // E0
      0x03A6, 0x0398, 0x03A9, 0x03B4, 0x221E, 0x03C6, 0x03B5, 0x2229,  // E8
      0x2261, 0x00B1, 0x2265, 0x2264, 0x2320, 0x2321, 0x00F7, 0x2248,  // F0
      0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0,  // F8
  };
  for (int i = 0; i < 128; ++i) t[0x80 + i] = high[i];
  return t;
}();

// The code page 437 byte of a code point; -1 when it has none.
constexpr int unicode_to_cp437(char32_t cp) {
  if (cp < 0x80) return static_cast<int>(cp);
  for (int i = 0x80; i < 256; ++i)
    if (CP437_TO_UNICODE[i] == cp) return i;
  return -1;
}

// UTF-8 text to code page 437 at run time; characters without a byte become "?".
std::string utf8_to_cp437(std::string_view utf8);
// Code page 437 bytes to UTF-8.
std::string cp437_to_utf8(std::string_view cp437);
// The same, appended to out.
void append_cp437_as_utf8(std::string& out, std::string_view cp437);

namespace cp437_detail {

template <size_t N>
struct utf8_literal {
  char text[N]{};
  constexpr utf8_literal(const char (&s)[N]) {
    for (size_t i = 0; i < N; ++i) text[i] = s[i];
  }
};

template <size_t N>
consteval std::array<char, N> to_cp437(const char (&s)[N]) {
  std::array<char, N> out{};
  size_t o = 0;
  for (size_t i = 0; i < N - 1;) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    char32_t cp;
    if (c < 0x80) {
      cp = c;
      i += 1;
    } else if ((c & 0xE0) == 0xC0) {
      cp = (char32_t(c & 0x1F) << 6) | (static_cast<unsigned char>(s[i + 1]) & 0x3F);
      i += 2;
    } else if ((c & 0xF0) == 0xE0) {
      cp = (char32_t(c & 0x0F) << 12) | (char32_t(static_cast<unsigned char>(s[i + 1]) & 0x3F) << 6) |
           (static_cast<unsigned char>(s[i + 2]) & 0x3F);
      i += 3;
    } else {
      throw "literal holds a character outside code page 437";
    }
    int b = unicode_to_cp437(cp);
    if (b < 0) throw "literal holds a character outside code page 437";
    out[o++] = static_cast<char>(b);
  }
  return out;
}

template <utf8_literal L>
struct cp437_literal {
  static constexpr std::array<char, sizeof(L.text)> value = to_cp437(L.text);
};

}  // namespace cp437_detail

// "Führe Kommando"_cp: the literal's code page 437 bytes, zero-terminated, in
// static storage (usable as a printf format).
template <cp437_detail::utf8_literal L>
constexpr const char* operator""_cp() {
  return cp437_detail::cp437_literal<L>::value.data();
}

}  // namespace kestov
