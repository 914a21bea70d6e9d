// Runs the robot over a hub's netmail directory and sets its cost beside the
// least that reading the directory's messages costs.
//
//   cmake -S . -B build-release -DCMAKE_BUILD_TYPE=Release && cmake --build build-release -j2 --target scan_bench && build-release/bench/scan_bench
//
//   scan_bench [messages requests rescan-files rounds]
//
// The node of the toss bench (300 links, 2,000 areas, 150,000 subscriptions)
// with a netmail directory of 20,000 messages, of which 100 are requests to
// the robot from as many links, each linking two areas and unlinking one.
// Printed: the time of opening and reading the 190-byte header of every
// message (through the file layer, as the scan opens them), the time of
// SCAN /f over the same directory (replies, saving the tables and all), and
// their ratio. Then a rescan of an area holding 10,000 files of 1 KB for one
// link: its time per copy beside the bare work a copy needs at least (a TIC
// and two messages written, the file examined), measured in the same run, and
// their ratio. The node lies in a temp directory mapped as drive D: and is
// removed afterwards.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>

#include "bench_node.h"
#include "bench_support.h"
#include "config/config_file.h"
#include "config/tables.h"
#include "platform/dos_file.h"
#include "platform/dos_fs.h"
#include "platform/host_env.h"
#include "robot/reports.h"
#include "robot/rescan.h"
#include "robot/robot_request.h"
#include "robot/scan.h"
#include "send/send_frame.h"
#include "util/home.h"
#include "util/run_state.h"

using namespace kestov;
using namespace kestov::bench;
namespace fs = std::filesystem;

namespace {

void fill_requests(const fs::path& net, const node_shape& s, int messages, int requests) {
  const std::string chat(300, 'x');
  // Requests are spread over the directory, every (messages / requests)th.
  int every = requests > 0 ? messages / requests : messages + 1;
  int request = 0;
  for (int n = 1; n <= messages; ++n) {
    std::string bytes;
    if (request < requests && n % every == 0) {
      ftn_addr from = link_addr(request % s.links);
      std::string body = "+" + area_tag((request * 13) % s.areas) + "\r+" + area_tag((request * 13 + 1) % s.areas) +
                         "\r-" + area_tag((request * 7) % s.areas) + "\r";
      bytes = message("Link " + std::to_string(request % s.links), "FileFix", "PW", from, body);
      ++request;
    } else {
      bytes = message("Somebody", "Sysop", "Hallo", {2, 240, 9, 0}, chat);
    }
    write_bytes(net / (std::to_string(n) + ".msg"), bytes);
  }
}

// The least the scan must do: open every message and read its header.
double read_headers(int messages) {
  auto start = clock_type::now();
  uint8_t header[190];
  for (int n = 1; n <= messages; ++n) {
    dos_file f;
    if (f.open("d:\\net\\" + std::to_string(n) + ".msg", "rb") != 0) std::abort();
    if (f.read(header, sizeof header) != sizeof header) std::abort();
    f.close();
  }
  return seconds_since(start);
}

// Rescans every file of the first area to the first link; seconds per copy
// and the number of copies.
double rescan_per_copy(const fs::path& root, int files, uint32_t& copies) {
  const fs::path dir = root / "files" / area_dir_name(0);
  const std::string bytes(1024, 'r');
  for (int i = 0; i < files; ++i) {
    char name[32];
    std::snprintf(name, sizeof name, "r%07d.zip", i);
    write_bytes(dir / name, bytes);
  }
  // An area's files lie there since long, not since a moment ago: the file
  // layer trusts a listing only a few seconds after another program changed
  // the directory, so the rescan starts when this one has settled.
  std::this_thread::sleep_for(std::chrono::milliseconds(3500));
  user_rec link;
  std::string tag = area_tag(0);
  area_rec area;
  int index = 0;
  if (!find_user(link_addr(0), link) || !find_area(tag, area, index)) std::abort();
  link.default_mode = USERAREA_SEND | USERAREA_RECEIVE;
  robot_request request;
  request.reply = robot_mail(link.name, "Rescan", link.addr[0], robot_attribute(link), 0, false, "%s", "");
  if (!request.reply) std::abort();
  auto start = clock_type::now();
  rescan_area(link, area, request, 0, 0, false);
  double took = seconds_since(start);
  close_netmail(request.reply);
  copies = run_counters().exported;
  return copies ? took / copies : 0;
}

// Puts the node in its state before the scan: tables, netmail directory,
// account logs, and a fresh run state that knows the node.
bool prepare_round(const fs::path& root, const node_shape& s, int messages, int requests) {
  set_host(nullptr);
  std::error_code ec;
  for (const char* d : {"home", "net", "acc"}) {
    fs::remove_all(root / d, ec);
    fs::create_directories(root / d);
  }
  build_tables(root, s);
  fill_requests(root / "net", s, messages, requests);
  // The mail arrived a while ago: let the directory settle (see rescan_per_copy).
  std::this_thread::sleep_for(std::chrono::milliseconds(3500));
  the_run().reset();
  reset_dos_state();
  static quiet_host quiet;
  set_host(&quiet);
  if (set_home_path("d:\\kestov", "KESTOV") != 0) {
    std::fprintf(stderr, "no home directory\n");
    return false;
  }
  configure(s);
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  node_shape s;
  s.link_state = USER_ACTIVE | USER_TICS | USER_MAY_LINK | USER_MAY_UNLINK;
  int messages = argc > 1 ? std::atoi(argv[1]) : 20000;
  int requests = argc > 2 ? std::atoi(argv[2]) : 100;
  int rescan_files = argc > 3 ? std::atoi(argv[3]) : 10000;
  int rounds = argc > 4 ? std::atoi(argv[4]) : 3;
  if (messages < 1 || requests < 0 || requests > messages || rounds < 1) {
    std::fprintf(stderr, "usage: scan_bench [messages requests rescan-files rounds]\n");
    return 2;
  }
  const fs::path root = make_bench_dir("scan-bench");
  if (root.empty()) return 1;
  for (const char* d : {"home", "in", "out", "net", "bad", "hold", "acc", "files"}) fs::create_directories(root / d);
  std::printf("node: %d links, %d areas, %ld subscriptions; %d messages, %d of them requests\n", s.links, s.areas,
              s.subscriptions, messages, requests);
  setenv("KESTOV_DRIVE_D", root.c_str(), 1);
  setenv("KESTOV", "d:\\home", 1);

  // Each round starts from the same node; the fastest round of each figure
  // counts, so that another program's burst on the machine does not.
  double headers = 0;
  double scan = 0;
  int rc = 0;
  for (int round = 1; round <= rounds; ++round) {
    if (!prepare_round(root, s, messages, requests)) return 1;
    // The headers first: both then find the directory in the same state of
    // the disk's caches.
    double h = read_headers(messages);
    auto start = clock_type::now();
    scan_options options;
    options.force = true;
    rc |= scan_netmail(options);
    double t = seconds_since(start);
    long replies = -messages;
    for (const auto& e : fs::directory_iterator(root / "net")) replies += e.path().extension() == ".msg";
    std::printf("round %d: headers %8.1f ms, SCAN /f %8.1f ms, ratio %5.2f (%ld replies)\n", round, h * 1e3, t * 1e3,
                t / h, replies);
    if (round == 1 || h < headers) headers = h;
    if (round == 1 || t < scan) scan = t;
  }
  uint32_t copies = 0;
  double per_copy = rescan_files > 0 ? rescan_per_copy(root, rescan_files, copies) : 0;
  set_host(nullptr);
  const fs::path examined = root / "files" / area_dir_name(0) / "r0000000.zip";
  const bare_costs bare = copies ? bare_work(root / "bare", examined, static_cast<int>(copies), messages) : bare_costs{};

  std::printf("fastest of %d rounds:\n", rounds);
  std::printf("open and read %d headers: %8.1f ms\n", messages, headers * 1e3);
  std::printf("SCAN /f:                   %8.1f ms\n", scan * 1e3);
  std::printf("ratio:                     %8.2f\n", headers > 0 ? scan / headers : 0.0);
  if (copies) {
    std::printf("rescan: %u copies of %d files\n", copies, rescan_files);
    std::printf("per copy, rescan:          %8.1f us\n", per_copy * 1e6);
    std::printf("per copy, bare work:       %8.1f us  (one TIC, two messages written, one stat)\n", bare.bare * 1e6);
    std::printf("ratio:                     %8.2f\n", bare.bare > 0 ? per_copy / bare.bare : 0.0);
  }

  std::error_code ec;
  fs::remove_all(root, ec);
  return rc == 0 && (rescan_files == 0 || copies == static_cast<uint32_t>(rescan_files)) ? 0 : 1;
}
