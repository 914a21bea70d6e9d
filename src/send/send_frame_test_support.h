// Test support for the send frame and the TIC archives: a node with netmail,
// outbound, Passthru Hold, file and account directories, one area TESTAREA in
// d:\files\, links written into users.kv and userarea.kv at the record
// offsets, and the bytes an attach message must have, built from the message
// format independently of the writer.
#pragma once

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "config/config_file.h"
#include "config/records.h"
#include "config/tables.h"
#include "config/tables_test_data.h"
#include "send/send_frame.h"
#include "send/tic_writer_test_support.h"
#include "testing/fixture.h"

namespace kestov::testing {

// The content of foo.zip.
inline const std::string FOO_BYTES = "0123456789abcdef";

// Input for write_link_table, which turns each link_def into one user record and, when it has
// subscriptions, a block in userarea.kv.
struct link_def {
  // With only a name and an address the link is active and takes TICs but has no packer, so
  // pack_tic_dirs would leave its directory alone; a packing test must pass packer_ as well.
  link_def(std::string name_, ftn_addr addr_, uint8_t netmail_flags_ = 0, uint8_t state_ = USER_ACTIVE | USER_TICS,
           std::string account_ = "", std::string packer_ = "", uint16_t compression_ = 0, ftn_addr second_ = {})
      : name(std::move(name_)),
        addr(addr_),
        netmail_flags(netmail_flags_),
        state(state_),
        account(std::move(account_)),
        packer(std::move(packer_)),
        compression(compression_),
        second(second_) {}
  std::string name;
  ftn_addr addr;
  uint8_t netmail_flags;
  uint8_t state;
  std::string account;
  std::string packer;
  uint16_t compression;
  ftn_addr second;
  // Not a constructor argument: a test changes it on the finished object. Emptied, the link stays
  // in users.kv but gets no block in userarea.kv.
  std::vector<std::pair<std::string, uint16_t>> subscriptions{{"TESTAREA", USERAREA_SEND | USERAREA_RECEIVE}};
};

// The standard CRC-32 of bytes, from zlib.
inline uint32_t zlib_crc(const std::string& bytes) {
  return static_cast<uint32_t>(
      crc32(0L, reinterpret_cast<const Bytef*>(bytes.data()), static_cast<uInt>(bytes.size())));
}

// The link TIC directory name of an address: the CRC-32 of "z:n/f.p".
inline std::string hash_name(const ftn_addr& a) {
  char text[64];
  // The point is written even when it is 0, so 2:240/1 is hashed as "2:240/1.0"; leaving it out
  // would give another directory name.
  std::snprintf(text, sizeof text, "%u:%u/%u.%u", a.zone, a.net, a.node, a.point);
  char name[16];
  // Padded with zeros to eight lower-case digits, the form link_tic_dir writes and read_key
  // insists on.
  std::snprintf(name, sizeof name, "%08x", zlib_crc(text));
  return name;
}

// An attach message as it must be on disk, split around the eight hexadecimal
// digits of the MSGID serial (random).
struct expected_msg {
  std::string before_serial;
  std::string after_serial;
};

// Origin 2:240/5@fidonet, date 05 mar 94  06:07:08 (the fixed clock).
inline expected_msg attach_bytes(const std::string& subject, const std::string& recipient, const ftn_addr& dest,
                                 uint16_t attribute, const std::string& flags_words) {
  byte_writer h(190);
  h.textz(0, "Kestovar V0.76.\xE1 286/DOSX").textz(36, recipient).textz(72, subject);
  h.textz(144, "05 mar 94  06:07:08");
  // Destination and origin alternate here: node at 166 and 168, net at 174 and 172, zone at 176
  // and 178. The destination's point is not among them; it appears only in the TOPT line.
  h.u16(166, dest.node).u16(168, 5).u16(172, 240).u16(174, dest.net).u16(176, dest.zone).u16(178, 2);
  h.u16(186, attribute);
  expected_msg m;
  m.before_serial = h.str();
  // Destination first, then origin, both without point: for 2:240/1.3 the line reads "INTL 2:240/1
  // 2:240/5" and TOPT 3 follows.
  m.before_serial += "\x01INTL " + std::to_string(dest.zone) + ":" + std::to_string(dest.net) + "/" +
                     std::to_string(dest.node) + " 2:240/5\r";
  if (dest.point) m.before_serial += "\x01TOPT " + std::to_string(dest.point) + "\r";
  m.before_serial += "\x01MSGID: 2:240/5@fidonet ";
  m.after_serial = "\r\x01PID: Kestovar-286/DOSX V0.76.\xE1\r";
  // The literal is split because F is a hexadecimal digit: written in one piece, the escape would
  // swallow it and no longer mean byte 1.
  if (!flags_words.empty()) m.after_serial += "\x01" "FLAGS " + flags_words + "\r";
  // The closing zero byte is added as a string of length 1, since appending "\0" as a literal
  // would add nothing.
  m.after_serial += std::string(1, '\0');
  return m;
}

inline void expect_msg(const std::string& actual, const expected_msg& e, const std::string& what) {
  SCOPED_TRACE(what);
  // The size is asserted first because substr throws when it starts past the end of a message that
  // is too short. A failure leaves only this function; the calling test goes on.
  ASSERT_EQ(actual.size(), e.before_serial.size() + 8 + e.after_serial.size());
  EXPECT_EQ(actual.substr(0, e.before_serial.size()), e.before_serial);
  std::string serial = actual.substr(e.before_serial.size(), 8);
  EXPECT_EQ(serial.find_first_not_of("0123456789abcdef"), std::string::npos) << serial;
  EXPECT_EQ(actual.substr(e.before_serial.size() + 8), e.after_serial);
}

class send_node_test : public tic_node_test {
 protected:
  void SetUp() override {
    tic_node_test::SetUp();
    for (const char* d : {"net", "files", "hold"}) make_dirs(host(d));
    cfg().netmail_dir = "d:\\net\\";
    cfg().outbound_dir = "d:\\out\\";
    cfg().passthru_dir = "d:\\hold\\";
    cfg().split_size = 12000;
    cfg().options = 0;
    write_file(host("files/foo.zip"), FOO_BYTES);
    write_area_table({"TESTAREA"});
  }

  void write_link_table(const std::vector<link_def>& links) {
    std::string users;
    std::string userareas;
    for (const link_def& l : links) {
      byte_writer u(USER_DISK_SIZE);
      // The two addresses lie eight bytes apart, at 36 and 44, each as zone, net, node and point.
      u.textz(0, l.name).addr(36, l.addr.zone, l.addr.net, l.addr.node, l.addr.point);
      u.addr(44, l.second.zone, l.second.net, l.second.node, l.second.point);
      u.textz(84, "SECRET").textz(153, l.account).u8(166, l.netmail_flags).u8(168, l.state);
      // The packer name and its closing zero share the four bytes before 460, so a name may have
      // three characters at most.
      u.textz(456, l.packer).u16(460, l.compression);
      users += u.str();
      if (!l.subscriptions.empty()) userareas += table_data::userarea_block(l.name, l.addr, l.subscriptions);
    }
    write_file(home("users.kv"), users);
    write_file(home("userarea.kv"), userareas);
  }

  // Areas in d:\files\ (own address index 0).
  void write_area_table(const std::vector<std::string>& tags) {
    std::string areas;
    for (const std::string& t : tags) {
      byte_writer a(AREA_DISK_SIZE);
      a.textz(0, t).textz(112, "d:\\files\\");
      areas += a.str();
    }
    write_file(home("areas.kv"), areas);
  }

  // Uses EXPECT because ASSERT cannot be used in a function that returns a value; for an unknown
  // tag the test is marked failed and still gets a record back.
  area_rec table_area(const std::string& tag) {
    std::string pattern = tag;
    area_rec a;
    int index = 0;
    EXPECT_NE(find_area(pattern, a, index), nullptr) << tag;
    return a;
  }

  // Call it after write_link_table: the tables are loaded here, before the address is looked up.
  user_rec table_link(const ftn_addr& addr) {
    EXPECT_EQ(load_userareas(nullptr), 0);
    user_rec u;
    EXPECT_NE(find_user(addr, u), nullptr) << format_addr(addr);
    return u;
  }

  static tic_entry make_entry(const std::string& file_name = "foo.zip") {
    tic_entry e;
    init_tic_entry(e, "TESTAREA", file_name, "Desc A test file\n", "abc00001.tic");
    // Set after init_tic_entry so that this sender, 2:240/1, is what the entry ends up with.
    e.from = {2, 240, 1, 0};
    return e;
  }

  std::string msg(int number) { return read_file(host("net/" + std::to_string(number) + ".msg")); }
  bool msg_exists(int number) { return file_exists(host("net/" + std::to_string(number) + ".msg")); }
  // Counts by the exact extension ".msg", so a file named "1.MSG" would not be included.
  size_t msg_count() {
    size_t n = 0;
    for (const auto& e : std::filesystem::directory_iterator(host("net")))
      if (e.path().extension() == ".msg") ++n;
    return n;
  }
};

}  // namespace kestov::testing
