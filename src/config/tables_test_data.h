// Table file bytes for tests, built at the offsets of the formats with the
// test's own writer (never with the codecs under test).
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "config/config_test_fixture.h"
#include "config/ftn_addr.h"

namespace kestov::testing::table_data {

// A whole on-disk group record (558 bytes): number and name set.
inline byte_writer group_record(uint16_t number, const std::string& name) {
  byte_writer b(558);
  b.u16(0, number).textz(2, name);
  return b;
}

// A whole on-disk area record (782 bytes) with its tag.
inline byte_writer area_record(const std::string& tag) {
  byte_writer b(782);
  b.textz(0, tag);
  return b;
}

// A whole on-disk link record (950 bytes) with name and main address.
inline byte_writer user_record(const std::string& name, uint16_t zone, uint16_t net, uint16_t node,
                               uint16_t point) {
  byte_writer b(950);
  b.textz(0, name).addr(36, zone, net, node, point);
  return b;
}

// A userarea.kv block: the 46-byte header, then 52 bytes per entry.
inline std::string userarea_block(const std::string& name, const ftn_addr& a,
                                  const std::vector<std::pair<std::string, uint16_t>>& entries) {
  byte_writer h(46);
  h.textz(0, name).addr(36, a.zone, a.net, a.node, a.point).u16(44, static_cast<uint16_t>(entries.size()));
  std::string out = h.str();
  for (const auto& [tag, mode] : entries) {
    byte_writer e(52);
    e.textz(0, tag).u16(50, mode);
    out += e.str();
  }
  return out;
}

}  // namespace kestov::testing::table_data
