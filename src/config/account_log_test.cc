/*
 * Checks the content and order of account log lines by making entries through link_area,
 * unlink_area and account_log itself, then comparing the whole file with the expected text. SetUp
 * gives each test its own directory, user file and subscription file. Entries reach the disk only
 * with a flush, so a test first collects its lines, then calls log_file or flush_run_logs, and
 * only then reads. The clock does not move during a test, which is why every expected line carries
 * the same stamp, 774230400.
 */
#include "config/account_log.h"

#include <gtest/gtest.h>

#include "config/config_file.h"
#include "config/config_test_fixture.h"
#include "config/tables.h"
#include "config/tables_test_data.h"
#include "log/log_file.h"

namespace kestov {
namespace {

using namespace testing::table_data;
using testing::byte_writer;
using testing::file_exists;
using testing::make_dirs;
using testing::read_file;
using testing::write_file;

// Zone, net, node and point. A point of 0 is left out of the text, so this prints as 2:240/5,
// while {2, 240, 6, 1} prints as 2:240/6.1.
const ftn_addr MAX{2, 240, 5, 0};

// Max Mustermann (account log musterma, also 2:240/6.1) with ALPHA and GAMMA;
// Erika Mustermann shares his account log file.
class AccountLogTest : public testing::node_test {
 protected:
  void SetUp() override {
    node_test::SetUp();
    make_dirs(host("acc"));
    cfg().accounts_dir = "d:\\acc\\";
    byte_writer max = user_record("Max Mustermann", 2, 240, 5, 0);
    // Ends up as addr[1] of the link, the address that addr_index 1 picks in
    // EntryTextAndChosenAddress.
    max.addr(44, 2, 240, 6, 1);
    write_file(home("users.kv"), max.str() + user_record("Erika Mustermann", 2, 240, 7, 0).str() +
                                     user_record("Kein Log", 2, 240, 8, 0).str());
    // Only Max gets a subscription list. Erika has none, so a new file begun by her starts
    // directly with her own entry.
    write_file(home("userarea.kv"), userarea_block("Max Mustermann", MAX, {{"ALPHA", 3}, {"GAMMA", 2}}));
  }
  user_rec link(const ftn_addr& a) {
    user_rec u;
    // EXPECT, not ASSERT: an ASSERT macro returns without a value and cannot stand in a function
    // that returns a user_rec.
    EXPECT_TRUE(find_user(a, u));
    return u;
  }
  // The account log after the run's lines were written out.
  std::string log_file() {
    // Force is needed because the clock stands still: a second unforced flush within the same
    // second would leave the lines in memory.
    flush_run_logs(true);
    return read_file(host("acc/musterma.acc"));
  }
};

TEST_F(AccountLogTest, FirstLinkWritesTheExistingSubscriptionsFirst) {
  user_rec max = link(MAX);
  std::string tag = "nodelist";
  ASSERT_EQ(link_area(max, tag, 3, false), 0);
  // NODELIST is missing from the AlreadyLinked lines because collect_already_linked asks the
  // table, which does not list the new area yet when the entry is collected.
  EXPECT_EQ(log_file(),
            "AlreadyLinked 774230400, Max Mustermann@2:240/5, ALPHA\r\n"
            "AlreadyLinked 774230400, Max Mustermann@2:240/5, GAMMA\r\n"
            "Linked 774230400, Max Mustermann@2:240/5, NODELIST\r\n");
  EXPECT_EQ(max.subscription_count(), 3u) << "the new subscription stays";

  // The file exists now: only the entry itself.
  tag = "BETA";
  // The account_file entry stays decided after a successful flush, so the path is not even looked
  // at again. The flush emptied its lines, and only the BETA line is appended.
  ASSERT_EQ(link_area(max, tag, 3, false), 0);
  EXPECT_EQ(log_file(),
            "AlreadyLinked 774230400, Max Mustermann@2:240/5, ALPHA\r\n"
            "AlreadyLinked 774230400, Max Mustermann@2:240/5, GAMMA\r\n"
            "Linked 774230400, Max Mustermann@2:240/5, NODELIST\r\n"
            "Linked 774230400, Max Mustermann@2:240/5, BETA\r\n");
}

TEST_F(AccountLogTest, FirstUnlinkListsTheUnlinkedAreaAmongTheOldOnes) {
  user_rec max = link(MAX);
  std::string tag = "alpha";
  ASSERT_EQ(unlink_area(max, tag), 0);
  // ALPHA appears twice on purpose: the table still held it when the file was begun. Replaying the
  // file gives ALPHA and GAMMA, less ALPHA, which is the one subscription counted below.
  EXPECT_EQ(log_file(),
            "AlreadyLinked 774230400, Max Mustermann@2:240/5, ALPHA\r\n"
            "AlreadyLinked 774230400, Max Mustermann@2:240/5, GAMMA\r\n"
            "Unlinked 774230400, Max Mustermann@2:240/5, ALPHA\r\n");
  EXPECT_EQ(link(MAX).subscription_count(), 1u);
}

TEST_F(AccountLogTest, EntryTextAndChosenAddress) {
  user_rec max = link(MAX);
  ASSERT_EQ(load_userareas(nullptr), 0);
  max = link(MAX);
  // The AlreadyLinked lines take the address of the entry that begins the file. That is the Sent
  // line with index 1, so they show 2:240/6.1 although the next entry uses index 0.
  std::string file_written = "AlreadyLinked 774230400, Max Mustermann@2:240/6.1, ALPHA\r\n"
                             "AlreadyLinked 774230400, Max Mustermann@2:240/6.1, GAMMA\r\n";
  // The sizes need the L suffix: %li reads a long from the variable arguments, which are not
  // converted to fit the format.
  EXPECT_EQ(account_log(max, 1, "Sent", "%s, %li, %s, %s", "foo.zip", 12345L, "ALPHA", "FORWARD"), 0);
  EXPECT_EQ(account_log(max, 0, "Received", "%s, %li, %s", "bar.zip", 7L, "GAMMA"), 0);
  EXPECT_EQ(log_file(), file_written +
                            "Sent 774230400, Max Mustermann@2:240/6.1, foo.zip, 12345, ALPHA, FORWARD\r\n"
                            "Received 774230400, Max Mustermann@2:240/5, bar.zip, 7, GAMMA\r\n");
}

TEST_F(AccountLogTest, TagIsWrittenLiterally) {
  ASSERT_EQ(load_userareas(nullptr), 0);
  user_rec erika = link({2, 240, 7, 0});
  std::string tag = "100%S";
  ASSERT_EQ(link_area(erika, tag, 3, false), 0);
  // A tag used as the format itself would have its %S taken for a conversion. It has to reach
  // account_log as an argument for a %s.
  EXPECT_EQ(log_file(), "Linked 774230400, Erika Mustermann@2:240/7, 100%S\r\n");
}

TEST_F(AccountLogTest, TwoLinksWithTheSameNameShareTheFile) {
  user_rec max = link(MAX);
  std::string tag = "BETA";
  ASSERT_EQ(link_area(max, tag, 3, false), 0);
  user_rec erika = link({2, 240, 7, 0});
  ASSERT_EQ(link_area(erika, tag, 3, false), 0);
  // file_for looks up the path, not the link, so both links add to one account_file and their
  // lines keep the order of the calls. The name and address in each line tell whose entry it is.
  EXPECT_EQ(log_file(),
            "AlreadyLinked 774230400, Max Mustermann@2:240/5, ALPHA\r\n"
            "AlreadyLinked 774230400, Max Mustermann@2:240/5, GAMMA\r\n"
            "Linked 774230400, Max Mustermann@2:240/5, BETA\r\n"
            "Linked 774230400, Erika Mustermann@2:240/7, BETA\r\n")
      << "the run had met the file before Erika's line: no AlreadyLinked lines for her";
}

TEST_F(AccountLogTest, ALinkNotInTheTableHasNoSubscriptionsToList) {
  // A copy of Max moved to an address that no link of the table holds: the
  // table keeps no list for it, so a new file gets no AlreadyLinked lines,
  // whatever the copy itself carries.
  user_rec stranger = link(MAX);
  // Clears the second address as well, so that nothing in the copy still leads to Max's entry in
  // the table.
  stranger.addr = {};
  stranger.addr[0] = {2, 240, 99, 0};
  stranger.account_name = "fremd";
  std::string tag = "NODELIST";
  EXPECT_EQ(link_area(stranger, tag, 3, false), 1) << "no link has its main address";
  flush_run_logs(true);
  // The entry is written although link_area returned 1. Name, address and file name all come from
  // the copy passed in, not from the table.
  EXPECT_EQ(read_file(host("acc/fremd.acc")), "Linked 774230400, Max Mustermann@2:240/99, NODELIST\r\n");
}

TEST_F(AccountLogTest, ALinkWithoutAccountLogNameWritesNothing) {
  user_rec none = link({2, 240, 8, 0});
  none.account_name.clear();
  // An empty name makes account_log return before it formats the text or creates an account_file,
  // so the flush finds nothing to open.
  EXPECT_EQ(account_log(none, 0, "Linked", "%s", "ALPHA"), 0);
  flush_run_logs(true);
  EXPECT_FALSE(file_exists(host("acc/log.acc")));
  EXPECT_EQ(out().find("Kann"), std::string::npos);
}

TEST_F(AccountLogTest, MissingDirectoryIsReportedAsNotWritable) {
  cfg().accounts_dir = "d:\\gone\\";
  user_rec max = link(MAX);
  faults.out.clear();
  // Collected without complaint; the report comes when the lines are written.
  EXPECT_EQ(account_log(max, 0, "Linked", "%s", "ALPHA"), 0);
  EXPECT_EQ(out().find("Kann"), std::string::npos) << out();
  faults.out.clear();
  flush_run_logs(true);
  EXPECT_EQ(out(),
            "\xFE Kann \"d:\\gone\\musterma.acc\" nicht schreiben! Fehler Nr.1: "
            "Datei oder Verzeichnis existiert nicht.\n");

  // link_area keeps its own result.
  std::string tag = "BETA";
  EXPECT_EQ(link_area(max, tag, 3, false), 0);
  faults.out.clear();
  flush_run_logs(true);
  // The report comes again only because link_area collected a new line. The first flush dropped
  // its lines, and a file with no lines waiting is skipped.
  EXPECT_EQ(out(),
            "\xFE Kann \"d:\\gone\\musterma.acc\" nicht schreiben! Fehler Nr.1: "
            "Datei oder Verzeichnis existiert nicht.\n");
}

TEST_F(AccountLogTest, AFailedWriteOfTheEntryIsAFailure) {
  ASSERT_EQ(load_userareas(nullptr), 0);
  // The file must exist beforehand: no AlreadyLinked lines are collected then, and opening for
  // append succeeds, so the failure comes from writing and not from opening.
  write_file(host("acc/musterma.acc"), "");
  faults.target = "/acc/musterma.acc";
  faults.write_budget = 0;
  // Still 0, because collecting a line does not write to the file; the failure can show only at
  // the flush.
  EXPECT_EQ(account_log(link(MAX), 0, "Linked", "%s", "ALPHA"), 0);
  faults.out.clear();
  flush_run_logs(true);
  EXPECT_EQ(out(),
            "\xFE Kann \"d:\\acc\\musterma.acc\" nicht schreiben! Fehler Nr.12: "
            "Kein Speicherplatz auf Laufwerk.\n");
  // The lines that could not be written are dropped, not tried again.
  faults.write_budget = -1;
  faults.out.clear();
  flush_run_logs(true);
  EXPECT_EQ(out(), "");
  EXPECT_EQ(read_file(host("acc/musterma.acc")), "");
}

}  // namespace
}  // namespace kestov
