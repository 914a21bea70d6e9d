// The hub-sized node the benchmarks build: links, areas and subscriptions in
// the table files, a netmail directory that already holds many messages, and
// the configuration of a sysop's usual node.
#pragma once

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "bench_support.h"
#include "config/config_file.h"
#include "config/ftn_addr.h"
#include "config/records.h"
#include "log/log_file.h"

namespace kestov::bench {

namespace fs = std::filesystem;

inline std::string area_tag(int i) {
  char tag[32];
  std::snprintf(tag, sizeof tag, "AREA%04d", i);
  return tag;
}

inline std::string area_dir_name(int i) {
  char name[32];
  std::snprintf(name, sizeof name, "a%04d", i);
  return name;
}

inline ftn_addr link_addr(int i) { return ftn_addr{2, static_cast<uint16_t>(241 + i / 100), static_cast<uint16_t>(1 + i % 100), 0}; }

struct node_shape {
  int links = 300;
  int areas = 2000;
  long subscriptions = 150000;
  int receivers = 50;
  int messages = 20000;
  int tics = 1000;
  int file_bytes = 10 * 1024;
  uint8_t link_state = USER_ACTIVE | USER_TICS;
  uint8_t area_flags = AREA_DUPES;
};

// The subscribers of area a: links (a * 7 + k) % links for k from 0; the
// first `receivers` receive the area's files, the others may only send.
inline int subscriber(const node_shape& s, int area, int k) { return (area * 7 + k) % s.links; }

inline void build_tables(const fs::path& root, const node_shape& s) {
  const fs::path home = root / "home";
  const int per_area = static_cast<int>(s.subscriptions / s.areas);

  std::string groups(GROUP_DISK_SIZE, '\0');
  group_rec g;
  g.name = "Standard";
  encode_group(g, reinterpret_cast<uint8_t*>(groups.data()));
  write_bytes(home / "groups.kv", groups);

  std::string areas;
  for (int a = 0; a < s.areas; ++a) {
    area_rec rec;
    rec.tag = area_tag(a);
    rec.desc = "Dateien " + std::to_string(a);
    rec.dir = "d:\\files\\" + area_dir_name(a) + "\\";
    rec.flags = s.area_flags;
    std::string disk(AREA_DISK_SIZE, '\0');
    encode_area(rec, reinterpret_cast<uint8_t*>(disk.data()));
    areas += disk;
    fs::create_directories(root / "files" / area_dir_name(a));
  }
  write_bytes(home / "areas.kv", areas);

  std::vector<std::vector<userarea_rec>> subs(static_cast<size_t>(s.links));
  for (int a = 0; a < s.areas; ++a)
    for (int k = 0; k < per_area; ++k)
      subs[static_cast<size_t>(subscriber(s, a, k))].push_back(
          userarea_rec{area_tag(a), static_cast<uint16_t>(k < s.receivers ? USERAREA_RECEIVE : USERAREA_SEND)});

  std::string users;
  std::string userareas;
  for (int i = 0; i < s.links; ++i) {
    user_rec u;
    u.name = "Link " + std::to_string(i);
    u.addr[0] = link_addr(i);
    u.password = "PW";
    u.state = s.link_state;
    set_group_access(u, 0, true);
    u.account_name = "link" + std::to_string(i);
    std::string disk(USER_DISK_SIZE, '\0');
    encode_user(u, reinterpret_cast<uint8_t*>(disk.data()));
    users += disk;

    userarea_header h;
    h.name = u.name;
    h.addr = u.addr[0];
    h.count = static_cast<uint16_t>(subs[static_cast<size_t>(i)].size());
    std::string block(USERAREA_HEADER_SIZE, '\0');
    encode_userarea_header(h, reinterpret_cast<uint8_t*>(block.data()));
    userareas += block;
    for (const userarea_rec& e : subs[static_cast<size_t>(i)]) {
      std::string entry(USERAREA_REC_SIZE, '\0');
      encode_userarea(e, reinterpret_cast<uint8_t*>(entry.data()));
      userareas += entry;
    }
  }
  write_bytes(home / "users.kv", users);
  write_bytes(home / "userarea.kv", userareas);
}

inline void put16(std::string& bytes, size_t off, uint16_t v) {
  bytes[off] = static_cast<char>(v & 0xFF);
  bytes[off + 1] = static_cast<char>(v >> 8);
}

inline void put_text(std::string& bytes, size_t off, const std::string& text) { bytes.replace(off, text.size(), text); }

// A stored message as a mailer leaves it: the header at its offsets, an INTL
// line, the text and the closing zero byte. The attribute is Private and
// Local unless given.
inline std::string message(const std::string& from, const std::string& to, const std::string& subject,
                           const ftn_addr& orig, const std::string& body, uint16_t attribute = 0x0101) {
  std::string bytes(190, '\0');
  put_text(bytes, 0, from);
  put_text(bytes, 36, to);
  put_text(bytes, 72, subject);
  put_text(bytes, 144, "16 Dec 26  16:08:04");
  put16(bytes, 166, 5);
  put16(bytes, 168, orig.node);
  put16(bytes, 172, orig.net);
  put16(bytes, 174, 240);
  put16(bytes, 186, attribute);
  return bytes + "\x01INTL 2:240/5 " + format_addr(orig) + "\r" + body + std::string(1, '\0');
}

inline void fill_netmail(const fs::path& net, int count) {
  const std::string body(400, 'x');
  for (int n = 1; n <= count; ++n) write_bytes(net / (std::to_string(n) + ".msg"), body);
}

inline void configure(const node_shape&) {
  cfg() = cfg_rec{};
  cfg().aka[0] = {2, 240, 5, 0};
  cfg().zone_domain[0] = {1, 6, "fidonet"};
  cfg().netmail_dir = "d:\\net\\";
  cfg().inbound_dir = "d:\\in\\";
  cfg().outbound_dir = "d:\\out\\";
  cfg().bad_dir = "d:\\bad\\";
  cfg().passthru_dir = "d:\\hold\\";
  cfg().accounts_dir = "d:\\acc\\";
  cfg().area_action_log = "d:\\home\\areas.log";
  the_log().area_action_log = cfg().area_action_log;
  cfg().split_size = 12000;
  // A sysop's usual log: the details of the work (one line per route and per
  // attach message) besides the results.
  cfg().log_file = "d:\\home\\kestov.log";
  the_log().log_level = 1;
}

// The least a copy costs the file system: its TIC written, its two attach
// messages written, the file examined. The messages go into a directory that
// holds as many messages as the node's netmail directory did, the TICs into
// one that grows as the outbound does. Measured twice, copy by copy in turn so
// that both see the same state of the disk: bare, and with what the file
// layer adds to every create (the write lock of its sharing mode, and a stat
// of its directory before and after: the stamps that keep names found
// regardless of case right). Seconds per copy, in that order.
struct bare_costs {
  double bare = 0;
  double with_rules = 0;
};

inline bare_costs bare_work(const fs::path& dir, const fs::path& file, int copies, int messages) {
  struct variant {
    bool rules;
    std::string out;
    std::string net;
    double seconds = 0;
  };
  variant variants[2] = {{false, (dir / "out").string() + "/", (dir / "net").string() + "/"},
                         {true, (dir / "rules-out").string() + "/", (dir / "rules-net").string() + "/"}};
  for (const variant& v : variants) {
    fs::create_directories(v.out);
    fs::create_directories(v.net);
    fill_netmail(v.net, messages);
  }
  const std::string tic(700, 't');
  const std::string msg(260, 'm');
  auto write_new = [&](bool rules, const std::string& folder, const std::string& path, const std::string& bytes) {
    struct stat st;
    if (rules && stat(folder.c_str(), &st) != 0) std::abort();
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0) std::abort();
    if (rules) {
      struct flock lock {};
      lock.l_type = F_WRLCK;
      lock.l_whence = SEEK_SET;
      if (fcntl(fd, F_OFD_SETLK, &lock) != 0) std::abort();
    }
    if (write(fd, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size())) std::abort();
    close(fd);
    if (rules && stat(folder.c_str(), &st) != 0) std::abort();
  };
  for (int i = 0; i < copies; ++i) {
    for (variant& v : variants) {
      auto start = clock_type::now();
      write_new(v.rules, v.out, v.out + std::to_string(i) + ".tic", tic);
      write_new(v.rules, v.net, v.net + std::to_string(messages + 2 * i + 1) + ".msg", msg);
      write_new(v.rules, v.net, v.net + std::to_string(messages + 2 * i + 2) + ".msg", msg);
      struct stat st;
      if (stat(file.c_str(), &st) != 0) std::abort();
      v.seconds += seconds_since(start);
    }
  }
  return {variants[0].seconds / copies, variants[1].seconds / copies};
}

}  // namespace kestov::bench
