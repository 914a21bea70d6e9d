// The real kestov-bso: its help, its words, its exit codes, its log, and a
// node compiled by kestov-setup that it reads its outbound from.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <string>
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

// The help, byte for byte in code page 437 (LC_ALL=C).
const std::string HELP =
    "kestov-bso: Netmail und Dateien zwischen Kestovar und dem Binkley-Outbound\n"
    "\n"
    "  kestov-bso out     \x81" "bergibt die Netmails, die Kestovar f\x81r andere Systeme\n"
    "                     geschrieben hat, mit ihren Dateien an den Outbound\n"
    "  kestov-bso in      entpackt die Netmail-Pakete des Inbounds und des Secure\n"
    "                     Inbounds in das Netmail-Verzeichnis\n"
    "  kestov-bso in out  beides, von links nach rechts\n"
    "  kestov-bso -h      diese Hilfe\n"
    "\n"
    "Das Home-Verzeichnis ist KESTOV, sonst das Verzeichnis des Programms. Der\n"
    "Outbound und die Paketpassw\x94rter kommen aus [bso] und packet_password in\n"
    "kestov.toml (kestov-setup compile schreibt sie nach bso.cfg). Das Log ist\n"
    "bso.log im Home-Verzeichnis.\n"
    "\n"
    "Exit-Codes: 0 fertig, 1 falsche Parameter, 2 Konfiguration unbrauchbar oder\n"
    "Arbeit f\x81r den n\x84" "chsten Lauf \x81" "brig, 3 Home-Verzeichnis oder Logdatei\n"
    "unbrauchbar (l\x84uft kestov-bso schon?).\n";

// The process id keeps parallel test programs apart, the counter the fixtures within one program:
// process 4711 gets /tmp/kvbso-cli-4711-0, then -1.
std::string lower_temp_path() {
  static std::atomic<int> counter{0};
  return "/tmp/kvbso-cli-" + std::to_string(getpid()) + "-" + std::to_string(counter++);
}

// Gives each test a compiled node of its own. What one run of kestov-bso leaves for the next lies
// in files below root, so a test sets up a situation by changing those files between runs.
class BsoCli : public ::testing::Test {
 protected:
  void SetUp() override {
    // Process ids come round again, so an aborted earlier run may have left a directory of the
    // same name.
    fs::remove_all(root);
    for (const char* d : {"capture", "home", "in", "secure", "out", "bad", "hold", "acc", "netmail", "files", "outb"})
      make_dirs(root + "/" + d);
    // The link's two passwords differ, so a packet carrying the wrong one would be noticed.
    write_file(home + "/kestov.toml",
               "[system]\naddresses = [\"2:240/5\"]\nlog_file = \"" + home + "/kestov.log\"\nlog_level = 2\n"
               "\n[directories]\nnetmail = \"" + root + "/netmail\"\ninbound = \"" + root + "/in\"\n"
               "secure_inbound = \"" + root + "/secure\"\noutbound = \"" + root + "/out\"\nbad = \"" + root +
               "/bad\"\npassthru_hold = \"" + root + "/hold\"\naccounts = \"" + root + "/acc\"\n"
               "\n[bso]\noutbound = \"" + root + "/outb\"\n"
               "\n[[group]]\nnumber = 0\nname = \"FILES\"\n"
               "\n[[link]]\nname = \"Max Muster\"\naddresses = [\"2:240/1\"]\npassword = \"GEHEIM\"\n"
               "packet_password = \"PAKET\"\nflags = [\"USER_ACTIVE\"]\n");
    run_result r = run_program(KESTOV_SETUP_BINARY, {"compile", "--home", home}, {{"LC_ALL", "C"}}, root + "/capture");
    // A fatal failure in SetUp keeps the test body from running against a node without a compiled
    // configuration.
    ASSERT_EQ(r.code, 0) << r.err;
  }
  void TearDown() override { fs::remove_all(root); }

  // Takes the words without the program name. The fixed locale keeps the output in the code page
  // the expected texts are written in, and KESTOV selects this fixture's home directory.
  run_result bso(const std::vector<std::string>& args) {
    return run_program(KESTOV_BSO_BINARY, args, {{"LC_ALL", "C"}, {"TZ", "UTC0"}, {"KESTOV", home}},
                       root + "/capture");
  }

  // A reply of the robot to Max, Local and Private.
  void reply_to_max(int number) {
    byte_writer h(190);
    h.textz(0, "Kestovar").textz(36, "Max Muster").textz(72, "Antwort").textz(144, "17 dec 26  10:00:00");
    // Destination node 1 stands before origin node 5, but the nets follow as origin, then
    // destination; both are 240 here, so a swap would not show. 0x0101 is Private (0x0001) plus
    // Local (0x0100).
    h.u16(166, 1).u16(168, 5).u16(172, 240).u16(174, 240).u16(176, 2).u16(178, 2).u16(186, 0x0101);
    // The INTL line names the destination first and must agree with the header. A zero byte ends
    // the text.
    write_file(root + "/netmail/" + std::to_string(number) + ".msg",
               h.str() + "\x01INTL 2:240/1 2:240/5\rHallo Max\r\n" + std::string(1, '\0'));
  }

  const std::string root = lower_temp_path();
  // Built from root, so it must stay declared after it: members are initialized in order of
  // declaration.
  const std::string home = root + "/home";
};

TEST_F(BsoCli, HelpAndWrongWords) {
  for (const char* asks : {"-h", "--help", "-?", "/?", "HELP"}) {
    run_result r = bso({asks});
    EXPECT_EQ(r.code, 0) << asks;
    EXPECT_EQ(r.out, HELP) << asks;
  }
  // No words at all prints the same help as -h but counts as an error.
  run_result r = bso({});
  EXPECT_EQ(r.code, 1);
  EXPECT_EQ(r.out, HELP);
  // The first word is valid, yet it must not run: the whole command line is checked before any
  // work starts.
  r = bso({"out", "sideways"});
  EXPECT_EQ(r.code, 1);
  EXPECT_EQ(r.out, "\xFE Ung\x81ltiges Kommando: \"sideways\"!\n\n" + HELP);
  EXPECT_FALSE(file_exists(home + "/bso.log")) << "nothing runs for a wrong command line";
}

TEST_F(BsoCli, OutAndInRunFromLeftToRightIntoTheirOwnLog) {
  reply_to_max(1);
  // Words are accepted in any mix of cases and reported in capitals.
  run_result r = bso({"In", "OUT"});
  EXPECT_EQ(r.code, 0) << r.out;
  size_t in = r.out.find("\xFE F\x81hre Kommando \"IN\" aus\n");
  size_t out = r.out.find("\xFE F\x81hre Kommando \"OUT\" aus\n");
  ASSERT_NE(in, std::string::npos) << r.out;
  ASSERT_NE(out, std::string::npos) << r.out;
  EXPECT_LT(in, out);
  // The flow file is named after net and node in four hex digits each: 240 is 00f0 and 1 is 0001.
  EXPECT_NE(r.out.find("\xFE Netmail 1.msg an Max Muster (2:240/1) -> 00f00001.flo\n"), std::string::npos) << r.out;
  EXPECT_NE(r.err.find(" --- kestov-bso\n"), std::string::npos) << r.err;

  std::string flo = read_file(root + "/outb/00f00001.flo");
  // The 7 is the "^" in front of root plus the six characters of "/outb/" behind it.
  ASSERT_EQ(flo.substr(0, root.size() + 7), "^" + root + "/outb/") << flo;
  // Cuts off the leading "^" and the final newline. This gives a path only while the flow file
  // holds a single line.
  std::string packet = read_file(flo.substr(1, flo.size() - 2));
  // The password field is eight bytes filled up with zeros. The explicit length keeps the three
  // zeros behind PAKET in the expected string.
  EXPECT_EQ(packet.substr(26, 8), std::string("PAKET\0\0\0", 8)) << "the link's packet password";

  // The log: a time stamp before every line, the closing line at the end.
  std::string log = read_file(home + "/bso.log");
  EXPECT_NE(log.find(" Netmail 1.msg an Max Muster (2:240/1) -> 00f00001.flo\r\n"), std::string::npos) << log;
  // The literal is split because "\xE1e" would be read as one longer hex escape.
  EXPECT_NE(log.find("--- Schlie\xE1" "e Logfile: "), std::string::npos) << log;
}

// The steps build on one another: the lock and the journal directory are cleared before the next
// step, while the missing outbound stays missing to the end.
TEST_F(BsoCli, ExitCodes) {
  // 3: another kestov-bso holds the log.
  int fd = ::open((home + "/bso.log").c_str(), O_RDWR | O_CREAT, 0644);
  ASSERT_GE(fd, 0);
  // Start and length stay zero, which locks the whole file. Such a lock belongs to the process, so
  // the child meets it as foreign. Closing any descriptor of bso.log in this process would drop
  // it, so the log must not be read before the run.
  struct flock lock {};
  lock.l_type = F_WRLCK;
  lock.l_whence = SEEK_SET;
  ASSERT_EQ(::fcntl(fd, F_SETLK, &lock), 0);
  run_result r = bso({"out"});
  ::close(fd);
  EXPECT_EQ(r.code, 3) << r.out;
  std::string dos_log = home + "/bso.log";
  // The message shows the path in DOS form, with backslashes.
  std::replace(dos_log.begin(), dos_log.end(), '/', '\\');
  EXPECT_NE(r.out.find("\xFE Kann \"" + dos_log + "\" nicht \x94" "ffnen! Fehler Nr.6: Zugriff verweigert.\n"),
            std::string::npos)
      << r.out;

  // 2: a command that leaves work for the next run.
  make_dirs(home + "/bsoout.jnl");
  r = bso({"out"});
  EXPECT_EQ(r.code, 2) << r.out;
  fs::remove(home + "/bsoout.jnl");
  // The same command succeeds once the directory is gone, which shows that it alone caused the 2.
  EXPECT_EQ(bso({"out"}).code, 0);

  // 2: the outbound is gone, or bso.cfg is.
  fs::remove_all(root + "/outb");
  r = bso({"out"});
  EXPECT_EQ(r.code, 2) << r.out;
  EXPECT_NE(r.out.find("\xFE BSO Outbound \"\\tmp\\"), std::string::npos) << r.out;
  fs::remove(home + "/bso.cfg");
  r = bso({"in"});
  EXPECT_EQ(r.code, 2) << r.out;
  // The outbound is still missing and gives the same code, so only the text proves that the
  // configuration was the reason.
  EXPECT_NE(r.out.find("Keine BSO-Konfiguration"), std::string::npos) << r.out;

  // 3: no home directory.
  r = run_program(KESTOV_BSO_BINARY, {"out"}, {{"LC_ALL", "C"}, {"KESTOV", root + "/nohome"}}, root + "/capture");
  // This run bypasses bso(), which would set KESTOV to the existing home.
  EXPECT_EQ(r.code, 3) << r.out;
}

}  // namespace
}  // namespace kestov

#endif
