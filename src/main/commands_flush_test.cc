// Every command ends with the run's logs written out.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "config/config_file.h"
#include "log/log_file.h"
#include "main/commands.h"
#include "testing/entry_support.h"

namespace kestov {
namespace {

// What the log file held each time the hook ran (it runs before the log's
// buffer is written).
std::string g_log_path;
std::vector<std::string> g_log_at_hook;

class CommandFlushTest : public testing::dos_test {
 protected:
  void SetUp() override {
    dos_test::SetUp();
    the_log().log_level = 0;
    host_.fixed_time = testing::JULY_15_1994;
    g_log_path = host("kestov.log");
    g_log_at_hook.clear();
  }
  testing::tz_guard zone{"UTC0"};
};

TEST_F(CommandFlushTest, EachCommandEndsWithAWriteOut) {
  ASSERT_EQ(open_log("d:\\kestov.log"), 0);
  set_log_flush_hook([] { g_log_at_hook.push_back(testing::read_file(g_log_path)); });
  command_args args = {"TOSS", "-?", "NOTIFY", "/?"};
  EXPECT_EQ(run_commands(args), 1);
  // Once per command, although the clock stands still.
  ASSERT_EQ(g_log_at_hook.size(), 2u);
  const std::string toss = "12:03:27 F\x81hre Kommando \"TOSS\" aus\r\n";
  const std::string notify = "12:03:27 F\x81hre Kommando \"NOTIFY\" aus\r\n";
  EXPECT_EQ(g_log_at_hook[0].find(toss), std::string::npos);
  EXPECT_NE(g_log_at_hook[1].find(toss), std::string::npos) << "written at the end of TOSS";
  EXPECT_EQ(g_log_at_hook[1].find(notify), std::string::npos);
  // The log holds both headlines without being closed.
  std::string log = testing::read_file(host("kestov.log"));
  EXPECT_NE(log.find(toss + notify), std::string::npos) << log;
}

}  // namespace
}  // namespace kestov
