// Test support for the fault sweeps of whole runs: a small node (links, an
// area with repacking and replacing, a passthrough area, a TIC bundle, a link
// with TIC archives, robot requests), built once and copied fresh for every
// run; the program run in this process with one host call failing, or in a
// child process that is stopped dead at one host call; and the choice of the
// points swept (every one, or a fixed sample).
//
// The archivers are the real zip, unzip and arj. Archives are stored, not
// compressed (zip -0), so that a test sees the bytes of what they hold.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "config/config_test_fixture.h"
#include "main/program.h"
#include "testing/entry_support.h"
#include "testing/fixture.h"
#include "toss/toss_test_support.h"

namespace kestov::testing {

// The node's links (net 240) and its own address 2:240/5.
inline constexpr ftn_addr SWEEP_UPLINK{2, 240, 1, 0};  // sends the TICs; the uplink of group UPLINK
inline constexpr ftn_addr SWEEP_TICS{2, 240, 2, 0};    // FILES and PASS with TICs; asks the robot
inline constexpr ftn_addr SWEEP_PACKED{2, 240, 3, 0};  // FILES with its TICs in archives
inline constexpr ftn_addr SWEEP_PLAIN{2, 240, 4, 0};   // PASS without TICs; asks the robot

// The message attribute bits the checks look at.
inline constexpr uint16_t SWEEP_MSG_RECEIVED = 0x0004;
inline constexpr uint16_t SWEEP_MSG_FILE_ATTACHED = 0x0010;

// Every file of a tree below a root: path relative to the root -> bytes.
using tree_bytes = std::map<std::string, std::string>;

inline tree_bytes read_tree(const std::string& root) {
  namespace fs = std::filesystem;
  tree_bytes files;
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(root, ec); !ec && it != fs::recursive_directory_iterator();
       it.increment(ec)) {
    if (!it->is_regular_file()) continue;
    files[fs::relative(it->path(), root).string()] = read_file(it->path().string());
  }
  return files;
}

// The files of a tree whose relative path begins with dir + "/".
inline tree_bytes files_below(const tree_bytes& tree, const std::string& dir) {
  tree_bytes found;
  std::string prefix = dir + "/";
  for (auto it = tree.lower_bound(prefix); it != tree.end() && it->first.compare(0, prefix.size(), prefix) == 0; ++it)
    found[it->first.substr(prefix.size())] = it->second;
  return found;
}

inline uint16_t le16_at(const std::string& bytes, size_t at) {
  return static_cast<uint16_t>(static_cast<uint8_t>(bytes[at]) | static_cast<uint8_t>(bytes[at + 1]) << 8);
}

inline uint32_t le32_at(const std::string& bytes, size_t at) {
  return static_cast<uint32_t>(le16_at(bytes, at)) | static_cast<uint32_t>(le16_at(bytes, at + 2)) << 16;
}

// A stored message as the checks see it: from its header (subject at 72,
// destination node at 166 and net at 174, attribute at 186) and its text.
struct stored_msg {
  std::string name;
  std::string to;
  std::string subject;
  uint16_t dest_node = 0;
  uint16_t attribute = 0;
  std::string text;
};

inline std::vector<stored_msg> stored_messages(const tree_bytes& tree) {
  std::vector<stored_msg> messages;
  for (const auto& [name, bytes] : files_below(tree, "net")) {
    if (bytes.size() < 190 || name.find(".msg") == std::string::npos) continue;
    stored_msg m;
    m.name = name;
    m.to = std::string(bytes.c_str() + 36);
    m.subject = std::string(bytes.c_str() + 72);
    m.dest_node = le16_at(bytes, 166);
    m.attribute = le16_at(bytes, 186);
    m.text = bytes.substr(190);
    messages.push_back(m);
  }
  return messages;
}

// The number of times text holds what.
inline size_t count_of(const std::string& text, const std::string& what) {
  size_t n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + what.size())) ++n;
  return n;
}

// Whether text names a failure the way the program reports one.
inline bool reports_failure(const std::string& text) {
  return text.find("Fehler Nr.") != std::string::npos || text.find("Kann \"") != std::string::npos ||
         text.find("Zu wenig Speicher") != std::string::npos;
}

// Whether bytes are a whole zip archive whose stored members hold every text.
inline bool stored_zip_with(const std::string& bytes, const std::vector<std::string>& texts) {
  if (bytes.size() < 22 || bytes.compare(0, 4, "PK\x03\x04") != 0) return false;
  if (bytes.compare(bytes.size() - 22, 4, "PK\x05\x06") != 0) return false;
  for (const std::string& t : texts)
    if (bytes.find(t) == std::string::npos) return false;
  return true;
}

// The key texts of a table's records (record size rec, key at key_at):
// empty when the file's size is not a whole number of records.
inline bool record_keys(const std::string& bytes, size_t rec, size_t key_at, std::vector<std::string>& keys) {
  keys.clear();
  if (bytes.size() % rec != 0) return false;
  for (size_t at = 0; at < bytes.size(); at += rec) keys.push_back(std::string(bytes.c_str() + at + key_at));
  return true;
}

// The problems of the configuration, the tables and the dupe records of a
// node against the template's: each must be the old file or a whole new one,
// never a torn one. A new table holds every record of the old one (by its
// key, in order) and whole records only; the configuration changes only its
// header and run totals; the dupe records keep the old records and hold whole
// blocks.
inline std::vector<std::string> table_problems(const tree_bytes& now, const tree_bytes& original) {
  std::vector<std::string> problems;
  auto file = [&](const std::string& name) -> const std::string* {
    auto it = now.find("home/" + name);
    if (it == now.end()) {
      problems.push_back(name + " is gone");
      return nullptr;
    }
    return &it->second;
  };
  if (const std::string* cfg_now = file("kestov.cfg")) {
    const std::string& old = original.at("home/kestov.cfg");
    if (cfg_now->size() != old.size() || cfg_now->compare(30, 6545 - 30, old, 30, 6545 - 30) != 0 ||
        cfg_now->compare(6571, std::string::npos, old, 6571, std::string::npos) != 0)
      problems.push_back("kestov.cfg is torn (" + std::to_string(cfg_now->size()) + " bytes)");
  }
  struct table {
    const char* name;
    size_t rec;
    size_t key_at;
  };
  for (const table& t : {table{"groups.kv", 558, 2}, table{"areas.kv", 782, 0}, table{"users.kv", 950, 0}}) {
    const std::string* bytes = file(t.name);
    if (!bytes) continue;
    std::vector<std::string> keys, old_keys;
    record_keys(original.at(std::string("home/") + t.name), t.rec, t.key_at, old_keys);
    if (!record_keys(*bytes, t.rec, t.key_at, keys)) {
      problems.push_back(std::string(t.name) + " holds a part of a record (" + std::to_string(bytes->size()) +
                         " bytes)");
      continue;
    }
    size_t next = 0;
    for (const std::string& k : keys) {
      if (k.empty()) problems.push_back(std::string(t.name) + " holds a record without a key");
      if (next < old_keys.size() && k == old_keys[next]) ++next;
    }
    if (next != old_keys.size()) problems.push_back(std::string(t.name) + " lost a record");
  }
  if (const std::string* ua = file("userarea.kv")) {
    size_t at = 0;
    size_t blocks = 0;
    while (at + 46 <= ua->size()) {
      at += 46 + 52 * static_cast<size_t>(le16_at(*ua, at + 44));
      ++blocks;
    }
    if (at != ua->size() || blocks < 4) problems.push_back("userarea.kv is torn");
  }
  if (const std::string* dupes = file("dupefile.dat")) {
    const std::string& old = original.at("home/dupefile.dat");
    uint32_t count = dupes->size() >= 58 ? le32_at(*dupes, 22) : 0;
    if (dupes->size() % 58 != 0 || dupes->size() < old.size() || dupes->compare(0, 22, old, 0, 22) != 0 ||
        dupes->compare(58, old.size() - 58, old, 58, old.size() - 58) != 0 || count < 1 ||
        (count + 1) * 58 > dupes->size())
      problems.push_back("dupefile.dat is torn (" + std::to_string(dupes->size()) + " bytes, count " +
                         std::to_string(count) + ")");
  }
  return problems;
}

// What a sweep sweeps: every point when KESTOV_FULL_SWEEP is set (not "0"),
// else every stride-th point from a fixed offset, which KESTOV_SWEEP_SEED
// (a number) moves.
struct sweep_sample {
  long stride = 1;
  long offset = 0;
  bool full = true;

  static sweep_sample from_environment(long ci_stride) {
    sweep_sample s;
    std::string full = test_setting("KESTOV_FULL_SWEEP");
    s.full = !full.empty() && full != "0";
    s.stride = s.full ? 1 : ci_stride;
    std::string seed = test_setting("KESTOV_SWEEP_SEED");
    s.offset = seed.empty() ? 0 : std::strtol(seed.c_str(), nullptr, 10) % s.stride;
    if (s.offset < 0) s.offset += s.stride;
    return s;
  }
  bool takes(long point) const { return (point - 1 + offset) % stride == 0; }
};

// The faults of the I/O-error sweep, kind by kind.
struct fault_kind {
  const char* name;
  host_call call;
  int error;
  bool short_write;
};

inline const std::vector<fault_kind>& sweep_fault_kinds() {
  static const std::vector<fault_kind> kinds = {
      {"open", host_call::open, EIO, false},       {"read", host_call::read, EIO, false},
      {"write", host_call::write, EIO, false},     {"short write", host_call::write, 0, true},
      {"ENOSPC", host_call::write, ENOSPC, false}, {"fsync", host_call::sync, EIO, false},
      {"rename", host_call::rename, EIO, false},   {"unlink", host_call::unlink, EIO, false},
      {"mkdir", host_call::mkdir, EIO, false},     {"close", host_call::close, EIO, false},
  };
  return kinds;
}

// The moments at which a sweep checks the node.
enum class sweep_phase { faulty, stopped, clean_after_fault, clean_after_stop };

inline bool is_clean(sweep_phase p) { return p == sweep_phase::clean_after_fault || p == sweep_phase::clean_after_stop; }
// How often a copy may have gone out by then: twice for the copy in flight
// at a stop.
inline int most_copies(sweep_phase p) { return p == sweep_phase::faulty || p == sweep_phase::clean_after_fault ? 1 : 2; }

// The result of one run.
struct sweep_run {
  int code = -1;
  bool stopped = false;    // stopped dead at its host call
  bool fault_hit = false;  // the faulty call came
  std::string console;     // both streams (not kept from a stopped run)
  std::string log;         // the log file afterwards
  bool after_fatal = false;  // a clean run after a run that ended at once
};

// Whether the run ended at once on a failure of its log or its area action
// log, as it must (a fatal error): for what was in flight, that is a stop.
inline bool ended_at_once(const sweep_run& run) {
  if (run.after_fatal) return true;
  const std::string text = run.console + run.log;
  return text.find("\\home\\kestov.log\" nicht") != std::string::npos ||
         text.find("\\home\\areas.log\" nicht") != std::string::npos;
}

// The node of the sweeps, built in SetUp; every run starts from a fresh copy.
class sweep_test : public toss_node_test {
 protected:
  void SetUp() override;

  // The node of the template, with its own text where the test needs one.
  void build_node();
  // The template copied over the test's directory (D:\).
  void fresh_node();
  // The program with its words, in this process, the host as it is set.
  int run_program_words(const std::vector<std::string>& words);

  // The host calls of a clean run on a fresh node, by kind, and in total.
  void count_calls(const std::vector<std::string>& words, std::array<long, HOST_CALL_KINDS>& calls, long& total);
  // A run on a fresh node with one call failing.
  sweep_run faulty_run(const std::vector<std::string>& words, const fault_kind& kind, long nth);
  // A run on a fresh node stopped dead at host call number n, in a child
  // process: nothing after that call runs, and what the process held in its
  // buffers is lost.
  sweep_run stopped_run(const std::vector<std::string>& words, long n);
  // A clean run on the node as the last run left it.
  sweep_run clean_run(const std::vector<std::string>& words);

  std::string root() const { return tmp.path(); }

  // The problems of the node after a run (the run's exit code and what it
  // said are there for the faulty phase).
  using check_fn = std::function<std::vector<std::string>(const tree_bytes&, sweep_phase, const sweep_run&)>;

  // The I/O-error sweep: for every kind of fault and every call of its kind
  // that a clean run makes (or the sample of them), a faulty run on a fresh
  // node and a clean run after it, each checked. Prints the figures.
  void sweep_faults(const std::string& command, const std::vector<std::string>& words, long ci_stride,
                    const check_fn& check);
  // The crash sweep: for every host call of a clean run (or the sample of
  // them), a run stopped dead at that call and a clean run after it.
  void sweep_stops(const std::string& command, const std::vector<std::string>& words, long ci_stride,
                   const check_fn& check);
  // Reports the problems of a point as a test failure (with the console for
  // the first ten points).
  void note(const std::string& point, const std::vector<std::string>& problems, const sweep_run& run);

  // The problems of the faulty phase shared by every command: a run that did
  // not do everything ends with a code other than 0 and says what failed;
  // a clean run ends with 0.
  // done: what the run left equals what a run without faults leaves (the
  // parts that differ are named in the problem).
  using node_summary = std::map<std::string, std::string>;
  static void add_run_problems(std::vector<std::string>& problems, sweep_phase p, const sweep_run& run,
                               const node_summary& now, const node_summary& reference);

  int failed_points = 0;

  temp_dir tmpl;
  tz_guard zone{"UTC0"};
  // Bytes of the files as the template has them, and the text of the TIC in
  // the bundle.
  tree_bytes original;
  std::string bundled_tic;

 private:
  sweep_run finish_run(int code);
};

// The repack command's script: unpacks the received archive into a work
// directory beside it and packs that as a stored zip with the target
// extension, then removes the work directory and the received archive.
inline constexpr const char* SWEEP_REPACK_SCRIPT =
    "#!/bin/sh\n"
    "src=\"$2\"; base=\"${src%.*}\"; work=\"$src.dir\"\n"
    "rm -rf \"$work\"; mkdir \"$work\" || exit 7\n"
    "case \"$src\" in\n"
    "  *.arj) (cd \"$work\" && arj x -y \"$src\" >/dev/null) || exit 3 ;;\n"
    "  *) rmdir \"$work\"; exit 9 ;;\n"
    "esac\n"
    "case \"$1\" in\n"
    "  zip) rm -f \"$base.zip\"; (cd \"$work\" && zip -q -0 -r \"$base.zip\" .) || exit 4 ;;\n"
    "  *) exit 8 ;;\n"
    "esac\n"
    "rm -rf \"$work\" \"$src\"\n";

// What the received archive prog.arj holds (readme.txt).
inline const std::string SWEEP_README = "Lies mich! Kestovar sweep.\n";

// A stored message from a link, as its mailer leaves it, written at the
// header's offsets.
inline std::string request_msg(const std::string& from, const ftn_addr& origin, const std::string& to,
                               const std::string& subject, const std::string& body) {
  byte_writer h(190);
  h.textz(0, from).textz(36, to).textz(72, subject).textz(144, "14 Jul 94  10:00:00");
  h.u16(166, 5).u16(168, origin.node).u16(172, origin.net).u16(174, 240).u16(176, 2).u16(178, origin.zone);
  h.u16(186, 0x0101);
  return h.str() + "\x01INTL 2:240/5 " + format_addr(origin) + "\r" + body + std::string(1, '\0');
}

inline void sweep_test::SetUp() {
  toss_node_test::SetUp();
  build_node();
  namespace fs = std::filesystem;
  fs::copy(tmp.path(), tmpl.path(), fs::copy_options::recursive | fs::copy_options::overwrite_existing);
  original = read_tree(tmpl.path());
  faults.on_stop = nullptr;
}

inline void sweep_test::build_node() {
  namespace fs = std::filesystem;
  for (const char* d : {"in", "bad", "hold", "out", "net", "acc", "files/files", "files/alt", "work"})
    make_dirs(host(d));

  // KESTOV.CFG at its record offsets (paths in lower case, as a whole-record
  // save writes them).
  byte_writer config(12571);
  config.addr(70, 2, 240, 5, 0).u16(398, 1).u16(400, 6).text(402, "fidonet");
  config.text(1418, "d:\\net\\").text(1484, "d:\\in\\").text(1616, "d:\\out\\").text(1682, "d:\\bad\\");
  config.text(1748, "d:\\hold\\").text(1814, "d:\\acc\\").text(1880, "d:\\home\\kestov.log");
  config.u16(1960, 2);                                            // log level
  config.u8(2252, 2);                                             // no repack of a file that is a zip already
  config.text(2254, "sh d:\\home\\repack.sh $DESTEXT$ $ARCHIVE$");  // repack command
  config.text(3138, "zip").text(3138 + 4, "unzip -o -qq $ARCHIVE$ $TEMPPATH$$FILENAMES$");
  config.text(3138 + 84, "zip -q -0 -r -j $ARCHIVE$ $TEMPPATH$. -i $FILENAMES$").u8(3138 + 164, 'Z');
  config.u8(6458, '+').u16(6459, 12000).text(6465, "d:\\home\\areas.log");
  write_file(home("kestov.cfg"), config.str());

  toss_group standard;
  standard.number = 0;
  toss_group repack;
  repack.number = 1;
  repack.name = "REPACK";
  repack.repack = "zip";
  toss_group uplink;
  uplink.number = 2;
  uplink.name = "UPLINK";
  uplink.forward_flags = GROUP_FORWARD;
  uplink.uplink = SWEEP_UPLINK;
  uplink.uplink_list = "uplink.lst";
  uplink.uplink_password = "UPPW";

  toss_area alt = make_area("ALT");
  toss_area files = make_area("FILES", AREA_DUPES);
  files.group = 1;
  files.desc = "Dateien";
  files.replace_area = "ALT";
  toss_area pass = make_area("PASS", AREA_PASSTHRU);

  toss_link up = make_link("Uplink Eins", SWEEP_UPLINK, "GEHEIM", {{"FILES", 3}, {"PASS", 3}});
  toss_link tics = make_link("Down Zwei", SWEEP_TICS, "DOWNPW", {{"FILES", 2}, {"PASS", 2}});
  tics.state = USER_ACTIVE | USER_TICS | USER_MAY_LINK | USER_MAY_UNLINK | USER_MAY_PWD;
  toss_link packed = make_link("Down Drei", SWEEP_PACKED, "", {{"FILES", 2}});
  packed.netmail_flags = USER_PACK_TICS;
  packed.packer = "zip";
  toss_link plain = make_link("Down Vier", SWEEP_PLAIN, "VIERPW", {{"PASS", 2}});
  plain.state = USER_ACTIVE | USER_MAY_LINK;
  for (toss_link* l : {&up, &tics, &packed, &plain}) {
    l->groups = {0, 1, 2};
    l->default_mode = USERAREA_RECEIVE;
  }
  write_tables({repack, standard, uplink}, {alt, files, pass}, {up, tics, packed, plain});

  // The dupe records: one earlier file.
  byte_writer dupes(2 * 58);
  dupes.textz(0, "Kestovar V0.76.\xE1").u32(22, 1).textz(58, "old.zip").u32(58 + 13, 770000000);
  dupes.u16(58 + 19, 3).u16(58 + 21, 1);
  write_file(home("dupefile.dat"), dupes.str());

  write_file(home("repack.sh"), SWEEP_REPACK_SCRIPT);
  write_file(home("uplink.lst"), "NEWAREA Neue Area vom Uplink\r\nOTHER Andere Area\r\n");
  write_file(home("help.txt"), "Hilfe\r\n");

  // The inbound: a file for FILES that is repacked and replaces prog10.zip
  // (moved to ALT), one for the passthrough area, a TIC bundle holding the
  // TIC of notes.zip, and a TIC with a wrong password.
  write_file(host("work/readme.txt"), SWEEP_README);
  std::string arj = "cd '" + host("work") + "' && arj a -y '" + host("in/prog.arj") + "' readme.txt >/dev/null 2>&1";
  ASSERT_EQ(std::system(arj.c_str()), 0);
  std::vector<std::string> prog = tic_lines("prog.arj", read_file(host("in/prog.arj")));
  prog.push_back("Replaces prog1*.zip");
  write_tic("abc00001.tic", prog);
  write_tic("abc00002.tic", tic_lines("pass.zip", "Durchgereicht", "PASS"));
  write_file(host("in/pass.zip"), "Durchgereicht");
  write_tic("bad00001.tic", tic_lines("bad.zip", "Falsches Passwort", "FILES", "2:240/1", "FALSCH"));
  write_file(host("in/bad.zip"), "Falsches Passwort");
  bundled_tic.clear();
  for (const std::string& l : tic_lines("notes.zip", "Notizen")) bundled_tic += l + "\r\n";
  write_file(host("work/abc00003.tic"), bundled_tic);
  std::string bundle = "cd '" + host("work") + "' && zip -q -0 '" + host("in/12345678.z0c") + "' abc00003.tic";
  ASSERT_EQ(std::system(bundle.c_str()), 0);
  write_file(host("in/notes.zip"), "Notizen");
  fs::remove_all(host("work"));

  write_file(host("files/files/prog10.zip"), "Version 1.0");
  write_file(host("files/files/files.bbs"), "PROG10.ZIP   Version 1.0\r\n");

  // The netmail directory: two requests to the robot and a message to the
  // sysop that the robot must leave alone.
  write_file(host("net/1.msg"), request_msg("Down Zwei", SWEEP_TICS, "FileFix", "DOWNPW",
                                            "+ALT\r-PASS\r%PWD NEUPW\r"));
  write_file(host("net/2.msg"), request_msg("Down Vier", SWEEP_PLAIN, "FileFix", "VIERPW", "+NEWAREA\r"));
  write_file(host("net/3.msg"), request_msg("Uplink Eins", SWEEP_UPLINK, "Sysop", "Hallo", "Gruss\r"));
}

inline void sweep_test::fresh_node() {
  namespace fs = std::filesystem;
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(tmp.path(), ec)) fs::remove_all(e.path(), ec);
  fs::copy(tmpl.path(), tmp.path(), fs::copy_options::recursive);
  // The messages were written well before any run: a scan that moves its
  // time past a request that still waits would never read it again.
  for (const char* name : {"net/1.msg", "net/2.msg", "net/3.msg"})
    fs::last_write_time(host(name), fs::file_time_type::clock::now() - std::chrono::hours(1), ec);
}

inline int sweep_test::run_program_words(const std::vector<std::string>& words) {
  std::vector<const char*> argv = {"d:\\kestov.exe"};
  for (const std::string& w : words) argv.push_back(w.c_str());
  try {
    program_main(static_cast<int>(argv.size()), argv.data());
  } catch (const process_exit_called& e) {
    return e.code;
  }
  return -1;
}

inline sweep_run sweep_test::finish_run(int code) {
  sweep_run r;
  r.code = code;
  r.stopped = faults.dead;
  r.fault_hit = faults.fault_hit;
  r.console = faults.out + faults.err;
  r.log = read_file(home("kestov.log"));
  // The process ends: whatever it still holds open is closed (and, after a
  // stop, written nowhere).
  reset_process_state();
  faults.start_counting();
  faults.out.clear();
  faults.err.clear();
  return r;
}

inline void sweep_test::count_calls(const std::vector<std::string>& words, std::array<long, HOST_CALL_KINDS>& calls,
                                    long& total) {
  fresh_node();
  reset_process_state();
  faults.start_counting();
  int code = run_program_words(words);
  calls = faults.calls;
  total = faults.total_calls;
  EXPECT_EQ(code, 0) << faults.out;
  finish_run(code);
}

inline sweep_run sweep_test::faulty_run(const std::vector<std::string>& words, const fault_kind& kind, long nth) {
  fresh_node();
  reset_process_state();
  faults.start_counting();
  faults.fault = call_fault{kind.call, nth, kind.error, kind.short_write};
  return finish_run(run_program_words(words));
}

inline sweep_run sweep_test::stopped_run(const std::vector<std::string>& words, long n) {
  fresh_node();
  reset_process_state();
  faults.start_counting();
  faults.stop_at = n;
  faults.on_stop = [] { std::_Exit(137); };
  int code = run_in_child([&] { return run_program_words(words); });
  faults.on_stop = nullptr;
  sweep_run r = finish_run(code);
  r.stopped = code == 137;
  r.console.clear();
  return r;
}

inline sweep_run sweep_test::clean_run(const std::vector<std::string>& words) {
  reset_process_state();
  faults.start_counting();
  return finish_run(run_program_words(words));
}

inline void sweep_test::note(const std::string& point, const std::vector<std::string>& problems,
                             const sweep_run& run) {
  if (problems.empty()) return;
  ++failed_points;
  std::string text = point + ":";
  for (const std::string& p : problems) text += "\n    " + p;
  // The console of the first points only: a sweep gone wrong fails at many.
  if (failed_points <= 10) {
    std::string console = run.console.size() > 2500 ? "..." + run.console.substr(run.console.size() - 2500) : run.console;
    text += "\n  console:\n" + console;
  }
  ADD_FAILURE() << text;
}

inline void sweep_test::add_run_problems(std::vector<std::string>& problems, sweep_phase p, const sweep_run& run,
                                         const node_summary& now, const node_summary& reference) {
  if (p == sweep_phase::faulty) {
    std::string differs;
    for (const auto& [key, value] : reference) {
      auto it = now.find(key);
      if (it == now.end() || it->second != value) differs += " " + key;
    }
    for (const auto& [key, value] : now)
      if (!reference.count(key)) differs += " +" + key;
    bool done = differs.empty();
    if (!done && run.code == 0) problems.push_back("the run ended with 0 but did not do everything:" + differs);
    if ((!done || run.code != 0) && !reports_failure(run.log + run.console))
      problems.push_back("the run did not say what failed (exit " + std::to_string(run.code) + ")");
  }
  if (is_clean(p) && run.code != 0) problems.push_back("the clean run ended with " + std::to_string(run.code));
}

inline void sweep_test::sweep_faults(const std::string& command, const std::vector<std::string>& words,
                                     long ci_stride, const check_fn& check) {
  std::array<long, HOST_CALL_KINDS> calls{};
  long total = 0;
  count_calls(words, calls, total);
  sweep_sample sample = sweep_sample::from_environment(ci_stride);
  auto start = std::chrono::steady_clock::now();
  long runs = 0;
  std::string figures;
  for (const fault_kind& kind : sweep_fault_kinds()) {
    long count = calls[static_cast<size_t>(kind.call)];
    long swept = 0;
    for (long n = 1; n <= count; ++n) {
      if (!sample.takes(n)) continue;
      ++swept;
      std::string point = command + ", " + kind.name + " " + std::to_string(n) + " of " + std::to_string(count);
      sweep_run faulty = faulty_run(words, kind, n);
      note(point, check(read_tree(root()), sweep_phase::faulty, faulty), faulty);
      sweep_run clean = clean_run(words);
      clean.after_fatal = ended_at_once(faulty);
      note(point + ", then a clean run", check(read_tree(root()), sweep_phase::clean_after_fault, clean), clean);
      runs += 2;
    }
    figures += std::string(figures.empty() ? " " : ", ") + kind.name + " " + std::to_string(swept) + "/" +
               std::to_string(count);
  }
  double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  std::printf("%s I/O-error sweep (%s):%s; %ld runs in %.1f s\n", command.c_str(),
              sample.full ? "every point" : "sample", figures.c_str(), runs, seconds);
  EXPECT_EQ(failed_points, 0);
}

inline void sweep_test::sweep_stops(const std::string& command, const std::vector<std::string>& words,
                                    long ci_stride, const check_fn& check) {
  std::array<long, HOST_CALL_KINDS> calls{};
  long total = 0;
  count_calls(words, calls, total);
  sweep_sample sample = sweep_sample::from_environment(ci_stride);
  auto start = std::chrono::steady_clock::now();
  long swept = 0;
  for (long n = 1; n <= total; ++n) {
    if (!sample.takes(n)) continue;
    ++swept;
    std::string point = command + " stopped at host call " + std::to_string(n) + " of " + std::to_string(total);
    sweep_run stopped = stopped_run(words, n);
    if (!stopped.stopped) {
      note(point, {"the run was not stopped (exit " + std::to_string(stopped.code) + ")"}, stopped);
      continue;
    }
    note(point, check(read_tree(root()), sweep_phase::stopped, stopped), stopped);
    sweep_run clean = clean_run(words);
    note(point + ", then a clean run", check(read_tree(root()), sweep_phase::clean_after_stop, clean), clean);
  }
  double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  std::printf("%s crash sweep (%s): %ld of %ld host calls, %ld runs in %.1f s\n", command.c_str(),
              sample.full ? "every point" : "sample", swept, total, 2 * swept, seconds);
  EXPECT_EQ(failed_points, 0);
}

}  // namespace kestov::testing
