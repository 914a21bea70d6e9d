// The real binaries: a node made by `kestov-setup init` on which kestov starts
// and tosses; dump and compile giving the same bytes again; the guard against
// a running kestov.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>

#include "setup_test_support.h"

namespace kestov::setup::testing {
namespace {

namespace fs = std::filesystem;
using kestov::testing::file_exists;
using kestov::testing::read_file;
using kestov::testing::write_file;

// A directory whose path is all lower case (the program keeps paths in lower
// case, and init refuses nothing for it), removed at the end.
class lower_temp_dir {
 public:
  // The process id keeps parallel test processes apart, and the counter the objects within one
  // process. What an earlier process with the same id may have left is removed first. The
  // directory itself is not made here but in SetUp.
  lower_temp_dir() {
    static std::atomic<int> counter{0};
    path_ = "/tmp/kvsetup-e2e-" + std::to_string(getpid()) + "-" + std::to_string(counter++);
    fs::remove_all(path_);
  }
  ~lower_temp_dir() { fs::remove_all(path_); }
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

// Runs the command through the shell and collects its output by way of two files in scratch, which
// must exist already. The words are put together without quoting, so paths must be free of blanks.
run_result run_shell(const std::string& command, const std::string& scratch, const std::string& cwd = "") {
  std::string out = scratch + "/.stdout", err = scratch + "/.stderr";
  // env -u removes the caller's own settings, so they cannot change a result. A KESTOV=... at the
  // start of command comes after them on env's line and is set again; kestov() below relies on
  // this.
  std::string line = (cwd.empty() ? "" : "cd " + cwd + " && ") + "env -u KESTOV_DRIVE_C -u KESTOV LC_ALL=C " +
                     command + " >" + out + " 2>" + err + " </dev/null";
  int status = std::system(line.c_str());
  run_result r;
  // A command that did not end by itself, for example one killed by a signal, gives -1, which
  // matches no exit code expected here.
  r.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  r.out = read_file(out);
  r.err = read_file(err);
  fs::remove(out);
  fs::remove(err);
  return r;
}

// The order matters to the dump and compile test, which pairs before[i] with FILES[i].
const char* const FILES[] = {"kestov.cfg", "groups.kv", "areas.kv", "users.kv", "userarea.kv"};

class setup_cli : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(scratch.path());
    node = scratch.path() + "/node";
    home = node + "/home";
  }
  run_result setup(const std::string& args) { return run_shell(std::string(KESTOV_SETUP_BINARY) + " " + args, scratch.path()); }
  run_result kestov(const std::string& args) {
    return run_shell("KESTOV=" + home + " " + std::string(KESTOV_BINARY) + " " + args, scratch.path());
  }
  // Changes one 32-bit field of a file in the home directory; off counts from the start of the
  // file, not of a record.
  void patch32(const std::string& name, size_t off, uint32_t v) {
    std::string b = read_file(home + "/" + name);
    put_le32(b, off, v);
    write_file(home + "/" + name, b);
  }

  lower_temp_dir scratch;
  std::string node, home;
};

TEST_F(setup_cli, init_makes_a_node_on_which_kestov_starts_and_tosses) {
  run_result r = setup("init " + node);
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.err, "");
  for (const char* d : {"home", "in", "secure", "out", "bad", "hold", "acc", "netmail", "files/nodelist"})
    EXPECT_TRUE(fs::is_directory(node + "/" + d)) << d;
  for (const char* f : FILES) EXPECT_TRUE(file_exists(home + "/" + f)) << f;
  EXPECT_TRUE(file_exists(home + "/help.txt"));
  EXPECT_EQ(read_file(home + "/kestov.cfg").size(), 12571u);

  // The link's password: eight characters, shown once, in the text and users.kv.
  size_t at = r.out.find("has the password ");
  ASSERT_NE(at, std::string::npos) << r.out;
  // 17 is the length of "has the password " with its blank at the end.
  std::string password = r.out.substr(at + 17, 8);
  // The alphabet leaves out I, O, 0 and 1, which are easily mistaken for one another when the
  // password is copied by hand.
  EXPECT_EQ(password.find_first_not_of("ABCDEFGHJKLMNPQRSTUVWXYZ23456789"), std::string::npos) << password;
  EXPECT_NE(read_file(home + "/kestov.toml").find("password = \"" + password + "\""), std::string::npos);
  // Nine bytes: the eight characters and the zero that ends them in the field.
  EXPECT_EQ(read_file(home + "/users.kv").substr(84, 9), password + '\0');
  EXPECT_NE(r.out.find("KESTOV=" + home + " kestov TOSS"), std::string::npos) << r.out;

  // The help netmail text has DOS line ends.
  std::string help = read_file(home + "/help.txt");
  EXPECT_EQ(help.substr(0, 24), "Hilfe zum Area-Manager\r\n");

  run_result toss = kestov("TOSS");
  EXPECT_EQ(toss.code, 0) << toss.out << toss.err;
  std::string log = read_file(home + "/kestov.log");
  EXPECT_NE(log.find("Kommando \"TOSS\""), std::string::npos) << log;

  // A second init never overwrites the node.
  std::string cfg = read_file(home + "/kestov.cfg");
  run_result again = setup("init " + node);
  EXPECT_EQ(again.code, 3);
  EXPECT_EQ(again.err, "kestov-setup: init: " + home + "/kestov.toml exists; init never overwrites a node\n");
  EXPECT_EQ(read_file(home + "/kestov.cfg"), cfg);
}

TEST_F(setup_cli, init_with_an_address_and_a_relative_directory) {
  // The shell changes into scratch first, so the relative "mynode" is made there. The paths in
  // kestov.cfg must still come out absolute.
  run_result r = run_shell(std::string(KESTOV_SETUP_BINARY) + " init mynode --address 21:3/40", scratch.path(),
                           scratch.path());
  ASSERT_EQ(r.code, 0) << r.err;
  std::string cfg = read_file(scratch.path() + "/mynode/home/kestov.cfg");
  EXPECT_EQ(le16_at(cfg, 70), 21);
  EXPECT_EQ(le16_at(cfg, 72), 3);
  EXPECT_EQ(le16_at(cfg, 74), 40);
  std::string users = read_file(scratch.path() + "/mynode/home/users.kv");
  EXPECT_EQ(le16_at(users, 36), 21);
  // A link's address starts at 36 with the zone, then net at 38 and node at 40.
  EXPECT_EQ(le16_at(users, 40), 1) << "the example link is node 1 of the own net";
  // The expected DOS path has no drive letter: "/tmp/x" becomes "\tmp\x". The first slash is
  // replaced here, the others in the loop.
  std::string want = "\\" + scratch.path().substr(1) + "/mynode/in/";
  for (char& c : want)
    if (c == '/') c = '\\';
  // Building the string from c_str() stops at the first zero, so the whole field content is
  // compared.
  EXPECT_EQ(std::string(cfg.c_str() + 1484), want);
}

TEST_F(setup_cli, dump_then_compile_gives_the_same_bytes_also_after_the_program_worked) {
  ASSERT_EQ(setup("init " + node).code, 0);
  // What the program learns: counters, statistics, a new area, a robot link.
  patch32("kestov.cfg", 22, 815);
  patch32("kestov.cfg", 26, 1700000000);
  patch32("kestov.cfg", 6545, 1600000000);
  patch32("kestov.cfg", 6559, 4096);
  // These offsets are right only while NODELIST is the first record of areas.kv, so they have to
  // be patched before NEW is put in front of it.
  patch32("areas.kv", 262, 1700000100);
  patch32("areas.kv", 270, 3);
  patch32("users.kv", 430, 1700000200);
  patch32("users.kv", 450, 1700000300);
  fs::create_directories(node + "/files/new");
  // A record as the program would leave it: the tag, the directory at 112 and the creation flags
  // at 286. Everything else stays zero, which the dump has to carry over too.
  std::string area(782, '\0');
  put_bytes(area, 0, "NEW");
  std::string dir = node + "/files/new/";
  for (char& c : dir)
    if (c == '/') c = '\\';
  put_bytes(area, 112, dir);
  put_le16(area, 286, 4);
  // The program keeps its tables in tag order: NEW comes before NODELIST.
  write_file(home + "/areas.kv", area + read_file(home + "/areas.kv"));
  std::string ua = read_file(home + "/userarea.kv");
  // The number of areas in the head must agree with the entries that follow: it goes up to 2
  // together with the entry inserted at 46, in front of NODELIST.
  put_le16(ua, 44, 2);
  std::string entry(52, '\0');
  put_bytes(entry, 0, "NEW");
  // The mode at +50 is 1, which the dump shows as NEW = ["SEND"].
  put_le16(entry, 50, 1);
  write_file(home + "/userarea.kv", ua.substr(0, 46) + entry + ua.substr(46));

  // Taken before the dump, so a dump that altered one of the files would show up as well.
  std::vector<std::string> before;
  for (const char* f : FILES) before.push_back(read_file(home + "/" + f));
  run_result dump = setup("dump --home " + home + " -o " + scratch.path() + "/dump.toml");
  ASSERT_EQ(dump.code, 0) << dump.err;
  std::string text = read_file(scratch.path() + "/dump.toml");
  EXPECT_NE(text.find("tic_counter = 815\n"), std::string::npos) << text;
  // The 1700000000 patched in above, written as UTC.
  EXPECT_NE(text.find("save_time = 2023-11-14T22:13:20Z\n"), std::string::npos) << text;
  EXPECT_NE(text.find("tag = \"NEW\"\n"), std::string::npos) << text;
  EXPECT_NE(text.find("NEW = [\"SEND\"]\n"), std::string::npos) << text;

  // Over the same home: the merge changes nothing.
  run_result r = setup("compile " + scratch.path() + "/dump.toml --home " + home);
  ASSERT_EQ(r.code, 0) << r.err;
  for (size_t i = 0; i < before.size(); ++i) EXPECT_EQ(read_file(home + "/" + FILES[i]), before[i]) << FILES[i];

  // Into an empty home: the text alone gives the same bytes.
  std::string fresh = scratch.path() + "/fresh";
  // With no files from before there is nothing to merge with, so counters and statistics must come
  // from the text itself.
  fs::create_directories(fresh);
  r = setup("compile " + scratch.path() + "/dump.toml --home " + fresh);
  ASSERT_EQ(r.code, 0) << r.err;
  for (size_t i = 0; i < before.size(); ++i) EXPECT_EQ(read_file(fresh + "/" + FILES[i]), before[i]) << FILES[i];

  // And the text of the result is the same text again.
  run_result again = setup("dump --home " + home);
  EXPECT_EQ(again.out, text);
}

TEST_F(setup_cli, dump_write_takes_over_what_the_program_made) {
  ASSERT_EQ(setup("init " + node).code, 0);
  std::string old_text = read_file(home + "/kestov.toml");
  std::string ua = read_file(home + "/userarea.kv");
  put_le16(ua, 44, 0);  // the robot unlinked NODELIST
  // Only the head of 46 bytes is kept, in step with the count of 0; a leftover entry would not
  // belong to any link.
  write_file(home + "/userarea.kv", ua.substr(0, 46));

  run_result r = setup("dump --write --home " + home);
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(read_file(home + "/kestov.toml.bak"), old_text);
  std::string text = read_file(home + "/kestov.toml");
  // A link without areas gets no [link.areas] table at all, which is why the text below can add
  // one without defining it twice.
  EXPECT_EQ(text.find("[link.areas]"), std::string::npos) << text;

  // Linked again in the text: one compile does it (the text changed since the
  // snapshot that dump --write took).
  write_file(home + "/kestov.toml", text + "[link.areas]\nNODELIST = [\"RECEIVE\"]\n");
  r = setup("compile --home " + home);
  ASSERT_EQ(r.code, 0) << r.err;
  ua = read_file(home + "/userarea.kv");
  // One head and one entry again; the mode at 46 + 50 = 96 is 2 for RECEIVE.
  ASSERT_EQ(ua.size(), 46u + 52);
  EXPECT_EQ(std::string(ua.c_str() + 46), "NODELIST");
  EXPECT_EQ(le16_at(ua, 96), 2);
}

// The files that hold passwords are the owner's alone when kestov-setup makes
// them; a file that existed keeps the mode it had.
TEST_F(setup_cli, files_with_passwords_are_the_owners_alone) {
  // The child processes inherit this umask, so the modes below do not depend on who runs the test.
  // It is put back at the end because it applies to the whole process.
  mode_t mask = ::umask(022);
  auto mode_of = [&](const std::string& path) {
    struct stat st {};
    EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
    return static_cast<int>(st.st_mode & 07777);
  };
  ASSERT_EQ(setup("init " + node).code, 0);
  for (const char* f : {"kestov.toml", "users.kv", "groups.kv", "kestov-setup.last"})
    EXPECT_EQ(mode_of(home + "/" + f), 0600) << f;
  // These are made with the usual 0666 less the umask 022.
  for (const char* f : {"kestov.cfg", "areas.kv", "userarea.kv", "help.txt"})
    EXPECT_EQ(mode_of(home + "/" + f), 0644) << f;

  // The dump contains the passwords too, so its output file is held to the same rule.
  ASSERT_EQ(setup("dump --home " + home + " -o " + scratch.path() + "/copy.toml").code, 0);
  EXPECT_EQ(mode_of(scratch.path() + "/copy.toml"), 0600);

  ::chmod((home + "/kestov.toml").c_str(), 0640);
  ::chmod((home + "/users.kv").c_str(), 0660);
  ASSERT_EQ(setup("dump --write --home " + home).code, 0);
  EXPECT_EQ(mode_of(home + "/kestov.toml"), 0640);
  // The backup is a new file and gets 0600; it does not take over the 0640 of the text it was made
  // from.
  EXPECT_EQ(mode_of(home + "/kestov.toml.bak"), 0600);
  ASSERT_EQ(setup("compile --home " + home).code, 0);
  // The group's write bit would not survive the umask 022 in a newly made file, so 0660 shows that
  // the old mode was carried over on purpose.
  EXPECT_EQ(mode_of(home + "/users.kv"), 0660);
  EXPECT_EQ(mode_of(home + "/groups.kv"), 0600);
  EXPECT_FALSE(file_exists(home + "/kvsetup0.$$$"));
  ::umask(mask);
}

TEST_F(setup_cli, compile_waits_for_a_running_kestov) {
  ASSERT_EQ(setup("init " + node).code, 0);
  // kestov holds a write lock on its log while it runs.
  write_file(home + "/kestov.log", "");
  // Opened for writing as well, because fcntl grants a write lock only on a descriptor that can
  // write.
  int fd = ::open((home + "/kestov.log").c_str(), O_RDWR);
  ASSERT_GE(fd, 0);
  // Start and length stay 0, which locks the whole file however long it grows.
  struct flock lock {};
  lock.l_type = F_WRLCK;
  lock.l_whence = SEEK_SET;
  ASSERT_EQ(fcntl(fd, F_SETLK, &lock), 0);
  // The lock belongs to this process and not to the descriptor: opening and closing kestov.log
  // here once more, even just to read it, would release it. While it is held, only other files may
  // be read. kestov-setup runs as a process of its own and therefore meets the lock.
  std::string cfg = read_file(home + "/kestov.cfg");
  run_result r = setup("compile --home " + home);
  ::close(fd);
  EXPECT_EQ(r.code, 3);
  EXPECT_EQ(r.err, "kestov-setup: kestov seems to run (its log file " + home +
                       "/kestov.log is locked); nothing written, compile again when it has finished\n");
  EXPECT_EQ(read_file(home + "/kestov.cfg"), cfg);
  // Closing the descriptor has released the lock, so the same command now goes through.
  EXPECT_EQ(setup("compile --home " + home).code, 0) << "free again";
}

TEST_F(setup_cli, check_writes_nothing_and_compile_errors_exit_with_1) {
  ASSERT_EQ(setup("init " + node).code, 0);
  std::string cfg = read_file(home + "/kestov.cfg");
  std::string text = read_file(home + "/kestov.toml");
  size_t at = text.find("tag = \"NODELIST\"");
  // Puts a wrong level on a new line right behind the tag line; 16 is the length of tag =
  // "NODELIST".
  write_file(home + "/kestov.toml", text.substr(0, at) + "tag = \"NODELIST\"\nlevel = -1" + text.substr(at + 16));
  run_result r = setup("check " + home + "/kestov.toml");
  EXPECT_EQ(r.code, 1);
  int line = 1;
  // Counts the line ends before the tag, which gives the line of the tag itself. The wrong level
  // is on the one after it, hence line + 1 in the message.
  for (size_t i = 0; i < at; ++i) line += text[i] == '\n';
  EXPECT_EQ(r.err, home + "/kestov.toml:" + std::to_string(line + 1) +
                       ": error: area NODELIST: level: must be a number from 0 to 65535\n"
                       "kestov-setup: 1 error(s) in " + home + "/kestov.toml; nothing written\n");
  write_file(home + "/kestov.toml", text);
  r = setup("check " + home + "/kestov.toml");
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.out, home + "/kestov.toml: no errors; a compile would write 1 groups, 1 areas, 1 links, 1 subscriptions\n");
  // Still the file that init wrote: neither the failed check nor the good one has touched it.
  EXPECT_EQ(read_file(home + "/kestov.cfg"), cfg);
}

}  // namespace
}  // namespace kestov::setup::testing
