/*
 * Writes and reads the two journals that let a later run finish what a killed one began, as text
 * lines of a key, a blank and a value. Formatting and parsing mirror each other, so a change to
 * one side needs the same change on the other. Parsing is strict about whole lines but ignores a
 * last line without its line feed, since a kill can cut a write short.
 */
#include "bso/bso_journal.h"

#include <cstdio>

namespace kestov {

namespace {

// Splits "key value" lines; calls each(key, value) for every whole line
// (ended by a line feed) until each gives false. False when a call did.
template <typename F>
bool each_entry(std::string_view text, F each) {
  while (!text.empty()) {
    size_t end = text.find('\n');
    // Without this, "stored 12" cut to "stored 1" would pass as another message number.
    if (end == std::string_view::npos) return true;  // cut short: not a whole line
    std::string_view line = text.substr(0, end);
    text.remove_prefix(end + 1);
    // Only the first blank separates, so a path in the value may contain blanks.
    size_t blank = line.find(' ');
    std::string_view key = line.substr(0, blank);
    std::string_view value = blank == std::string_view::npos ? std::string_view() : line.substr(blank + 1);
    if (!each(key, value)) return false;
  }
  return true;
}

bool read_number(std::string_view text, int64_t& out) {
  // 18 digits stay below the limit of int64_t, so the sum cannot overflow.
  if (text.empty() || text.size() > 18) return false;
  int64_t n = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    n = n * 10 + (c - '0');
  }
  out = n;
  return true;
}

bool read_message_number(std::string_view text, std::vector<int32_t>& out) {
  int64_t n = 0;
  if (!read_number(text, n) || n <= 0 || n > INT32_MAX) return false;
  out.push_back(static_cast<int32_t>(n));
  return true;
}

}  // namespace

std::string format_handover_journal(const handover_journal& j) {
  std::string text = "flow " + std::to_string(j.flow_size) + " " + j.flow + "\n";
  text += "packet " + j.packet + "\n";
  text += "line " + j.packet_line + "\n";
  for (int32_t n : j.messages) text += "msg " + std::to_string(n) + "\n";
  return text;
}

bool parse_handover_journal(std::string_view text, handover_journal& j) {
  j = handover_journal{};
  bool ok = each_entry(text, [&](std::string_view key, std::string_view value) {
    if (key == "flow") {
      size_t blank = value.find(' ');
      if (blank == std::string_view::npos || !read_number(value.substr(0, blank), j.flow_size)) return false;
      j.flow = value.substr(blank + 1);
    } else if (key == "packet") {
      j.packet = value;
    } else if (key == "line") {
      j.packet_line = value;
    } else if (key == "msg") {
      return read_message_number(value, j.messages);
    } else {
      return false;
    }
    return true;
  });
  // The three fixed lines must all be there; the list of messages may be empty.
  return ok && !j.flow.empty() && !j.packet.empty() && !j.packet_line.empty();
}

std::string format_unpack_journal(const unpack_journal& j) {
  char crc[16];
  // Padded to the eight digits the parser insists on: 0xab becomes "000000ab".
  std::snprintf(crc, sizeof crc, "%08lx", static_cast<unsigned long>(j.crc));
  std::string text = "packet " + std::to_string(j.size) + " " + crc + " " + j.packet + "\n";
  for (int32_t n : j.stored) text += unpack_journal_line(n);
  return text;
}

// Also used to append to a journal on disk, so both ways of writing the line agree.
std::string unpack_journal_line(int32_t number) { return "stored " + std::to_string(number) + "\n"; }

bool parse_unpack_journal(std::string_view text, unpack_journal& j) {
  j = unpack_journal{};
  bool first = true;
  bool ok = each_entry(text, [&](std::string_view key, std::string_view value) {
    if (first) {
      first = false;
      size_t b1 = value.find(' ');
      // In "99 00000000 d:\a.pkt" the blanks are at 2 and 11; what follows the second is the path.
      size_t b2 = b1 == std::string_view::npos ? b1 : value.find(' ', b1 + 1);
      if (key != "packet" || b2 == std::string_view::npos || !read_number(value.substr(0, b1), j.size)) return false;
      std::string_view crc = value.substr(b1 + 1, b2 - b1 - 1);
      // Checked first, so that the conversion below cannot throw.
      if (crc.size() != 8 || crc.find_first_not_of("0123456789abcdef") != std::string_view::npos) return false;
      j.crc = static_cast<uint32_t>(std::stoul(std::string(crc), nullptr, 16));
      j.packet = value.substr(b2 + 1);
      return !j.packet.empty();
    }
    return key == "stored" && read_message_number(value, j.stored);
  });
  // Still set when there was no whole line, so an empty journal is rejected.
  return ok && !first;
}

}  // namespace kestov
