/*
 * Moves four-part addresses between their 8-byte record and their text, and picks the configured
 * address to show towards a destination. Text comes in through parse_addr, which cuts it at the
 * separators and has read_addr_number read the pieces; it goes out through format_addr_to, on
 * which the string forms and match_addr rest. The domain functions scan the zone ranges in cfg()
 * in order, so the earlier of two overlapping entries wins.
 */
#include "config/ftn_addr.h"

#include <cstdint>

#include "config/config_file.h"
#include "config/config_state.h"
#include "util/coding.h"
#include "util/crc32.h"
#include "util/text.h"
#include "util/wildcard.h"

namespace kestov {

namespace {

std::string_view after(std::string_view text, size_t pos) { return text.substr(pos + 1); }

// A zero bound disables the entry, and a reversed range such as 90 to 80 holds no zone. Zone 0
// never matches, because an enabled range starts at 1 or higher.
bool zone_in(const zone_domain_rec& d, uint16_t zone) {
  return d.low_zone != 0 && d.high_zone != 0 && zone >= d.low_zone && zone <= d.high_zone;
}

}  // namespace

uint16_t read_addr_number(std::string_view text) {
  size_t i = 0;
  while (i < text.size() && is_white(static_cast<unsigned char>(text[i]))) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
    negative = text[i] == '-';
    ++i;
  }
  // Since 65536 divides 2^32, the low 16 bits stay right however long the number is: 70000 ends as
  // 4464.
  uint32_t value = 0;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i)
    value = value * 10 + static_cast<uint32_t>(text[i] - '0');  // wraps like the 16-bit store
  if (negative) value = 0u - value;
  return static_cast<uint16_t>(value);
}

ftn_addr get_addr(const uint8_t* p, size_t off) {
  ftn_addr a;
  a.zone = get_u16(p, off);
  a.net = get_u16(p, off + 2);
  a.node = get_u16(p, off + 4);
  a.point = get_u16(p, off + 6);
  return a;
}

void put_addr(uint8_t* p, size_t off, const ftn_addr& a) {
  put_u16(p, off, a.zone);
  put_u16(p, off + 2, a.net);
  put_u16(p, off + 4, a.node);
  put_u16(p, off + 6, a.point);
}

void parse_addr(std::string_view text, ftn_addr& a) {
  // An empty text clears the whole preset instead of keeping it.
  if (text.empty()) {
    a = ftn_addr{};
    return;
  }
  size_t colon = text.find(':');
  size_t slash = text.find('/');
  size_t dot = text.find('.');
  if (colon != std::string_view::npos) a.zone = read_addr_number(text);
  if (slash != std::string_view::npos) {
    // The net is the run of digits right before the slash.
    size_t start = slash;
    while (start > 0 && text[start - 1] >= '0' && text[start - 1] <= '9') --start;
    a.net = read_addr_number(text.substr(start, slash - start));
    a.node = read_addr_number(after(text, slash));
  }
  // A lone number is the node. In "2:5" the 5 is ignored, and in ".7" the preset node stays.
  if (colon == std::string_view::npos && slash == std::string_view::npos) {
    size_t first = text.find_first_not_of(' ');
    if (first == std::string_view::npos || text[first] != '.') a.node = read_addr_number(text);
  }
  // The point is never inherited: "5" on the preset 2:240/1.3 gives point 0.
  a.point = dot == std::string_view::npos ? 0 : read_addr_number(after(text, dot));
}

void parse_addr_domain(std::string_view text, ftn_addr_domain& a) {
  parse_addr(text, a.addr);
  size_t at = text.find('@');
  if (at != std::string_view::npos) a.domain = std::string(after(text, at).substr(0, MAX_DOMAIN));
}

namespace {

// The decimal digits of v at buf; their count.
size_t put_decimal(char* buf, unsigned v) {
  char digits[10];
  size_t n = 0;
  do {
    digits[n++] = static_cast<char>('0' + v % 10);
    v /= 10;
  } while (v != 0);
  for (size_t i = 0; i < n; ++i) buf[i] = digits[n - 1 - i];
  return n;
}

}  // namespace

// The longest text, four five-digit numbers and three separators, takes 23 bytes. The all-zero
// address gives length 0.
size_t format_addr_to(char* buf, const ftn_addr& a) {
  if (a.zone == 0 && a.net == 0 && a.node == 0 && a.point == 0) return 0;
  size_t n = 0;
  if (a.zone != 0) {
    n += put_decimal(buf + n, a.zone);
    buf[n++] = ':';
  }
  if (a.zone != 0 || a.net != 0) {
    n += put_decimal(buf + n, a.net);
    buf[n++] = '/';
  }
  n += put_decimal(buf + n, a.node);
  // A point on node 0 is dropped, so 2:240/0.1 does not survive a round trip through text.
  if (a.point != 0 && a.node != 0) {
    buf[n++] = '.';
    n += put_decimal(buf + n, a.point);
  }
  return n;
}

std::string format_addr(const ftn_addr& a) {
  char buf[MAX_ADDR_TEXT];
  return std::string(buf, format_addr_to(buf, a));
}

std::string format_addr_domain(const ftn_addr_domain& a) {
  std::string s = format_addr(a.addr);
  if (!a.domain.empty()) s += "@" + a.domain;
  return s;
}

// The pointer refers to one shared string, so the next call replaces the text; copy it to keep it
// longer.
const char* addr_text(const ftn_addr& a) {
  std::string& result = the_config().addr_text;
  result = format_addr(a);
  return result.c_str();
}

const char* addr_domain_text(const ftn_addr_domain& a) {
  std::string& result = the_config().addr_domain_text;
  result = format_addr_domain(a);
  return result.c_str();
}

int compare_addr(const ftn_addr& a, const ftn_addr& b) {
  if (a.zone != b.zone) return int{a.zone} - int{b.zone};
  if (a.net != b.net) return int{a.net} - int{b.net};
  if (a.node != b.node) return int{a.node} - int{b.node};
  return int{a.point} - int{b.point};
}

// Hashes all four parts, zeros included, so 2:240/5 goes in as "2:240/5.0" and not in its short
// form.
uint32_t addr_hash(const ftn_addr& a) {
  std::string text = str_printf("%u:%u/%u.%u", unsigned{a.zone}, unsigned{a.net}, unsigned{a.node},
                                unsigned{a.point});
  return crc32_buffer(text.data(), 0xFFFFFFFFu, text.size());
}

int addr_in_list(const ftn_addr& a, const ftn_addr* list, int count) {
  if (!list) return 0;
  for (int i = 0; i < count; ++i) {
    if (list[i].zone == 0) continue;
    if (list[i] == a) return 1;
  }
  return 0;
}

int match_addr(std::string_view pattern, const ftn_addr& a) {
  return match_pattern(pattern, format_addr(a)) ? 1 : 0;
}

void addr_with_domain(ftn_addr_domain& out, const ftn_addr& a) {
  out = ftn_addr_domain{};
  out.addr = a;
  for (const zone_domain_rec& d : cfg().zone_domain) {
    if (zone_in(d, a.zone)) {
      out.domain = d.domain.substr(0, MAX_DOMAIN);
      return;
    }
  }
}

// The output is cleared before dest is read, so dest must not refer to the address inside out.
int select_aka(ftn_addr_domain& out, const ftn_addr& dest) {
  out = ftn_addr_domain{};
  for (const zone_domain_rec& d : cfg().zone_domain) {
    if (!zone_in(d, dest.zone)) continue;
    for (int i = 0; i < MAX_AKA; ++i) {
      // Any own address within the range will do, even one of another zone than dest: with a range
      // of 1 to 6, an own zone 2 in a lower slot beats an own zone 1.
      if (zone_in(d, cfg().aka[i].zone)) {
        out.addr = cfg().aka[i];
        out.domain = d.domain.substr(0, MAX_DOMAIN);
        return i;
      }
    }
    break;  // only the first domain entry that covers the zone counts
  }
  // An empty slot is no address of ours, even towards a zone-0 destination.
  for (int i = 0; i < MAX_AKA; ++i) {
    // A match here means that no domain covers the zone, since the loop above would have found
    // this address otherwise; the domain therefore stays empty.
    if (cfg().aka[i].zone != 0 && cfg().aka[i].zone == dest.zone) {
      out.addr = cfg().aka[i];
      return i;
    }
  }
  addr_with_domain(out, cfg().aka[0]);
  return -1;
}

}  // namespace kestov
