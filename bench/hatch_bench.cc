// Sends local files on a hub-sized node, with NEWFILEHATCH over every area
// and with one HATCH command after another, and sets the cost of a forwarded
// copy beside the bare file-system work that a copy needs at least (the
// measure toss_bench uses).
//
//   cmake -S . -B build-release -DCMAKE_BUILD_TYPE=Release && cmake --build build-release -j2 --target hatch_bench && build-release/bench/hatch_bench
//
//   hatch_bench [links areas subscriptions receivers messages files file-bytes hatches]
//
// Defaults: the node of toss_bench (300 links, 2,000 areas, 150,000
// subscriptions of which each area has 50 receiving links, 20,000 messages in
// the netmail directory), 1,000 new files of 10 KB in the areas' directories,
// each with its files.bbs entry among 20 older ones, and 50 HATCH commands
// of files from the sysop's directory into the areas. The node lies in a temp
// directory mapped as drive D: and is removed afterwards.
//
// Printed for each: files, forwarded copies, microseconds per copy, and its
// ratio to the bare work per copy measured in the same run (create and write
// a TIC-sized file and two message-sized files in directories of the same
// sizes, stat the file), also with what the file layer adds to every create.
// For HATCH also what one command with a single copy costs (the same
// commands into an area one link receives), and what each further copy of a
// command adds.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "bench_node.h"
#include "bench_support.h"
#include "config/config_file.h"
#include "config/records.h"
#include "config/tables.h"
#include "hatch/hatch.h"
#include "hatch/newfilehatch.h"
#include "log/log_file.h"
#include "platform/dos_fs.h"
#include "platform/host_env.h"
#include "send/send_frame.h"
#include "util/home.h"

using namespace kestov;
using namespace kestov::bench;
namespace fs = std::filesystem;

namespace {

// Older entries of every area's files.bbs besides the new files'.
constexpr int OLD_ENTRIES = 20;

std::string file_name(const char* prefix, int n) {
  char name[32];
  std::snprintf(name, sizeof name, "%s%05d.zip", prefix, n);
  return name;
}

// The new files, one after another into the areas, each with its entry.
void fill_areas(const fs::path& root, const node_shape& s, int files, int file_bytes, std::mt19937& random) {
  std::vector<std::string> bbs(static_cast<size_t>(s.areas));
  for (std::string& text : bbs)
    for (int k = 0; k < OLD_ENTRIES; ++k) text += file_name("OLD", k) + "  Eine alte Datei\r\n";
  std::string bytes(static_cast<size_t>(file_bytes), '\0');
  for (int t = 0; t < files; ++t) {
    for (char& c : bytes) c = static_cast<char>(random());
    int area = t % s.areas;
    std::string name = file_name("f", t);
    write_bytes(root / "files" / area_dir_name(area) / name, bytes);
    bbs[static_cast<size_t>(area)] += name + "  Eine neue Datei\r\n+mit zweiter Zeile\r\n";
  }
  for (int a = 0; a < s.areas; ++a) write_bytes(root / "files" / area_dir_name(a) / "files.bbs", bbs[static_cast<size_t>(a)]);
}

// An area one link receives: a HATCH into it costs what every command costs
// (the send frame, the import, the safe save of the tables and account logs
// it changed) and one copy.
constexpr const char* ONE_LINK_AREA = "ZZONE";

void add_one_link_area(const fs::path& root) {
  area_rec rec;
  rec.tag = ONE_LINK_AREA;
  rec.dir = "d:\\files\\one\\";
  rec.flags = AREA_DUPES;
  std::string disk(AREA_DISK_SIZE, '\0');
  encode_area(rec, reinterpret_cast<uint8_t*>(disk.data()));
  std::ofstream(root / "home" / "areas.kv", std::ios::binary | std::ios::app).write(disk.data(), AREA_DISK_SIZE);
  fs::create_directories(root / "files" / "one");
}

// Subscribes the first link to receive that area (through the tables, which
// then stay loaded for the commands measured).
bool link_one_area() {
  user_rec link;
  if (load_userareas(nullptr) != 0 || !find_user(link_addr(0), link)) return false;
  std::string tag = ONE_LINK_AREA;
  return link_area(link, tag, USERAREA_RECEIVE, false) == 0 && save_all() == 0;
}

struct measured {
  double seconds = 0;
  uint32_t copies = 0;
  int files = 0;
};

void print(const char* what, const measured& m, const bare_costs& bare) {
  double per_copy = m.copies ? m.seconds / m.copies : 0;
  std::printf("%s: %.2f s, %d files, %u copies forwarded\n", what, m.seconds, m.files, m.copies);
  std::printf("  per copy:                 %10.1f us\n", per_copy * 1e6);
  std::printf("  ratio to the bare work:   %10.2f  (with the file layer's lock and stamps: %.2f)\n",
              bare.bare > 0 ? per_copy / bare.bare : 0.0, bare.with_rules > 0 ? per_copy / bare.with_rules : 0.0);
}

}  // namespace

int main(int argc, char** argv) {
  node_shape s;
  s.area_flags = AREA_DUPES | AREA_NEWFILES;
  int files = 1000;
  int hatches = 50;
  if (argc > 1) s.links = std::atoi(argv[1]);
  if (argc > 2) s.areas = std::atoi(argv[2]);
  if (argc > 3) s.subscriptions = std::atol(argv[3]);
  if (argc > 4) s.receivers = std::atoi(argv[4]);
  if (argc > 5) s.messages = std::atoi(argv[5]);
  if (argc > 6) files = std::atoi(argv[6]);
  if (argc > 7) s.file_bytes = std::atoi(argv[7]);
  if (argc > 8) hatches = std::atoi(argv[8]);
  if (s.links < 1 || s.areas < 1 || s.subscriptions / s.areas < s.receivers || s.receivers > s.links || files < 0 ||
      hatches < 0) {
    std::fprintf(stderr, "each area needs as many subscribers as receivers, and as many links\n");
    return 2;
  }

  const fs::path root = make_bench_dir("hatch-bench");
  if (root.empty()) return 1;
  for (const char* d : {"home", "in", "out", "net", "bad", "hold", "acc", "files", "work"})
    fs::create_directories(root / d);
  std::mt19937 random(4711);
  std::printf("node: %d links, %d areas, %ld subscriptions (%d receiving links per area), %d messages in the netmail "
              "directory; %d new files and %d hatches of %d bytes\n",
              s.links, s.areas, s.subscriptions, s.receivers, s.messages, files, hatches, s.file_bytes);
  build_tables(root, s);
  add_one_link_area(root);
  fill_netmail(root / "net", s.messages);
  fill_areas(root, s, files, s.file_bytes, random);
  std::string bytes(static_cast<size_t>(s.file_bytes), 'h');
  for (int h = 0; h < hatches; ++h) {
    write_bytes(root / "work" / file_name("h", h), bytes);
    write_bytes(root / "work" / file_name("q", h), bytes);
  }

  setenv("KESTOV_DRIVE_D", root.c_str(), 1);
  setenv("KESTOV", "d:\\home", 1);
  reset_dos_state();
  quiet_host quiet;
  set_host(&quiet);
  if (set_home_path("d:\\kestov", "KESTOV") != 0 || dos_chdir("d:\\work") != 0) {
    std::fprintf(stderr, "no home or work directory\n");
    return 1;
  }
  configure(s);
  if (open_log(cfg().log_file) != 0 || !link_one_area()) {
    std::fprintf(stderr, "no log file, or the tables cannot be changed\n");
    return 1;
  }

  measured newfiles;
  auto start = clock_type::now();
  int rc = newfilehatch_command({"*"});
  newfiles.seconds = seconds_since(start);
  newfiles.copies = run_counters().exported;
  newfiles.files = files;

  measured hatched;
  for (int h = 0; h < hatches; ++h) {
    start = clock_type::now();
    rc |= hatch_command({area_tag(h % s.areas), file_name("h", h), "/d:\"Gehatcht\""});
    hatched.seconds += seconds_since(start);
    hatched.copies += run_counters().exported;
    ++hatched.files;
  }
  // The same commands into the area one link receives.
  double one_copy_seconds = 0;
  for (int h = 0; h < hatches; ++h) {
    start = clock_type::now();
    rc |= hatch_command({ONE_LINK_AREA, file_name("q", h), "/d:\"Gehatcht\""});
    one_copy_seconds += seconds_since(start);
  }
  close_log();

  const fs::path examined =
      files > 0 ? root / "files" / area_dir_name(0) / file_name("f", 0) : root / "home" / "areas.kv";
  uint32_t all = newfiles.copies + hatched.copies;
  const bare_costs bare = bare_work(root / "bare", examined, all > 0 ? static_cast<int>(all) : 1, s.messages);
  set_host(nullptr);

  print("NEWFILEHATCH *", newfiles, bare);
  print("HATCH, one command per file", hatched, bare);
  if (hatches > 0 && hatched.copies > static_cast<uint32_t>(hatches)) {
    double command = one_copy_seconds / hatches;
    double further = (hatched.seconds - one_copy_seconds) / (hatched.copies - hatches);
    std::printf("  one command with one copy: %10.1f us; each further copy: %.1f us (ratio %.2f)\n", command * 1e6,
                further * 1e6, bare.bare > 0 ? further / bare.bare : 0.0);
  }
  std::printf("bare work per copy:         %10.1f us  (one TIC, two messages written, one stat); %.1f us with the "
              "file layer's lock and directory stamps\n",
              bare.bare * 1e6, bare.with_rules * 1e6);

  std::error_code ec;
  fs::remove_all(root, ec);
  bool complete = newfiles.copies == static_cast<uint32_t>(files * s.receivers) &&
                  hatched.copies == static_cast<uint32_t>(hatches * s.receivers);
  if (!complete) std::fprintf(stderr, "not every copy was forwarded\n");
  return rc == 0 && complete ? 0 : 1;
}
