// The account logs and the run's log are collected in memory and written out
// together: about once a second during a toss, always at the end of a toss, a
// command and the run.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>

#include "config/account_log.h"
#include "config/config_file.h"
#include "config/config_test_fixture.h"
#include "config/tables.h"
#include "config/tables_test_data.h"
#include "log/log_file.h"
#include "log/messages.h"
#include "testing/entry_support.h"

namespace kestov {
namespace {

using namespace testing::table_data;
using testing::byte_writer;
using testing::exit_code_of;
using testing::file_exists;
using testing::make_dirs;
using testing::read_file;
using testing::write_file;

const ftn_addr MAX{2, 240, 5, 0};
const ftn_addr OTTO{2, 240, 9, 0};

// The failure texts, built here from the message catalogue's words.
const std::string MAX_GONE =
    "\xFE Kann \"d:\\gone\\musterma.acc\" nicht schreiben! Fehler Nr.1: Datei oder Verzeichnis existiert nicht.\n";
const std::string LOG_FULL =
    "\xFE Kann \"d:\\kestov.log\" nicht schreiben! Fehler Nr.12: Kein Speicherplatz auf Laufwerk.\n";

// Max Mustermann (account log musterma) with ALPHA and GAMMA, Otto Anders
// (account log anders) with BETA; neither file exists yet. The clock stands at
// 15 July 1994 00:00:00 UTC.
class AccountFlushTest : public testing::node_test {
 protected:
  void SetUp() override {
    node_test::SetUp();
    make_dirs(host("acc"));
    cfg().accounts_dir = "d:\\acc\\";
    the_log().log_level = 0;
    write_file(home("users.kv"),
               user_record("Max Mustermann", 2, 240, 5, 0).str() + user_record("Otto Anders", 2, 240, 9, 0).str());
    write_file(home("userarea.kv"), userarea_block("Max Mustermann", MAX, {{"ALPHA", 3}, {"GAMMA", 2}}) +
                                        userarea_block("Otto Anders", OTTO, {{"BETA", 2}}));
  }
  user_rec link(const ftn_addr& a) {
    user_rec u;
    EXPECT_TRUE(find_user(a, u));
    return u;
  }
  int sent(const user_rec& u, const char* file, long size, const char* tag) {
    return account_log(u, 0, "Sent", "%s, %li, %s, %s", file, size, tag, "FORWARD");
  }
  // The log is opened under watch; Max's line goes to a directory that does
  // not exist, Otto's to a good one.
  void watched_log_and_one_line_that_cannot_be_written() {
    faults.target = "kestov.log";  // watched from its opening on
    ASSERT_EQ(open_log("d:\\kestov.log"), 0);
    cfg().accounts_dir = "d:\\gone\\";
    ASSERT_EQ(sent(link(MAX), "a.zip", 10, "ALPHA"), 0);
    cfg().accounts_dir = "d:\\acc\\";
    ASSERT_EQ(sent(link(OTTO), "b.zip", 20, "BETA"), 0);
  }
  std::string acc(const std::string& name) const { return read_file(host("acc/" + name + ".acc")); }
  std::string log_bytes() const { return read_file(host("kestov.log")); }

  testing::tz_guard zone{"UTC0"};
};

TEST_F(AccountFlushTest, LinesOfTwoLinksWithTheSubscriptionsOfTheirFirstLine) {
  user_rec max = link(MAX);
  user_rec otto = link(OTTO);
  ASSERT_EQ(sent(max, "a.zip", 10, "ALPHA"), 0);
  faults.fixed_time = NOW + 5;
  std::string tag = "delta";
  ASSERT_EQ(link_area(max, tag, 3, false), 0);  // the table now lists DELTA too
  ASSERT_EQ(account_log(otto, 0, "Received", "%s, %li, %s", "b.zip", 20L, "BETA"), 0);
  tag = "BETA";
  ASSERT_EQ(unlink_area(otto, tag), 0);
  // Another spelling of the same name is the same file.
  user_rec max_upper = max;
  max_upper.account_name = "MUSTERMA";
  ASSERT_EQ(sent(max_upper, "c.zip", 30, "DELTA"), 0);

  EXPECT_FALSE(file_exists(host("acc/musterma.acc"))) << "nothing is written before the flush";
  EXPECT_FALSE(file_exists(host("acc/anders.acc")));

  faults.out.clear();
  flush_run_logs(true);
  EXPECT_EQ(acc("musterma"),
            "AlreadyLinked 774230400, Max Mustermann@2:240/5, ALPHA\r\n"
            "AlreadyLinked 774230400, Max Mustermann@2:240/5, GAMMA\r\n"
            "Sent 774230400, Max Mustermann@2:240/5, a.zip, 10, ALPHA, FORWARD\r\n"
            "Linked 774230405, Max Mustermann@2:240/5, DELTA\r\n"
            "Sent 774230405, Max Mustermann@2:240/5, c.zip, 30, DELTA, FORWARD\r\n");
  EXPECT_EQ(acc("anders"),
            "AlreadyLinked 774230405, Otto Anders@2:240/9, BETA\r\n"
            "Received 774230405, Otto Anders@2:240/9, b.zip, 20, BETA\r\n"
            "Unlinked 774230405, Otto Anders@2:240/9, BETA\r\n");
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(host("acc")), std::filesystem::directory_iterator()), 2);
  EXPECT_EQ(out(), "");
  const std::string otto_file = acc("anders");

  // Later lines of the run are appended alone.
  faults.fixed_time = NOW + 9;
  ASSERT_EQ(sent(link(MAX), "d.zip", 40, "GAMMA"), 0);
  flush_run_logs(true);
  EXPECT_EQ(acc("musterma").substr(acc("musterma").find("c.zip")),
            "c.zip, 30, DELTA, FORWARD\r\n"
            "Sent 774230409, Max Mustermann@2:240/5, d.zip, 40, GAMMA, FORWARD\r\n");
  EXPECT_EQ(acc("anders"), otto_file) << "nothing new for Otto";
}

TEST_F(AccountFlushTest, AnExistingFileGetsNoAlreadyLinkedLines) {
  write_file(host("acc/musterma.acc"), "alt\r\n");
  ASSERT_EQ(sent(link(MAX), "a.zip", 10, "ALPHA"), 0);
  flush_run_logs(true);
  EXPECT_EQ(acc("musterma"), "alt\r\nSent 774230400, Max Mustermann@2:240/5, a.zip, 10, ALPHA, FORWARD\r\n");
}

// Without force the logs are written when the clock has moved on by a second
// since the last write-out (or was set back); with force always.
TEST_F(AccountFlushTest, TimedFlushWritesAtMostOncePerSecond) {
  write_file(host("acc/musterma.acc"), "");
  ASSERT_EQ(open_log("d:\\kestov.log"), 0);  // a write-out at NOW
  struct step {
    int64_t at;       // seconds after NOW
    const char* add;  // a line for both logs, or nullptr
    bool force;
    bool written;  // everything collected so far is on the disk afterwards
  };
  const step steps[] = {
      {0, "a", false, false},   // the second of the log's opening
      {0, nullptr, false, false},
      {1, nullptr, false, true},  // one second later
      {1, "b", false, false},
      {1, nullptr, true, true},  // forced within the second
      {1, "c", false, false},
      {0, nullptr, false, true},  // the clock was set back
      {0, "d", false, false},
      {2, "e", false, true},
  };
  std::string acc_written;
  std::string acc_pending;
  std::string log_written;
  std::string log_pending;
  user_rec max = link(MAX);
  for (const step& s : steps) {
    SCOPED_TRACE("at +" + std::to_string(s.at) + (s.add ? std::string(" line ") + s.add : std::string()) +
                 (s.force ? " forced" : ""));
    faults.fixed_time = NOW + s.at;
    if (s.add) {
      ASSERT_EQ(sent(max, (std::string(s.add) + ".zip").c_str(), 1, "ALPHA"), 0);
      acc_pending += "Sent " + std::to_string(NOW + s.at) + ", Max Mustermann@2:240/5, " + s.add +
                     ".zip, 1, ALPHA, FORWARD\r\n";
      msg_out(0, "Zeile %s", s.add);
      log_pending += "00:00:0" + std::to_string(s.at) + " Zeile " + s.add + "\r\n";
    }
    flush_run_logs(s.force);
    if (s.written) {
      acc_written += acc_pending;
      log_written += log_pending;
      acc_pending.clear();
      log_pending.clear();
    }
    EXPECT_EQ(acc("musterma"), acc_written);
    std::string log = log_bytes();
    EXPECT_EQ(log.substr(log.find("DOSX\r\n") + 6), log_written);
  }
}

TEST_F(AccountFlushTest, ForceWritesWhatThereIs) {
  ASSERT_EQ(sent(link(MAX), "a.zip", 10, "ALPHA"), 0);
  flush_run_logs(false);  // nothing was written out before: due at once
  EXPECT_TRUE(file_exists(host("acc/musterma.acc")));
  ASSERT_EQ(sent(link(MAX), "b.zip", 10, "ALPHA"), 0);
  flush_run_logs(false);
  EXPECT_EQ(acc("musterma").find("b.zip"), std::string::npos);
  flush_run_logs(true);
  EXPECT_NE(acc("musterma").find("b.zip"), std::string::npos);
}

TEST_F(AccountFlushTest, AFileThatCannotBeWrittenDoesNotStopTheOthers) {
  ASSERT_EQ(open_log("d:\\kestov.log"), 0);
  cfg().accounts_dir = "d:\\gone\\";
  ASSERT_EQ(sent(link(MAX), "a.zip", 10, "ALPHA"), 0);
  cfg().accounts_dir = "d:\\acc\\";
  ASSERT_EQ(sent(link(OTTO), "b.zip", 20, "BETA"), 0);
  faults.out.clear();
  flush_run_logs(true);
  EXPECT_EQ(out(), MAX_GONE);
  EXPECT_NE(log_bytes().find("00:00:00 " + MAX_GONE.substr(2, MAX_GONE.size() - 3) + "\r\n"), std::string::npos)
      << log_bytes();
  EXPECT_EQ(acc("anders"),
            "AlreadyLinked 774230400, Otto Anders@2:240/9, BETA\r\n"
            "Sent 774230400, Otto Anders@2:240/9, b.zip, 20, BETA, FORWARD\r\n");
  // The lines that could not be written are gone; the report is not repeated.
  faults.out.clear();
  flush_run_logs(true);
  EXPECT_EQ(out(), "");
}

// A file whose lines were lost is decided anew with its next line: created
// later, it still starts with the link's subscriptions.
TEST_F(AccountFlushTest, AFileLostOnceStartsWithTheSubscriptionsWhenItComes) {
  cfg().accounts_dir = "d:\\spaeter\\";
  user_rec max = link(MAX);
  ASSERT_EQ(sent(max, "a.zip", 10, "ALPHA"), 0);
  faults.out.clear();
  flush_run_logs(true);
  EXPECT_NE(out().find("Kann \"d:\\spaeter\\musterma.acc\" nicht schreiben!"), std::string::npos) << out();
  make_dirs(host("spaeter"));
  faults.fixed_time = NOW + 3;
  ASSERT_EQ(sent(max, "b.zip", 20, "GAMMA"), 0);
  flush_run_logs(true);
  EXPECT_EQ(read_file(host("spaeter/musterma.acc")),
            "AlreadyLinked 774230403, Max Mustermann@2:240/5, ALPHA\r\n"
            "AlreadyLinked 774230403, Max Mustermann@2:240/5, GAMMA\r\n"
            "Sent 774230403, Max Mustermann@2:240/5, b.zip, 20, GAMMA, FORWARD\r\n");
}

TEST_F(AccountFlushTest, FatalExitWritesThePendingLines) {
  ASSERT_EQ(open_log("d:\\kestov.log"), 0);
  ASSERT_EQ(sent(link(OTTO), "b.zip", 20, "BETA"), 0);
  EXPECT_EQ(exit_code_of([] { fatal_exit(0); }), 0);
  EXPECT_EQ(acc("anders"),
            "AlreadyLinked 774230400, Otto Anders@2:240/9, BETA\r\n"
            "Sent 774230400, Otto Anders@2:240/9, b.zip, 20, BETA, FORWARD\r\n");
  EXPECT_FALSE(log_is_open());
}

TEST_F(AccountFlushTest, FatalExitWithoutLogStillWritesAndReports) {
  cfg().accounts_dir = "d:\\gone\\";
  ASSERT_EQ(sent(link(MAX), "a.zip", 10, "ALPHA"), 0);
  cfg().accounts_dir = "d:\\acc\\";
  ASSERT_EQ(sent(link(OTTO), "b.zip", 20, "BETA"), 0);
  faults.out.clear();
  EXPECT_EQ(exit_code_of([] { fatal_exit(2); }), 2);
  EXPECT_EQ(out(), MAX_GONE);
  EXPECT_TRUE(file_exists(host("acc/anders.acc")));
}

// The log fails when the final flush writes it: the account logs were written
// first, their report reaches the console, and the run ends once with code 2.
TEST_F(AccountFlushTest, LogFailingAtTheFinalFlush) {
  ASSERT_NO_FATAL_FAILURE(watched_log_and_one_line_that_cannot_be_written());
  faults.write_budget = 0;
  faults.out.clear();
  EXPECT_EQ(exit_code_of([] { fatal_exit(0); }), 2);
  EXPECT_EQ(out(), MAX_GONE + LOG_FULL);
  EXPECT_TRUE(file_exists(host("acc/anders.acc")));
  EXPECT_FALSE(log_is_open());
}

// The report of a failed account log fills the log's buffer and the log
// fails right there, in the middle of the flush: the program ends through
// fatal_exit, whose own flush writes the account logs not yet written.
TEST_F(AccountFlushTest, LogFailingInTheMiddleOfTheFlush) {
  ASSERT_NO_FATAL_FAILURE(watched_log_and_one_line_that_cannot_be_written());
  // "00:00:00 " + text + "\r\n" leaves the buffer 10 bytes short of 64 KB.
  msg_out(0, "%s", std::string(64 * 1024 - 10 - 11, 'x').c_str());
  faults.write_budget = 0;
  faults.out.clear();
  EXPECT_EQ(exit_code_of([] { flush_run_logs(true); }), 2);
  EXPECT_EQ(out(), MAX_GONE + LOG_FULL);
  EXPECT_EQ(acc("anders"),
            "AlreadyLinked 774230400, Otto Anders@2:240/9, BETA\r\n"
            "Sent 774230400, Otto Anders@2:240/9, b.zip, 20, BETA, FORWARD\r\n");
  EXPECT_FALSE(log_is_open());
}

// Counts the opens of account log files.
class acc_counting_host : public host_env_wrapper {
 public:
  using host_env_wrapper::host_env_wrapper;
  int open(const std::string& p, int f, int m) override {
    if (p.size() > 4 && p.compare(p.size() - 4, 4, ".acc") == 0) ++opens;
    return target_.open(p, f, m);
  }
  int opens = 0;
};

TEST_F(AccountFlushTest, EachFileIsOpenedOncePerFlush) {
  acc_counting_host counter(faults);
  set_host(&counter);
  user_rec max = link(MAX);
  user_rec otto = link(OTTO);
  for (int i = 0; i < 100; ++i) {
    ASSERT_EQ(sent(max, "a.zip", i, "ALPHA"), 0);
    ASSERT_EQ(sent(otto, "b.zip", i, "BETA"), 0);
  }
  EXPECT_EQ(counter.opens, 0);
  flush_run_logs(true);
  EXPECT_EQ(counter.opens, 2);
  flush_run_logs(true);
  EXPECT_EQ(counter.opens, 2) << "nothing waiting, nothing opened";
  set_host(&faults);
  std::string written = acc("musterma");
  EXPECT_EQ(std::count(written.begin(), written.end(), '\n'), 102) << "two AlreadyLinked lines, 100 entries";
  EXPECT_NE(written.find("a.zip, 99, ALPHA"), std::string::npos);
}

}  // namespace
}  // namespace kestov
