#include "util/crc32.h"

#include <zlib.h>

#include <memory>
#include <new>

#include "platform/dos_error.h"
#include "platform/dos_file.h"
#include "util/file_ops.h"

namespace kestov {

// zlib keeps the register complemented between calls: crc32(x, ...) starts from
// the register ~x and returns the complemented register. Handing it ~start
// therefore runs the table algorithm from the register value start and yields
// the complemented result.
uint32_t crc32_buffer(const void* bytes, uint32_t start, size_t len) {
  static const unsigned char nothing = 0;
  const auto* p = bytes ? static_cast<const unsigned char*>(bytes) : &nothing;
  if (!bytes) len = 0;
  // crc32_z would take size_t; whole uInt pieces keep the older zlib happy.
  uLong crc = ~start & 0xFFFFFFFFUL;
  do {
    uInt piece = len > 0x40000000 ? 0x40000000u : static_cast<uInt>(len);
    crc = crc32(crc, p, piece);
    p += piece;
    len -= piece;
  } while (len > 0);
  return static_cast<uint32_t>(crc);
}

uint32_t crc32_file(const std::string& path, uint32_t start, uint32_t tail) {
  size_t buffer_size = chunk_buffer_size();
  std::unique_ptr<unsigned char[]> buffer(new (std::nothrow) unsigned char[buffer_size]);
  if (!buffer) return 0;

  dos_file file;
  if (file.open(path, "rb", share_mode::deny_none) != 0) return 0;
  int64_t size = file.size();
  if (size < 0) return 0;
  int64_t remaining = size - static_cast<int64_t>(tail);
  if (remaining < 0) remaining = 0;

  // Pieces are chained through the complemented register; the complement of
  // the final piece is the register's own complement, as the table gives it.
  uint32_t crc = ~start;
  sys_errno = 0;
  file.clear_error();
  for (;;) {
    size_t got = file.read(buffer.get(), buffer_size);
    if (got == 0) break;
    size_t use = remaining < static_cast<int64_t>(got) ? static_cast<size_t>(remaining) : got;
    if (use > 0) crc = static_cast<uint32_t>(crc32(crc, buffer.get(), static_cast<uInt>(use)));
    remaining -= static_cast<int64_t>(use);
  }
  bool failed = file.error() || sys_errno != 0;
  file.close();
  return failed ? 0 : crc;
}

}  // namespace kestov
