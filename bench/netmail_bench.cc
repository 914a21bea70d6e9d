// Writes netmail into a directory that already holds many messages, as on a
// hub, and prints the time per message: once as a run writes them (the
// directory listed once), and for comparison with the directory listed anew
// for every message.
//
//   netmail_bench [existing messages] [messages to write] [messages for the comparison]
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "bench_support.h"
#include "netmail/netmail_writer.h"
#include "platform/dos_fs.h"
#include "platform/host_env.h"

namespace {

namespace fs = std::filesystem;
using namespace kestov;

void fill_directory(const fs::path& dir, int count) {
  const std::string body(400, 'x');
  for (int n = 1; n <= count; ++n) {
    std::ofstream f(dir / (std::to_string(n) + ".msg"), std::ios::binary);
    f << body;
  }
}

// Writes count messages with a line of text; gives seconds per message, or a
// negative value when a message could not be written.
double write_messages(int count, bool list_every_time, int32_t& last) {
  ftn_addr_domain origin{{2, 240, 5, 0}, "fidonet"};
  ftn_addr dest{2, 241, 1, 0};
  auto start = bench::clock_type::now();
  for (int i = 0; i < count; ++i) {
    if (list_every_time) reset_netmail_state();
    reply_msg* m = open_netmail("N:\\", "Kestovar", "Sysop", "c:\\out\\foo.zip", origin, dest, 0x0111, 4, 12000);
    if (!m) return -1;
    netmail_printf(&m, "Zeile %d\r\n", i);
    last = m->number;
    close_netmail(m);
  }
  return bench::seconds_since(start) / count;
}

}  // namespace

int main(int argc, char** argv) {
  int existing = argc > 1 ? std::atoi(argv[1]) : 20000;
  int count = argc > 2 ? std::atoi(argv[2]) : 1000;
  int compare = argc > 3 ? std::atoi(argv[3]) : 100;

  fs::path dir = bench::make_bench_dir("netmail-bench");
  if (dir.empty()) return 1;
  setenv("KESTOV_DRIVE_N", dir.c_str(), 1);
  reset_dos_state();
  bench::quiet_host quiet;
  set_host(&quiet);

  std::printf("netmail directory with %d messages\n", existing);
  fill_directory(dir, existing);

  int rc = 0;
  int32_t last = 0;
  double per = write_messages(count, false, last);
  if (per < 0 || last != existing + count) {
    std::printf("writing failed (last number %d, expected %d)\n", last, existing + count);
    rc = 1;
  } else {
    std::printf("%d messages, directory listed once: %.3f ms per message\n", count, per * 1e3);
  }
  if (rc == 0 && compare > 0) {
    double slow = write_messages(compare, true, last);
    if (slow < 0 || last != existing + count + compare) {
      std::printf("writing failed (last number %d)\n", last);
      rc = 1;
    } else {
      std::printf("%d messages, directory listed for every message: %.3f ms per message\n", compare, slow * 1e3);
    }
  }

  set_host(nullptr);
  std::error_code ec;
  fs::remove_all(dir, ec);
  return rc;
}
