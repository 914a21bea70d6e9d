// The fault sweeps of TOSS: the same toss of a small node run once for every
// host call with that call failing (kind by kind) and once stopped dead at
// that call, each followed by a clean toss, with what the node must keep
// checked after both runs: every received file once, with its bytes, in the
// inbound, its area or the bad-files directory; every TIC in the inbound, in
// the bad-files directory or deleted after its file was sent on; tables,
// configuration and dupe records old or new, never torn; after the clean run
// every link has each file once (twice at most for the copy in flight at a
// stop); a run that did not do everything does not end with 0 and says what
// failed.
//
// Every point is swept with KESTOV_FULL_SWEEP=1; otherwise a fixed sample
// (KESTOV_SWEEP_SEED moves it).
#include <gtest/gtest.h>

#include <cctype>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "main/sweep_test_support.h"
#include "send/send_frame_test_support.h"

namespace kestov {
namespace {

using testing::sweep_run;
using testing::is_clean;
using testing::sweep_phase;
using testing::tree_bytes;

// Points of a CI run: every n-th of each sweep.
constexpr long CI_STRIDE_FAULTS = 23;
constexpr long CI_STRIDE_STOPS = 11;

// A received file and its TIC, and where the toss puts them.
struct received {
  const char* tic;
  const char* file;       // its name in the inbound
  const char* area_dir;   // the directory it goes to ("" for one refused)
  const char* stored;     // its name there
  const char* dos_path;   // that path in attach messages
  bool repacked;          // stored is a zip that holds readme.txt
  const char* refusal;    // the code of a TIC refused for what it is
  std::vector<uint16_t> receivers;  // nodes of net 240
};

const std::vector<received>& received_files() {
  static const std::vector<received> files = {
      {"abc00001.tic", "prog.arj", "files/files", "prog.zip", "d:\\files\\files\\prog.zip", true, "", {2, 3}},
      {"abc00002.tic", "pass.zip", "hold", "pass.zip", "d:\\hold\\pass.zip", false, "", {2, 4}},
      {"abc00003.tic", "notes.zip", "files/files", "notes.zip", "d:\\files\\files\\notes.zip", false, "", {2, 3}},
      {"bad00001.tic", "bad.zip", "", "", "", false, "PWD", {}},
  };
  return files;
}

const char* BUNDLE = "in/12345678.z0c";
constexpr uint16_t PACKED_NODE = 3;

// How often each link got each file: attach messages for the file, and
// copies of its TIC (in attach messages of the outbound, or in attached
// archives), plus TICs still waiting in a link's TIC directory.
struct delivery {
  std::map<std::pair<uint16_t, std::string>, int> files;
  std::map<std::pair<uint16_t, std::string>, int> tics;
  std::map<std::pair<uint16_t, std::string>, int> waiting;
  std::vector<std::string> problems;
};

delivery deliveries(const tree_bytes& now, bool stopped = false) {
  delivery d;
  std::set<std::string> known_paths;
  for (const received& r : received_files())
    if (*r.dos_path) known_paths.insert(r.dos_path);
  // An archive named by two attach messages goes out once.
  std::set<std::string> archives;
  std::string attached_archives;
  for (const testing::stored_msg& m : testing::stored_messages(now)) {
    if (!(m.attribute & testing::SWEEP_MSG_FILE_ATTACHED)) continue;
    if (m.dest_node == 1) d.problems.push_back("the sender got " + m.subject);
    std::string path = m.subject;
    if (path.compare(0, 7, "d:\\out\\") == 0) {
      std::string name = path.substr(7);
      auto file = now.find("out/" + name);
      bool archive = name.find(".tic") == std::string::npos;
      if (file == now.end()) {
        // A new archive's message is made first: the next run makes the
        // archive a stopped run did not.
        if (!archive || !stopped) d.problems.push_back("attach " + m.name + " names " + path + ", which is not there");
        continue;
      }
      if (archive && !archives.insert(name).second) continue;
      if (archive) attached_archives += file->second;
      for (const received& r : received_files()) {
        if (!*r.stored) continue;
        int n = static_cast<int>(testing::count_of(file->second, std::string("\r\nFile ") + r.stored + "\r\n"));
        if (n) d.tics[{m.dest_node, r.stored}] += n;
      }
      continue;
    }
    if (!known_paths.count(path)) {
      d.problems.push_back("attach " + m.name + " names " + path);
      continue;
    }
    ++d.files[{m.dest_node, path}];
  }
  // TICs waiting to be packed, unless an attached archive holds them already
  // (the next packing replaces them there).
  std::string waiting_dir = "out/" + testing::hash_name(testing::SWEEP_PACKED);
  for (const auto& [name, bytes] : testing::files_below(now, waiting_dir)) {
    if (attached_archives.find(name) != std::string::npos) continue;
    for (const received& r : received_files())
      if (*r.stored && bytes.find(std::string("\r\nFile ") + r.stored + "\r\n") != std::string::npos)
        ++d.waiting[{PACKED_NODE, r.stored}];
  }
  return d;
}

// Whether a refusal code is the one expected: the extension of a name in the
// bad-files directory, in any case.
bool same_code(std::string code, const std::string& expected) {
  for (char& c : code) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return code == expected;
}

class TossSweepTest : public testing::sweep_test {
 protected:
  void SetUp() override {
    sweep_test::SetUp();
    fresh_node();
    sweep_run r = clean_run(WORDS);
    ASSERT_EQ(r.code, 0) << r.console;
    reference = testing::read_tree(root());
    reference_summary = summary(reference);
    std::vector<std::string> problems = check(reference, sweep_phase::clean_after_fault, r);
    ASSERT_TRUE(problems.empty()) << problems.front() << "\n" << r.console;
  }

  // What a run that did everything leaves: tables, dupe records, files.bbs
  // and account logs byte for byte; the names in the inbound, the bad-files
  // directory, the hold and the areas; every delivery.
  node_summary summary(const tree_bytes& now) {
    node_summary s;
    for (const auto& [path, bytes] : now) {
      bool keep_bytes = path.compare(0, 5, "home/") == 0 || path.compare(0, 4, "acc/") == 0 ||
                        path == "files/files/files.bbs";
      if (path == "home/kestov.log" || path == "home/areas.log") keep_bytes = false;
      bool keep_name = keep_bytes || path.compare(0, 3, "in/") == 0 || path.compare(0, 4, "bad/") == 0 ||
                       path.compare(0, 5, "hold/") == 0 || path.compare(0, 6, "files/") == 0;
      if (path == "home/toss.jnl") continue;  // the toss's own notes
      std::string key = path;
      for (char& c : key) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      if (keep_name) s[key] = keep_bytes ? bytes : "";
    }
    delivery d = deliveries(now);
    for (const auto& [key, n] : d.files) s["to " + std::to_string(key.first) + " " + key.second] = std::to_string(n);
    for (const auto& [key, n] : d.tics) s["TIC to " + std::to_string(key.first) + " " + key.second] = std::to_string(n);
    return s;
  }

  std::vector<std::string> check(const tree_bytes& now, sweep_phase p, const sweep_run& run) {
    std::vector<std::string> problems = testing::table_problems(now, original);
    auto has = [&](const std::string& path) { return now.count(path) != 0; };
    auto bytes_of = [&](const std::string& path) { return now.at(path); };
    tree_bytes bad = testing::files_below(now, "bad");
    delivery d = deliveries(now, p == sweep_phase::stopped);
    problems.insert(problems.end(), d.problems.begin(), d.problems.end());
    const bool bundle_there = has(BUNDLE);
    if (bundle_there && bytes_of(BUNDLE) != original.at(BUNDLE)) problems.push_back("the bundle is torn");
    bool all_done = true;
    int doubles = 0;

    for (const received& r : received_files()) {
      const std::string in_file = std::string("in/") + r.file;
      const std::string& bytes = original.at(in_file);
      auto is_file = [&](const std::string& b) {
        return r.repacked ? (b == bytes || testing::stored_zip_with(b, {testing::SWEEP_README})) : b == bytes;
      };
      // The file.
      int copies = 0;
      std::vector<std::string> paths = {in_file};
      if (r.repacked) paths.push_back(std::string("in/") + r.stored);
      if (*r.area_dir) paths.push_back(std::string(r.area_dir) + "/" + r.stored);
      for (const std::string& path : paths) {
        if (!has(path)) continue;
        if (is_file(bytes_of(path)))
          ++copies;
        else
          problems.push_back(path + " is torn (" + std::to_string(bytes_of(path).size()) + " bytes)");
      }
      for (const auto& [name, b] : bad) {
        std::string base = std::string(r.file).substr(0, std::string(r.file).find('.'));
        std::string stored_base = std::string(r.stored).substr(0, std::string(r.stored).find('.'));
        bool named = name == r.file || name == r.stored || (name.compare(0, base.size() + 1, base + "~") == 0) ||
                     (*r.stored && name.compare(0, stored_base.size() + 1, stored_base + "~") == 0);
        if (named && is_file(b)) ++copies;
      }
      if (copies != 1) problems.push_back(std::string(r.file) + " is there " + std::to_string(copies) + " times");

      // The TIC.
      const std::string in_tic = std::string("in/") + r.tic;
      const std::string& tic_bytes = r.tic == std::string("abc00003.tic") ? bundled_tic : original.at(in_tic);
      bool in_inbound = false;
      if (has(in_tic)) {
        if (bytes_of(in_tic) == tic_bytes)
          in_inbound = true;
        else
          problems.push_back(in_tic + " is torn");
      }
      if (r.tic == std::string("abc00003.tic") && bundle_there) in_inbound = true;
      std::vector<std::string> codes;
      std::string tic_base = std::string(r.tic).substr(0, 8) + ".";
      for (const auto& [name, b] : bad)
        if (name.compare(0, tic_base.size(), tic_base) == 0 && b == tic_bytes) codes.push_back(name.substr(9));
      int tic_places = (in_inbound ? 1 : 0) + static_cast<int>(codes.size());
      if (tic_places > 1) problems.push_back(std::string(r.tic) + " is there " + std::to_string(tic_places) + " times");
      // A bundle that could not be deleted is unpacked again by the next run:
      // its TIC comes back without its file and is refused as such.
      bool unpacked_again = r.tic == std::string("abc00003.tic") &&
                            run.log.find(std::string("Kann \"d:\\in\\12345678.z0c\" nicht l\x94schen!")) !=
                                std::string::npos;
      for (const std::string& code : codes) {
        bool expected = same_code(code, r.refusal) || (same_code(code, "ERR") && !*r.refusal) ||
                        (same_code(code, "MIS") && unpacked_again);
        if (!expected) problems.push_back(std::string(r.tic) + " was refused as " + code);
        if (same_code(code, "ERR")) all_done = false;
      }
      if (unpacked_again && tic_places == 1 && !codes.empty() && same_code(codes[0], "MIS")) tic_places = 0;
      if (in_inbound) all_done = false;
      if (is_clean(p) && in_inbound) problems.push_back(std::string("the clean run left ") + r.tic + " in the inbound");

      // Deleted: after its file was sent on.
      if (tic_places == 0) {
        if (*r.refusal) {
          problems.push_back(std::string(r.tic) + " is gone");
          continue;
        }
        if (!has(std::string(r.area_dir) + "/" + r.stored))
          problems.push_back(std::string(r.tic) + " is gone, its file is not in " + r.area_dir);
        for (uint16_t node : r.receivers) {
          int files = d.files[{node, r.dos_path}];
          int tics = d.tics[{node, r.stored}] + (node == PACKED_NODE ? d.waiting[{node, r.stored}] : 0);
          bool gets_tics = node != 4;
          std::string who = std::string(r.stored) + " to 2:240/" + std::to_string(node);
          if (files == 0 || (gets_tics && tics == 0)) {
            problems.push_back(std::string(r.tic) + " is gone, but " + who + " was not sent");
            continue;
          }
          if (is_clean(p) && node == PACKED_NODE && d.waiting[{node, r.stored}] != 0)
            problems.push_back("the TIC of " + who + " still waits to be packed");
          int most = testing::ended_at_once(run) ? 2 : testing::most_copies(p);
          if (files > most || tics > most)
            problems.push_back(who + " was sent " + std::to_string(files) + " times with " + std::to_string(tics) +
                               " TICs");
          if (files > 1 || tics > 1) ++doubles;
        }
      }
    }
    if (doubles > 1) problems.push_back(std::to_string(doubles) + " copies went out twice");

    // The replaced file.
    int old_copies = 0;
    for (const char* path : {"files/files/prog10.zip", "files/alt/prog10.zip", "bad/prog10.zip"})
      if (has(path)) old_copies += bytes_of(path) == "Version 1.0" ? 1 : 100;
    if (old_copies != 1) problems.push_back("prog10.zip is there " + std::to_string(old_copies) + " times");
    // The old file's entry follows it to the replace area, so either
    // files.bbs may hold it; each is whole lines of entries, old or new.
    for (const char* path : {"files/files/files.bbs", "files/alt/files.bbs"}) {
      if (!has(path)) continue;
      const std::string& bbs = bytes_of(path);
      if (bbs.size() < 2 || bbs.compare(bbs.size() - 2, 2, "\r\n") != 0 || !std::isupper(static_cast<unsigned char>(bbs[0])))
        problems.push_back(std::string(path) + " is torn");
    }

    node_summary now_summary = summary(now);
    if (!all_done) now_summary["(a TIC left or refused)"] = "";
    add_run_problems(problems, p, run, now_summary, reference_summary);
    return problems;
  }

  const std::vector<std::string> WORDS = {"TOSS"};
  tree_bytes reference;
  node_summary reference_summary;
};

TEST_F(TossSweepTest, EveryHostCallFailingKindByKind) {
  sweep_faults("TOSS", WORDS, CI_STRIDE_FAULTS,
               [this](const tree_bytes& now, sweep_phase p, const sweep_run& run) { return check(now, p, run); });
}

TEST_F(TossSweepTest, StoppedDeadAtEveryHostCall) {
  sweep_stops("TOSS", WORDS, CI_STRIDE_STOPS,
              [this](const tree_bytes& now, sweep_phase p, const sweep_run& run) { return check(now, p, run); });
}

}  // namespace
}  // namespace kestov
