#include "toss/tic_parser.h"

#include <cstdint>
#include <limits>
#include <new>

#include "config/config_file.h"
#include "log/log_file.h"
#include "log/messages.h"
#include "platform/dos_error.h"
#include "platform/dos_file.h"
#include "platform/dos_process.h"
#include "toss/inbound_scan.h"
#include "util/text.h"

namespace kestov {

namespace {

constexpr char CTRL_Z = 26;

enum class tic_field { area, from, to, rtrcpt, dest, file, size, date, crc, pw, log };

// The keywords the parser reads, each with the blank that must follow it; a
// line that begins with none of them stays in the text for the later steps.
struct tic_keyword {
  std::string_view keyword;
  tic_field field;
};

constexpr tic_keyword PARSED_KEYWORDS[] = {
    {"AREA ", tic_field::area},   {"FROM ", tic_field::from}, {"TO ", tic_field::to},
    {"RTRCPT ", tic_field::rtrcpt}, {"DEST ", tic_field::dest}, {"FILE ", tic_field::file},
    {"SIZE ", tic_field::size},   {"DATE ", tic_field::date}, {"CRC ", tic_field::crc},
    {"PW ", tic_field::pw},       {"LOG ", tic_field::log},
};

bool starts_with_nocase(std::string_view line, std::string_view keyword) {
  return line.size() >= keyword.size() && equal_nocase(line.substr(0, keyword.size()), keyword);
}

const tic_keyword* find_keyword(std::string_view line) {
  for (const tic_keyword& k : PARSED_KEYWORDS)
    if (starts_with_nocase(line, k.keyword)) return &k;
  return nullptr;
}

// What follows the first blank and the blanks after it, to the line end.
std::string_view raw_value(std::string_view line) {
  size_t p = line.find(' ');
  if (p == std::string_view::npos) return {};
  while (p < line.size() && line[p] == ' ') ++p;
  return line.substr(p);
}

// The number after the first blank (empty when the line has none).
std::string_view number_text(std::string_view line) {
  size_t p = line.find(' ');
  return p == std::string_view::npos ? std::string_view() : line.substr(p + 1);
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

int hex_digit(char c) {
  if (is_digit(c)) return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// atol of a 32-bit long: white space, sign, digits; the value saturates at the
// limits of a signed 32-bit number as strtol does.
uint32_t read_decimal(std::string_view s) {
  size_t p = 0;
  while (p < s.size() && is_white(static_cast<unsigned char>(s[p]))) ++p;
  bool negative = false;
  if (p < s.size() && (s[p] == '+' || s[p] == '-')) negative = s[p++] == '-';
  int64_t value = 0;
  const int64_t limit = negative ? -static_cast<int64_t>(std::numeric_limits<int32_t>::min())
                                 : std::numeric_limits<int32_t>::max();
  for (; p < s.size() && is_digit(s[p]); ++p) {
    value = value * 10 + (s[p] - '0');
    if (value > limit) value = limit;
  }
  return static_cast<uint32_t>(static_cast<int32_t>(negative ? -value : value));
}

// strtoul of a 32-bit unsigned long, base 10: white space, sign, digits;
// saturates at 0xFFFFFFFF. A CRC written in decimal needs all 32 bits: read as
// a signed number, every CRC above 2,147,483,647 would come out wrong.
uint32_t read_unsigned_decimal(std::string_view s) {
  size_t p = 0;
  while (p < s.size() && is_white(static_cast<unsigned char>(s[p]))) ++p;
  bool negative = false;
  if (p < s.size() && (s[p] == '+' || s[p] == '-')) negative = s[p++] == '-';
  uint64_t value = 0;
  for (; p < s.size() && is_digit(s[p]); ++p) {
    value = value * 10 + static_cast<uint64_t>(s[p] - '0');
    if (value > 0xFFFFFFFFu) return 0xFFFFFFFFu;
  }
  uint32_t v = static_cast<uint32_t>(value);
  return negative ? 0u - v : v;
}

// "%lx" of a 32-bit unsigned long: white space, sign, an optional 0x, hex
// digits of either case; saturates at 0xFFFFFFFF as strtoul does.
uint32_t read_hex(std::string_view s) {
  size_t p = 0;
  while (p < s.size() && is_white(static_cast<unsigned char>(s[p]))) ++p;
  bool negative = false;
  if (p < s.size() && (s[p] == '+' || s[p] == '-')) negative = s[p++] == '-';
  if (p + 2 < s.size() && s[p] == '0' && (s[p + 1] == 'x' || s[p + 1] == 'X') && hex_digit(s[p + 2]) >= 0)
    p += 2;
  uint64_t value = 0;
  for (; p < s.size() && hex_digit(s[p]) >= 0; ++p) {
    value = value * 16 + static_cast<uint64_t>(hex_digit(s[p]));
    if (value > 0xFFFFFFFFu) return 0xFFFFFFFFu;
  }
  uint32_t v = static_cast<uint32_t>(value);
  return negative ? 0u - v : v;
}

// A "LOG " line: the report, then the text under it in the log and on the
// console. The text comes from outside and is never used as a format.
void report_log_line(const tic_entry& entry, std::string_view line) {
  msg_out(0, "TIC %-12s von %s (Area: \"%s\") hat einen Logeintrag:", entry.tic_name.c_str(),
          format_addr(entry.from).c_str(), entry.area_tag.c_str());
  std::string text(line.substr(4));
  if (log_is_open() && the_log().log_level >= 0) write_log_line("         " + text + "\n");
  console_write(1, text + "\n");
}

void set_file_name(tic_entry& entry, std::string_view line) {
  std::string_view value = raw_value(line);
  if (unsafe_file_value(value)) {
    entry.file_name.clear();
    entry.file_name_unsafe = true;
    return;
  }
  entry.file_name = lower_copy(value);
  entry.file_name_unsafe = false;
}

void apply_line(tic_entry& entry, std::string_view line) {
  const tic_keyword* k = find_keyword(line);
  if (!k) return;
  switch (k->field) {
    case tic_field::area:
      tic_value(entry.area_tag, MAX_TIC_AREA_TAG, line);
      str_upper(entry.area_tag);
      break;
    case tic_field::from:
      tic_address(entry.from, line);
      break;
    case tic_field::to:
      tic_address(entry.to, line);
      break;
    case tic_field::rtrcpt:
      tic_address(entry.rtrcpt, line);
      break;
    case tic_field::dest:
      tic_address(entry.dest, line);
      break;
    case tic_field::file:
      set_file_name(entry, line);
      break;
    case tic_field::size:
      entry.size = static_cast<int32_t>(tic_number(line, true));
      break;
    case tic_field::date:
      entry.date = static_cast<int32_t>(tic_number(line, false));
      break;
    case tic_field::crc:
      entry.crc = tic_number(line, false);
      break;
    case tic_field::pw:
      tic_value(entry.pw, MAX_TIC_PW, line);
      str_upper(entry.pw);
      break;
    case tic_field::log:
      report_log_line(entry, line);
      break;
  }
}

}  // namespace

std::string received_file_value(std::string_view text) {
  text = text.substr(0, text.find('\0'));
  std::string value;
  while (!text.empty()) {
    size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    const tic_keyword* k = find_keyword(line);
    if (k && k->field == tic_field::file) value.assign(raw_value(line));
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  // Escape sequences or backspaces from outside must not reach the log or
  // the console.
  for (char& c : value)
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = '?';
  return value;
}

bool unsafe_file_value(std::string_view value) {
  if (value.empty() || value.size() > MAX_FILE_NAME) return true;
  if (value == "." || value == "..") return true;
  return value.find_first_of("\\/:") != std::string_view::npos;
}

void tic_value(std::string& destination, size_t limit, std::string_view line) {
  destination.assign(raw_value(line).substr(0, limit));
}

void tic_address(ftn_addr& address, std::string_view line) {
  size_t p = line.rfind(' ');
  std::string_view word = p == std::string_view::npos ? line : line.substr(p + 1);
  address = ftn_addr{};
  parse_addr(word.substr(0, 99), address);
}

uint32_t tic_number(std::string_view line, bool decimal) {
  std::string_view number = number_text(line);
  if (decimal) return read_decimal(number);
  // The value proper: after the blanks, up to the next blank.
  size_t start = number.find_first_not_of(' ');
  std::string_view value = start == std::string_view::npos ? std::string_view() : number.substr(start);
  value = value.substr(0, value.find(' '));
  bool letter = false;
  size_t digits = 0;
  for (char c : value) {
    if (is_letter(c)) letter = true;
    if (is_digit(c)) ++digits;
  }
  return letter || digits <= 8 ? read_hex(number) : read_unsigned_decimal(number);
}

void parse_tic(tic_entry& entry) {
  entry.size = 0;
  std::string_view text = entry.text;
  text = text.substr(0, text.find('\0'));
  while (!text.empty()) {
    size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    apply_line(entry, line);
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  // A TIC without a File line names no file either.
  if (entry.file_name.empty()) entry.file_name_unsafe = true;
}

int read_tic_text(tic_entry& entry) {
  std::string path = entry.inbound_dir + entry.tic_name;
  dos_file file;
  if (file.open(path, "rb", share_mode::deny_none) != 0) {
    report_open_error(path);
    return 1;
  }
  size_t limit = entry.size < 0 ? 0 : static_cast<size_t>(entry.size);
  std::string text;
  try {
    text.reserve(limit);
  } catch (const std::exception&) {
    file.close();
    report_no_memory("read_tics()");
    return 1;
  }
  char buffer[4096];
  bool done = false;
  while (!done && text.size() < limit) {
    size_t n = file.read(buffer, sizeof buffer);
    for (size_t i = 0; i < n && !done; ++i) {
      char c = buffer[i];
      if (c == CTRL_Z || c == '\0') {
        done = true;
      } else if (c != '\r') {
        text.push_back(c);
        if (text.size() >= limit) done = true;
      }
    }
    if (n < sizeof buffer) break;
  }
  // A TIC read only in part would be tossed with lines missing: it waits for
  // the next run instead.
  if (file.error()) {
    report_read_error(path);
    file.close();
    return 1;
  }
  file.close();
  entry.text = std::move(text);
  return 0;
}

unsigned read_tics(tic_table& table, unsigned count) {
  for (unsigned i = 0; i < count; ++i) {
    console_printf(1, "Lese TICs: %u\r", i + 1);
    tic_entry entry;
    if (get_ticdata(table, i, entry) != 0) {
      report_object_error("TIC");
      continue;
    }
    if (entry.tic_name.empty()) continue;
    // Skipped for the rest of the run; the TIC stays in the inbound.
    if (read_tic_text(entry) != 0) entry.tic_name.clear();
    if (put_ticdata(table, i, entry) != 0) report_object_error("TIC");
  }

  for (unsigned i = 0; i < count; ++i) {
    tic_entry entry;
    if (get_ticdata(table, i, entry) != 0) {
      report_object_error("TIC");
      continue;
    }
    if (entry.tic_name.empty()) continue;
    parse_tic(entry);
    if (put_ticdata(table, i, entry) != 0) report_object_error("TIC");
  }
  return count;
}

}  // namespace kestov
