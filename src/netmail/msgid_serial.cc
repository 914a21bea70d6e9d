#include "netmail/msgid_serial.h"

#include <algorithm>
#include <cstdio>
#include <string>

#include "config/safe_write.h"
#include "log/messages.h"
#include "netmail/netmail_state.h"
#include "platform/dos_error.h"
#include "platform/dos_file.h"
#include "platform/dos_fs.h"
#include "util/home.h"

namespace kestov {

namespace {

constexpr uint64_t SERIAL_LIMIT = uint64_t{1} << 32;
// A run that sends few messages reserves few serials, so that serials do not
// run ahead of the clock; a run that sends many writes its record only a few
// times: each block is eight times the one before, up to the largest.
constexpr uint64_t FIRST_BLOCK = 64;
constexpr uint64_t LARGEST_BLOCK = 65536;

std::string record_path() { return home_dir() + MSGID_SERIAL_FILE; }

// The highest serial an earlier run reserved, or -1 when there is no record
// (or none that can be read: reported, except when the file does not exist).
int64_t read_record(const std::string& path) {
  if (!dos_exists(path)) return -1;
  dos_file file;
  if (file.open(path, "rb") != 0) {
    report_open_error(path);
    return -1;
  }
  char text[32] = {};
  size_t n = file.read(text, sizeof text - 1);
  if (file.error()) {
    report_read_error(path);
    return -1;
  }
  text[n] = '\0';
  unsigned long value = 0;
  int used = 0;
  // A damaged record (no hexadecimal number) counts as none.
  if (std::sscanf(text, "%8lx%n", &value, &used) != 1 || used != 8) return -1;
  return static_cast<int64_t>(value);
}

// Records that every serial below `reserved` may be in use. False when the
// record cannot be written (reported).
bool write_record(const std::string& path, uint64_t reserved) {
  char text[16];
  int n = std::snprintf(text, sizeof text, "%08lx\n", static_cast<unsigned long>(reserved - 1));
  return save_file_safely(path, [&](dos_file& file) {
           return file.write(text, static_cast<size_t>(n)) == static_cast<size_t>(n) ? 0 : 1;
         }) == 0;
}

void start(serial_source& s, uint64_t now) {
  s.started = true;
  s.block = FIRST_BLOCK;
  s.next = now;
  s.reserved = 0;
  s.recording = !home_dir().empty();
  if (!s.recording) return;
  int64_t highest = read_record(record_path());
  if (highest >= 0) s.next = std::max(now, static_cast<uint64_t>(highest) + 1);
}

}  // namespace

uint32_t next_serial(int64_t now) {
  serial_source& s = the_netmail().serials;
  uint64_t clock = static_cast<uint64_t>(std::clamp<int64_t>(now, 0, static_cast<int64_t>(SERIAL_LIMIT - 1)));
  if (!s.started) start(s, clock);
  uint64_t serial = std::max(s.next, clock);
  // Past the last 32-bit serial the count starts again at the clock: by then
  // the serials of that time are long forgotten by every system.
  if (serial >= SERIAL_LIMIT) {
    serial = clock;
    s.reserved = 0;
  }
  if (s.recording && serial >= s.reserved) {
    uint64_t reserved = std::min(serial + s.block, SERIAL_LIMIT);
    if (write_record(record_path(), reserved)) {
      s.reserved = reserved;
      s.block = std::min(s.block * 8, LARGEST_BLOCK);
    } else {
      s.recording = false;
    }
  }
  s.next = serial + 1;
  return static_cast<uint32_t>(serial);
}

}  // namespace kestov
