/*
 * Moves text in and out of fixed-width, zero-padded record fields by offset.
 */
#include "util/coding.h"

#include <cstring>

namespace kestov {

std::string get_text(const uint8_t* p, size_t off, size_t width) {
  const uint8_t* start = p + off;
  const void* zero = std::memchr(start, 0, width);
  size_t len = zero ? static_cast<size_t>(static_cast<const uint8_t*>(zero) - start) : width;
  return std::string(reinterpret_cast<const char*>(start), len);
}

void put_text(uint8_t* p, size_t off, size_t width, std::string_view text) {
  // With width 8 an eight-byte text is cut to seven, keeping a terminator; width 0 copies nothing.
  size_t len = text.size() < width ? text.size() : (width ? width - 1 : 0);
  std::memset(p + off, 0, width);
  std::memcpy(p + off, text.data(), len);
}

}  // namespace kestov
