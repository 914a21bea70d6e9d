// FidoNet-technology addresses: the 8-byte record of every file and table, its
// text forms, parsing relative to a preset, ordering, hashing and the choice of
// the own address towards a destination.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace kestov {

struct ftn_addr {
  uint16_t zone = 0;
  uint16_t net = 0;
  uint16_t node = 0;
  uint16_t point = 0;
  bool operator==(const ftn_addr&) const = default;
};
inline constexpr size_t FTN_ADDR_SIZE = 8;

struct ftn_addr_domain {
  ftn_addr addr;
  std::string domain;  // at most 63 characters
};
inline constexpr size_t FTN_ADDR_DOMAIN_SIZE = 72;
inline constexpr size_t MAX_DOMAIN = 63;

ftn_addr get_addr(const uint8_t* p, size_t off);
void put_addr(uint8_t* p, size_t off, const ftn_addr& a);

// A decimal number as atoi reads it (white space, a sign, digits, anything
// else ends it; no digits gives 0), kept in 16 bits like the record's fields:
// every number of an address text, and the point of a TOPT or FMPT line.
uint16_t read_addr_number(std::string_view text);

// Parts missing from the text keep the preset values of a.
void parse_addr(std::string_view text, ftn_addr& a);
void parse_addr_domain(std::string_view text, ftn_addr_domain& a);
std::string format_addr(const ftn_addr& a);
// The same text into buf (at least MAX_ADDR_TEXT bytes, not terminated); its length.
inline constexpr size_t MAX_ADDR_TEXT = 24;
size_t format_addr_to(char* buf, const ftn_addr& a);
std::string format_addr_domain(const ftn_addr_domain& a);
// The same forms; kept for callers written in the record style.
const char* addr_text(const ftn_addr& a);
const char* addr_domain_text(const ftn_addr_domain& a);
int compare_addr(const ftn_addr& a, const ftn_addr& b);
uint32_t addr_hash(const ftn_addr& a);
int addr_in_list(const ftn_addr& a, const ftn_addr* list, int count);
int match_addr(std::string_view pattern, const ftn_addr& a);
// Index (0-40) of the own address chosen towards dest, or -1 when the main
// address was taken as the last resort.
int select_aka(ftn_addr_domain& out, const ftn_addr& dest);
void addr_with_domain(ftn_addr_domain& out, const ftn_addr& a);

}  // namespace kestov
