// Hands a hub's waiting netmails over to the Binkley-style outbound and sets
// the cost per message beside the least it must cost: reading the message
// and appending a line to its destination's flow file.
//
//   cmake -S . -B build-release -DCMAKE_BUILD_TYPE=Release && cmake --build build-release -j2 --target bso_bench && build-release/bench/bso_bench
//
//   bso_bench [messages links rounds]
//
// A node of 300 links (the toss bench's) with 10,000 waiting messages in its
// netmail directory, spread over the links: two in three are replies with a
// text of 300 bytes, one in three attaches a file of an area. Each round
// first does the bare work (every message opened and read whole through the
// file layer, one line appended per message to a flow file per link, each
// opened once), then `kestov-bso out` over the same messages; between rounds
// the messages lose their Sent attribute again and the outbound is emptied.
// Printed: the fastest round of each per message and their ratio, in time
// and in processor time (steadier on a busy machine), and what writing the
// Sent attribute into every message costs by itself. The node lies in a temp
// directory mapped as drive D: and is removed afterwards.
#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "bench_node.h"
#include "bench_support.h"
#include "bso/bso_node.h"
#include "bso/bso_out.h"
#include "config/config_file.h"
#include "netmail/netmail_reader.h"
#include "platform/dos_file.h"
#include "platform/dos_fs.h"
#include "platform/host_env.h"
#include "util/home.h"

using namespace kestov;
using namespace kestov::bench;
namespace fs = std::filesystem;

namespace {

// "f<n>.zip": the file message n attaches.
std::string attached_name(int n) {
  char name[32];
  std::snprintf(name, sizeof name, "f%d.zip", n);
  return name;
}

void put16(std::string& bytes, size_t off, uint16_t v) {
  bytes[off] = static_cast<char>(v & 0xFF);
  bytes[off + 1] = static_cast<char>(v >> 8);
}

// A message this system wrote for a link, as the netmail writer lays it out.
std::string message(int n, const ftn_addr& dest, bool attach, const std::string& text) {
  std::string bytes(190, '\0');
  std::string to = "Link " + std::to_string(n);
  std::string subject = attach ? "d:\\files\\" + area_dir_name(n % 10) + "\\" + attached_name(n) : "Antwort";
  bytes.replace(0, 25, "Kestovar V0.76.\xE1 286/DOSX");
  bytes.replace(36, to.size(), to);
  bytes.replace(72, subject.size(), subject);
  bytes.replace(144, 19, "16 dec 26  16:08:04");
  put16(bytes, 166, dest.node);
  put16(bytes, 168, 5);
  put16(bytes, 172, 240);
  put16(bytes, 174, dest.net);
  put16(bytes, 176, 2);
  put16(bytes, 178, 2);
  put16(bytes, 186, attach ? 0x0111 : 0x0101);
  char serial[16];
  std::snprintf(serial, sizeof serial, "%08x", 0x6b250000u + static_cast<unsigned>(n));
  bytes += "\x01INTL " + format_addr(dest) + " 2:240/5\r\x01MSGID: 2:240/5@fidonet " + serial +
           "\r\x01PID: Kestovar-286/DOSX V0.76.\xE1\r";
  if (!attach) bytes += text;
  return bytes + std::string(1, '\0');
}

// Seconds of processor time this process has used, in user and system mode.
double cpu_seconds() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
         static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

// The least the hand-over must do: read every message whole and append one
// line to its destination's flow file. Seconds.
double bare_work(int messages, int links, double& cpu) {
  std::vector<dos_file> flows(static_cast<size_t>(links));
  for (int i = 0; i < links; ++i)
    if (flows[static_cast<size_t>(i)].open("d:\\bare\\" + std::to_string(i) + ".flo", "ab") != 0) std::abort();
  auto start = clock_type::now();
  double cpu_start = cpu_seconds();
  char buf[8192];
  for (int n = 1; n <= messages; ++n) {
    dos_file f;
    if (f.open("d:\\net\\" + std::to_string(n) + ".msg", "rb") != 0) std::abort();
    size_t got = 0;
    for (size_t r = sizeof buf; r == sizeof buf; got += r) r = f.read(buf, sizeof buf);
    f.close();
    if (got < 190) std::abort();
    std::string line = "^/srv/fido/outbound/" + std::to_string(n) + ".pkt\n";
    flows[static_cast<size_t>(n % links)].write(line);
  }
  for (dos_file& f : flows) f.close();
  cpu = cpu_seconds() - cpu_start;
  return seconds_since(start);
}

// What writing the Sent attribute into every message costs by itself (the
// hand-over must do it: a DOS mailer's messages kept their Sent mark). The
// messages keep the attribute they have. Processor seconds.
double sent_marks(int messages) {
  double start = cpu_seconds();
  for (int n = 1; n <= messages; ++n)
    if (write_msg_attribute("d:\\net\\", n, static_cast<uint16_t>(n % 3 == 0 ? 0x0119 : 0x0109)) != 0) std::abort();
  return cpu_seconds() - start;
}

// Back to the waiting state: no Sent attributes, nothing in the outbound.
void reset_round(const fs::path& root, int messages) {
  for (int n = 1; n <= messages; ++n) set_msg_attribute("d:\\net\\", n, 0x0008, false);
  for (const char* dir : {"outb", "bare"}) {
    fs::remove_all(root / dir);
    fs::create_directories(root / dir);
  }
  fs::remove(root / "home" / "bsoout.jnl");
  // Another program changed the outbound: the file layer trusts its listing
  // again a few seconds later, as it would on a node between two runs.
  std::this_thread::sleep_for(std::chrono::milliseconds(3500));
}

}  // namespace

int main(int argc, char** argv) {
  node_shape s;
  s.areas = 10;
  s.subscriptions = 3000;
  s.links = argc > 2 ? std::atoi(argv[2]) : 300;
  int messages = argc > 1 ? std::atoi(argv[1]) : 10000;
  int rounds = argc > 3 ? std::atoi(argv[3]) : 3;
  if (messages < 1 || s.links < 1 || rounds < 1) {
    std::fprintf(stderr, "usage: bso_bench [messages links rounds]\n");
    return 2;
  }
  const fs::path root = make_bench_dir("bso-bench");
  if (root.empty()) return 1;
  for (const char* d : {"home", "in", "out", "net", "bad", "hold", "acc", "files", "outb", "bare"})
    fs::create_directories(root / d);
  build_tables(root, s);
  const std::string text(300, 't');
  for (int n = 1; n <= messages; ++n) {
    bool attach = n % 3 == 0;
    if (attach) write_bytes(root / "files" / area_dir_name(n % 10) / attached_name(n), "file");
    write_bytes(root / "net" / (std::to_string(n) + ".msg"), message(n, link_addr(n % s.links), attach, text));
  }
  write_bytes(root / "home" / "bso.cfg", "outbound d:\\outb\\\n");
  std::printf("node: %d links; %d waiting messages, a third of them file attaches\n", s.links, messages);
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
  configure(s);

  double best_bare = 0, best_out = 0, best_bare_cpu = 0, best_out_cpu = 0, best_marks = 0;
  int rc = 0;
  for (int round = 0; round < rounds; ++round) {
    if (round > 0) reset_round(root, messages);
    double bare_cpu = 0;
    double bare = bare_work(messages, s.links, bare_cpu);
    bso_node node;
    if (load_bso_node(node) != 0) std::abort();
    auto start = clock_type::now();
    double cpu_start = cpu_seconds();
    rc |= bso_out(node);
    double out_cpu = cpu_seconds() - cpu_start;
    double out = seconds_since(start);
    double marks = sent_marks(messages);
    if (round == 0 || marks < best_marks) best_marks = marks;
    if (round == 0 || bare < best_bare) best_bare = bare;
    if (round == 0 || out < best_out) best_out = out;
    if (round == 0 || bare_cpu < best_bare_cpu) best_bare_cpu = bare_cpu;
    if (round == 0 || out_cpu < best_out_cpu) best_out_cpu = out_cpu;
    std::printf("round %d: bare work %8.1f ms (processor %7.1f ms), kestov-bso out %8.1f ms (processor %7.1f ms)\n",
                round + 1, bare * 1e3, bare_cpu * 1e3, out * 1e3, out_cpu * 1e3);
  }
  set_host(nullptr);

  std::printf("per message, bare work:       %8.1f us  (message read whole, one line appended)\n",
              best_bare / messages * 1e6);
  std::printf("per message, kestov-bso out:  %8.1f us\n", best_out / messages * 1e6);
  std::printf("ratio:                        %8.2f\n", best_bare > 0 ? best_out / best_bare : 0.0);
  std::printf("processor time per message:   %8.1f us bare, %8.1f us kestov-bso out, ratio %.2f\n",
              best_bare_cpu / messages * 1e6, best_out_cpu / messages * 1e6,
              best_bare_cpu > 0 ? best_out_cpu / best_bare_cpu : 0.0);
  std::printf("of which the Sent marks:      %8.1f us (processor), the rest %.2f times the bare work\n",
              best_marks / messages * 1e6, best_bare_cpu > 0 ? (best_out_cpu - best_marks) / best_bare_cpu : 0.0);

  std::error_code ec;
  fs::remove_all(root, ec);
  return rc;
}
