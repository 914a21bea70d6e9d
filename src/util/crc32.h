// CRC-32 (reflected, polynomial 0xEDB88320), the checksum of TIC files and of
// the address hash.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace kestov {

// The complemented CRC of len bytes from register value start; with start
// 0xFFFFFFFF the standard CRC-32.
uint32_t crc32_buffer(const void* bytes, uint32_t start, size_t len);
// The complemented CRC over the file, leaving out its last tail bytes; 0 on any
// failure (indistinguishable from an empty file, as callers expect).
uint32_t crc32_file(const std::string& path, uint32_t start, uint32_t tail);

}  // namespace kestov
