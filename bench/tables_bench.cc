// Times the tables on a big node: 500 links, 5,000 areas, 200,000
// subscriptions. Builds the node in a temp directory (mapped as drive D:),
// then loads, searches as a toss does (every link per file), changes
// subscriptions and saves, and prints the time of each step.
//
//   tables_bench [links areas subscriptions files]
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "config/config_state.h"
#include "config/config_file.h"
#include "config/records.h"
#include "config/table_flags.h"
#include "config/tables.h"
#include "util/home.h"
#include "bench_support.h"
#include "platform/host_env.h"

using namespace kestov;
namespace fs = std::filesystem;

namespace {

using bench::clock_type;
using bench::ms_since;
using bench::quiet_host;
using bench::write_bytes;

// The number is zero-padded to five digits, so up to index 99999 the tags sort as text in the same
// order as their indexes: 42 gives AREA00042.FILES.
std::string area_tag(int i) {
  char tag[32];
  std::snprintf(tag, sizeof tag, "AREA%05d.FILES", i);
  return tag;
}

void build_node(const fs::path& home, int links, int areas, long subscriptions, std::mt19937& random) {
  std::string file;
  for (int g = 0; g < 10; ++g) {
    group_rec rec;
    rec.number = static_cast<uint16_t>(g);
    rec.name = "Group " + std::to_string(g);
    // encode_group() gets only a pointer, so the buffer must already have the full record size;
    // the zeros fill whatever the encoder leaves alone.
    std::string disk(GROUP_DISK_SIZE, '\0');
    encode_group(rec, reinterpret_cast<uint8_t*>(disk.data()));
    file += disk;
  }
  write_bytes(home / "groups.kv", file);

  file.clear();
  for (int i = 0; i < areas; ++i) {
    area_rec rec;
    rec.tag = area_tag(i);
    rec.desc = "Area number " + std::to_string(i);
    rec.dir = "d:\\files\\a" + std::to_string(i) + "\\";
    // Stays within the ten groups written above: area 27 goes into group 7.
    rec.group = static_cast<uint16_t>(i % 10);
    std::string disk(AREA_DISK_SIZE, '\0');
    encode_area(rec, reinterpret_cast<uint8_t*>(disk.data()));
    file += disk;
  }
  write_bytes(home / "areas.kv", file);

  file.clear();
  std::string userarea;
  // Integer division drops the remainder: 200,000 over 500 links gives 400 each, while 300 links
  // get 666 each, 199,800 in all.
  long per_link = subscriptions / links;
  for (int l = 0; l < links; ++l) {
    user_rec rec;
    rec.name = "Sysop Number" + std::to_string(l);
    // A hundred links share a net, so link 250 becomes 2:202/51 and no two links of the default
    // node have the same address.
    rec.addr[0] = {2, static_cast<uint16_t>(200 + l / 100), static_cast<uint16_t>(1 + l % 100), 0};
    rec.addr[1] = {2, rec.addr[0].net, rec.addr[0].node, 1};
    rec.state = USER_ACTIVE;
    std::string disk(USER_DISK_SIZE, '\0');
    encode_user(rec, reinterpret_cast<uint8_t*>(disk.data()));
    file += disk;

    // A sorted random choice of per_link areas.
    std::vector<int> chosen;
    // Selection sampling: an area is taken with the chance still wanted / still left, at first 400
    // in 5,000. When as many are wanted as are left, each one is taken, so the list reaches
    // per_link exactly, ascending and without duplicates. If per_link exceeds the number of areas,
    // the link gets them all.
    for (int a = 0; a < areas && static_cast<long>(chosen.size()) < per_link; ++a)
      if (static_cast<long>(random() % static_cast<unsigned>(areas - a)) < per_link - static_cast<long>(chosen.size()))
        chosen.push_back(a);
    // Sized by what was chosen, not by per_link, which can be larger; the header's count must
    // match the records that follow it.
    std::string block(USERAREA_HEADER_SIZE + chosen.size() * USERAREA_REC_SIZE, '\0');
    auto* p = reinterpret_cast<uint8_t*>(block.data());
    encode_userarea_header({rec.name, rec.addr[0], static_cast<uint16_t>(chosen.size())}, p);
    for (size_t i = 0; i < chosen.size(); ++i)
      encode_userarea({area_tag(chosen[i]), USERAREA_SEND | USERAREA_RECEIVE},
                      p + USERAREA_HEADER_SIZE + i * USERAREA_REC_SIZE);
    userarea += block;
  }
  write_bytes(home / "users.kv", file);
  write_bytes(home / "userarea.kv", userarea);
}

}  // namespace

int main(int argc, char** argv) {
  int links = argc > 1 ? std::atoi(argv[1]) : 500;
  int areas = argc > 2 ? std::atoi(argv[2]) : 5000;
  long subscriptions = argc > 3 ? std::atol(argv[3]) : 200000;
  int files = argc > 4 ? std::atoi(argv[4]) : 1000;
  // Links, areas and files serve as divisors below, so none may be zero; atoi() gives 0 for text
  // that is no number, which is refused here too. At least one subscription per link keeps
  // per_link above zero.
  if (links < 1 || areas < 1 || subscriptions < links || files < 1) {
    std::fprintf(stderr, "usage: tables_bench [links areas subscriptions files]\n");
    return 1;
  }

  fs::path root = bench::make_bench_dir("kestov-bench");
  if (root.empty()) return 1;
  fs::create_directories(root / "home");
  fs::create_directories(root / "acc");
  // The drive mapping and the home variable must be in place before set_home_path(), which works
  // with D: paths.
  setenv("KESTOV_DRIVE_D", root.c_str(), 1);
  setenv("KESTOV", "d:\\home", 1);
  quiet_host quiet;
  set_host(&quiet);
  reset_config_state();
  if (set_home_path("d:\\kestov.exe", "KESTOV") != 0) {
    std::fprintf(stderr, "cannot set the home directory\n");
    return 1;
  }
  // The link and unlink step writes account logs, and this is the directory created for them
  // above.
  cfg().accounts_dir = "d:\\acc\\";

  // A fixed seed gives the same node and the same draws in each run with equal arguments, so times
  // can be compared.
  std::mt19937 random(1994);
  auto start = clock_type::now();
  build_node(root / "home", links, areas, subscriptions, random);
  std::printf("node: %d links, %d areas, %ld subscriptions (built in %.1f ms)\n", links, areas, subscriptions,
              ms_since(start));

  start = clock_type::now();
  // A nonzero result means failure, and || stops at the first one.
  if (load_groups() || load_areas() || load_userareas(nullptr)) {
    std::fprintf(stderr, "load failed\n");
    return 1;
  }
  std::printf("load                          %9.1f ms\n", ms_since(start));

  // A toss: for each file, every link is asked for its subscription to the
  // file's area, as the distribution does.
  start = clock_type::now();
  // Each stored subscription may receive, so the count can be checked: 200,000 over 5,000 areas is
  // 40 links per area, or about 40,000 hits for 1,000 files.
  long hits = 0;
  for (int f = 0; f < files; ++f) {
    std::string tag = area_tag(static_cast<int>(random() % static_cast<unsigned>(areas)));
    area_rec area;
    int index = 0;
    std::string pattern = tag;
    if (!find_area(pattern, area, index)) continue;
    user_rec link;
    for (int l = 0; get_user_at(l, link); ++l) {
      // A fresh copy for each link keeps tag unchanged whatever the search does to its argument;
      // the copying is part of the measured time.
      std::string p = tag;
      userarea_rec e;
      int i = 0;
      if (find_subscription(link, p, e, i) && (e.mode & USERAREA_RECEIVE)) ++hits;
    }
  }
  double per_file = ms_since(start) / files;
  std::printf("find_subscription, all links  %9.3f ms per file (%ld receivers in %d files)\n", per_file, hits,
              files);

  start = clock_type::now();
  // Asks for the receivers with one call per file. The generator has moved on, so other areas are
  // drawn and the count comes near hits without equalling it.
  long receivers = 0;
  for (int f = 0; f < files; ++f)
    receivers += static_cast<long>(links_receiving_area(area_tag(static_cast<int>(random() % areas))).size());
  std::printf("links_receiving_area          %9.3f ms per file (%ld receivers)\n", ms_since(start) / files,
              receivers);

  start = clock_type::now();
  user_rec link;
  for (int n = 0; n < 1000; ++n) {
    get_user_at(static_cast<int>(random() % static_cast<unsigned>(links)), link);
    std::string tag = area_tag(static_cast<int>(random() % static_cast<unsigned>(areas)));
    // A nonzero result from link_area() leads to unlink_area() in the same round. The time printed
    // is therefore per round, which may hold one call or both.
    if (link_area(link, tag, USERAREA_SEND | USERAREA_RECEIVE, false) != 0) unlink_area(link, tag);
  }
  std::printf("link_area / unlink_area       %9.3f ms each (with account logs)\n", ms_since(start) / 1000);

  start = clock_type::now();
  // Nothing above changes groups or areas, so all four flags are set by hand to give each save a
  // table to write.
  the_config().tables_changed |= TABLE_GROUPS | TABLE_AREAS | TABLE_USERS | TABLE_USERAREAS;
  // With | all four saves run even when one fails, where || would stop early. The language leaves
  // their order open, so none may depend on another having run first. The combined result is also
  // the exit code.
  int saved = save_groups() | save_areas() | save_users() | save_userareas();
  std::printf("save (all four tables)        %9.1f ms%s\n", ms_since(start), saved ? " FAILED" : "");

  // The host object is local to main(), so it is detached before it goes out of scope.
  set_host(nullptr);
  std::error_code ec;
  fs::remove_all(root, ec);
  return saved;
}
