// Test support for the robot: a node with netmail, outbound, file and account
// directories (the send frame's node), links, areas and groups written into
// the table files at their record offsets, a request whose reply is open in
// the netmail directory, and readers for the reply's text.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "config/config_file.h"
#include "config/records.h"
#include "config/tables.h"
#include "log/log_file.h"
#include "netmail/netmail_writer.h"
#include "robot/robot_request.h"
#include "send/send_frame_test_support.h"

namespace kestov::testing {

struct robot_link {
  std::string name{};
  ftn_addr addr{};
  uint8_t state = USER_ACTIVE | USER_TICS | USER_MAY_LINK | USER_MAY_UNLINK;
  uint8_t rights = USER_MAY_RESCAN;
  uint16_t level = 10;
  uint16_t default_mode = USERAREA_SEND | USERAREA_RECEIVE;
  std::vector<unsigned> groups{1};
  std::vector<std::pair<std::string, uint16_t>> subscriptions{};
  std::string account{};
  std::string robot_name{};
  uint8_t netmail_flags = 0;
};

struct robot_area {
  std::string tag{};
  uint16_t group = 1;
  uint16_t level = 0;
  uint8_t flags = 0;
  uint8_t flags2 = 0;
  std::string dir = "d:\\files\\";
};

struct robot_group {
  uint16_t number = 1;
  std::string name{};
  uint16_t level = 0;
  std::string base{};  // directory of new areas
  ftn_addr uplink{};
  std::string list{};  // the uplink's area list
  std::string password{};
  uint16_t forward = 0;
};

class request_node_test : public send_node_test {
 protected:
  void SetUp() override {
    send_node_test::SetUp();
    cfg().area_action_log = "d:\\home\\areas.log";
    the_log().area_action_log = cfg().area_action_log;
  }

  void TearDown() override {
    if (request.reply) close_netmail(request.reply);
    request.reply = nullptr;
    send_node_test::TearDown();
  }

  // The tables are read again at their next use; the configuration stays.
  void reload_tables() {
    cfg_rec kept = cfg();
    reset_config_state();
    cfg() = kept;
  }

  void write_links(const std::vector<robot_link>& links) {
    reload_tables();
    std::string users;
    std::string userareas;
    for (const robot_link& l : links) {
      byte_writer u(USER_DISK_SIZE);
      u.textz(0, l.name).addr(36, l.addr.zone, l.addr.net, l.addr.node, l.addr.point);
      u.textz(84, "SECRET").textz(153, l.account).u16(162, l.level).u16(164, l.default_mode);
      u.u8(166, l.netmail_flags).u8(168, l.state).u8(169, l.rights).textz(462, l.robot_name);
      for (unsigned g : l.groups) u.u8(170 + g / 8, static_cast<uint8_t>(u.str()[170 + g / 8] | (1u << (g % 8))));
      users += u.str();
      userareas += table_data::userarea_block(l.name, l.addr, l.subscriptions);
    }
    write_file(home("users.kv"), users);
    write_file(home("userarea.kv"), userareas);
  }

  void write_areas(const std::vector<robot_area>& areas) {
    reload_tables();
    std::string bytes;
    for (const robot_area& a : areas) {
      byte_writer b(AREA_DISK_SIZE);
      b.textz(0, a.tag).u16(110, a.level).textz(112, a.dir).u16(194, a.group).u8(196, a.flags).u8(197, a.flags2);
      bytes += b.str();
    }
    write_file(home("areas.kv"), bytes);
  }

  void write_groups(const std::vector<robot_group>& groups) {
    reload_tables();
    std::string bytes;
    for (const robot_group& g : groups) {
      byte_writer b(GROUP_DISK_SIZE);
      b.u16(0, g.number).textz(2, g.name).u16(118, g.level).textz(120, g.base);
      b.addr(262, g.uplink.zone, g.uplink.net, g.uplink.node, g.uplink.point).textz(270, g.list);
      b.textz(303, g.password).u16(312, g.forward);
      bytes += b.str();
    }
    write_file(home("groups.kv"), bytes);
  }

  // The link's record as the tables hold it, subscriptions loaded.
  user_rec link_of(const ftn_addr& addr) { return table_link(addr); }

  std::vector<std::pair<std::string, uint16_t>> subscriptions_of(const ftn_addr& addr) {
    std::vector<std::pair<std::string, uint16_t>> out;
    user_rec u = table_link(addr);
    if (u.subs)
      for (const userarea_rec& e : u.subs->entries) out.emplace_back(e.tag, e.mode);
    return out;
  }

  // Opens the reply (the next message number) as the scan would, with an
  // empty first text; the console output so far is dropped.
  void open_reply() {
    ftn_addr_domain origin;
    addr_with_domain(origin, cfg().aka[0]);
    request.reply = open_netmail(cfg().netmail_dir, "Kestovar", "Anna Link", "Antwort", origin, {2, 241, 1, 0},
                                 0x0101, 0, cfg().split_size);
    ASSERT_NE(request.reply, nullptr);
    reply_number = request.reply->number;
    reply_start = static_cast<size_t>(request.reply->header_size);
    faults.out.clear();
  }

  // Closes the reply and gives its text: what follows the control lines, up
  // to the terminating zero byte.
  std::string reply_text() {
    if (request.reply) close_netmail(request.reply);
    request.reply = nullptr;
    std::string bytes = msg(reply_number);
    if (bytes.size() <= reply_start) return "(no text)";
    if (bytes.back() == '\0') bytes.pop_back();
    return bytes.substr(reply_start);
  }

  // The text of a message whose text holds no control character 1.
  std::string msg_text(int number) {
    std::string bytes = msg(number);
    size_t kludge = bytes.rfind('\x01');
    size_t start = kludge == std::string::npos ? 190 : bytes.find('\r', kludge) + 1;
    if (!bytes.empty() && bytes.back() == '\0') bytes.pop_back();
    return bytes.substr(start);
  }

  robot_request request;
  int reply_number = 0;
  size_t reply_start = 0;  // where the reply's text begins
};

}  // namespace kestov::testing
