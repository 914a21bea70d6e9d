// Times the outgoing TICs of a hub: 300 links, each subscribed to 1,000 of
// 2,000 areas, every link receiving the area of the file; one file forwarded
// to 100 of them, that is 100 TICs with SeenBy lists of about 350 addresses.
// Prints the time per TIC with the SeenBy buffer (sorted lists) and without
// (plain lists).
//
//   tic_writer_bench [links subscriptions-per-link receivers files]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "config/config_file.h"
#include "config/records.h"
#include "config/tables.h"
#include "util/home.h"
#include "platform/dos_fs.h"
#include "bench_support.h"
#include "platform/host_env.h"
#include "send/tic_writer.h"
#include "send/tic_entry.h"

using namespace kestov;
namespace fs = std::filesystem;

namespace {

using bench::clock_type;
using bench::ms_since;
using bench::quiet_host;
using bench::write_bytes;

// Also the upper limit for subscriptions per link, as a link cannot choose more areas than there
// are.
constexpr int AREAS = 2000;

// received_text() spells out AREA0000, the tag of area 0, so a change of this format must be made
// there as well.
std::string area_tag(int i) {
  char tag[32];
  std::snprintf(tag, sizeof tag, "AREA%04d", i);
  return tag;
}

// Up to a hundred links per net: link 0 is 2:200/1 and link 299 is 2:202/100.
ftn_addr link_address(int l) {
  return {2, static_cast<uint16_t>(200 + l / 100), static_cast<uint16_t>(1 + l % 100), 0};
}

// Every link gets area 0 (the file's area) and per_link - 1 others.
void build_node(const fs::path& home, int links, int per_link, std::mt19937& random) {
  // Only the links and their subscriptions go to disk. No area table is written; main() fills in
  // the one area record it needs by hand.
  std::string users;
  std::string userarea;
  for (int l = 0; l < links; ++l) {
    user_rec rec;
    rec.name = "Sysop Number" + std::to_string(l);
    rec.addr[0] = link_address(l);
    rec.addr[1] = {2, rec.addr[0].net, rec.addr[0].node, 1};
    rec.password = "PW" + std::to_string(l);
    rec.state = USER_ACTIVE | USER_TICS;
    std::string disk(USER_DISK_SIZE, '\0');
    encode_user(rec, reinterpret_cast<uint8_t*>(disk.data()));
    users += disk;

    // Area 0 is put in before the draw, so each link receives the file's area.
    std::vector<int> chosen{0};
    // The draw starts at 1 and fills the remaining places: with 1,000 wanted, area 1 is taken with
    // a chance of 999 in 1,999. As per_link is at most AREAS, the list always reaches it exactly,
    // in ascending order.
    for (int a = 1; a < AREAS && static_cast<int>(chosen.size()) < per_link; ++a)
      if (static_cast<int>(random() % static_cast<unsigned>(AREAS - a)) < per_link - static_cast<int>(chosen.size()))
        chosen.push_back(a);
    // One block is a header followed by its records; the encoders write in place, so the full size
    // is reserved first.
    std::string block(USERAREA_HEADER_SIZE + chosen.size() * USERAREA_REC_SIZE, '\0');
    auto* p = reinterpret_cast<uint8_t*>(block.data());
    encode_userarea_header({rec.name, rec.addr[0], static_cast<uint16_t>(chosen.size())}, p);
    for (size_t i = 0; i < chosen.size(); ++i)
      encode_userarea({area_tag(chosen[i]), USERAREA_SEND | USERAREA_RECEIVE},
                      p + USERAREA_HEADER_SIZE + i * USERAREA_REC_SIZE);
    userarea += block;
  }
  write_bytes(home / "users.kv", users);
  write_bytes(home / "userarea.kv", userarea);
}

// A received TIC with a SeenBy list of about 50 systems.
std::string received_text(int file) {
  // Each SeenBy line names one full address and ten bare node numbers in the same net: the first
  // reads 3:100/1 100 101 up to 109. Five lines make 55 systems, and the 300 links on top of these
  // give the list of about 350.
  std::string text = "Area AREA0000\nFile file";
  text += std::to_string(file);
  text += ".zip\nDesc A file\nPath 3:100/1 771856213 Fri Jun 17 12:30:13 1994 UTC\n";
  for (int line = 0; line < 5; ++line) {
    text += "SeenBy 3:100/";
    text += std::to_string(line + 1);
    for (int n = 0; n < 10; ++n) {
      text += ' ';
      text += std::to_string(100 + line * 10 + n);
    }
    text += '\n';
  }
  return text;
}

// Writes one file's TICs to the receivers; the time per TIC in milliseconds.
double forward_file(int file, const std::vector<user_rec>& receivers, const area_rec& area, seenby_buffer* seenby,
                    int& failures) {
  // The entry is completed before the clock starts, so building the text is not timed. Size, date
  // and CRC are fixed values; the bench creates no file to go with them.
  tic_entry entry;
  entry.tic_name = "bench.tic";
  entry.area_tag = area.tag;
  entry.file_name = "file" + std::to_string(file) + ".zip";
  entry.from = {3, 100, 1, 0};
  entry.size = 123456;
  entry.date = 771856213;
  entry.crc = 0x12345678;
  entry.text = received_text(file);
  auto start = clock_type::now();
  for (const user_rec& link : receivers) {
    // The name is looked for after the previous TIC was written, and the search counts towards the
    // time per TIC.
    std::string path = next_tic_name("d:\\out\\");
    // A failure is only counted and the loop goes on; the average still divides by all receivers.
    if (write_tic(path, entry, link, area, FORWARD, seenby) != 0) ++failures;
  }
  // Taken before the clean-up below, so deleting is not timed. The list of receivers must not be
  // empty.
  double ms = ms_since(start) / static_cast<double>(receivers.size());
  // Keep the outbound small between files.
  std::error_code ec;
  // std::filesystem needs the host's path, hence resolve_path(). Errors go to ec and do not end
  // the run.
  for (const auto& f : fs::directory_iterator(resolve_path("d:\\out\\"), ec)) fs::remove(f.path(), ec);
  return ms;
}

}  // namespace

int main(int argc, char** argv) {
  int links = argc > 1 ? std::atoi(argv[1]) : 300;
  int per_link = argc > 2 ? std::atoi(argv[2]) : 1000;
  int receivers_wanted = argc > 3 ? std::atoi(argv[3]) : 100;
  int files = argc > 4 ? std::atoi(argv[4]) : 10;
  // No more receivers than links, so that the selection below can pick a different link for each.
  if (links < 2 || per_link < 1 || per_link > AREAS || receivers_wanted < 1 || receivers_wanted > links ||
      files < 1) {
    std::fprintf(stderr, "usage: tic_writer_bench [links subscriptions-per-link receivers files]\n");
    return 1;
  }

  fs::path root = bench::make_bench_dir("kestov-bench");
  if (root.empty()) return 1;
  fs::create_directories(root / "home");
  fs::create_directories(root / "out");
  setenv("KESTOV_DRIVE_D", root.c_str(), 1);
  setenv("KESTOV", "d:\\home", 1);
  quiet_host quiet;
  set_host(&quiet);
  reset_dos_state();
  // Comes before the settings below are filled in, since a later reset would undo them.
  reset_config_state();
  if (set_home_path("d:\\kestov.exe", "KESTOV") != 0) {
    std::fprintf(stderr, "cannot set the home directory\n");
    return 1;
  }
  cfg().aka[0] = {2, 240, 5, 0};
  cfg().aka[1] = {2, 240, 5, 1};
  cfg().zone_domain[0] = {1, 6, "fidonet"};

  // Only build_node() draws from this generator, so equal arguments give the same subscriptions in
  // each run.
  std::mt19937 random(1994);
  auto start = clock_type::now();
  build_node(root / "home", links, per_link, random);
  if (load_userareas(nullptr)) {
    std::fprintf(stderr, "load failed\n");
    return 1;
  }
  std::printf("node: %d links, %d subscriptions each, %d areas (built and loaded in %.1f ms)\n", links, per_link,
              AREAS, ms_since(start));

  std::vector<user_rec> receivers;
  for (int l = 0; l < receivers_wanted; ++l) {
    user_rec link;
    // Spreads the receivers evenly over the links: 100 of 300 gives links 0, 3, 6 up to 297.
    // Multiplying first matters: with 200 of 300, dividing first would give a step of 1 and leave
    // out the last hundred links.
    if (get_user_at(l * links / receivers_wanted, link)) receivers.push_back(link);
  }
  area_rec area;
  // Must be area 0, the one that the received text names and each link subscribes to.
  area.tag = area_tag(0);
  area.dir = "d:\\files\\";

  int failures = 0;
  // One buffer serves all files of the sorted pass and is freed before the plain pass begins.
  seenby_buffer* seenby = allocate_seenby_buffer();
  double sorted_worst = 0, sorted_total = 0;
  for (int f = 0; f < files; ++f) {
    double ms = forward_file(f, receivers, area, seenby, failures);
    sorted_total += ms;
    sorted_worst = std::max(sorted_worst, ms);
  }
  free_seenby_buffer(seenby);
  double plain_total = 0;
  // The null buffer selects the plain lists. File numbers start at 0 again, so both passes write
  // from the same texts to the same receivers; failures adds up over both.
  for (int f = 0; f < files; ++f) plain_total += forward_file(f, receivers, area, nullptr, failures);

  std::printf("%zu TICs per file, %d files\n", receivers.size(), files);
  // sorted_total sums averages per TIC, so dividing by files gives the mean, and multiplying by
  // the receivers gives the time per file: 0.5 ms with 100 receivers is 50 ms.
  std::printf("sorted SeenBy (buffer)   %8.3f ms per TIC (worst file %.3f ms), %.1f ms per file\n",
              sorted_total / files, sorted_worst, sorted_total / files * static_cast<double>(receivers.size()));
  std::printf("plain SeenBy (no buffer) %8.3f ms per TIC\n", plain_total / files);
  if (failures) std::printf("%d TICs could not be written\n", failures);

  set_host(nullptr);
  std::error_code ec;
  fs::remove_all(root, ec);
  // The count is reduced to 0 or 1 because an exit status keeps only eight bits, and 256 failures
  // would read as success.
  return failures ? 1 : 0;
}
