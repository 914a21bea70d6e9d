// Little-endian fields at fixed offsets: the one codec through which every record
// (configuration, tables, dupe records, message headers) is read and written.
// Shared by the program and kestov-setup.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace kestov {

inline uint8_t get_u8(const uint8_t* p, size_t off) { return p[off]; }
inline uint16_t get_u16(const uint8_t* p, size_t off) {
  return static_cast<uint16_t>(p[off] | (p[off + 1] << 8));
}
inline int16_t get_i16(const uint8_t* p, size_t off) { return static_cast<int16_t>(get_u16(p, off)); }
inline uint32_t get_u32(const uint8_t* p, size_t off) {
  return static_cast<uint32_t>(p[off]) | (static_cast<uint32_t>(p[off + 1]) << 8) |
         (static_cast<uint32_t>(p[off + 2]) << 16) | (static_cast<uint32_t>(p[off + 3]) << 24);
}
inline int32_t get_i32(const uint8_t* p, size_t off) { return static_cast<int32_t>(get_u32(p, off)); }

inline void put_u8(uint8_t* p, size_t off, uint8_t v) { p[off] = v; }
inline void put_u16(uint8_t* p, size_t off, uint16_t v) {
  p[off] = static_cast<uint8_t>(v);
  p[off + 1] = static_cast<uint8_t>(v >> 8);
}
inline void put_i16(uint8_t* p, size_t off, int16_t v) { put_u16(p, off, static_cast<uint16_t>(v)); }
inline void put_u32(uint8_t* p, size_t off, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[off + i] = static_cast<uint8_t>(v >> (8 * i));
}
inline void put_i32(uint8_t* p, size_t off, int32_t v) { put_u32(p, off, static_cast<uint32_t>(v)); }

// A zero-terminated text in a field of width bytes (terminator included): the
// bytes up to the first zero, or all width bytes when there is none.
std::string get_text(const uint8_t* p, size_t off, size_t width);
// Writes at most width - 1 bytes of text and zero-fills the rest of the field.
void put_text(uint8_t* p, size_t off, size_t width, std::string_view text);

}  // namespace kestov
