#include "netmail/netmail_reader.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string_view>

#include "config/config_file.h"
#include "log/messages.h"
#include "netmail/msg_header.h"
#include "netmail/netmail_writer.h"
#include "platform/dos_error.h"
#include "platform/dos_fs.h"
#include "util/coding.h"
#include "util/text.h"

namespace kestov {

namespace {

// Closes file after a failure without losing the error number to report.
void close_keeping_errno(dos_file& file) {
  int saved_errno = sys_errno;
  file.close();
  sys_errno = saved_errno;
}

// Reads the fixed header; false when the file holds less (nothing reported).
bool read_header(dos_file& file, uint8_t* bytes) {
  return file.read(bytes, MSG_HEADER_SIZE) == MSG_HEADER_SIZE;
}

// The header's addresses lack zones and points: both lie in the zone of the
// main own address until the control lines tell otherwise.
void preset_from_header(const msg_header& h, netmail_header_info& out) {
  uint16_t zone = cfg().aka[0].zone;
  out.sender = h.from;
  out.recipient = h.to;
  out.subject = h.subject;
  out.date = h.date;
  out.origin.addr = ftn_addr{zone, h.orig_net, h.orig_node, 0};
  out.origin.domain.clear();
  out.destination = ftn_addr{zone, h.dest_net, h.dest_node, 0};
  out.attribute = h.attribute;
}

// "INTL <destination> <origin>": each address is read over the rest of the
// line, onto what is known so far; the origin may carry "@domain".
void apply_intl(std::string_view line, netmail_header_info& out) {
  size_t pos = line.size() > 5 ? 5 : line.size();
  while (pos < line.size() && line[pos] == ' ') ++pos;
  std::string_view rest = line.substr(pos);
  parse_addr(rest, out.destination);
  size_t blank = rest.find(' ');
  parse_addr_domain(blank == std::string_view::npos ? std::string_view() : rest.substr(blank), out.origin);
}

// The point of a "TOPT n" or "FMPT n" line.
uint16_t control_point(std::string_view line) { return line.size() > 6 ? read_addr_number(line.substr(6)) : 0; }

// The points remembered from TOPT and FMPT lines; a later line replaces an
// earlier one.
struct control_points {
  uint16_t dest = 0;
  uint16_t orig = 0;
};

// One line as read_msg_line gives it (up to its line end, at most
// MSG_LINE_BUFFER - 1 bytes).
void apply_control_line(std::string_view line, netmail_header_info& out, control_points& points) {
  // A zero byte ends what a line says, as the message's closing zero does.
  line = line.substr(0, line.find('\0'));
  if (!line.empty() && (line.back() == '\r' || line.back() == '\n')) line.remove_suffix(1);
  if (line.empty() || line[0] != '\x01') return;
  std::string_view word = line.substr(1, 4);
  if (equal_nocase(word, "INTL"))
    apply_intl(line, out);
  else if (equal_nocase(word, "TOPT"))
    points.dest = control_point(line);
  else if (equal_nocase(word, "FMPT"))
    points.orig = control_point(line);
}

void apply_points(const control_points& points, netmail_header_info& out) {
  if (points.dest != 0) out.destination.point = points.dest;
  if (points.orig != 0) out.origin.addr.point = points.orig;
}

// Reads every line of the file, text included, for the control lines that
// complete the addresses.
void apply_control_lines(dos_file& file, netmail_header_info& out) {
  char buffer[MSG_LINE_BUFFER];
  control_points points;
  while (read_msg_line(buffer, sizeof buffer, file))
    apply_control_line(std::string_view(buffer, std::strlen(buffer)), out, points);
  apply_points(points, out);
}

}  // namespace

bool read_netmail(const std::string& directory, int32_t number, netmail_header_info& out, dos_file& file) {
  return read_netmail_header(directory, number, out, file) && read_control_lines(directory, number, out, file);
}

namespace {

bool read_header_of_open(const std::string& path, netmail_header_info& out, dos_file& file) {
  uint8_t bytes[MSG_HEADER_SIZE];
  if (!read_header(file, bytes)) {
    // A file that ends before its header is reported, but is no failure of
    // the command: it holds no message (one a stopped program left empty,
    // say), and the next run would only find it again. A read error is one.
    bool failed = file.error();
    close_keeping_errno(file);
    if (failed)
      report_read_error(path);
    else
      msg_text(0, failure_text(MSG_READ_FAILED, path));
    return false;
  }
  msg_header h;
  decode_msg_header(bytes, h);
  preset_from_header(h, out);
  return true;
}

}  // namespace

bool read_netmail_header(const std::string& directory, int32_t number, netmail_header_info& out, dos_file& file) {
  return read_netmail_header_named(directory, std::to_string(number) + ".msg", out, file);
}

bool read_netmail_header_named(const std::string& directory, const std::string& name, netmail_header_info& out,
                               dos_file& file) {
  std::string path = directory + name;
  if (file.open(path, "rb", share_mode::deny_none) != 0) {
    report_open_error(path);
    return false;
  }
  return read_header_of_open(path, out, file);
}

bool read_netmail_header_since(const std::string& directory, int32_t number, int64_t written_since,
                               netmail_header_info& out, dos_file& file) {
  std::string path = netmail_path(directory, number);
  if (file.open(path, "rb", share_mode::deny_none) != 0) {
    if (sys_errno != DOS_EISDIR) report_open_error(path);
    return false;
  }
  // The time the open found: asking for it beforehand would cost every
  // message a look-up of its own.
  if (file.opened_mtime() < written_since) {
    file.close();
    return false;
  }
  return read_header_of_open(path, out, file);
}

bool read_control_lines(const std::string& directory, int32_t number, netmail_header_info& out, dos_file& file) {
  apply_control_lines(file, out);
  // Control lines cut short by a failed read would give wrong addresses (a
  // link taken for a stranger): the message is unreadable this time.
  bool cut_short = file.error();
  file.clear_error();
  if (cut_short || file.seek(static_cast<int64_t>(MSG_HEADER_SIZE), SEEK_SET) != 0) {
    close_keeping_errno(file);
    report_read_error(netmail_path(directory, number));
    return false;
  }
  return true;
}

void apply_control_text(std::string_view text, netmail_header_info& out) {
  control_points points;
  size_t pos = 0;
  while (pos < text.size()) {
    // The pieces read_msg_line would give: up to a line end, or at most
    // MSG_LINE_BUFFER - 1 bytes.
    size_t end = text.find_first_of("\r\n", pos);
    size_t limit = pos + MSG_LINE_BUFFER - 1;
    end = end == std::string_view::npos || end >= limit ? std::min(limit, text.size()) : end + 1;
    apply_control_line(text.substr(pos, end - pos), out, points);
    pos = end;
  }
  apply_points(points, out);
}

char* read_msg_line(char* buffer, size_t size, dos_file& file) {
  if (!buffer || size == 0) return nullptr;
  size_t n = 0;
  while (n + 1 < size) {
    int c = file.getc();
    if (c < 0) break;
    buffer[n++] = static_cast<char>(c);
    if (c == '\n' || c == '\r') break;
  }
  buffer[n] = '\0';
  return n > 0 ? buffer : nullptr;
}

int set_msg_attribute(const std::string& directory, int32_t number, uint16_t bits, bool set) {
  std::string path = netmail_path(directory, number);
  dos_file file;
  if (file.open(path, "r+b", share_mode::deny_none) != 0) {
    report_open_error(path);
    return 1;
  }
  uint8_t bytes[MSG_HEADER_SIZE];
  if (!read_header(file, bytes)) {
    close_keeping_errno(file);
    report_read_error(path);
    return 1;
  }
  // Only the attribute word changes: the other bytes go back as they came,
  // whatever lies behind the texts' terminators.
  uint16_t attribute = get_u16(bytes, MSG_ATTRIBUTE_OFF);
  put_u16(bytes, MSG_ATTRIBUTE_OFF, static_cast<uint16_t>(set ? attribute | bits : attribute & ~bits));
  // The header reaches the disk only when the file is closed.
  if (file.seek(0, SEEK_SET) != 0 || file.write(bytes, MSG_HEADER_SIZE) != MSG_HEADER_SIZE || file.close() != 0) {
    close_keeping_errno(file);
    report_write_error(path);
    return 1;
  }
  return 0;
}

int write_msg_attribute(const std::string& directory, int32_t number, uint16_t attribute) {
  std::string path = netmail_path(directory, number);
  dos_file file;
  if (file.open(path, "r+b", share_mode::deny_none) != 0) {
    report_open_error(path);
    return 1;
  }
  uint8_t word[2];
  put_u16(word, 0, attribute);
  if (file.seek(static_cast<int64_t>(MSG_ATTRIBUTE_OFF), SEEK_SET) != 0 || file.write(word, sizeof word) != sizeof word ||
      file.close() != 0) {
    close_keeping_errno(file);
    report_write_error(path);
    return 1;
  }
  return 0;
}

int delete_netmail(const std::string& directory, int32_t number) {
  return delete_netmail_named(directory, std::to_string(number) + ".msg");
}

int delete_netmail_named(const std::string& directory, const std::string& name) {
  if (dos_remove(directory + name) != 0) return 1;
  int64_t number = msg_name_number(name);
  // A name that begins with no number was never counted as a message.
  if (number > 0 && number <= INT32_MAX) note_msg_deleted(directory, static_cast<int32_t>(number));
  return 0;
}

}  // namespace kestov
