// Test support for the toss: a node with its home at d:\home\, the inbound
// d:\in\, bad files d:\bad\, Passthru Hold d:\hold\, outbound d:\out\,
// netmail d:\net\, accounts d:\acc\ and areas below d:\files\; groups, areas
// and links written into the table files at their record offsets (never with
// the codecs under test); TICs written into the inbound with CR LF line ends.
#pragma once

#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "config/config_file.h"
#include "config/config_test_fixture.h"
#include "config/ftn_addr.h"
#include "config/records.h"
#include "config/tables.h"
#include "config/tables_test_data.h"
#include "log/log_file.h"
#include "testing/entry_support.h"
#include "testing/fixture.h"

namespace kestov::testing {

struct toss_group {
  uint16_t number = 0;
  std::string name = "STANDARD";
  std::string repack;
  uint16_t flags = 0;
  std::string new_area_desc;
  std::string new_area_base;
  uint16_t new_area_flags = 0;
  uint16_t forward_flags = 0;
  ftn_addr uplink{};
  std::string uplink_list;
  std::string uplink_password;
  uint16_t level = 0;
};

struct toss_area {
  std::string tag;
  std::string dir;  // "d:\files\<tag>\" when empty
  uint8_t flags = 0;
  uint8_t flags2 = 0;
  uint16_t group = 0;
  uint16_t desc_kind = 0;
  std::string desc;
  std::string replace_area;
  std::string replace_ext;
};

struct toss_link {
  std::string name;
  ftn_addr addr;
  std::string password;
  uint8_t state = USER_ACTIVE | USER_TICS;
  uint8_t rights = 0;
  uint8_t netmail_flags = 0;
  uint16_t creation_group = 0;
  std::vector<std::pair<std::string, uint16_t>> subscriptions;
  ftn_addr second{};
  std::string packer;
  std::vector<unsigned> groups;  // group numbers the link has access to
  uint16_t default_mode = 0;
};

// The standard CRC-32 of bytes (zlib's, not ours).
inline uint32_t standard_crc(const std::string& bytes) {
  return static_cast<uint32_t>(
      ::crc32(0L, reinterpret_cast<const Bytef*>(bytes.data()), static_cast<uInt>(bytes.size())));
}

inline std::string lower_tag(std::string tag) {
  for (char& c : tag) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return tag;
}

inline toss_area make_area(const std::string& tag, uint8_t flags = 0) {
  toss_area a;
  a.tag = tag;
  a.flags = flags;
  return a;
}

inline toss_link make_link(const std::string& name, const ftn_addr& addr, const std::string& password,
                           std::vector<std::pair<std::string, uint16_t>> subscriptions) {
  toss_link l;
  l.name = name;
  l.addr = addr;
  l.password = password;
  l.subscriptions = std::move(subscriptions);
  return l;
}

inline std::string area_bytes(const toss_area& a) {
  byte_writer b(AREA_DISK_SIZE);
  std::string dir = a.dir.empty() ? "d:\\files\\" + lower_tag(a.tag) + "\\" : a.dir;
  b.textz(0, a.tag).textz(50, a.desc).textz(112, dir).u16(194, a.group).u8(196, a.flags).u8(197, a.flags2);
  b.u16(198, a.desc_kind).textz(200, a.replace_area).textz(250, a.replace_ext);
  return b.str();
}

inline std::string group_bytes(const toss_group& g) {
  byte_writer b(GROUP_DISK_SIZE);
  b.u16(0, g.number).textz(2, g.name).textz(52, g.repack).u16(56, g.flags).textz(58, g.new_area_desc);
  b.textz(120, g.new_area_base).u16(202, g.new_area_flags);
  b.addr(262, g.uplink.zone, g.uplink.net, g.uplink.node, g.uplink.point).textz(270, g.uplink_list);
  b.textz(303, g.uplink_password).u16(118, g.level).u16(312, g.forward_flags);
  return b.str();
}

inline std::string user_bytes(const toss_link& l) {
  byte_writer u(USER_DISK_SIZE);
  u.textz(0, l.name).addr(36, l.addr.zone, l.addr.net, l.addr.node, l.addr.point);
  u.addr(44, l.second.zone, l.second.net, l.second.node, l.second.point);
  u.textz(84, l.password).u8(166, l.netmail_flags).u8(168, l.state).u8(169, l.rights).u16(454, l.creation_group);
  u.u16(164, l.default_mode).textz(456, l.packer);
  for (unsigned g : l.groups) u.u8(170 + g / 8, static_cast<uint8_t>(u.str()[170 + g / 8] | (1u << (g % 8))));
  return u.str();
}

class toss_node_test : public node_test {
 protected:
  // 15 July 1994 00:00:00 UTC (node_test's clock).
  void SetUp() override {
    node_test::SetUp();
    for (const char* d : {"in", "bad", "hold", "out", "net", "acc", "files"}) make_dirs(host(d));
    cfg().aka[0] = {2, 240, 5, 0};
    cfg().zone_domain[0] = {1, 6, "fidonet"};
    cfg().inbound_dir = "d:\\in\\";
    cfg().bad_dir = "d:\\bad\\";
    cfg().passthru_dir = "d:\\hold\\";
    cfg().outbound_dir = "d:\\out\\";
    cfg().netmail_dir = "d:\\net\\";
    cfg().accounts_dir = "d:\\acc\\";
    cfg().area_action_log = "d:\\home\\areas.log";
    the_log().area_action_log = cfg().area_action_log;
    cfg().split_size = 12000;
  }

  // The table files; the area directories are made. The tables are read
  // again at their next use, the configuration stays.
  void write_tables(const std::vector<toss_group>& groups, const std::vector<toss_area>& areas,
                    const std::vector<toss_link>& links) {
    cfg_rec kept = cfg();
    reset_config_state();
    cfg() = kept;
    std::string g, a, u, ua;
    for (const toss_group& x : groups) g += group_bytes(x);
    for (const toss_area& x : areas) {
      a += area_bytes(x);
      if (x.dir.empty()) make_dirs(host("files/" + lower_tag(x.tag)));
    }
    for (const toss_link& l : links) {
      u += user_bytes(l);
      if (!l.subscriptions.empty()) ua += table_data::userarea_block(l.name, l.addr, l.subscriptions);
    }
    write_file(home("groups.kv"), g);
    write_file(home("areas.kv"), a);
    write_file(home("users.kv"), u);
    write_file(home("userarea.kv"), ua);
  }

  // A TIC in the inbound: the lines joined with CR LF.
  void write_tic(const std::string& name, const std::vector<std::string>& lines) {
    std::string text;
    for (const std::string& l : lines) text += l + "\r\n";
    write_file(host("in/" + name), text);
  }

  // The usual TIC for a file from 2:240/1 into FILES.
  static std::vector<std::string> tic_lines(const std::string& file, const std::string& bytes,
                                            const std::string& area = "FILES", const std::string& from = "2:240/1",
                                            const std::string& pw = "GEHEIM") {
    char crc[16];
    std::snprintf(crc, sizeof crc, "%08X", standard_crc(bytes));
    return {"Area " + area, "Origin 2:240/1", "From " + from, "To 2:240/5", "File " + file,
            "Desc Ein Test", "Size " + std::to_string(bytes.size()), "Crc " + std::string(crc),
            "Path 2:240/1 774000000", "Seenby 2:240/1", "Pw " + pw};
  }

  // The host names in a directory, sorted (empty when it does not exist).
  std::vector<std::string> names_in(const std::string& rel) {
    std::vector<std::string> names;
    std::error_code ec;
    for (const auto& e : std::filesystem::directory_iterator(host(rel), ec)) names.push_back(e.path().filename());
    std::sort(names.begin(), names.end());
    return names;
  }

  std::string console() const { return faults.out; }
  bool console_has(const std::string& text) const { return faults.out.find(text) != std::string::npos; }
};

}  // namespace kestov::testing
