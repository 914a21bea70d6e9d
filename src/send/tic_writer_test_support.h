// Test support for the TIC writer and the description files: a node with its
// home directory at d:\home\, the outbound at d:\out\, the clock fixed and the
// time zone pinned to UTC, and a writer of the link and subscription tables
// that builds their bytes at the record offsets.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "config/config_file.h"
#include "config/config_test_fixture.h"
#include "config/ftn_addr.h"
#include "config/records.h"
#include "config/tables.h"
#include "config/tables_test_data.h"
#include "send/tic_writer.h"
#include "testing/entry_support.h"
#include "send/tic_entry.h"

namespace kestov::testing {

struct link_spec {
  std::string name;
  std::vector<ftn_addr> addresses;  // the first is the main address
  std::string password;
  std::vector<std::pair<std::string, uint16_t>> subscriptions;  // tag, mode
};

// 5 March 1994 06:07:08 UTC, a Saturday.
inline constexpr int64_t MARCH_5_1994 = 762847628;
// 4 July 1994 10:04:16 UTC, a Monday.
inline constexpr int64_t JULY_4_1994 = 773316256;

class tic_node_test : public node_test {
 protected:
  void SetUp() override {
    node_test::SetUp();
    faults.fixed_time = MARCH_5_1994;
    make_dirs(host("out"));
    make_dirs(host("acc"));
    cfg().accounts_dir = "d:\\acc\\";
    cfg().aka[0] = {2, 240, 5, 0};
    cfg().aka[1] = {2, 240, 5, 1};
    cfg().aka[2] = {21, 1, 100, 0};
    cfg().zone_domain[0] = {1, 6, "fidonet"};
    cfg().zone_domain[1] = {21, 21, "othernet"};
  }

  // users.kv and userarea.kv for these links (any order; the table sorts them);
  // the tables are read again at their next use, the configuration stays.
  void write_links(const std::vector<link_spec>& links) {
    cfg_rec kept = cfg();
    reset_config_state();
    cfg() = kept;
    std::string users;
    std::string userareas;
    for (const link_spec& l : links) {
      byte_writer u(USER_DISK_SIZE);
      u.textz(0, l.name);
      for (size_t i = 0; i < l.addresses.size(); ++i) {
        const ftn_addr& a = l.addresses[i];
        u.addr(36 + 8 * i, a.zone, a.net, a.node, a.point);
      }
      u.textz(84, l.password);
      users += u.str();
      if (!l.subscriptions.empty())
        userareas += table_data::userarea_block(l.name, l.addresses[0], l.subscriptions);
    }
    write_file(home("users.kv"), users);
    write_file(home("userarea.kv"), userareas);
  }

  static area_rec make_area(const std::string& tag) {
    area_rec a;
    a.tag = tag;
    a.dir = "d:\\files\\";
    return a;
  }

  tz_guard utc{"UTC"};
};

}  // namespace kestov::testing
