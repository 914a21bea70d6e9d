/*
 * Turns the settings of the outbound into the text of their file and back, and looks up a link's
 * packet password in them. parse_bso_settings() cuts each line into a key and a rest with
 * split_word() and checks the value before storing it; the first bad line ends the reading.
 */
#include "bso/bso_settings.h"

#include "config/ftn_addr.h"

namespace kestov {

namespace {

// packet_password_of() returns a reference, so the empty answer needs an object that outlives the
// call.
const std::string NO_PASSWORD;

// The first word of text, and text after it without its blanks.
std::string_view split_word(std::string_view& text) {
  // "packet_password 2:240/6 Secret" gives "packet_password" and leaves "2:240/6 Secret". Text
  // that starts with a blank gives an empty word, so an indented line is rejected as an unknown
  // key.
  size_t end = text.find(' ');
  std::string_view word = text.substr(0, end);
  text = end == std::string_view::npos ? std::string_view() : text.substr(end);
  while (!text.empty() && text[0] == ' ') text.remove_prefix(1);
  return word;
}

bool all_digits(std::string_view text) {
  // At most five digits keep std::stoul within its range; 99999 still passes, so callers compare
  // with 65535 themselves.
  if (text.empty() || text.size() > 5) return false;
  for (char c : text)
    if (c < '0' || c > '9') return false;
  return true;
}

// A full address "z:n/f" or "z:n/f.p" and nothing else.
bool read_full_addr(std::string_view text, ftn_addr& out) {
  size_t colon = text.find(':');
  size_t slash = text.find('/');
  if (colon == std::string_view::npos || slash == std::string_view::npos || slash < colon) return false;
  // "2:240/5.1" splits into 2, 240, 5 and 1. A second colon or slash ends up inside a part and
  // fails the digit check, as does the empty point of "2:240/5.".
  size_t dot = text.find('.', slash);
  std::string_view zone = text.substr(0, colon);
  std::string_view net = text.substr(colon + 1, slash - colon - 1);
  std::string_view node = text.substr(slash + 1, dot == std::string_view::npos ? std::string_view::npos : dot - slash - 1);
  std::string_view point = dot == std::string_view::npos ? "0" : text.substr(dot + 1);
  for (std::string_view part : {zone, net, node, point}) {
    if (!all_digits(part) || std::stoul(std::string(part)) > 65535) return false;
  }
  out = ftn_addr{};
  parse_addr(text, out);
  return out.zone != 0;
}

}  // namespace

bool valid_packet_password(std::string_view password) {
  if (password.empty() || password.size() > MAX_PACKET_PASSWORD) return false;
  for (char c : password)
    if (c <= ' ' || c > '~') return false;
  return true;
}

std::string format_bso_settings(const bso_settings& s) {
  std::string text =
      "# kestov-bso: the outbound of the mailer and the links' packet passwords.\n"
      "# Written by kestov-setup compile from kestov.toml; edit kestov.toml instead.\n";
  // An empty outbound and zone 0 write no line; parsing then leaves the same defaults.
  if (!s.outbound.empty()) text += "outbound " + s.outbound + "\n";
  if (s.zone != 0) text += "zone " + std::to_string(s.zone) + "\n";
  for (const auto& [addr, password] : s.packet_passwords)
    text += "packet_password " + format_addr(addr) + " " + password + "\n";
  return text;
}

bool parse_bso_settings(std::string_view text, bso_settings& out, bso_settings_problem& problem) {
  out = bso_settings{};
  int number = 0;
  while (!text.empty()) {
    size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
    // Blank and comment lines count too, so the number matches what an editor shows.
    ++number;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    while (!line.empty() && line.back() == ' ') line.remove_suffix(1);
    if (line.empty() || line[0] == '#') continue;
    problem.line = number;
    std::string_view rest = line;
    std::string_view key = split_word(rest);
    if (key == "outbound") {
      if (rest.empty() || rest.find(' ') != std::string_view::npos || rest.back() != '\\') {
        problem.text = "outbound must be one directory ending in a backslash";
        return false;
      }
      out.outbound = std::string(rest);
    } else if (key == "zone") {
      if (!all_digits(rest) || std::stoul(std::string(rest)) > 65535) {
        problem.text = "zone must be a number from 0 to 65535";
        return false;
      }
      out.zone = static_cast<uint16_t>(std::stoul(std::string(rest)));
    } else if (key == "packet_password") {
      ftn_addr addr;
      std::string_view addr_text = split_word(rest);
      if (!read_full_addr(addr_text, addr)) {
        problem.text = "packet_password needs a full address";
        return false;
      }
      if (!valid_packet_password(rest)) {
        problem.text = "a packet password is 1 to 8 printable characters without blanks";
        return false;
      }
      // Repeated addresses are all kept and the lookup takes the first, whereas a repeated
      // outbound or zone line replaces the earlier value.
      out.packet_passwords.emplace_back(addr, std::string(rest));
    } else {
      problem.text = "unknown key \"" + std::string(key) + "\"";
      return false;
    }
  }
  return true;
}

const std::string& packet_password_of(const bso_settings& s, const ftn_addr& addr) {
  for (const auto& [a, password] : s.packet_passwords)
    if (a == addr) return password;
  return NO_PASSWORD;
}

}  // namespace kestov
