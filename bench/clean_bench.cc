// Runs CLEAN over a hub's netmail directory and outbound and sets its cost
// beside the least it must do: list each directory once and read every
// message's header once.
//
//   cmake -S . -B build-release -DCMAKE_BUILD_TYPE=Release && cmake --build build-release -j2 --target clean_bench && build-release/bench/clean_bench
//
//   clean_bench [messages attaches tics]
//
// A netmail directory of 20,000 messages, of which 5,000 are attaches naming
// two files each (10,000 files): a file and its TIC in one message, the file
// in the Passthru Hold directory for half of them and in one of ten area
// directories for the other half. The outbound holds 10,000 TICs, half of
// them named by a message; the Passthru Hold directory holds the named files
// and 500 more. Printed: the time of listing the netmail directory, the
// outbound and the Passthru Hold directory and of opening and reading the
// 190-byte header of every message (through the file layer), the time of
// CLEAN without options over the same node (it reports 5,500 sent files and
// deletes nothing, so both can be repeated), and their ratio; each the best
// of three rounds. The node lies in a temp directory mapped as drive D: and is
// removed afterwards.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>

#include "bench_node.h"
#include "bench_support.h"
#include "clean/clean.h"
#include "config/config_file.h"
#include "platform/dos_file.h"
#include "platform/dos_fs.h"
#include "platform/host_env.h"
#include "util/dir_list.h"
#include "util/home.h"

using namespace kestov;
using namespace kestov::bench;
namespace fs = std::filesystem;

namespace {

constexpr int AREA_DIRS = 10;
constexpr int UNNAMED_HOLD_FILES = 500;

std::string numbered(const char* format, int i) {
  char name[32];
  std::snprintf(name, sizeof name, format, i);
  return name;
}

void build_node(const fs::path& root, int messages, int attaches, int tics) {
  for (int d = 0; d < AREA_DIRS; ++d) fs::create_directories(root / "files" / area_dir_name(d));
  const std::string chat(300, 'x');
  const std::string content(100, 'f');
  // Attaches are spread over the directory, every (messages / attaches)th.
  int every = attaches > 0 ? messages / attaches : messages + 1;
  int attach = 0;
  for (int n = 1; n <= messages; ++n) {
    std::string bytes;
    if (attach < attaches && n % every == 0) {
      std::string file = numbered("f%07d.zip", attach);
      std::string file_path;
      if (attach % 2 == 0) {
        write_bytes(root / "hold" / file, content);
        file_path = "d:\\hold\\" + file;
      } else {
        std::string dir = area_dir_name(attach % AREA_DIRS);
        write_bytes(root / "files" / dir / file, content);
        file_path = "d:\\files\\" + dir + "\\" + file;
      }
      std::string subject = file_path + " d:\\out\\" + numbered("kv%06d.tic", attach);
      bytes = message("Kestovar", "Link " + std::to_string(attach % 300), subject, {2, 240, 5, 0}, "", 0x0111);
      ++attach;
    } else {
      bytes = message("Somebody", "Sysop", "Hallo", {2, 240, 9, 0}, chat);
    }
    write_bytes(root / "net" / (std::to_string(n) + ".msg"), bytes);
  }
  const std::string tic(700, 't');
  for (int i = 0; i < tics; ++i) write_bytes(root / "out" / numbered("kv%06d.tic", i), tic);
  for (int i = 0; i < UNNAMED_HOLD_FILES; ++i) write_bytes(root / "hold" / numbered("s%07d.zip", i), content);
}

// The least CLEAN must do: each directory listed once, every message's
// header read once.
double list_and_read_headers() {
  auto start = clock_type::now();
  for (const std::string& dir : {cfg().outbound_dir, cfg().passthru_dir}) {
    dir_list* listing = open_dir_list(dir);
    if (!listing) std::abort();
    close_dir_list(listing);
  }
  dir_list* net = open_dir_list(cfg().netmail_dir);
  if (!net) std::abort();
  uint8_t header[190];
  size_t read = 0;
  while (const dir_entry* e = read_dir_entry(net)) {
    if (e->mode & DIR_MODE_DIRECTORY) continue;
    dos_file f;
    if (f.open(cfg().netmail_dir + e->name, "rb") != 0) std::abort();
    if (f.read(header, sizeof header) != sizeof header) std::abort();
    f.close();
    ++read;
  }
  close_dir_list(net);
  if (read == 0) std::abort();
  return seconds_since(start);
}

double clean_report() {
  auto start = clock_type::now();
  if (clean({}) != 0) std::abort();
  return seconds_since(start);
}

}  // namespace

int main(int argc, char** argv) {
  int messages = argc > 1 ? std::atoi(argv[1]) : 20000;
  int attaches = argc > 2 ? std::atoi(argv[2]) : 5000;
  int tics = argc > 3 ? std::atoi(argv[3]) : 10000;
  if (messages < 1 || attaches < 0 || attaches > messages || tics < attaches) {
    std::fprintf(stderr, "usage: clean_bench [messages attaches tics]\n");
    return 2;
  }
  const fs::path root = make_bench_dir("clean-bench");
  if (root.empty()) return 1;
  for (const char* d : {"home", "out", "net", "hold", "files"}) fs::create_directories(root / d);
  std::printf("netmail: %d messages, %d of them attaches naming %d files; outbound: %d TICs\n", messages, attaches,
              2 * attaches, tics);
  build_node(root, messages, attaches, tics);
  // The mail arrived a while ago: let the directories settle.
  std::this_thread::sleep_for(std::chrono::milliseconds(3500));

  setenv("KESTOV_DRIVE_D", root.c_str(), 1);
  setenv("KESTOV", "d:\\home", 1);
  reset_dos_state();
  quiet_host quiet;
  set_host(&quiet);
  if (set_home_path("d:\\kestov", "KESTOV") != 0) {
    std::fprintf(stderr, "no home directory\n");
    return 1;
  }
  configure(node_shape{});

  // Taken in turns, so that both see the disk's caches in the same state.
  double baseline = 1e9;
  double cleaning = 1e9;
  for (int round = 0; round < 3; ++round) {
    baseline = std::min(baseline, list_and_read_headers());
    cleaning = std::min(cleaning, clean_report());
  }
  set_host(nullptr);

  std::printf("list 3 directories, read %d headers: %8.1f ms\n", messages, baseline * 1e3);
  std::printf("CLEAN (report only):                %8.1f ms\n", cleaning * 1e3);
  std::printf("ratio:                              %8.2f\n", baseline > 0 ? cleaning / baseline : 0.0);

  std::error_code ec;
  fs::remove_all(root, ec);
  return 0;
}
