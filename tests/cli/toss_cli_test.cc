// End-to-end runs of TOSS with the real kestov binary on a node in a temp
// directory: files moved, refused, repacked and replaced, the bytes of
// files.bbs, outbound TICs and attach messages, the log lines and the summary.
// The node's configuration and tables are written at their record offsets by
// the test itself.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <utime.h>
#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "config/config_test_fixture.h"
#include "config/ftn_addr.h"
#include "testing/fixture.h"

extern char** environ;

namespace kestov {
namespace {

namespace fs = std::filesystem;
using testing::byte_writer;
using testing::file_exists;
using testing::make_dirs;
using testing::read_file;
using testing::write_file;

struct toss_result {
  int code = -1;
  std::string out;
};

// Runs kestov with exactly the given environment (plus PATH), standard input
// from /dev/null, both output streams caught in one file.
toss_result run_kestov(const std::vector<std::string>& args, const std::map<std::string, std::string>& env,
                       const std::string& capture) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, capture.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_adddup2(&actions, 1, 2);
  std::vector<std::string> env_words;
  const char* path = std::getenv("PATH");
  env_words.push_back(std::string("PATH=") + (path ? path : "/usr/bin:/bin"));
  for (const auto& [name, value] : env) env_words.push_back(name + "=" + value);
  std::vector<char*> envp;
  for (std::string& w : env_words) envp.push_back(w.data());
  envp.push_back(nullptr);
  std::vector<std::string> words = {KESTOV_BINARY};
  words.insert(words.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (std::string& w : words) argv.push_back(w.data());
  argv.push_back(nullptr);

  toss_result result;
  pid_t pid;
  int rc = posix_spawn(&pid, KESTOV_BINARY, &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) {
    ADD_FAILURE() << "cannot start kestov: " << rc;
    return result;
  }
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  result.code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  result.out = read_file(capture);
  return result;
}

// True when text equals pattern, where "#" stands for any digit.
bool matches(const std::string& pattern, const std::string& text) {
  if (pattern.size() != text.size()) return false;
  for (size_t i = 0; i < pattern.size(); ++i)
    if (pattern[i] == '#' ? (text[i] < '0' || text[i] > '9') : pattern[i] != text[i]) return false;
  return true;
}

std::vector<std::string> crlf_lines(const std::string& text) {
  std::vector<std::string> lines;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find("\r\n", start);
    if (end == std::string::npos) end = text.size();
    lines.push_back(text.substr(start, end - start));
    start = end + 2;
  }
  return lines;
}

std::string hex_crc(const std::string& bytes) {
  char text[16];
  std::snprintf(text, sizeof text, "%08X",
                static_cast<unsigned>(::crc32(0L, reinterpret_cast<const Bytef*>(bytes.data()),
                                              static_cast<uInt>(bytes.size()))));
  return text;
}

struct cli_group {
  uint16_t number = 0;
  std::string name;
  std::string repack;
  std::string new_area_desc;
  std::string new_area_base;
  uint16_t new_area_flags = 0;
  uint16_t forward_flags = 0;
  ftn_addr uplink{};
  std::string uplink_list;
};

struct cli_area {
  std::string tag;
  std::string dir;
  uint8_t flags = 0;
  uint16_t group = 0;
  std::string replace_area;
};

struct cli_link {
  std::string name;
  ftn_addr addr;
  std::string password;
  uint8_t state = 0x03;  // active, gets TICs
  uint16_t creation_group = 0;
  std::vector<std::pair<std::string, uint16_t>> subscriptions;
};

cli_area area_of(const std::string& tag, const std::string& dir, uint8_t flags = 0) {
  cli_area a;
  a.tag = tag;
  a.dir = dir;
  a.flags = flags;
  return a;
}

cli_link link_of(const std::string& name, const ftn_addr& addr, const std::string& password,
                 std::vector<std::pair<std::string, uint16_t>> subscriptions, uint8_t state = 0x03) {
  cli_link l;
  l.name = name;
  l.addr = addr;
  l.password = password;
  l.subscriptions = std::move(subscriptions);
  l.state = state;
  return l;
}

const ftn_addr UPLINK{2, 240, 1, 0};
const ftn_addr DOWN_ONE{2, 240, 2, 0};
const ftn_addr DOWN_TWO{2, 240, 3, 0};

// The areas' flags.
constexpr uint8_t PASSTHRU = 0x01, DUPES = 0x02, CHECK_CRC = 0x04, CHECK_SIZE = 0x08, CHECK_DATE = 0x10;

class TossCliTest : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* d : {"node", "in", "bad", "hold", "out", "net", "acc", "files/files", "capture"})
      make_dirs(tmp.host(d));
    config.text(1418, "D:\\NET\\").text(1484, "D:\\IN\\").text(1616, "D:\\OUT\\").text(1682, "D:\\BAD\\");
    config.text(1748, "D:\\HOLD\\").text(1814, "D:\\ACC\\").text(1880, "D:\\NODE\\KESTOV.LOG");
    config.text(6465, "D:\\NODE\\AREAS.LOG");
    config.addr(70, 2, 240, 5, 0);
    config.u16(398, 1).u16(400, 6).text(402, "fidonet");
    config.u16(1960, 2);      // log level
    config.u8(6458, '+');     // description continuation
    config.u16(6459, 12000);  // netmail split size
    groups = {cli_group{}};
    groups[0].name = "STANDARD";
    areas = {area_of("FILES", "D:\\FILES\\FILES\\", DUPES)};
    links = {
        link_of("Uplink Eins", UPLINK, "GEHEIM", {{"FILES", 3}}),
        link_of("Down Eins", DOWN_ONE, "DOWNPW", {{"FILES", 2}}),
        link_of("Down Zwei", DOWN_TWO, "", {{"FILES", 2}}, 0x01),  // active, no TICs
    };
  }

  void write_node() {
    write_file(tmp.host("node/KESTOV.CFG"), config.str());
    std::string g, a, u, ua;
    for (const cli_group& x : groups) {
      byte_writer b(558);
      b.u16(0, x.number).textz(2, x.name).textz(52, x.repack).textz(58, x.new_area_desc).textz(120, x.new_area_base);
      b.u16(202, x.new_area_flags).addr(262, x.uplink.zone, x.uplink.net, x.uplink.node, x.uplink.point);
      b.textz(270, x.uplink_list).u16(312, x.forward_flags);
      g += b.str();
    }
    for (const cli_area& x : areas) {
      byte_writer b(782);
      b.textz(0, x.tag).textz(112, x.dir).u16(194, x.group).u8(196, x.flags).textz(200, x.replace_area);
      a += b.str();
    }
    for (const cli_link& l : links) {
      byte_writer b(950);
      b.textz(0, l.name).addr(36, l.addr.zone, l.addr.net, l.addr.node, l.addr.point).textz(84, l.password);
      b.u8(168, l.state).u16(454, l.creation_group);
      u += b.str();
      if (l.subscriptions.empty()) continue;
      byte_writer h(46);
      h.textz(0, l.name).addr(36, l.addr.zone, l.addr.net, l.addr.node, l.addr.point);
      h.u16(44, static_cast<uint16_t>(l.subscriptions.size()));
      ua += h.str();
      for (const auto& [tag, mode] : l.subscriptions) {
        byte_writer e(52);
        e.textz(0, tag).u16(50, mode);
        ua += e.str();
      }
    }
    write_file(tmp.host("node/GROUPS.KV"), g);
    write_file(tmp.host("node/AREAS.KV"), a);
    write_file(tmp.host("node/USERS.KV"), u);
    write_file(tmp.host("node/USERAREA.KV"), ua);
  }

  // A toss that reported a failure (a file it could not move, a TIC it had
  // to leave) ends with 2.
  toss_result toss(int expected_code = 0) {
    write_node();
    std::map<std::string, std::string> env = {
        {"LC_ALL", "C"}, {"TZ", "UTC0"}, {"KESTOV_DRIVE_D", tmp.path()}, {"KESTOV", "D:\\NODE"}};
    toss_result r = run_kestov({"TOSS"}, env, tmp.host("capture/out"));
    EXPECT_EQ(r.code, expected_code) << r.out;
    return r;
  }

  // A TIC from the uplink (or another sender) for a file into an area.
  std::vector<std::string> tic(const std::string& file, const std::string& bytes, const std::string& area = "FILES",
                               const std::string& from = "2:240/1", const std::string& pw = "GEHEIM") {
    return {"Area " + area, "Origin 2:240/1", "From " + from, "To 2:240/5", "File " + file, "Desc Ein Test",
            "Size " + std::to_string(bytes.size()), "Crc " + hex_crc(bytes), "Path 2:240/1 774000000 Mon Jul 11",
            "Seenby 2:240/1", "Pw " + pw};
  }

  void put_tic(const std::string& name, const std::vector<std::string>& lines) {
    std::string text;
    for (const std::string& l : lines) text += l + "\r\n";
    write_file(tmp.host("in/" + name), text);
  }

  void put_file(const std::string& name, const std::string& bytes) { write_file(tmp.host("in/" + name), bytes); }

  std::vector<std::string> names_in(const std::string& rel) {
    std::vector<std::string> names;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(tmp.host(rel), ec)) names.push_back(e.path().filename());
    std::sort(names.begin(), names.end());
    return names;
  }

  std::string log() { return read_file(tmp.host("node/kestov.log")); }

  // The log holds a line matching the pattern ("#" any digit).
  bool log_has(const std::string& pattern) {
    for (const std::string& line : crlf_lines(log()))
      if (matches(pattern, line)) return true;
    return false;
  }

  // Attach messages to a node of net 240: their subjects (offset 72).
  std::vector<std::string> subjects_to(uint16_t node) {
    std::vector<std::string> subjects;
    for (const std::string& name : names_in("net")) {
      std::string m = read_file(tmp.host("net/" + name));
      if (m.size() < 190 || static_cast<uint8_t>(m[166]) != node) continue;
      subjects.push_back(std::string(m.c_str() + 72));
    }
    std::sort(subjects.begin(), subjects.end());
    return subjects;
  }

  testing::temp_dir tmp;
  byte_writer config{12571};
  std::vector<cli_group> groups;
  std::vector<cli_area> areas;
  std::vector<cli_link> links;
};

#define EXPECT_LOG(pattern) EXPECT_TRUE(log_has(pattern)) << "missing: " << (pattern) << "\n" << log()

TEST_F(TossCliTest, FileIsImportedDescribedAndSent) {
  config.u8(2208, '[').u8(2209, ']').u8(2210, 2).u8(2211, '0');  // download counter [00]
  std::vector<std::string> lines = tic("foo.zip", "Inhalt von foo");
  lines.push_back("LDesc Erste Zeile");
  lines.push_back("LDesc Zweite Zeile");
  put_tic("abc00012.tic", lines);
  put_file("FOO.ZIP", "Inhalt von foo");  // the mailer's spelling
  toss_result r = toss();

  EXPECT_EQ(read_file(tmp.host("files/files/foo.zip")), "Inhalt von foo");
  EXPECT_EQ(read_file(tmp.host("files/files/files.bbs")), "FOO.ZIP      [00] Erste Zeile\r\n+Zweite Zeile\r\n");
  EXPECT_TRUE(names_in("in").empty());
  EXPECT_TRUE(names_in("bad").empty());

  // Down Eins gets a TIC and two attaches; Down Zwei, without TICs, the file alone.
  ASSERT_EQ(names_in("out"), std::vector<std::string>{"kv000000.tic"});
  std::string out_tic = read_file(tmp.host("out/kv000000.tic"));
  EXPECT_NE(out_tic.find("Area FILES\r\n"), std::string::npos) << out_tic;
  EXPECT_NE(out_tic.find("\r\nFile foo.zip\r\n"), std::string::npos) << out_tic;
  EXPECT_NE(out_tic.find("\r\nPw DOWNPW\r\n"), std::string::npos) << out_tic;
  EXPECT_EQ(subjects_to(2), (std::vector<std::string>{"d:\\files\\files\\foo.zip", "d:\\out\\kv000000.tic"}));
  EXPECT_EQ(subjects_to(3), std::vector<std::string>{"d:\\files\\files\\foo.zip"});
  EXPECT_TRUE(subjects_to(1).empty());

  EXPECT_LOG("##:##:## Scanne Inbound nach TICs \b");
  EXPECT_LOG("##:##:## 1 TICs gefunden.");
  EXPECT_LOG("##:##:## Tosse eingehende Dateien:");
  EXPECT_LOG("##:##:## Area  : FILES                     TIC : abc00012.tic");
  EXPECT_LOG("##:##:## Sender: 2:240/1                   Datei: foo.zip");
  EXPECT_LOG("##:##:## R\x84ume auf.");
  EXPECT_LOG("##:##:## TICs    :       1     Import  :       1  Export  :       2");
  EXPECT_LOG("##:##:## Passthru:       0     Dupe    :       0  Bad     :       0");
  EXPECT_LOG("##:##:## Tosszeit:   0:00:0#   TICs/Sek:  In: #.##  Out: #.##");
  EXPECT_LOG("##:##:## Inbound :        14 b Outbound:        28 b");
  EXPECT_NE(r.out.find("\xFE TICs    :       1     Import  :       1  Export  :       2\n"), std::string::npos) << r.out;
  EXPECT_FALSE(file_exists(tmp.host("node/toss.jnl")));
}

TEST_F(TossCliTest, EveryRefusalCodeWithItsBadFileNames) {
  areas[0].flags = DUPES | CHECK_CRC | CHECK_SIZE | CHECK_DATE;
  areas.push_back(area_of("ANDERE", "D:\\FILES\\ANDERE\\"));
  areas.push_back(area_of("KAPUTT", "D:\\FILES\\FEHLT\\"));  // its directory does not exist
  links[0].subscriptions = {{"FILES", 3}, {"KAPUTT", 3}};
  make_dirs(tmp.host("files/andere"));

  struct refusal_case {
    std::string tic;
    std::vector<std::string> lines;
    std::string file;  // empty: no file
    std::string code;
    std::string message;
  };
  const std::string bytes = "Inhalt";
  auto with = [&](std::vector<std::string> lines, const std::string& prefix, const std::string& replacement) {
    for (std::string& l : lines)
      if (l.rfind(prefix, 0) == 0) l = replacement;
    return lines;
  };
  std::vector<refusal_case> cases = {
      {"err00001.tic", tic("err.zip", bytes, "KAPUTT"), "err.zip", "ERR",
       "##:##:## Kann \"d:\\in\\err.zip\" nicht verschieben! Fehler Nr.1: Datei oder Verzeichnis existiert nicht."},
      {"nou00001.tic", tic("nou.zip", bytes, "FILES", "2:240/99"), "nou.zip", "NOU",
       "##:##:## TIC nou00001.tic: 2:240/99 gibt es hier nicht!"},
      {"noa00001.tic", tic("noa.zip", bytes, "ANDERE"), "noa.zip", "NOA",
       "##:##:## TIC noa00001.tic: 2:240/1 ist nicht aktiv f\x81r Area \"ANDERE\"!"},
      {"nos00001.tic", tic("nos.zip", bytes, "FILES", "2:240/2", "DOWNPW"), "nos.zip", "NOS",
       "##:##:## TIC nos00001.tic: 2:240/2 darf in \"FILES\" nicht senden!"},
      {"n4u00001.tic", with(tic("n4u.zip", bytes), "To ", "To 2:241/9"), "n4u.zip", "N4U",
       "##:##:## TIC n4u00001.tic ist f\x81r 2:241/9, nicht f\x81r uns!"},
      {"unk00001.tic", tic("unk.zip", bytes, "FI*"), "unk.zip", "UNK",
       "##:##:## TIC unk00001.tic: Wir haben keine Area \"FI*\"!"},
      {"noc00001.tic", tic("noc.zip", bytes, "UNBEKANNT"), "noc.zip", "NOC",
       "##:##:## TIC noc00001.tic: 2:240/1 darf keine Areas erzeugen!"},
      {"mis00001.tic", tic("mis.zip", bytes), "", "MIS", "##:##:## TIC mis00001.tic: Datei mis.zip fehlt!"},
      {"crc00001.tic", with(tic("crc.zip", bytes), "Crc ", "Crc 12345678"), "crc.zip", "CRC",
       "##:##:## TIC crc00001.tic: Datei hat falschen CRC!"},
      {"siz00001.tic", with(tic("siz.zip", bytes), "Size ", "Size 7"), "siz.zip", "SIZ",
       "##:##:## TIC siz00001.tic: Datei siz.zip hat falsche Gr\x94\xE1" "e!"},
      {"dat00001.tic", with(tic("dat.zip", bytes), "Size ", "Date 700000000"), "dat.zip", "DAT",
       "##:##:## TIC dat00001.tic: Datei dat.zip hat falsches Datum!"},
      {"pwd00001.tic", tic("pwd.zip", bytes, "FILES", "2:240/1", "FALSCH"), "pwd.zip", "PWD",
       "##:##:## TIC pwd00001.tic: Falsches Passwort im TIC! Habe \"********\" erwartet, aber \"********\" bekommen."},
      {"bad00001.tic", with(tic("x", bytes), "File ", "File ..\\node\\users.kv"), "", "MIS",
       "##:##:## TIC bad00001.tic: Kein g\x81ltiger Dateiname im TIC!"},
  };
  for (const refusal_case& c : cases) {
    put_tic(c.tic, c.lines);
    if (!c.file.empty()) put_file(c.file, bytes);
  }
  toss(2);  // the refusals are no failure; the import that could not be done (ERR) is
  std::vector<std::string> expected_bad;
  for (const refusal_case& c : cases) {
    SCOPED_TRACE(c.tic);
    expected_bad.push_back(c.tic.substr(0, 8) + "." + c.code);
    if (!c.file.empty()) expected_bad.push_back(c.file);
    EXPECT_LOG(c.message);
  }
  std::sort(expected_bad.begin(), expected_bad.end());
  EXPECT_EQ(names_in("bad"), expected_bad);
  EXPECT_TRUE(names_in("in").empty());
  EXPECT_TRUE(names_in("files/files").empty());
  EXPECT_TRUE(names_in("out").empty());
  EXPECT_EQ(log().find("FALSCH"), std::string::npos);
  EXPECT_EQ(log().find("GEHEIM"), std::string::npos);
  EXPECT_LOG("##:##:## TICs    :      13     Import  :       1  Export  :       0");
  EXPECT_LOG("##:##:## Passthru:       0     Dupe    :       0  Bad     :      13");

  // DUP: the same file name again in a later run.
  put_tic("dup00001.tic", tic("dupe.zip", bytes));
  put_file("dupe.zip", bytes);
  toss();
  put_tic("dup00002.tic", tic("dupe.zip", bytes));
  put_file("dupe.zip", bytes);
  toss();
  EXPECT_TRUE(file_exists(tmp.host("bad/dup00002.DUP")));
  EXPECT_TRUE(file_exists(tmp.host("bad/dupe.zip")));
  EXPECT_EQ(read_file(tmp.host("files/files/dupe.zip")), bytes);
  EXPECT_LOG("##:##:## TIC dup00002.tic: dupe.zip ist ein Dupe!");
  EXPECT_LOG("##:##:## Passthru:       0     Dupe    :       1  Bad     :       1");
}

TEST_F(TossCliTest, PassthroughAreaKeepsTheFileInTheHoldDirectory) {
  areas[0].flags = PASSTHRU;
  put_tic("abc00001.tic", tic("foo.zip", "Inhalt"));
  put_file("foo.zip", "Inhalt");
  toss();
  EXPECT_EQ(read_file(tmp.host("hold/foo.zip")), "Inhalt");
  EXPECT_EQ(read_file(tmp.host("hold/files.bbs")), "FOO.ZIP      Ein Test\r\n");
  EXPECT_TRUE(names_in("files/files").empty());
  EXPECT_EQ(subjects_to(3), std::vector<std::string>{"d:\\hold\\foo.zip"});
  EXPECT_LOG("##:##:## TICs    :       1     Import  :       0  Export  :       2");
  EXPECT_LOG("##:##:## Passthru:       1     Dupe    :       0  Bad     :       0");
}

TEST_F(TossCliTest, ReplacesWithAndWithoutReplaceArea) {
  areas.push_back(area_of("ALT", "D:\\FILES\\ALT\\"));
  areas.push_back(area_of("NEU", "D:\\FILES\\NEU\\"));
  areas[0].replace_area = "ALT";
  links[0].subscriptions = {{"FILES", 3}, {"NEU", 3}};
  make_dirs(tmp.host("files/alt"));
  make_dirs(tmp.host("files/neu"));
  write_file(tmp.host("files/files/prog10.zip"), "Version 1.0");
  write_file(tmp.host("files/files/prog11.zip"), "Version 1.1");
  write_file(tmp.host("files/neu/tool1.zip"), "Tool 1");
  write_file(tmp.host("files/neu/other.zip"), "anderes");

  std::vector<std::string> a = tic("prog12.zip", "Version 1.2");
  a.push_back("Replaces prog1*.zip");
  put_tic("abc00001.tic", a);
  put_file("prog12.zip", "Version 1.2");
  std::vector<std::string> b = tic("tool2.zip", "Tool 2", "NEU");
  b.push_back("Replaces tool1.zip");
  put_tic("abc00002.tic", b);
  put_file("tool2.zip", "Tool 2");
  toss();

  EXPECT_EQ(names_in("files/files"), (std::vector<std::string>{"files.bbs", "prog12.zip"}));
  EXPECT_EQ(names_in("files/alt"), (std::vector<std::string>{"prog10.zip", "prog11.zip"}));
  EXPECT_EQ(names_in("files/neu"), (std::vector<std::string>{"files.bbs", "other.zip", "tool2.zip"}));
  EXPECT_LOG("##:##:## Suche Dateien zum Ersetzen.\t\t");
  EXPECT_LOG("##:##:## Verschiebe prog10.zip nach \"d:\\files\\alt\\\"");
  EXPECT_LOG("##:##:## Verschiebe prog11.zip nach \"d:\\files\\alt\\\"");
  EXPECT_LOG("##:##:## Ersetze tool1.zip");
}

// A repack script with the real archivers: unpacks $ARCHIVE$ into a work
// directory and packs it again as the archive with the new extension; an
// archive of an unknown kind ends with errorlevel 9.
const char* REPACK_SCRIPT =
    "#!/bin/sh\n"
    "src=\"$2\"; base=\"${src%.*}\"; work=\"$src.dir\"\n"
    "mkdir \"$work\" || exit 7\n"
    "case \"$src\" in\n"
    "  *.arj) (cd \"$work\" && arj x -y \"$src\" >/dev/null) || exit 3 ;;\n"
    "  *.zip) (cd \"$work\" && unzip -qq \"$src\") || exit 3 ;;\n"
    "  *) rmdir \"$work\"; exit 9 ;;\n"
    "esac\n"
    "case \"$1\" in\n"
    "  zip) (cd \"$work\" && zip -q -r \"$base.zip\" .) || exit 4 ;;\n"
    "  *) exit 8 ;;\n"
    "esac\n"
    "rm -rf \"$work\" \"$src\"\n";

TEST_F(TossCliTest, RepackWithRealArchiversAndTheErrorlevelTable) {
  groups[0].repack = "zip";
  write_file(tmp.host("node/repack.sh"), REPACK_SCRIPT);
  config.text(2254, "sh d:\\node\\repack.sh $DESTEXT$ $ARCHIVE$");
  // Errorlevel 9: go on with the file as it came.
  config.text(2458, "Unbekanntes Format").u16(2458 + 30, 9).u16(2458 + 32, 2);

  make_dirs(tmp.host("work"));
  write_file(tmp.host("work/readme.txt"), "Lies mich!\n");
  std::string cmd = "cd '" + tmp.host("work") + "' && arj a -y '" + tmp.host("in/prog.arj") + "' readme.txt >/dev/null 2>&1";
  ASSERT_EQ(std::system(cmd.c_str()), 0);
  std::string arj_bytes = read_file(tmp.host("in/prog.arj"));
  put_tic("abc00001.tic", tic("prog.arj", arj_bytes));
  put_tic("abc00002.tic", tic("notes.lzh", "kein Archiv"));
  put_file("notes.lzh", "kein Archiv");
  toss();

  EXPECT_EQ(names_in("files/files"), (std::vector<std::string>{"files.bbs", "notes.lzh", "prog.zip"}));
  std::string unzip = "unzip -p '" + tmp.host("files/files/prog.zip") + "' readme.txt > '" + tmp.host("work/out") + "'";
  ASSERT_EQ(std::system(unzip.c_str()), 0);
  EXPECT_EQ(read_file(tmp.host("work/out")), "Lies mich!\n");
  EXPECT_EQ(read_file(tmp.host("files/files/notes.lzh")), "kein Archiv");
  // The TICs are tossed in the inbound's listing order.
  std::string bbs = read_file(tmp.host("files/files/files.bbs"));
  EXPECT_TRUE(bbs == "PROG.ZIP     Ein Test\r\nNOTES.LZH    Ein Test\r\n" ||
              bbs == "NOTES.LZH    Ein Test\r\nPROG.ZIP     Ein Test\r\n")
      << bbs;
  EXPECT_LOG("##:##:## Packe \"d:\\in\\prog.arj\" in zip um");
  EXPECT_LOG("##:##:## TIC d:\\in\\notes.lzh: Umpacken nicht m\x94glich! Fehler Nr.9: Unbekanntes Format.");
  // The link's TIC describes the new file.
  std::string zip_bytes = read_file(tmp.host("files/files/prog.zip"));
  bool found = false;
  for (const std::string& name : names_in("out")) {
    std::string t = read_file(tmp.host("out/" + name));
    if (t.find("\r\nFile prog.zip\r\n") == std::string::npos) continue;
    found = true;
    EXPECT_NE(t.find("\r\nSize " + std::to_string(zip_bytes.size()) + "\r\n"), std::string::npos) << t;
  }
  EXPECT_TRUE(found);

  // Without an entry for the errorlevel the TIC waits for the next run.
  config.fill(2458, 34, '\0');
  put_tic("abc00003.tic", tic("more.lzh", "noch eins"));
  put_file("more.lzh", "noch eins");
  toss(2);
  EXPECT_EQ(names_in("in"), (std::vector<std::string>{"abc00003.tic", "more.lzh"}));
  EXPECT_LOG("##:##:## TIC d:\\in\\more.lzh: Umpacken nicht m\x94glich! Fehler Nr.9: Unbekanntes Errorlevel!.");
  EXPECT_TRUE(names_in("bad").empty());
}

TEST_F(TossCliTest, AreaIsCreatedWithTheDescriptionFromTheUplinksList) {
  cli_group g;
  g.number = 1;
  g.name = "NEU";
  g.new_area_desc = "Aus der Gruppe";
  g.new_area_base = "d:\\files\\";
  g.forward_flags = 0x01;
  g.uplink = UPLINK;
  g.uplink_list = "uplink.lst";
  groups.push_back(g);
  links[0].state |= 0x08;  // may create areas
  links[0].creation_group = 1;
  write_file(tmp.host("node/uplink.lst"), "% Areas des Uplinks\r\nNODELIST Die Nodeliste\r\nnewfiles  Neue Dateien vom Uplink\r\n");
  put_tic("abc00001.tic", tic("neu.zip", "neu", "NEWFILES"));
  put_file("neu.zip", "neu");
  toss();

  EXPECT_EQ(read_file(tmp.host("files/newfiles/neu.zip")), "neu");
  EXPECT_EQ(read_file(tmp.host("files/newfiles/files.bbs")), "NEU.ZIP      Ein Test\r\n");
  EXPECT_LOG("##:##:## Beschreibung f\x81r Area \"NEWFILES\" eingef\x81gt: \"Neue Dateien vom Uplink\".");
  EXPECT_LOG("##:##:## Area \"NEWFILES\" f\x81r 2:240/1 erzeugt");
  EXPECT_TRUE(matches("##.##.## CREATED   2:240/1" + std::string(13, ' ') + "NEWFILES\r\n",
                      read_file(tmp.host("node/AREAS.LOG"))))
      << read_file(tmp.host("node/AREAS.LOG"));
  // The tables keep the spelling the set-up tool gave them.
  std::string areas_kv = read_file(tmp.host("node/AREAS.KV"));
  ASSERT_EQ(areas_kv.size(), 2u * 782);
  size_t at = areas_kv.find(std::string("NEWFILES\0", 9));
  ASSERT_NE(at, std::string::npos);
  EXPECT_EQ(areas_kv.substr(at + 50, 24), std::string("Neue Dateien vom Uplink\0", 24));
  EXPECT_EQ(areas_kv.substr(at + 112, 19), std::string("d:\\files\\newfiles\\\0", 19));
  EXPECT_LOG("##:##:## TICs    :       1     Import  :       1  Export  :       0");
}

TEST_F(TossCliTest, EmptyInboundSaysSo) {
  toss_result r = toss();
  EXPECT_LOG("##:##:## Keine TICs gefunden - nichts zu tun!");
  EXPECT_EQ(r.out.find("TICs    :"), std::string::npos) << r.out;
}

}  // namespace
}  // namespace kestov
