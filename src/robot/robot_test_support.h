// Test support for the robot's reports and meta commands: a node with groups,
// areas and one link Max Muster (2:240/1) written at the record offsets, and
// a reader that checks a robot netmail's header and control lines against the
// message format and gives its text.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "config/config_file.h"
#include "config/records.h"
#include "config/tables.h"
#include "config/tables_test_data.h"
#include "send/send_frame_test_support.h"

namespace kestov::testing {

inline constexpr ftn_addr LINK_ADDR = {2, 240, 1, 0};
inline constexpr int64_t DAY = 86400;
// Private and Local: the attribute of a robot netmail to a link without flags.
inline constexpr uint16_t PLAIN_ROBOT_ATTRIBUTE = 0x0101;

struct area_def {
  std::string tag;
  std::string desc;
  uint16_t level = 0;
  uint16_t group = 0;
  uint32_t since = 0;
  uint32_t last = 0;
  uint32_t bytes_in = 0;
  uint32_t files_in = 0;
  uint32_t bytes_out = 0;
  uint32_t files_out = 0;
};

class robot_node_test : public send_node_test {
 protected:
  void SetUp() override {
    send_node_test::SetUp();
    link = byte_writer(USER_DISK_SIZE);
    link.textz(0, "Max Muster").addr(36, LINK_ADDR.zone, LINK_ADDR.net, LINK_ADDR.node, LINK_ADDR.point);
    link.textz(84, "SECRET").u16(162, 100).u16(164, USERAREA_SEND | USERAREA_RECEIVE);
    link.u8(168, USER_ACTIVE | USER_TICS).textz(456, "ARJ");
    for (unsigned g : {1u, 3u, 5u}) give_group(g);
  }

  // Access to group number g in the link's group set (offset 170).
  void give_group(unsigned g) {
    uint8_t byte = static_cast<uint8_t>(link.str()[170 + g / 8]);
    link.u8(170 + g / 8, static_cast<uint8_t>(byte | (1u << (g % 8))));
  }

  void write_groups(const std::vector<std::pair<uint16_t, std::string>>& groups) {
    std::string bytes;
    for (const auto& [number, name] : groups) bytes += table_data::group_record(number, name).str();
    write_file(home("groups.kv"), bytes);
  }

  void write_areas(const std::vector<area_def>& areas) {
    std::string bytes;
    for (const area_def& d : areas) {
      byte_writer a(AREA_DISK_SIZE);
      a.textz(0, d.tag).textz(50, d.desc).u16(110, d.level).textz(112, "d:\\files\\").u16(194, d.group);
      a.u32(258, d.since).u32(262, d.last).u32(266, d.bytes_in).u32(270, d.files_in);
      a.u32(274, d.bytes_out).u32(278, d.files_out);
      bytes += a.str();
    }
    write_file(home("areas.kv"), bytes);
  }

  // Writes users.kv with the link (as `link` holds it) and its subscriptions,
  // and gives the link as the table has it. Every table is read again; the
  // configuration stays as the test set it.
  user_rec store_link(const std::vector<std::pair<std::string, uint16_t>>& subscriptions) {
    cfg_rec kept = cfg();
    reset_config_state();
    cfg() = kept;
    write_file(home("users.kv"), link.str());
    write_file(home("userarea.kv"), table_data::userarea_block("Max Muster", LINK_ADDR, subscriptions));
    return table_link(LINK_ADDR);
  }

  // The text of message n, after its header and control lines have been
  // checked against the format: from the robot to Max Muster.
  std::string text_of(int n, const std::string& subject, uint16_t attribute = PLAIN_ROBOT_ATTRIBUTE,
                      const std::string& flags_words = "") {
    expected_msg e = attach_bytes(subject, "Max Muster", LINK_ADDR, attribute, flags_words);
    std::string m = msg(n);
    std::string kludges_end = e.after_serial.substr(0, e.after_serial.size() - 1);
    size_t text_at = e.before_serial.size() + 8 + kludges_end.size();
    if (m.size() < text_at + 1) {
      ADD_FAILURE() << "message " << n << " too short: " << m.size() << " bytes";
      return "";
    }
    EXPECT_EQ(m.substr(0, e.before_serial.size()), e.before_serial) << "header of message " << n;
    EXPECT_EQ(m.substr(e.before_serial.size() + 8, kludges_end.size()), kludges_end) << "message " << n;
    EXPECT_EQ(m.back(), '\0') << "message " << n << " ends in a zero byte";
    return m.substr(text_at, m.size() - text_at - 1);
  }

  byte_writer link{USER_DISK_SIZE};
};

}  // namespace kestov::testing
