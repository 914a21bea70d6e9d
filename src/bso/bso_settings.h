// What kestov-bso needs beyond KESTOV.CFG and the tables: the outbound of the
// mailer, its default zone and the links' packet passwords. kestov-setup
// compile writes them from kestov.toml into bso.cfg in the home directory;
// kestov-bso reads them from there and kestov-setup dump puts them back into
// the text. A pure codec of that file's text:
//
//   # comment
//   outbound d:\fido\outbound\ (the directory)
//   zone 2
//   packet_password 2:240/6 Secret
//
// The outbound is a DOS path (as the records keep directories); zone 0 or a
// missing zone line means the main address's zone.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "config/ftn_addr.h"

namespace kestov {

inline constexpr const char* BSO_SETTINGS_FILE = "bso.cfg";
// The longest packet password: the packet header's field.
inline constexpr size_t MAX_PACKET_PASSWORD = 8;

struct bso_settings {
  std::string outbound;  // DOS path ending in a backslash; empty: none given
  uint16_t zone = 0;     // 0: the main address's zone
  // By the link's main address, in the order given.
  std::vector<std::pair<ftn_addr, std::string>> packet_passwords;
};

// A packet password as a peer needs it: 1 to 8 printable ASCII characters
// without a blank.
bool valid_packet_password(std::string_view password);

// The file's text; every value on its own line, passwords in the order given.
std::string format_bso_settings(const bso_settings& s);
// What is wrong with a line of the file: its number and, in the words of
// kestov-setup (English), why.
struct bso_settings_problem {
  int line = 0;
  std::string text;
};

// Reads the text. False with problem set when a line is not one of the forms
// above or a value is out of range; the settings are then not to be used.
bool parse_bso_settings(std::string_view text, bso_settings& out, bso_settings_problem& problem);

// The packet password of the link whose main address is addr; empty when it
// has none.
const std::string& packet_password_of(const bso_settings& s, const ftn_addr& addr);

}  // namespace kestov
