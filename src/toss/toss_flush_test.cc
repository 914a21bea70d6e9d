// A toss writes its logs out after a TIC when the clock has moved on by a
// second since the last write-out, and everything at its end.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "log/log_file.h"
#include "toss/toss_run.h"
#include "toss/toss_test_support.h"

namespace kestov {
namespace {

using testing::file_exists;
using testing::read_file;

const ftn_addr UPLINK{2, 240, 1, 0};
const ftn_addr DOWN2{2, 240, 2, 0};

// Watches files arriving in the area: at the second one the clock moves on a
// second; at every one the account log of the receiving link is read.
class arrival_host : public host_env_wrapper {
 public:
  arrival_host(testing::fault_host& faults, std::string acc_path)
      // As a host_env: the fault host is a host_env_wrapper too, and would
      // otherwise be copied instead of wrapped.
      : host_env_wrapper(static_cast<host_env&>(faults)), faults_(faults), acc_path_(std::move(acc_path)) {}
  int rename(const std::string& a, const std::string& b) override {
    int r = target_.rename(a, b);
    if (b.find("/files/files/") != std::string::npos && b.size() > 4 && b.compare(b.size() - 4, 4, ".zip") == 0) {
      seen.push_back(testing::file_exists(acc_path_) ? testing::read_file(acc_path_) : std::string("(none)"));
      if (seen.size() == 2) ++faults_.fixed_time;
    }
    return r;
  }
  std::vector<std::string> seen;  // the account log when each file arrived

 private:
  testing::fault_host& faults_;
  std::string acc_path_;
};

size_t sent_lines(const std::string& acc) {
  size_t n = 0;
  for (size_t at = acc.find("Sent "); at != std::string::npos; at = acc.find("Sent ", at + 1)) ++n;
  return n;
}

class TossFlushTest : public testing::toss_node_test {};

TEST_F(TossFlushTest, LogsAreWrittenOncePerSecondAndAtTheEnd) {
  write_tables({testing::toss_group{}}, {testing::make_area("FILES")},
               {testing::make_link("Uplink Eins", UPLINK, "GEHEIM", {{"FILES", 3}}),
                testing::make_link("Down Zwei", DOWN2, "", {{"FILES", 2}})});
  for (const char* name : {"a", "b", "c"}) {
    std::string bytes = std::string("Inhalt von ") + name;
    write_tic(std::string("abc0000") + name + ".tic", tic_lines(std::string(name) + ".zip", bytes));
    testing::write_file(host(std::string("in/") + name + ".zip"), bytes);
  }
  ASSERT_EQ(open_log("d:\\kestov.log"), 0);  // the last write-out: now
  arrival_host watcher(faults, host("acc/zwei.acc"));
  set_host(&watcher);
  EXPECT_EQ(toss_command({}), 0);
  set_host(&faults);

  ASSERT_EQ(watcher.seen.size(), 3u) << console();
  EXPECT_EQ(watcher.seen[0], "(none)");
  EXPECT_EQ(watcher.seen[1], "(none)") << "the first TIC's lines wait: the clock stands still";
  EXPECT_EQ(sent_lines(watcher.seen[2]), 2u) << "written after the second TIC, a second later: " << watcher.seen[2];
  EXPECT_EQ(sent_lines(read_file(host("acc/zwei.acc"))), 3u) << "the rest at the end of the toss";
}

}  // namespace
}  // namespace kestov
