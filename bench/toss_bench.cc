// Tosses an inbound on a hub-sized node and sets the cost of a forwarded copy
// beside the bare file-system work that a copy needs at least.
//
//   cmake -S . -B build-release -DCMAKE_BUILD_TYPE=Release && cmake --build build-release -j2 --target toss_bench && build-release/bench/toss_bench
//
//   toss_bench [--host-times] [links areas subscriptions receivers messages tics file-bytes]
//
// Defaults: 300 links, 2,000 areas, 150,000 subscriptions of which each area
// has 50 receiving links (the rest may only send), a netmail directory that
// holds 20,000 messages already, and an inbound of 1,000 TICs with files of
// 10 KB, each into another area. The node lies in a temp directory mapped as
// drive D: and is removed afterwards.
//
// Printed: TICs per second, forwarded copies per second, microseconds per
// copy, the bare work per copy measured in the same run (create and write a
// TIC-sized file and two message-sized files in directories of the same
// sizes, stat the file), their ratio, the same bare work with what the file
// layer adds to every create (the sharing mode's lock, a stat of the directory
// before and after), the CPU time of the toss, the host calls per copy by
// kind (with --host-times also the time they took, which adds two clock
// readings to every call of the toss), the peak memory of the process, and
// what loading the four tables afresh and writing all of them back costs
// after the toss. The toss writes its log at level 1, as a sysop's node would.
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "bench_node.h"
#include "bench_support.h"
#include "config/config_file.h"
#include "config/config_state.h"
#include "config/table_flags.h"
#include "config/records.h"
#include "config/tables.h"
#include "log/log_file.h"
#include "util/home.h"
#include "platform/dos_fs.h"
#include "platform/host_env.h"
#include "send/send_frame.h"
#include "toss/toss_run.h"
#include "util/crc32.h"

using namespace kestov;
namespace fs = std::filesystem;

namespace {

// Keeps the console quiet (every TIC and every copy report a line) and
// counts the file-system calls of the toss by kind; with `times` set it also
// times them (two clock readings per call, which the toss then pays too).
class counting_host : public bench::quiet_host {
 public:
  enum kind { STAT, LSTAT, OPEN, READ, WRITE, CLOSE, SYNC, LIST, RENAME, UNLINK, OTHER, KINDS };
  static constexpr const char* NAMES[KINDS] = {"stat", "lstat", "open",   "read",   "write", "close",
                                               "sync", "list",  "rename", "unlink", "other"};

  template <class F>
  auto timed(kind k, F f) {
    ++calls[k];
    if (!times) return f();
    auto start = std::chrono::steady_clock::now();
    auto result = f();
    seconds[k] += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    return result;
  }

  bool times = false;

  int stat(const std::string& p, host_stat& st) override { return timed(STAT, [&] { return target_.stat(p, st); }); }
  int lstat(const std::string& p, host_stat& st) override { return timed(LSTAT, [&] { return target_.lstat(p, st); }); }
  int open(const std::string& p, int f, int m) override { return timed(OPEN, [&] { return target_.open(p, f, m); }); }
  long read(int fd, void* b, size_t n) override { return timed(READ, [&] { return target_.read(fd, b, n); }); }
  long write(int fd, const void* b, size_t n) override { return timed(WRITE, [&] { return target_.write(fd, b, n); }); }
  int close(int fd) override { return timed(CLOSE, [&] { return target_.close(fd); }); }
  int sync(int fd) override { return timed(SYNC, [&] { return target_.sync(fd); }); }
  int mkdir(const std::string& p) override { return timed(OTHER, [&] { return target_.mkdir(p); }); }
  int set_times(const std::string& p, int64_t a, int64_t m) override {
    return timed(OTHER, [&] { return target_.set_times(p, a, m); });
  }
  int list_dir(const std::string& p, std::vector<std::string>& n) override {
    return timed(LIST, [&] { return target_.list_dir(p, n); });
  }
  int rename(const std::string& a, const std::string& b) override {
    return timed(RENAME, [&] { return target_.rename(a, b); });
  }
  int unlink(const std::string& p) override { return timed(UNLINK, [&] { return target_.unlink(p); }); }
  int fstat(int fd, host_stat& st) override { return timed(OTHER, [&] { return target_.fstat(fd, st); }); }
  int lock(int fd, bool w) override { return timed(OTHER, [&] { return target_.lock(fd, w); }); }
  int truncate(int fd, int64_t sz) override { return timed(OTHER, [&] { return target_.truncate(fd, sz); }); }
  int64_t seek(int fd, int64_t o, int w) override { return timed(OTHER, [&] { return target_.seek(fd, o, w); }); }

  void clear() {
    for (int k = 0; k < KINDS; ++k) calls[k] = 0, seconds[k] = 0;
  }
  long calls[KINDS] = {};
  double seconds[KINDS] = {};

};

using namespace kestov::bench;
using bench::clock_type;
using bench::seconds_since;
using bench::write_bytes;

// One TIC per area from the first link that may only send into it.
void fill_inbound(const fs::path& in, const node_shape& s, std::mt19937& random) {
  const int sender_k = s.receivers;  // the first sending-only subscriber
  std::string bytes(static_cast<size_t>(s.file_bytes), '\0');
  for (int t = 0; t < s.tics; ++t) {
    for (char& c : bytes) c = static_cast<char>(random());
    char file[32];
    std::snprintf(file, sizeof file, "f%05d.zip", t);
    char tic[32];
    std::snprintf(tic, sizeof tic, "t%07d.tic", t);
    int area = t % s.areas;
    ftn_addr from = link_addr(subscriber(s, area, sender_k));
    char crc[16];
    std::snprintf(crc, sizeof crc, "%08X", crc32_buffer(bytes.data(), 0xFFFFFFFFu, bytes.size()));
    std::string text = "Area " + area_tag(area) + "\r\nOrigin " + format_addr(from) + "\r\nFrom " + format_addr(from) +
                       "\r\nTo 2:240/5\r\nFile " + file + "\r\nDesc Eine Datei zum Messen\r\nSize " +
                       std::to_string(bytes.size()) + "\r\nCrc " + crc + "\r\nPath " + format_addr(from) +
                       " 774000000\r\nSeenby " + format_addr(from) + "\r\nPw PW\r\n";
    write_bytes(in / tic, text);
    write_bytes(in / file, bytes);
  }
}

double cpu_seconds(const timeval& from, const timeval& to) {
  return static_cast<double>(to.tv_sec - from.tv_sec) + static_cast<double>(to.tv_usec - from.tv_usec) / 1e6;
}

}  // namespace

int main(int argc, char** argv) {
  bool host_times = false;
  if (argc > 1 && std::string(argv[1]) == "--host-times") {
    host_times = true;
    --argc;
    ++argv;
  }
  node_shape s;
  if (argc > 1) s.links = std::atoi(argv[1]);
  if (argc > 2) s.areas = std::atoi(argv[2]);
  if (argc > 3) s.subscriptions = std::atol(argv[3]);
  if (argc > 4) s.receivers = std::atoi(argv[4]);
  if (argc > 5) s.messages = std::atoi(argv[5]);
  if (argc > 6) s.tics = std::atoi(argv[6]);
  if (argc > 7) s.file_bytes = std::atoi(argv[7]);
  if (s.links < 1 || s.areas < 1 || s.subscriptions / s.areas <= s.receivers || s.receivers >= s.links) {
    std::fprintf(stderr, "each area needs more subscribers than receivers, and more links than receivers\n");
    return 2;
  }

  const fs::path root = bench::make_bench_dir("toss-bench");
  if (root.empty()) return 1;
  for (const char* d : {"home", "in", "out", "net", "bad", "hold", "acc", "files"}) fs::create_directories(root / d);
  std::mt19937 random(4711);
  std::printf("node: %d links, %d areas, %ld subscriptions (%d receiving links per area), %d messages in the netmail "
              "directory, %d TICs of %d bytes\n",
              s.links, s.areas, s.subscriptions, s.receivers, s.messages, s.tics, s.file_bytes);
  build_tables(root, s);
  fill_netmail(root / "net", s.messages);
  fill_inbound(root / "in", s, random);

  setenv("KESTOV_DRIVE_D", root.c_str(), 1);
  setenv("KESTOV", "d:\\home", 1);
  reset_dos_state();
  counting_host quiet;
  quiet.times = host_times;
  set_host(&quiet);
  if (set_home_path("d:\\kestov", "KESTOV") != 0) {
    std::fprintf(stderr, "no home directory\n");
    return 1;
  }
  configure(s);

  if (open_log(cfg().log_file) != 0) {
    std::fprintf(stderr, "no log file\n");
    return 1;
  }
  struct rusage before {};
  getrusage(RUSAGE_SELF, &before);
  auto start = clock_type::now();
  quiet.clear();
  int rc = toss_command({});
  close_log();
  double took = seconds_since(start);
  struct rusage after {};
  getrusage(RUSAGE_SELF, &after);
  const uint32_t copies = run_counters().exported;
  const uint32_t imported = run_counters().imported;

  const fs::path examined = root / "files" / area_dir_name(0) / "f00000.zip";
  const int bare_copies = copies > 0 ? static_cast<int>(copies) : 1;
  const bare_costs costs = bare_work(root / "bare", examined, bare_copies, s.messages);
  const double bare = costs.bare;
  const double with_rules = costs.with_rules;

  // The tables alone, as the toss left them: read afresh, then every one
  // written back whole.
  forget_tables();
  auto load_start = clock_type::now();
  bool loaded = load_groups() == 0 && load_areas() == 0 && load_users() == 0 && load_userareas(nullptr) == 0;
  const double load_took = seconds_since(load_start);
  the_config().tables_changed |= TABLE_GROUPS | TABLE_AREAS | TABLE_USERS | TABLE_USERAREAS;
  auto save_start = clock_type::now();
  bool saved = loaded && save_tables() == 0;
  const double save_took = seconds_since(save_start);
  set_host(nullptr);

  struct rusage usage {};
  getrusage(RUSAGE_SELF, &usage);
  double per_copy = copies ? took / copies : 0;
  std::printf("toss: %.2f s, %u files imported, %u copies forwarded (expected %d)\n", took, imported, copies,
              s.tics * s.receivers);
  std::printf("TICs per second:            %10.1f\n", s.tics / took);
  std::printf("forwarded copies per second:%10.1f\n", copies / took);
  std::printf("per copy, whole toss:       %10.1f us\n", per_copy * 1e6);
  std::printf("per copy, bare work:        %10.1f us  (one TIC, two messages written, one stat)\n", bare * 1e6);
  std::printf("ratio:                      %10.2f\n", bare > 0 ? per_copy / bare : 0.0);
  std::printf("per copy, bare work with the file layer's lock and directory stamps: %.1f us (ratio %.2f)\n",
              with_rules * 1e6, with_rules > 0 ? per_copy / with_rules : 0.0);
  if (copies)
    std::printf("per copy, CPU:              %10.1f us user, %.1f us system\n",
                cpu_seconds(before.ru_utime, after.ru_utime) / copies * 1e6,
                cpu_seconds(before.ru_stime, after.ru_stime) / copies * 1e6);
  if (copies) {
    std::printf(quiet.times ? "host calls per copy (calls, us):" : "host calls per copy:");
    for (int k = 0; k < counting_host::KINDS; ++k) {
      std::printf(" %s %.1f", counting_host::NAMES[k], static_cast<double>(quiet.calls[k]) / copies);
      if (quiet.times) std::printf(" %.1f", quiet.seconds[k] / copies * 1e6);
      std::printf(";");
    }
    std::printf("\n");
  }
  std::printf("peak memory:                %10.1f MB\n", usage.ru_maxrss / 1024.0);
  std::printf("tables: load %.1f ms, save of all four %.1f ms%s\n", load_took * 1e3, save_took * 1e3,
              saved ? "" : " (failed)");

  std::error_code ec;
  fs::remove_all(root, ec);
  return rc == 0 && imported == static_cast<uint32_t>(s.tics) ? 0 : 1;
}
