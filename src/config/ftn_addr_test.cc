/*
 * Pins down the byte layout, text forms, ordering, hash and own-address choice of the address
 * functions, mostly with tables whose rows are run through one loop. The first tests work on plain
 * values, while those on the FtnAddrAka fixture fill the own addresses and zone ranges in cfg()
 * first, because select_aka and addr_with_domain read them from there. Expected addresses are
 * built with A and failures are printed with show, so neither depends on the parser or formatter
 * being tested.
 */
#include "config/ftn_addr.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <string>

#include "config/config_file.h"
#include "testing/fixture.h"

namespace kestov {
namespace {

ftn_addr A(uint16_t zone, uint16_t net, uint16_t node, uint16_t point) {
  ftn_addr a;
  a.zone = zone;
  a.net = net;
  a.node = node;
  a.point = point;
  return a;
}

// Writes all four parts even when they are 0, unlike format_addr, so a failure message can tell
// 2:240/0.1 from 2:240/0.0.
std::string show(const ftn_addr& a) {
  return std::to_string(a.zone) + ":" + std::to_string(a.net) + "/" + std::to_string(a.node) + "." +
         std::to_string(a.point);
}

// CRC-32 written out bit by bit, independent of the code under test.
uint32_t reference_crc(const std::string& text) {
  uint32_t crc = 0xFFFFFFFFu;
  for (unsigned char b : text) {
    crc ^= b;
    // Shifts the lowest bit out first and applies the reflected polynomial whenever that bit was
    // 1.
    for (int k = 0; k < 8; ++k) crc = (crc & 1) ? (crc >> 1) ^ 0xEDB88320u : crc >> 1;
  }
  return ~crc;
}

TEST(FtnAddrRecord, EightBytesLittleEndian) {
  uint8_t bytes[12];
  // The 0xAA filling shows that a write at offset 2 changes bytes 2 to 9 and leaves its neighbours
  // on both sides alone.
  std::memset(bytes, 0xAA, sizeof bytes);
  put_addr(bytes, 2, A(2, 240, 0x1234, 0xFFFF));
  const uint8_t expected[12] = {0xAA, 0xAA, 0x02, 0x00, 0xF0, 0x00, 0x34, 0x12, 0xFF, 0xFF, 0xAA, 0xAA};
  EXPECT_EQ(std::memcmp(bytes, expected, sizeof bytes), 0);

  // The bytes 01 01 read as 257, and 00 80 as 0x8000, which must stay a positive node number.
  const uint8_t in[8] = {0x15, 0x00, 0x01, 0x01, 0x00, 0x80, 0x07, 0x00};
  EXPECT_EQ(get_addr(in, 0), A(21, 257, 0x8000, 7));
}

struct parse_case {
  ftn_addr preset;
  const char* text;
  ftn_addr result;
};

TEST(FtnAddrParse, Table) {
  // No part of the preset is 0, so the table can tell a part that was kept from one that was
  // cleared: "5" keeps 2:240 but loses point 3.
  const ftn_addr p = A(2, 240, 1, 3);
  // The twenty nines end as 65535 because 10^20 is a multiple of 65536 and the number is one less.
  // In "2:24x0/5" the digits touching the slash are just "0", hence net 0.
  const parse_case cases[] = {
      {p, "5", A(2, 240, 5, 0)},
      {p, ".7", A(2, 240, 1, 7)},
      {p, "241/9", A(2, 241, 9, 0)},
      {p, "3:100/2.1", A(3, 100, 2, 1)},
      {p, "2:5", A(2, 240, 1, 0)},  // only the zone is taken
      {p, "", A(0, 0, 0, 0)},
      {A(65535, 65535, 65535, 65535), "", A(0, 0, 0, 0)},
      {A(2, 240, 5, 3), "1/2", A(2, 1, 2, 0)},
      {p, " 5", A(2, 240, 5, 0)},
      {p, "  .7", A(2, 240, 1, 7)},
      {p, "5.2", A(2, 240, 5, 2)},
      {p, "2:240/5@fidonet", A(2, 240, 5, 0)},
      {p, "2:240/5.1@fido.net", A(2, 240, 5, 1)},
      {p, "abc", A(2, 240, 0, 0)},  // no number gives 0
      {p, "10:20", A(10, 240, 1, 0)},
      {p, "7/", A(2, 7, 0, 0)},
      {p, "/5", A(2, 0, 5, 0)},
      {p, "2:24x0/5", A(2, 0, 5, 0)},  // the net is the digit run right before the slash
      {p, "1:2/3.4.5", A(1, 2, 3, 4)},
      {p, "+3:1/1", A(3, 1, 1, 0)},
      {p, " 4:5/6", A(4, 5, 6, 0)},
      {p, "70000", A(2, 240, 4464, 0)},  // kept in 16 bits
      {p, "-1", A(2, 240, 65535, 0)},
      {p, "2:240/-5", A(2, 240, 65531, 0)},
      {p, "65535:65535/65535.65535", A(65535, 65535, 65535, 65535)},
      {p, "99999999999999999999", A(2, 240, 65535, 0)},
      {A(0, 0, 0, 0), "2:240/5.1", A(2, 240, 5, 1)},
  };
  for (const parse_case& c : cases) {
    // parse_addr changes its argument in place, so each row works on a copy and the preset is
    // still there for the message.
    ftn_addr a = c.preset;
    parse_addr(c.text, a);
    EXPECT_EQ(a, c.result) << "text \"" << c.text << "\" preset " << show(c.preset) << " gave " << show(a);
  }
}

TEST(FtnAddrParse, WithDomain) {
  struct domain_case {
    const char* text;
    const char* preset_domain;
    ftn_addr addr;
    std::string domain;
  };
  const std::string long_domain(100, 'd');
  // The table keeps only a pointer into this string, so it must live until the loop has finished.
  const std::string long_text = "1:2/3@" + long_domain;
  // A text without "@" keeps the preset domain, while a bare "@" at the end empties it. The first
  // "@" is the separator, so "a@b" stays whole, and 100 letters are cut to 63.
  const domain_case cases[] = {
      {"2:240/5@fidonet", "", A(2, 240, 5, 0), "fidonet"},
      {"2:240/5", "keep", A(2, 240, 5, 0), "keep"},
      {"2:240/5.1@", "keep", A(2, 240, 5, 1), ""},
      {"3:1/1@a@b", "", A(3, 1, 1, 0), "a@b"},
      {long_text.c_str(), "", A(1, 2, 3, 0), std::string(63, 'd')},
  };
  for (const domain_case& c : cases) {
    ftn_addr_domain a;
    // None of the expected addresses has a 9 in it, so a part left over from this preset would
    // show.
    a.addr = A(9, 9, 9, 9);
    a.domain = c.preset_domain;
    parse_addr_domain(c.text, a);
    EXPECT_EQ(a.addr, c.addr) << "text \"" << c.text << "\" gave " << show(a.addr);
    EXPECT_EQ(a.domain, c.domain) << "text \"" << c.text << "\"";
  }
}

struct format_case {
  ftn_addr addr;
  const char* text;
};

TEST(FtnAddrFormat, Table) {
  // Leading zero parts are left out, but a nonzero zone forces the net to be written, as in
  // "2:0/5". The row 0:0/0.5 gives "0": it is not all zero, so the node is written, yet a point
  // needs a nonzero node.
  const format_case cases[] = {
      {A(2, 240, 5, 1), "2:240/5.1"},
      {A(2, 240, 5, 0), "2:240/5"},
      {A(0, 240, 5, 0), "240/5"},
      {A(0, 0, 5, 0), "5"},
      {A(2, 240, 0, 1), "2:240/0"},  // a point of node 0 is not written
      {A(0, 0, 0, 0), ""},
      {A(0, 0, 0, 5), "0"},
      {A(2, 0, 5, 0), "2:0/5"},
      {A(0, 0, 5, 3), "5.3"},
      {A(0, 7, 0, 0), "7/0"},
      {A(65535, 65535, 65535, 65535), "65535:65535/65535.65535"},
  };
  for (const format_case& c : cases) {
    EXPECT_EQ(format_addr(c.addr), c.text) << show(c.addr);
    EXPECT_STREQ(addr_text(c.addr), c.text) << show(c.addr);
  }
}

TEST(FtnAddrFormat, WithDomain) {
  ftn_addr_domain a;
  a.addr = A(2, 240, 5, 1);
  a.domain = "fidonet";
  EXPECT_EQ(format_addr_domain(a), "2:240/5.1@fidonet");
  EXPECT_STREQ(addr_domain_text(a), "2:240/5.1@fidonet");
  a.domain.clear();
  EXPECT_EQ(format_addr_domain(a), "2:240/5.1");
  // An all-zero address has an empty text, which leaves just the "@" and the domain.
  a.addr = A(0, 0, 0, 0);
  a.domain = "x";
  EXPECT_EQ(format_addr_domain(a), "@x");
}

TEST(FtnAddrFormat, OneResultOfEachTextAtATime) {
  ftn_addr_domain d;
  d.addr = A(1, 2, 3, 4);
  d.domain = "dom";
  // Both pointers are held across the other call, which works because the two functions keep their
  // results in different strings. Two addr_text calls could not be checked this way.
  const char* plain = addr_text(A(2, 240, 5, 0));
  const char* with_domain = addr_domain_text(d);
  EXPECT_STREQ(plain, "2:240/5");
  EXPECT_STREQ(with_domain, "1:2/3.4@dom");
}

TEST(FtnAddrFormat, ParseReadsWhatFormatWrites) {
  // Each of these has a nonzero zone, so the text names zone, net and node and nothing of the
  // preset 7:7/7.7 shows through. An address of zone 0 would come back with zone 7.
  const ftn_addr addrs[] = {A(2, 240, 5, 1), A(2, 240, 5, 0), A(1, 0, 1, 0), A(65535, 1, 65535, 9)};
  for (const ftn_addr& a : addrs) {
    ftn_addr back = A(7, 7, 7, 7);
    parse_addr(format_addr(a), back);
    EXPECT_EQ(back, a) << show(a);
  }
}

TEST(FtnAddrCompare, Table) {
  struct compare_case {
    ftn_addr a;
    ftn_addr b;
    int result;
  };
  // The result is the difference in the first part that differs, not just its sign: nets 1 and 240
  // give -239, and the higher node of the first address no longer matters.
  const compare_case cases[] = {
      {A(1, 999, 999, 9), A(2, 1, 1, 0), -1},
      {A(2, 240, 5, 0), A(2, 240, 5, 0), 0},
      {A(2, 240, 5, 0), A(2, 240, 3, 0), 2},
      {A(2, 240, 5, 1), A(2, 240, 5, 0), 1},
      {A(2, 1, 5, 0), A(2, 240, 1, 0), -239},
      {A(65535, 0, 0, 0), A(1, 0, 0, 0), 65534},  // unsigned fields
      {A(0, 0, 0, 0), A(0, 0, 0, 65535), -65535},
  };
  for (const compare_case& c : cases) {
    EXPECT_EQ(compare_addr(c.a, c.b), c.result) << show(c.a) << " vs " << show(c.b);
  }
}

TEST(FtnAddrHash, CrcOfTheFullText) {
  EXPECT_EQ(reference_crc("123456789"), 0xCBF43926u);  // the reference itself
  struct hash_case {
    ftn_addr addr;
    const char* text;
  };
  const hash_case cases[] = {
      {A(2, 240, 5, 0), "2:240/5.0"},
      {A(2, 240, 5, 1), "2:240/5.1"},
      {A(0, 0, 0, 0), "0:0/0.0"},
      {A(65535, 65535, 65535, 65535), "65535:65535/65535.65535"},
  };
  for (const hash_case& c : cases) EXPECT_EQ(addr_hash(c.addr), reference_crc(c.text)) << c.text;
  // Two addresses that differ in the point alone must hash differently here.
  EXPECT_NE(addr_hash(A(2, 240, 5, 0)), addr_hash(A(2, 240, 5, 1)));
}

TEST(FtnAddrList, Membership) {
  // Slot 1 has net 0 and node 7 but no zone, so looking up that very address must fail.
  const ftn_addr list[4] = {A(2, 240, 5, 0), A(0, 0, 7, 0), A(21, 1, 100, 2), A(3, 3, 3, 3)};
  EXPECT_EQ(addr_in_list(A(2, 240, 5, 0), list, 4), 1);
  EXPECT_EQ(addr_in_list(A(21, 1, 100, 2), list, 4), 1);
  EXPECT_EQ(addr_in_list(A(21, 1, 100, 0), list, 4), 0);
  EXPECT_EQ(addr_in_list(A(0, 0, 7, 0), list, 4), 0);  // a zone-0 entry is an empty slot
  EXPECT_EQ(addr_in_list(A(3, 3, 3, 3), list, 3), 0);  // beyond the count
  EXPECT_EQ(addr_in_list(A(3, 3, 3, 3), list, 4), 1);
  EXPECT_EQ(addr_in_list(A(2, 240, 5, 0), list, 0), 0);
  EXPECT_EQ(addr_in_list(A(2, 240, 5, 0), nullptr, 4), 0);
}

TEST(FtnAddrMatch, Table) {
  struct match_case {
    const char* pattern;
    ftn_addr addr;
    int result;
  };
  // The pattern has to cover the whole text, so "1:*" does not find the "1:" inside "21:1/1". It
  // is tried on the short form: "*.*" needs a written point, and "?*" fails on the all-zero
  // address because its text is empty.
  const match_case cases[] = {
      {"2:240/*", A(2, 240, 5, 0), 1},
      {"2:240/*", A(2, 240, 5, 1), 1},
      {"2:240/5", A(2, 240, 5, 1), 0},
      {"2:240/5", A(2, 240, 5, 0), 1},
      {"2:24?/5", A(2, 241, 5, 0), 1},
      {"2:24[0-4]/*", A(2, 245, 1, 0), 0},
      {"*", A(0, 0, 0, 0), 1},
      {"?*", A(0, 0, 0, 0), 0},
      {"*.*", A(2, 240, 5, 0), 0},
      {"*.*", A(2, 240, 5, 3), 1},
      {"1:*", A(21, 1, 1, 0), 0},
  };
  for (const match_case& c : cases) {
    EXPECT_EQ(match_addr(c.pattern, c.addr), c.result) << c.pattern << " on " << show(c.addr);
  }
}

// The own addresses and zone domains live in the configuration record.
class FtnAddrAka : public testing::dos_test {
 protected:
  void SetUp() override {
    dos_test::SetUp();
    // Slot 0 is also the last resort of select_aka. It shares zone 2 with slot 3, which is
    // therefore never the one chosen for that zone.
    cfg().aka[0] = A(2, 240, 500, 0);
    cfg().aka[1] = A(21, 1, 100, 0);
    cfg().aka[2] = A(1, 2, 3, 0);
    cfg().aka[3] = A(2, 241, 7, 1);
    cfg().aka[4] = A(100, 5, 5, 0);
    cfg().aka[6] = A(7, 9, 9, 0);  // slot 5 is empty
    // The highest slot, filled to show that the search runs to the end of the table.
    cfg().aka[40] = A(300, 1, 1, 0);
    // The ranges overlap on purpose: zone 21 lies within entries 1, 2 and 5, but entry 1 is
    // disabled by its zero bound, so entry 2 decides.
    set_domain(0, 1, 6, "fidonet");
    set_domain(1, 0, 30, "nozero");   // a zero bound: the entry does not count
    set_domain(2, 20, 29, "fsxnet");
    set_domain(3, 50, 60, "nobody");  // no own address in the range
    set_domain(4, 100, 100, "local");
    set_domain(5, 20, 25, "second");  // covered by an earlier entry
    set_domain(6, 90, 80, "reversed");
    set_domain(14, 300, 300, "last");
  }
  static void set_domain(int i, uint16_t low, uint16_t high, const char* name) {
    cfg().zone_domain[i].low_zone = low;
    cfg().zone_domain[i].high_zone = high;
    cfg().zone_domain[i].domain = name;
  }
};

TEST_F(FtnAddrAka, SelectAka) {
  struct aka_case {
    ftn_addr dest;
    int index;
    ftn_addr addr;
    const char* domain;
  };
  // Zone 29 has no own address, yet it gets slot 1 of zone 21 because both lie in 20 to 29. Zone
  // 85 falls between the reversed bounds 90 and 80, which match nothing, so it ends at the main
  // address.
  const aka_case cases[] = {
      {A(2, 5, 6, 0), 0, A(2, 240, 500, 0), "fidonet"},
      // The first own address inside the domain's range, not the one of the
      // same zone.
      {A(1, 1, 1, 0), 0, A(2, 240, 500, 0), "fidonet"},
      {A(21, 3, 3, 0), 1, A(21, 1, 100, 0), "fsxnet"},
      {A(29, 3, 3, 0), 1, A(21, 1, 100, 0), "fsxnet"},
      {A(100, 1, 1, 0), 4, A(100, 5, 5, 0), "local"},
      {A(300, 1, 1, 0), 40, A(300, 1, 1, 0), "last"},
      // A domain without own address: the same zone, without domain.
      {A(55, 1, 1, 0), -1, A(2, 240, 500, 0), "fidonet"},
      // No domain: the own address of the same zone, without domain.
      {A(7, 1, 1, 0), 6, A(7, 9, 9, 0), ""},
      // Nothing fits: the main address with its zone's domain.
      {A(8, 1, 1, 0), -1, A(2, 240, 500, 0), "fidonet"},
      {A(85, 1, 1, 0), -1, A(2, 240, 500, 0), "fidonet"},
      // An empty slot is never chosen, not even for a zone-0 destination.
      {A(0, 0, 0, 0), -1, A(2, 240, 500, 0), "fidonet"},
      {A(0, 1, 2, 0), -1, A(2, 240, 500, 0), "fidonet"},
  };
  for (const aka_case& c : cases) {
    ftn_addr_domain out;
    out.addr = A(9, 9, 9, 9);
    // The stale values prove that select_aka replaces both address and domain, also where the
    // resulting domain is empty.
    out.domain = "stale";
    EXPECT_EQ(select_aka(out, c.dest), c.index) << "dest " << show(c.dest);
    EXPECT_EQ(out.addr, c.addr) << "dest " << show(c.dest) << " gave " << show(out.addr);
    EXPECT_EQ(out.domain, c.domain) << "dest " << show(c.dest);
  }
}

TEST_F(FtnAddrAka, SameZoneWhenDomainHasNoAddress) {
  // Slot 7 turns zone 55 from a last-resort case into a regular domain match, which is why the
  // domain is now filled in.
  cfg().aka[7] = A(55, 9, 9, 0);
  ftn_addr_domain out;
  // Zone 55 lies in "nobody", which holds aka 7 now.
  EXPECT_EQ(select_aka(out, A(55, 1, 1, 0)), 7);
  EXPECT_EQ(out.domain, "nobody");
  // Zone 61 lies in no domain; aka 8 of zone 61 is chosen without domain.
  cfg().aka[8] = A(61, 1, 1, 0);
  EXPECT_EQ(select_aka(out, A(61, 2, 2, 0)), 8);
  EXPECT_EQ(out.addr, A(61, 1, 1, 0));
  EXPECT_EQ(out.domain, "");
}

TEST_F(FtnAddrAka, MainAddressWithoutDomain) {
  // Drops the ranges and addresses of the fixture, so no domain can be found for the main address.
  cfg() = cfg_rec{};
  cfg().aka[0] = A(9, 1, 1, 0);
  ftn_addr_domain out;
  out.domain = "stale";
  EXPECT_EQ(select_aka(out, A(8, 1, 1, 0)), -1);
  EXPECT_EQ(out.addr, A(9, 1, 1, 0));
  EXPECT_EQ(out.domain, "");
  // The address is the same main one as before, but now its zone equals the destination's, so the
  // index is 0 and not -1.
  EXPECT_EQ(select_aka(out, A(9, 5, 5, 0)), 0);
}

TEST_F(FtnAddrAka, AddrWithDomain) {
  struct domain_case {
    ftn_addr addr;
    const char* domain;
  };
  // Zone 25 is covered by "fsxnet" and "second", and the earlier entry gives the name. An address
  // outside the enabled ranges still comes back, with an empty domain in place of the stale one.
  const domain_case cases[] = {
      {A(2, 1, 1, 0), "fidonet"}, {A(6, 1, 1, 0), "fidonet"}, {A(21, 1, 1, 0), "fsxnet"},
      {A(25, 1, 1, 0), "fsxnet"}, {A(8, 1, 1, 0), ""},        {A(0, 1, 1, 0), ""},
      {A(85, 1, 1, 0), ""},       {A(300, 0, 0, 0), "last"},
  };
  for (const domain_case& c : cases) {
    ftn_addr_domain out;
    out.domain = "stale";
    addr_with_domain(out, c.addr);
    EXPECT_EQ(out.addr, c.addr) << show(c.addr);
    EXPECT_EQ(out.domain, c.domain) << show(c.addr);
  }
}

}  // namespace
}  // namespace kestov
