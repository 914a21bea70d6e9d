// Test support for kestov-bso: the send node of the send-frame tests (netmail
// in d:\net\, Kestovar's outbound d:\out\, Passthru Hold d:\hold\, the area
// TESTAREA in d:\files\ with foo.zip) with the mailer's outbound at d:\bso\,
// inbounds at d:\in\ and d:\secure\, three links and bso.cfg; messages made by
// the netmail writer as the commands make them.
#pragma once

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "bso/bso_in.h"
#include "bso/bso_names.h"
#include "bso/bso_node.h"
#include "bso/bso_out.h"
#include "bso/pkt_codec.h"
#include "netmail/netmail_writer.h"
#include "send/send_frame_test_support.h"
#include "testing/stopping_host.h"
#include "util/home.h"
#include "util/program_id.h"

namespace kestov::testing {

inline constexpr ftn_addr MAX_ADDR = {2, 240, 1, 0};    // packet password Geheim
inline constexpr ftn_addr ERIKA_ADDR = {2, 240, 2, 0};  // no packet password
inline constexpr ftn_addr OTHER_ZONE = {1, 100, 7, 0};  // a link in zone 1
inline constexpr uint16_t PRIVATE_LOCAL = 0x0101;

class bso_node_test : public send_node_test {
 protected:
  void SetUp() override {
    send_node_test::SetUp();
    for (const char* d : {"bso", "in", "secure", "bad"}) make_dirs(host(d));
    cfg().inbound_dir = "d:\\in\\";
    cfg().secure_inbound_dir = "d:\\secure\\";
    cfg().bad_dir = "d:\\bad\\";
    cfg().zone_domain[0] = {1, 6, "fidonet"};
    write_link_table({link_def("Max Muster", MAX_ADDR), link_def("Erika Muster", ERIKA_ADDR),
                      link_def("Zone Eins", OTHER_ZONE)});
    write_settings("outbound d:\\bso\\\npacket_password 2:240/1 Geheim\n");
  }

  void write_settings(const std::string& text) { write_file(home("bso.cfg"), text); }

  bso_node load() {
    bso_node node;
    EXPECT_EQ(load_bso_node(node), 0) << faults.out;
    return node;
  }
  int out_run() { return bso_out(load()); }
  int in_run() { return bso_in(load()); }

  // A fresh process on the same node: everything in memory is forgotten.
  void restart() {
    cfg_rec kept = cfg();
    reset_process_state();
    cfg() = kept;
    ASSERT_EQ(set_home_path("d:\\kestov.exe", "KESTOV"), 0);
  }

  // A message as the netmail writer makes it: from 2:240/5@fidonet to dest.
  int32_t netmail(const ftn_addr& dest, const std::string& text, uint16_t attribute = PRIVATE_LOCAL,
                  uint16_t kludges = 0, const std::string& subject = "Antwort", const std::string& to = "Max Muster") {
    ftn_addr_domain origin{{2, 240, 5, 0}, "fidonet"};
    reply_msg* m = open_netmail(cfg().netmail_dir, PROGRAM_SENDER, to, subject, origin, dest, attribute, kludges, 12000);
    EXPECT_NE(m, nullptr);
    if (!m) return 0;
    int32_t number = m->number;
    if (!text.empty()) netmail_write(&m, text);
    EXPECT_EQ(close_netmail(m), 0);
    return number;
  }
  // A file-attach message as the send frame makes it.
  int32_t attach(const ftn_addr& dest, const std::string& paths, uint16_t kludges = 0,
                 uint16_t attribute = PRIVATE_LOCAL | 0x0010) {
    return netmail(dest, "", attribute, kludges, paths);
  }

  std::string msg_path(int32_t n) const { return host("net/" + std::to_string(n) + ".msg"); }
  uint16_t attribute_of(int32_t n) const {
    std::string m = read_file(msg_path(n));
    return m.size() < 190 ? 0xFFFF
                          : static_cast<uint16_t>(static_cast<uint8_t>(m[186]) | static_cast<uint8_t>(m[187]) << 8);
  }
  bool msg_there(int32_t n) const { return file_exists(msg_path(n)); }

  // Host path of a file below D:\.
  std::string host_of(const std::string& rel) const { return host(rel); }
  std::string flow(const std::string& rel) const {
    return file_exists(host("bso/" + rel)) ? read_file(host("bso/" + rel)) : std::string();
  }
  // The names in a directory below D:\, sorted.
  std::vector<std::string> names(const std::string& rel) const {
    std::vector<std::string> out;
    if (!std::filesystem::exists(host(rel))) return out;
    for (const auto& e : std::filesystem::directory_iterator(host(rel))) out.push_back(e.path().filename());
    std::sort(out.begin(), out.end());
    return out;
  }
  bool console_has(const std::string& text) const { return faults.out.find(text) != std::string::npos; }

  // The packets a flow file names ("^<host path>.pkt" lines), parsed.
  struct packet {
    std::string path;
    pkt_header header;
    std::vector<packed_msg> messages;
  };
  std::vector<packet> packets_of(const std::string& flow_text) const {
    std::vector<packet> out;
    for (const std::string& line : flow_lines(flow_text)) {
      std::string_view path = flow_line_path(line);
      if (path.size() < 4 || path.substr(path.size() - 4) != ".pkt") continue;
      packet p;
      p.path = std::string(path);
      std::string problem;
      EXPECT_TRUE(parse_packet(read_file(p.path), p.header, p.messages, problem)) << p.path << ": " << problem;
      out.push_back(std::move(p));
    }
    return out;
  }
};

}  // namespace kestov::testing
