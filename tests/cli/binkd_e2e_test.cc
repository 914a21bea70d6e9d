// Two nodes that talk through two real binkd over the loopback, with the real
// kestov, kestov-setup and kestov-bso: a file that arrives at A for an area B
// receives travels to B and is tossed there into B's area; B's request to A's
// robot travels to A, is answered there, and the answer reaches B's netmail
// directory. Ports are chosen free at run time, and every binkd run has its
// time limit. Without binkd installed (Debian package binkd) the test is
// skipped; the project's install-deps installs it.
#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "cli_support.h"
#include "config/config_test_fixture.h"
#include "testing/fixture.h"

#if defined(KESTOV_SETUP_BINARY) && defined(KESTOV_BSO_BINARY)

namespace kestov {
namespace {

namespace fs = std::filesystem;
using testing::byte_writer;
using testing::file_exists;
using testing::make_dirs;
using testing::read_file;
using testing::run_program;
using testing::run_result;
using testing::write_file;

constexpr auto BINKD_LIMIT = std::chrono::seconds(30);

// The binkd program along PATH or in the usual places; "" when there is none.
std::string find_binkd() {
  std::vector<std::string> dirs = {"/usr/sbin", "/usr/bin", "/usr/local/sbin", "/usr/local/bin"};
  if (const char* path = std::getenv("PATH")) {
    std::string p = path;
    for (size_t start = 0; start <= p.size();) {
      size_t end = p.find(':', start);
      if (end == std::string::npos) end = p.size();
      if (end > start) dirs.insert(dirs.begin(), p.substr(start, end - start));
      start = end + 1;
    }
  }
  for (const std::string& d : dirs)
    if (::access((d + "/binkd").c_str(), X_OK) == 0) return d + "/binkd";
  return "";
}

// A loopback port that nobody listens on now.
int free_port() {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  if (fd < 0) return 0;
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = 0;
  socklen_t len = sizeof a;
  int port = 0;
  if (::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) == 0)
    port = ntohs(a.sin_port);
  ::close(fd);
  return port;
}

pid_t spawn(const std::vector<std::string>& args, const std::string& output) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, output.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
  posix_spawn_file_actions_adddup2(&actions, 1, 2);
  std::vector<std::string> words = args;
  std::vector<char*> argv;
  for (std::string& w : words) argv.push_back(w.data());
  argv.push_back(nullptr);
  pid_t pid = -1;
  if (posix_spawn(&pid, words[0].c_str(), &actions, nullptr, argv.data(), environ) != 0) pid = -1;
  posix_spawn_file_actions_destroy(&actions);
  return pid;
}

// Waits for the process up to the limit; its exit code, or -1 when it had to
// be killed.
int wait_for(pid_t pid, std::chrono::seconds limit) {
  auto until = std::chrono::steady_clock::now() + limit;
  int status = 0;
  while (::waitpid(pid, &status, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() > until) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, &status, 0);
      return -1;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

std::string hex_crc(const std::string& bytes) {
  char text[16];
  std::snprintf(text, sizeof text, "%08X",
                static_cast<unsigned>(::crc32(0L, reinterpret_cast<const Bytef*>(bytes.data()),
                                              static_cast<uInt>(bytes.size()))));
  return text;
}

// The names of a directory, sorted.
std::vector<std::string> names_in(const std::string& dir) {
  std::vector<std::string> names;
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(dir, ec)) names.push_back(e.path().filename());
  std::sort(names.begin(), names.end());
  return names;
}

// A directory whose path is all lower case: the program keeps paths in lower
// case, and the nodes' texts name host paths.
std::string lower_temp_path() {
  static std::atomic<int> counter{0};
  return "/tmp/kvbinkd-" + std::to_string(getpid()) + "-" + std::to_string(counter++);
}

const std::string ZERO(1, '\0');
const std::string RULE = "      " + std::string(61, '-') + "\r\n";
const std::string NODELIST_BYTES = "Nodeliste vom Freitag\r\n2:240/5 Anna\r\n2:240/6 Bernd\r\n";

// One node: its directories, kestov.toml, binkd.conf and what runs on it.
struct node {
  std::string dir;
  std::string address;  // "2:240/5"
  int port = 0;

  std::string home() const { return dir + "/home"; }

  void make() const {
    for (const char* d : {"home", "in", "secure", "out", "bad", "hold", "acc", "netmail", "files/nodelist",
                          "files/extra", "outb", "tmp"})
      make_dirs(dir + "/" + d);
  }

  // [system], [directories] and [bso] of the node; its groups, areas and
  // links follow.
  std::string system_text() const {
    return "[system]\naddresses = [\"" + address + "\"]\ndomains = [{ zones = [1, 6], domain = \"fidonet\" }]\n"
           "options = [\"ROBOT_KILL_SENT\"]\nlog_file = \"" + home() + "/kestov.log\"\nlog_level = 2\n"
           "area_action_log = \"" + home() + "/areas.log\"\n"
           "\n[directories]\nnetmail = \"" + dir + "/netmail\"\ninbound = \"" + dir + "/in\"\n"
           "secure_inbound = \"" + dir + "/secure\"\noutbound = \"" + dir + "/out\"\nbad = \"" + dir + "/bad\"\n"
           "passthru_hold = \"" + dir + "/hold\"\naccounts = \"" + dir + "/acc\"\n"
           "\n[bso]\noutbound = \"" + dir + "/outb\"\n"
           "\n[[group]]\nnumber = 0\nname = \"FILES\"\n"
           "\n[[area]]\ntag = \"NODELIST\"\ndescription = \"Nodelisten\"\ngroup = \"FILES\"\n"
           "directory = \"" + dir + "/files/nodelist\"\n";
  }

  std::string binkd_conf(const node& peer) const {
    return "domain fidonet " + dir + "/outb 2\n"
           "address " + address + "@fidonet\n"
           "sysname \"Node " + address + "\"\nlocation \"Loopback\"\nsysop \"Sysop\"\nnodeinfo 115200,TCP,BINKP\n"
           "iport " + std::to_string(port) + "\nbindaddr 127.0.0.1\n"
           "log " + dir + "/binkd.log\nloglevel 4\nconlog 0\n"
           "inbound " + dir + "/secure\ninbound-nonsecure " + dir + "/in\ntemp-inbound " + dir + "/tmp\n"
           "node " + peer.address + "@fidonet 127.0.0.1:" + std::to_string(peer.port) + " SITZUNG\n";
  }
};

class BinkdEndToEnd : public ::testing::Test {
 protected:
  void SetUp() override {
    binkd = find_binkd();
    if (binkd.empty()) GTEST_SKIP() << "binkd is not installed (Debian package binkd; scripts/install-deps installs it)";
    fs::remove_all(root);
    make_dirs(root + "/capture");
    a.dir = root + "/a";
    a.address = "2:240/5";
    b.dir = root + "/b";
    b.address = "2:240/6";
    a.port = free_port();
    b.port = free_port();
    ASSERT_NE(a.port, 0);
    ASSERT_NE(b.port, 0);
    ASSERT_NE(a.port, b.port);
    a.make();
    b.make();
    // A carries NODELIST and EXTRA; its uplink 2:240/1 sends NODELIST, B
    // receives it and may link areas by request.
    write_file(a.home() + "/kestov.toml",
               a.system_text() +
                   "\n[[area]]\ntag = \"EXTRA\"\ndescription = \"Noch eine Area\"\ngroup = \"FILES\"\n"
                   "directory = \"" + a.dir + "/files/extra\"\n"
                   "\n[[link]]\nname = \"Uwe Uplink\"\naddresses = [\"2:240/1\"]\npassword = \"UPLINK\"\n"
                   "flags = [\"USER_ACTIVE\"]\ngroups = [\"FILES\"]\n[link.areas]\nNODELIST = [\"SEND\"]\n"
                   "\n[[link]]\nname = \"Bernd B\"\naddresses = [\"2:240/6\"]\npassword = \"TAUSCH\"\n"
                   "packet_password = \"PAKET\"\n"
                   "flags = [\"USER_ACTIVE\", \"USER_TICS\", \"USER_MAY_LINK\", \"USER_MAY_UNLINK\"]\n"
                   "groups = [\"FILES\"]\ndefault_mode = [\"RECEIVE\"]\n[link.areas]\nNODELIST = [\"RECEIVE\"]\n");
    write_file(b.home() + "/kestov.toml",
               b.system_text() +
                   "\n[[link]]\nname = \"Anna A\"\naddresses = [\"2:240/5\"]\npassword = \"TAUSCH\"\n"
                   "packet_password = \"paket\"\nflags = [\"USER_ACTIVE\", \"USER_TICS\"]\ngroups = [\"FILES\"]\n"
                   "[link.areas]\nNODELIST = [\"SEND\"]\n");
    for (const node* n : {&a, &b}) {
      run_result r = run_program(KESTOV_SETUP_BINARY, {"compile", "--home", n->home()}, {{"LC_ALL", "C"}},
                                 root + "/capture");
      ASSERT_EQ(r.code, 0) << r.err;
    }
    write_file(a.dir + "/binkd.conf", a.binkd_conf(b));
    write_file(b.dir + "/binkd.conf", b.binkd_conf(a));

    // B's binkd answers calls until the test ends. It says in its log when it
    // listens (a trial connection would show as a failed session there).
    b_server = spawn({binkd, "-s", b.dir + "/binkd.conf"}, b.dir + "/binkd.out");
    ASSERT_GT(b_server, 0);
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    const std::string listening = "listen on *:" + std::to_string(b.port);
    while (!file_exists(b.dir + "/binkd.log") || read_file(b.dir + "/binkd.log").find(listening) == std::string::npos) {
      ASSERT_LT(std::chrono::steady_clock::now(), until) << "B's binkd does not listen:\n" << read_file(b.dir + "/binkd.out");
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  }

  void TearDown() override {
    if (b_server > 0) {
      ::kill(b_server, SIGTERM);
      if (wait_for(b_server, std::chrono::seconds(5)) == -1) ADD_FAILURE() << "B's binkd had to be killed";
    }
    fs::remove_all(root);
  }

  run_result kestov(const node& n, const std::vector<std::string>& args) {
    return run_program(KESTOV_BINARY, args, {{"LC_ALL", "C"}, {"TZ", "UTC0"}, {"KESTOV", n.home()}},
                       root + "/capture");
  }
  run_result bso(const node& n, const std::vector<std::string>& args) {
    return run_program(KESTOV_BSO_BINARY, args, {{"LC_ALL", "C"}, {"TZ", "UTC0"}, {"KESTOV", n.home()}},
                       root + "/capture");
  }
  // A's binkd calls B, and both send what waits for the other.
  void a_polls_b() {
    pid_t pid = spawn({binkd, "-p", "-P", b.address, a.dir + "/binkd.conf"}, a.dir + "/binkd.out");
    ASSERT_GT(pid, 0);
    ASSERT_EQ(wait_for(pid, BINKD_LIMIT), 0) << read_file(a.dir + "/binkd.log");
  }

  // Stored messages of a node's netmail directory whose recipient is `to`.
  std::vector<std::string> messages_to(const node& n, const std::string& to) {
    std::vector<std::string> found;
    for (const std::string& name : names_in(n.dir + "/netmail")) {
      if (name.size() < 4 || name.substr(name.size() - 4) != ".msg") continue;
      std::string m = read_file(n.dir + "/netmail/" + name);
      if (m.size() > 190 && m.substr(36, to.size() + 1) == to + ZERO) found.push_back(m);
    }
    return found;
  }

  // The text of a stored message after its PID line.
  static std::string body_of(const std::string& m) {
    const std::string pid = "\x01PID: Kestovar-286/DOSX V0.76.\xE1\r";
    size_t at = m.find(pid);
    return at == std::string::npos ? "" : m.substr(at + pid.size(), m.size() - at - pid.size() - 1);
  }

  // A binkd log: every session done and OK, no error line.
  void expect_clean_sessions(const node& n, const std::string& done, int sessions) {
    std::string log = read_file(n.dir + "/binkd.log");
    SCOPED_TRACE(log);
    int ok = 0;
    size_t start = 0;
    while (start < log.size()) {
      size_t end = log.find('\n', start);
      if (end == std::string::npos) end = log.size();
      std::string line = log.substr(start, end - start);
      EXPECT_TRUE(line.empty() || (line[0] != '!' && line[0] != '?')) << line;
      if (line.find(done) != std::string::npos && line.find(", OK,") != std::string::npos) ++ok;
      start = end + 1;
    }
    EXPECT_EQ(ok, sessions);
  }

  std::string binkd;
  const std::string root = lower_temp_path();
  node a, b;
  pid_t b_server = -1;
};

TEST_F(BinkdEndToEnd, AFileAndARequestWithItsAnswerTravelBetweenTwoNodes) {
  // A TIC and its file arrive at A from its uplink; A tosses it to B.
  write_file(a.dir + "/in/nodelist.123", NODELIST_BYTES);
  write_file(a.dir + "/in/upl00001.tic",
             "Area NODELIST\r\nOrigin 2:240/1\r\nFrom 2:240/1\r\nTo 2:240/5\r\nFile nodelist.123\r\n"
             "Desc Die Nodeliste\r\nSize " + std::to_string(NODELIST_BYTES.size()) + "\r\nCrc " +
                 hex_crc(NODELIST_BYTES) + "\r\nPath 2:240/1 1766000000 Wed Dec 17\r\nSeenby 2:240/1\r\nPw UPLINK\r\n");
  run_result r = kestov(a, {"TOSS"});
  ASSERT_EQ(r.code, 0) << r.out;
  r = bso(a, {"out"});
  ASSERT_EQ(r.code, 0) << r.out;
  std::string flo = read_file(a.dir + "/outb/00f00006.flo");
  ASSERT_EQ(flo.substr(0, flo.find('\n') + 1), a.dir + "/files/nodelist/nodelist.123\n") << flo;
  EXPECT_NE(flo.find("\n^" + a.dir + "/out/kv000000.tic\n^" + a.dir + "/outb/"), std::string::npos) << flo;

  a_polls_b();
  // binkd sent it all and took its flow file and the ^ files away.
  EXPECT_EQ(names_in(a.dir + "/outb"), std::vector<std::string>{});
  EXPECT_FALSE(file_exists(a.dir + "/out/kv000000.tic"));
  EXPECT_TRUE(file_exists(a.dir + "/files/nodelist/nodelist.123"));

  r = kestov(b, {"TOSS"});
  ASSERT_EQ(r.code, 0) << r.out;
  EXPECT_EQ(read_file(b.dir + "/files/nodelist/nodelist.123"), NODELIST_BYTES);
  EXPECT_EQ(read_file(b.dir + "/files/nodelist/files.bbs"), "NODELIST.123 Die Nodeliste\r\n");
  // The attach notices came as a netmail packet; B stores them for its sysop.
  r = bso(b, {"in"});
  ASSERT_EQ(r.code, 0) << r.out;
  EXPECT_EQ(messages_to(b, "Bernd B").size(), 2u);
  EXPECT_EQ(names_in(b.dir + "/secure"), std::vector<std::string>{});

  // B's sysop asks A's robot for the area list and the area EXTRA.
  byte_writer h(190);
  h.textz(0, "Bernd B").textz(36, "FileFix").textz(72, "TAUSCH").textz(144, "17 Dec 26  10:00:00");
  h.u16(166, 5).u16(168, 6).u16(172, 240).u16(174, 240).u16(176, 2).u16(178, 2).u16(186, 0x0101);
  write_file(b.dir + "/netmail/100.msg",
             h.str() + "\x01INTL 2:240/5 2:240/6\r\x01MSGID: 2:240/6 0badcafe\r%LIST\r+EXTRA\r" + ZERO);
  r = bso(b, {"out"});
  ASSERT_EQ(r.code, 0) << r.out;
  a_polls_b();
  r = bso(a, {"in"});
  ASSERT_EQ(r.code, 0) << r.out;
  r = kestov(a, {"SCAN"});
  ASSERT_EQ(r.code, 0) << r.out;
  r = bso(a, {"out"});
  ASSERT_EQ(r.code, 0) << r.out;
  a_polls_b();
  r = bso(b, {"in"});
  ASSERT_EQ(r.code, 0) << r.out;

  // The answer and the list are in B's netmail directory, from A's robot,
  // without Local: they came from outside.
  std::vector<std::string> answers;
  for (const std::string& m : messages_to(b, "Bernd B"))
    if (m.compare(0, 26, "Kestovar V0.76.\xE1 286/DOSX" + ZERO) == 0) answers.push_back(m);
  ASSERT_EQ(answers.size(), 4u) << "two attach notices, the answer and the list";
  std::string reply, list;
  for (const std::string& m : answers) {
    std::string subject = m.substr(72, m.find('\0', 72) - 72);
    if (subject == "Antwort auf Deinen Aenderungsrequest auf meinem System") reply = m;
    if (subject == "Ergebnis des List Requests") list = m;
  }
  ASSERT_FALSE(reply.empty());
  ASSERT_FALSE(list.empty());
  EXPECT_EQ(body_of(reply), RULE + "         Dies ist das Ergebnis eines Aenderungsrequests auf meinem System\r\n" +
                                RULE + "\r\nArea bestellt       : EXTRA\r\n\r\n" + RULE);
  EXPECT_EQ(reply.substr(186, 2), std::string("\x01\0", 2)) << "Private alone";
  EXPECT_EQ(reply.substr(166, 14), byte_writer(14).u16(0, 6).u16(2, 5).u16(6, 240).u16(8, 240).u16(10, 2).u16(12, 2).str());
  EXPECT_NE(body_of(list).find("EXTRA"), std::string::npos) << body_of(list);
  EXPECT_NE(body_of(list).find("NODELIST"), std::string::npos) << body_of(list);

  expect_clean_sessions(a, "done (to 2:240/6@fidonet", 3);
  expect_clean_sessions(b, "done (from 2:240/5@fidonet", 3);
}

}  // namespace
}  // namespace kestov

#endif
