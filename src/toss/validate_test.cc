#include "toss/validate.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <utime.h>

#include <cerrno>
#include <fcntl.h>
#include <string>
#include <vector>

#include "config/tables.h"
#include "log/messages.h"
#include "util/home.h"
#include "platform/dos_error.h"
#include "send/send_frame.h"
#include "send/import.h"
#include "toss/inbound_scan.h"
#include "send/refuse.h"
#include "toss/tic_parser.h"
#include "toss/toss_run.h"
#include "toss/toss_test_support.h"

namespace kestov {
namespace {

using testing::file_exists;
using testing::make_dirs;
using testing::read_file;
using testing::toss_area;
using testing::toss_group;
using testing::toss_link;
using testing::write_file;

const std::string FOO = "Dies ist der Inhalt von foo.zip.";
const ftn_addr UPLINK{2, 240, 1, 0};
const ftn_addr DOWN2{2, 240, 2, 0};
const ftn_addr DOWN3{2, 240, 3, 0};

// Ends the process at chosen host calls, the way a kill would: the call does
// not happen and nothing after it runs.
class kill_host : public host_env_wrapper {
 public:
  using host_env_wrapper::host_env_wrapper;
  int unlink(const std::string& p) override {
    if (hits(p, unlink_suffix)) throw testing::process_exit_called{137};
    return target_.unlink(p);
  }
  int open(const std::string& p, int f, int m) override {
    if ((f & O_CREAT) && hits(p, create_suffix)) throw testing::process_exit_called{137};
    return target_.open(p, f, m);
  }
  int rename(const std::string& a, const std::string& b) override {
    if (hits(b, rename_suffix)) throw testing::process_exit_called{137};
    return target_.rename(a, b);
  }
  // Here the call happens, and the program ends right after it.
  int run(const std::vector<std::string>& a, const std::string& c, int& e) override {
    int r = target_.run(a, c, e);
    if (stop_after_run) throw testing::process_exit_called{137};
    return r;
  }
  std::string unlink_suffix;
  std::string create_suffix;
  std::string rename_suffix;
  bool stop_after_run = false;

 private:
  static bool hits(const std::string& p, const std::string& suffix) {
    return !suffix.empty() && p.size() >= suffix.size() && p.compare(p.size() - suffix.size(), suffix.size(), suffix) == 0;
  }
};

class ValidateTest : public testing::toss_node_test {
 protected:
  void SetUp() override {
    toss_node_test::SetUp();
    groups = {toss_group{}};
    areas = {testing::make_area("FILES", AREA_DUPES)};
    links = {
        testing::make_link("Uplink Eins", UPLINK, "GEHEIM", {{"FILES", 3}}),
        testing::make_link("Down Zwei", DOWN2, "", {{"FILES", 2}}),
        testing::make_link("Down Drei", DOWN3, "", {{"FILES", 2}}),
    };
  }

  void tables() { write_tables(groups, areas, links); }

  // What one case of a table left behind: refused and imported files, the
  // dupe records and the console.
  void clear_run_leftovers() {
    for (const std::string& n : names_in("bad")) std::filesystem::remove(host("bad/" + n));
    for (const std::string& n : names_in("files/files")) std::filesystem::remove(host("files/files/" + n));
    std::filesystem::remove(home("dupefile.dat"));
    faults.out.clear();
  }

  // The whole TOSS command.
  void toss() { EXPECT_EQ(toss_command({}), 0); }

  // A fresh process on the same node: everything in memory is forgotten.
  void restart() {
    cfg_rec kept = cfg();
    testing::reset_process_state();
    cfg() = kept;
    ASSERT_EQ(set_home_path("d:\\kestov.exe", "KESTOV"), 0);
  }

  void foo_tic(const std::vector<std::string>& extra = {}, const std::string& name = "abc00001.tic") {
    std::vector<std::string> lines = tic_lines("foo.zip", FOO);
    lines.insert(lines.end(), extra.begin(), extra.end());
    write_tic(name, lines);
    write_file(host("in/foo.zip"), FOO);
  }

  // Attach messages to a node of net 240 (destination node at offset 166).
  int messages_to(uint16_t node) {
    int n = 0;
    for (const std::string& name : names_in("net")) {
      std::string m = read_file(host("net/" + name));
      if (m.size() > 167 && static_cast<uint8_t>(m[166]) == node) ++n;
    }
    return n;
  }

  std::vector<toss_group> groups;
  std::vector<toss_area> areas;
  std::vector<toss_link> links;
};

TEST_F(ValidateTest, AcceptedFileIsImportedAndSentToTheOtherLinks) {
  tables();
  foo_tic();
  toss();
  EXPECT_EQ(read_file(host("files/files/foo.zip")), FOO);
  EXPECT_FALSE(file_exists(host("in/foo.zip")));
  EXPECT_FALSE(file_exists(host("in/abc00001.tic")));
  EXPECT_EQ(read_file(host("files/files/files.bbs")), "FOO.ZIP      Ein Test\r\n");
  EXPECT_EQ(names_in("out").size(), 2u);
  EXPECT_EQ(messages_to(2), 2);
  EXPECT_EQ(messages_to(3), 2);
  EXPECT_EQ(messages_to(1), 0) << "the sender never gets its file back";
  EXPECT_TRUE(names_in("bad").empty());
  EXPECT_TRUE(console_has("\xFE Area  : FILES                     TIC : abc00001.tic\n"));
  EXPECT_TRUE(console_has("\xFE Sender: 2:240/1                   Datei: foo.zip\n"));
  EXPECT_FALSE(file_exists(home("toss.jnl"))) << "a finished toss leaves no journal";

  // The receipt is booked for the sender.
  restart();
  user_rec u;
  ASSERT_NE(find_user(UPLINK, u), nullptr);
  EXPECT_EQ(u.files_from, 1u);
  EXPECT_EQ(u.bytes_from, FOO.size());
  EXPECT_EQ(u.last_transfer, static_cast<uint32_t>(NOW));
  area_rec a;
  std::string tag = "FILES";
  int index = 0;
  ASSERT_NE(find_area(tag, a, index), nullptr);
  EXPECT_EQ(a.files_received, 1u);
  EXPECT_EQ(a.bytes_received, FOO.size());
  EXPECT_EQ(a.files_sent, 1u) << "the area counts a file once, whatever the number of links";
}

TEST_F(ValidateTest, PasswordIsComparedWithoutCaseAndNeverShown) {
  struct pw_case {
    std::string link_pw;
    std::string tic_line;  // empty: no Pw line
    bool accepted;
  };
  const pw_case cases[] = {
      {"GEHEIM", "Pw GEHEIM", true},  {"GEHEIM", "Pw geheim", true}, {"GEHEIM", "Pw FALSCH", false},
      {"GEHEIM", "", false},          {"", "", true},                {"", "Pw ETWAS", false},
  };
  for (const pw_case& c : cases) {
    SCOPED_TRACE(c.link_pw + " / " + c.tic_line);
    restart();
    clear_run_leftovers();
    links[0].password = c.link_pw;
    tables();
    std::vector<std::string> lines = tic_lines("foo.zip", FOO);
    lines.pop_back();
    if (!c.tic_line.empty()) lines.push_back(c.tic_line);
    write_tic("abc00001.tic", lines);
    write_file(host("in/foo.zip"), FOO);
    toss();
    EXPECT_EQ(file_exists(host("files/files/foo.zip")), c.accepted);
    EXPECT_EQ(file_exists(host("bad/abc00001.PWD")), !c.accepted);
    if (!c.accepted) {
      EXPECT_TRUE(console_has("\xFE TIC abc00001.tic: Falsches Passwort im TIC! Habe \"********\" erwartet, aber "
                              "\"********\" bekommen.\n"))
          << console();
    }
    for (const char* secret : {"GEHEIM", "geheim", "FALSCH", "ETWAS"}) EXPECT_FALSE(console_has(secret)) << secret;
  }
}

TEST_F(ValidateTest, AddresseeIsUsWhenNodeIsZeroOrOneOfOurAddresses) {
  struct to_case {
    std::string to_line;
    bool accepted;
  };
  cfg().aka[1] = {2, 241, 7, 0};
  const to_case cases[] = {
      {"To 2:240/5", true}, {"To 2:241/7", true}, {"To 2:240/0", true},
      {"", true},           {"To 2:240/6", false}, {"To 1:240/5", false},
  };
  for (const to_case& c : cases) {
    SCOPED_TRACE(c.to_line);
    restart();
    cfg().aka[1] = {2, 241, 7, 0};
    clear_run_leftovers();
    tables();
    std::vector<std::string> lines;
    for (const std::string& l : tic_lines("foo.zip", FOO))
      if (l.rfind("To ", 0) != 0) lines.push_back(l);
    if (!c.to_line.empty()) lines.push_back(c.to_line);
    write_tic("abc00001.tic", lines);
    write_file(host("in/foo.zip"), FOO);
    toss();
    EXPECT_EQ(file_exists(host("files/files/foo.zip")), c.accepted);
    EXPECT_EQ(file_exists(host("bad/abc00001.N4U")), !c.accepted);
    if (!c.accepted) {
      std::string to = c.to_line.substr(3);
      EXPECT_TRUE(console_has("\xFE TIC abc00001.tic ist f\x81r " + to + ", nicht f\x81r uns!\n")) << console();
      EXPECT_TRUE(file_exists(host("bad/foo.zip")));
    }
  }
}

TEST_F(ValidateTest, FileNameThatIsNoPlainNameTouchesNothingOutsideTheInbound) {
  links[0].state |= USER_MAY_CREATE;
  links[0].creation_group = 0;
  groups[0].new_area_base = "d:\\files\\";
  tables();
  make_dirs(host("files/files"));
  write_file(host("files/files/secret.txt"), "bleibt");
  const std::vector<std::string> values = {"..\\files\\files\\secret.txt", "../home/users.kv", "d:secret.txt", "..",
                                           "viel_zu_lang_fuer_dos.zip"};
  for (const std::string& value : values) {
    SCOPED_TRACE(value);
    faults.out.clear();
    std::string users_before = read_file(home("users.kv"));
    write_tic("abc00001.tic", {"Area NEUEAREA", "From 2:240/1", "To 2:240/5", "File " + value, "Pw GEHEIM"});
    toss();
    EXPECT_TRUE(console_has("\xFE TIC abc00001.tic: Kein g\x81ltiger Dateiname im TIC!\n")) << console();
    EXPECT_TRUE(file_exists(host("bad/abc00001.MIS")));
    std::filesystem::remove(host("bad/abc00001.MIS"));
    EXPECT_TRUE(names_in("bad").empty());
    EXPECT_EQ(read_file(host("files/files/secret.txt")), "bleibt");
    EXPECT_EQ(read_file(home("users.kv")), users_before);
    EXPECT_FALSE(file_exists(host("files/neuearea"))) << "no area is created for such a TIC";
  }
}

// The log shows a refused File value as it came (control characters
// replaced), never an empty name.
TEST_F(ValidateTest, RefusedFileValueIsLoggedAsReceived) {
  tables();
  const struct {
    std::string value;
    std::string shown;
  } cases[] = {
      {"../home/users.kv", "../home/users.kv"},
      {"Viel_Zu_Lang_Fuer_DOS.ZIP", "Viel_Zu_Lang_Fuer_DOS.ZIP"},
      {"d:\\x\x1B[2J\by.zip", "d:\\x?[2J?y.zip"},
      {"   ..", ".."},
      {"", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value);
    faults.out.clear();
    write_tic("abc00001.tic", {"Area FILES", "From 2:240/1", "To 2:240/5", "File foo.zip", "File " + c.value,
                               "Pw GEHEIM"});
    toss();
    EXPECT_TRUE(console_has("\xFE Sender: 2:240/1                   Datei: " + c.shown + "\n")) << console();
    EXPECT_TRUE(console_has("\xFE TIC abc00001.tic: Kein g\x81ltiger Dateiname im TIC!\n")) << console();
    std::filesystem::remove(host("bad/abc00001.MIS"));
  }
}

TEST_F(ValidateTest, TicThatNamesItselfIsRefusedAlone) {
  tables();
  write_tic("abc00001.tic", {"Area FILES", "From 2:240/1", "To 2:240/5", "File ABC00001.TIC", "Pw GEHEIM"});
  toss();
  EXPECT_EQ(names_in("bad"), std::vector<std::string>{"abc00001.MIS"});
  EXPECT_TRUE(names_in("files/files").empty());
  EXPECT_TRUE(console_has("\xFE TIC abc00001.tic: Kein g\x81ltiger Dateiname im TIC!\n")) << console();
}

TEST_F(ValidateTest, DateIsComparedInTenSecondSteps) {
  struct date_case {
    int64_t tic_date;
    int64_t file_time;
    bool accepted;
  };
  const date_case cases[] = {
      {771856219, 771856213, true},
      {771856220, 771856219, false},
      {771856219, 771856219, true},
      {771856230, 771856219, false},
  };
  areas[0].flags |= AREA_CHECK_DATE;
  for (const date_case& c : cases) {
    SCOPED_TRACE(std::to_string(c.tic_date) + " " + std::to_string(c.file_time));
    restart();
    clear_run_leftovers();
    tables();
    foo_tic({"Date " + std::to_string(c.tic_date)});
    struct utimbuf times {static_cast<time_t>(c.file_time), static_cast<time_t>(c.file_time)};
    ASSERT_EQ(utime(host("in/foo.zip").c_str(), &times), 0);
    toss();
    EXPECT_EQ(file_exists(host("files/files/foo.zip")), c.accepted);
    EXPECT_EQ(file_exists(host("bad/abc00001.DAT")), !c.accepted);
    if (!c.accepted) {
      EXPECT_TRUE(console_has("\xFE TIC abc00001.tic: Datei foo.zip hat falsches Datum!\n")) << console();
    }
  }
}

TEST_F(ValidateTest, SizeIsCheckedOnlyWhenTheAreaAsksAndTheTicGivesOne) {
  struct size_case {
    bool check;
    std::string size_line;
    bool accepted;
  };
  const size_case cases[] = {
      {true, "Size 1000", false}, {false, "Size 1000", true}, {true, "Size 0", true},
      {true, "", true},           {true, "Size 1001", true},
  };
  const std::string bytes(1001, 'x');
  for (const size_case& c : cases) {
    SCOPED_TRACE(std::to_string(c.check) + " " + c.size_line);
    restart();
    clear_run_leftovers();
    areas[0].flags = c.check ? AREA_CHECK_SIZE : 0;
    tables();
    std::vector<std::string> lines;
    for (const std::string& l : tic_lines("foo.zip", bytes))
      if (l.rfind("Size ", 0) != 0) lines.push_back(l);
    if (!c.size_line.empty()) lines.push_back(c.size_line);
    write_tic("abc00001.tic", lines);
    write_file(host("in/foo.zip"), bytes);
    toss();
    EXPECT_EQ(file_exists(host("files/files/foo.zip")), c.accepted);
    EXPECT_EQ(file_exists(host("bad/abc00001.SIZ")), !c.accepted);
    if (!c.accepted) {
      EXPECT_TRUE(console_has("\xFE TIC abc00001.tic: Datei foo.zip hat falsche Gr\x94\xE1" "e!\n")) << console();
    }
  }
}

TEST_F(ValidateTest, CrcIsCheckedWhenTheAreaAsks) {
  struct crc_case {
    uint8_t flags;
    std::string crc_line;  // empty: no CRC line
    bool accepted;
    std::string message;
  };
  const crc_case cases[] = {
      {AREA_CHECK_CRC, "Crc DEADBEEF", false, "\xFE TIC abc00001.tic: Datei hat falschen CRC!\n"},
      {0, "Crc DEADBEEF", true, ""},
      {AREA_CHECK_CRC, "", true, "\xFE TIC abc00001.tic: TIC enth\x84lt keine CRC Summe!\n"},
      {AREA_CHECK_CRC, "Crc 0", true, "\xFE TIC abc00001.tic: TIC enth\x84lt keine CRC Summe!\n"},
  };
  for (const crc_case& c : cases) {
    SCOPED_TRACE(c.crc_line + " " + std::to_string(c.flags));
    restart();
    clear_run_leftovers();
    areas[0].flags = c.flags;
    tables();
    std::vector<std::string> lines;
    for (const std::string& l : tic_lines("foo.zip", FOO))
      if (l.rfind("Crc ", 0) != 0) lines.push_back(l);
    if (!c.crc_line.empty()) lines.push_back(c.crc_line);
    write_tic("abc00001.tic", lines);
    write_file(host("in/foo.zip"), FOO);
    toss();
    EXPECT_EQ(file_exists(host("files/files/foo.zip")), c.accepted);
    EXPECT_EQ(file_exists(host("bad/abc00001.CRC")), !c.accepted);
    if (!c.message.empty()) {
      EXPECT_TRUE(console_has(c.message)) << console();
    }
  }
  // The CRC of the TIC is the standard one: the right value passes.
  restart();
  for (const std::string& n : names_in("files/files")) std::filesystem::remove(host("files/files/" + n));
  std::filesystem::remove(home("dupefile.dat"));
  areas[0].flags = AREA_CHECK_CRC;
  tables();
  foo_tic();
  toss();
  EXPECT_TRUE(file_exists(host("files/files/foo.zip")));
}

// A CRC of more than eight digits is decimal, and all 32 bits count: a file
// whose CRC lies above 2,147,483,647 passes with its decimal CRC.
TEST_F(ValidateTest, DecimalCrcAboveTheSignedRange) {
  std::string bytes = "high crc 0";
  for (int i = 1; testing::standard_crc(bytes) <= 0x80000000u; ++i) bytes = "high crc " + std::to_string(i);
  uint32_t crc = testing::standard_crc(bytes);
  const struct {
    uint32_t crc;
    bool accepted;
  } cases[] = {{crc, true}, {crc - 1, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.crc));
    restart();
    clear_run_leftovers();
    areas[0].flags = AREA_CHECK_CRC;
    tables();
    std::vector<std::string> lines;
    for (const std::string& l : tic_lines("foo.zip", bytes))
      if (l.rfind("Crc ", 0) != 0) lines.push_back(l);
    lines.push_back("Crc " + std::to_string(c.crc));
    write_tic("abc00001.tic", lines);
    write_file(host("in/foo.zip"), bytes);
    toss();
    EXPECT_EQ(file_exists(host("files/files/foo.zip")), c.accepted) << console();
    EXPECT_EQ(file_exists(host("bad/abc00001.CRC")), !c.accepted);
  }
}

TEST_F(ValidateTest, SendRightFromSubscriptionOrGroup) {
  struct right_case {
    uint16_t mode;
    uint16_t group_flags;
    std::string code;  // empty: accepted
  };
  const right_case cases[] = {
      {3, 0, ""}, {1, 0, ""}, {2, 0, "NOS"}, {2, GROUP_ALL_SEND, ""}, {0, 0, "NOS"},
  };
  for (const right_case& c : cases) {
    SCOPED_TRACE(std::to_string(c.mode) + " " + std::to_string(c.group_flags));
    restart();
    clear_run_leftovers();
    links[0].subscriptions = {{"FILES", c.mode}};
    groups[0].flags = c.group_flags;
    tables();
    foo_tic();
    toss();
    EXPECT_EQ(file_exists(host("files/files/foo.zip")), c.code.empty());
    if (!c.code.empty()) {
      EXPECT_TRUE(file_exists(host("bad/abc00001." + c.code)));
      EXPECT_TRUE(console_has("\xFE TIC abc00001.tic: 2:240/1 darf in \"FILES\" nicht senden!\n")) << console();
    }
  }
}

TEST_F(ValidateTest, SenderWithoutSubscriptionIsRefused) {
  links[0].subscriptions = {{"ANDERE", 3}};
  tables();
  foo_tic();
  toss();
  EXPECT_TRUE(file_exists(host("bad/abc00001.NOA")));
  EXPECT_TRUE(file_exists(host("bad/foo.zip")));
  EXPECT_TRUE(console_has("\xFE TIC abc00001.tic: 2:240/1 ist nicht aktiv f\x81r Area \"FILES\"!\n")) << console();
}

TEST_F(ValidateTest, UnreadableSubscriptionsLeaveTheTicWithoutMessage) {
  tables();
  // A block header that promises more entries than the file holds.
  std::string broken = testing::table_data::userarea_block("Uplink Eins", UPLINK, {{"FILES", 3}});
  broken[44] = 9;
  write_file(home("userarea.kv"), broken);
  foo_tic();
  toss();
  EXPECT_TRUE(file_exists(host("in/abc00001.tic")));
  EXPECT_TRUE(file_exists(host("in/foo.zip")));
  EXPECT_TRUE(names_in("bad").empty());
  EXPECT_FALSE(console_has("nicht aktiv")) << console();
  EXPECT_TRUE(console_has("Bad     :       0")) << console();
}

TEST_F(ValidateTest, TablesThatCannotBeLoadedLeaveEveryTicInTheInbound) {
  struct table_case {
    const char* file;  // made unreadable (a directory)
    uint16_t mode;     // the sender's subscription mode
  };
  // Links and areas stop the loop; a group table is needed only for a sender
  // whose subscription lacks the send bit, and then the TIC is skipped.
  const table_case cases[] = {{"users.kv", 3}, {"areas.kv", 3}, {"groups.kv", 2}};
  for (const table_case& c : cases) {
    SCOPED_TRACE(c.file);
    restart();
    for (const std::string& n : names_in("in")) std::filesystem::remove(host("in/" + n));
    faults.out.clear();
    links[0].subscriptions = {{"FILES", c.mode}};
    tables();
    std::filesystem::remove(home(c.file));
    make_dirs(home(c.file));
    foo_tic();
    write_tic("abc00002.tic", tic_lines("bar.zip", "bar"));
    write_file(host("in/bar.zip"), "bar");
    toss();
    EXPECT_EQ(names_in("in"), (std::vector<std::string>{"abc00001.tic", "abc00002.tic", "bar.zip", "foo.zip"}));
    EXPECT_TRUE(names_in("bad").empty());
    EXPECT_TRUE(names_in("files/files").empty());
    EXPECT_TRUE(console_has("Import  :       0  Export  :       0")) << console();
    EXPECT_TRUE(console_has("Bad     :       0")) << console();
    EXPECT_FALSE(console_has("TIC abc0000")) << "no refusal is reported\n" << console();
    std::filesystem::remove(home(c.file));
  }
}

TEST_F(ValidateTest, UnknownSenderAndWildcardAreaAreRefused) {
  tables();
  write_tic("abc00001.tic", tic_lines("foo.zip", FOO, "FILES", "2:240/99"));
  write_file(host("in/foo.zip"), FOO);
  write_tic("abc00002.tic", tic_lines("bar.zip", "bar", "FIL*"));
  write_file(host("in/bar.zip"), "bar");
  toss();
  EXPECT_TRUE(console_has("\xFE TIC abc00001.tic: 2:240/99 gibt es hier nicht!\n")) << console();
  EXPECT_TRUE(console_has("\xFE TIC abc00002.tic: Wir haben keine Area \"FIL*\"!\n")) << console();
  EXPECT_EQ(names_in("bad"), (std::vector<std::string>{"abc00001.NOU", "abc00002.UNK", "bar.zip", "foo.zip"}));
  EXPECT_TRUE(names_in("in").empty());
  EXPECT_TRUE(console_has("Bad     :       2")) << console();
}

TEST_F(ValidateTest, MissingFileMovesOnlyTheTic) {
  tables();
  write_tic("abc00001.tic", tic_lines("foo.zip", FOO));
  toss();
  EXPECT_EQ(names_in("bad"), std::vector<std::string>{"abc00001.MIS"});
  EXPECT_TRUE(console_has("\xFE TIC abc00001.tic: Datei foo.zip fehlt!\n")) << console();
}

TEST_F(ValidateTest, LinkThatMayNotCreateAreas) {
  tables();
  write_tic("abc00001.tic", tic_lines("foo.zip", FOO, "NEUEAREA"));
  write_file(host("in/foo.zip"), FOO);
  toss();
  EXPECT_EQ(names_in("bad"), (std::vector<std::string>{"abc00001.NOC", "foo.zip"}));
  EXPECT_TRUE(console_has("\xFE TIC abc00001.tic: 2:240/1 darf keine Areas erzeugen!\n")) << console();
}

TEST_F(ValidateTest, DuplicateInALaterRunIsRefusedAndCounted) {
  tables();
  foo_tic();
  toss();
  ASSERT_TRUE(file_exists(host("files/files/foo.zip")));
  restart();
  faults.out.clear();
  foo_tic({}, "abc00002.tic");
  toss();
  EXPECT_EQ(names_in("bad"), (std::vector<std::string>{"abc00002.DUP", "foo.zip"}));
  EXPECT_TRUE(console_has("\xFE TIC abc00002.tic: foo.zip ist ein Dupe!\n")) << console();
  EXPECT_TRUE(console_has("Dupe    :       1  Bad     :       1")) << console();
}

TEST_F(ValidateTest, WithoutDupeRecordsEveryTicStaysInTheInbound) {
  tables();
  make_dirs(home("dupefile.dat"));  // a directory cannot be opened as the database
  foo_tic();
  write_tic("abc00002.tic", tic_lines("bar.zip", "bar", "FILES", "2:240/99"));
  write_file(host("in/bar.zip"), "bar");
  toss();
  EXPECT_EQ(names_in("in"), (std::vector<std::string>{"abc00001.tic", "abc00002.tic", "bar.zip", "foo.zip"}));
  EXPECT_TRUE(names_in("bad").empty());
  EXPECT_TRUE(names_in("files/files").empty());
  EXPECT_TRUE(console_has("\xFE Kann \"duperecs\" nicht \x94" "ffnen!")) << console();
  EXPECT_TRUE(console_has("\xFE Ohne Dupe-Records wird nicht getosst: 2 TICs bleiben im Inbound.\n")) << console();
}

TEST_F(ValidateTest, AreaIsCreatedWithTheDescriptionFromTheUplinksList) {
  toss_group g;
  g.number = 1;
  g.name = "NEU";
  g.new_area_desc = "Aus der Gruppe";
  g.new_area_base = "d:\\files\\";
  g.forward_flags = GROUP_FORWARD;
  g.uplink = UPLINK;
  g.uplink_list = "uplink.lst";
  groups.push_back(g);
  links[0].state |= USER_MAY_CREATE;
  links[0].creation_group = 1;
  tables();
  write_file(home("uplink.lst"), "% Liste des Uplinks\r\n-----\r\nANDERE Etwas anderes\r\nneuearea   Neue Dateien\r\n");
  write_tic("abc00001.tic", tic_lines("foo.zip", FOO, "NEUEAREA"));
  write_file(host("in/foo.zip"), FOO);
  toss();
  EXPECT_EQ(read_file(host("files/neuearea/foo.zip")), FOO);
  EXPECT_TRUE(console_has("\xFE Beschreibung f\x81r Area \"NEUEAREA\" eingef\x81gt: \"Neue Dateien\".\n")) << console();
  EXPECT_TRUE(console_has("\xFE Area \"NEUEAREA\" f\x81r 2:240/1 erzeugt\n")) << console();

  restart();
  area_rec a;
  std::string tag = "NEUEAREA";
  int index = 0;
  ASSERT_NE(find_area(tag, a, index), nullptr);
  EXPECT_EQ(a.desc, "Neue Dateien");
  EXPECT_EQ(a.dir, "d:\\files\\neuearea\\");
  EXPECT_EQ(a.files_received, 1u);
  user_rec u;
  ASSERT_NE(find_user(UPLINK, u), nullptr);
  std::string pattern = "NEUEAREA";
  userarea_rec s;
  index = 0;
  ASSERT_NE(find_subscription(u, pattern, s, index), nullptr);
  EXPECT_EQ(s.mode, USERAREA_SEND);
}

TEST_F(ValidateTest, AreaCreatedOnArrivalReachesTheDiskBeforeItsFile) {
  groups[0].new_area_base = "d:\\files\\";
  links[0].state |= USER_MAY_CREATE;
  tables();
  write_tic("abc00001.tic", tic_lines("foo.zip", FOO, "NEUEAREA"));
  write_file(host("in/foo.zip"), FOO);
  kill_host killer(faults);
  killer.rename_suffix = "/files/neuearea/foo.zip";
  set_host(&killer);
  EXPECT_THROW(toss(), testing::process_exit_called);
  set_host(&faults);
  EXPECT_NE(read_file(home("areas.kv")).find("NEUEAREA"), std::string::npos);
  EXPECT_TRUE(file_exists(host("in/foo.zip")));
}

TEST_F(ValidateTest, AreaDescriptionFromTheTic) {
  struct desc_case {
    uint8_t options;
    uint8_t rights;
    std::string old_desc;
    std::string expected;
  };
  const desc_case cases[] = {
      {DESC_ALWAYS, USER_MAY_DESC, "Alt", "Neu vom Link"},
      {DESC_ALWAYS, 0, "Alt", "Alt"},
      {DESC_IF_EMPTY, USER_MAY_DESC, "Alt", "Alt"},
      {DESC_IF_EMPTY, USER_MAY_DESC, "", "Neu vom Link"},
      {0, USER_MAY_DESC, "", ""},
  };
  for (const desc_case& c : cases) {
    SCOPED_TRACE(std::to_string(c.options) + " " + std::to_string(c.rights) + " " + c.old_desc);
    restart();
    for (const std::string& n : names_in("files/files")) std::filesystem::remove(host("files/files/" + n));
    std::filesystem::remove(home("dupefile.dat"));
    cfg().options = c.options;
    areas[0].desc = c.old_desc;
    links[0].rights = c.rights;
    tables();
    foo_tic({"Areadesc Neu vom Link"});
    toss();
    restart();
    area_rec a;
    std::string tag = "FILES";
    int index = 0;
    ASSERT_NE(find_area(tag, a, index), nullptr);
    EXPECT_EQ(a.desc, c.expected);
  }
}

class ValidateSteps : public testing::dos_test {};

TEST_F(ValidateSteps, UpdateAreaDescTakesTheFirstAreadescLine) {
  tic_entry e;
  e.text = "Area FILES\nAreadesc Erste Beschreibung\nAreadesc Zweite\n";
  area_rec a;
  a.tag = "FILES";
  a.desc = "erste beschreibung";
  EXPECT_FALSE(update_area_desc(e, a)) << "the same text in another case is no change";
  a.desc = "Alt";
  EXPECT_TRUE(update_area_desc(e, a));
  EXPECT_EQ(a.desc, "Erste Beschreibung");
  e.text = "Areadesc " + std::string(70, 'x') + "\n";
  EXPECT_TRUE(update_area_desc(e, a));
  EXPECT_EQ(a.desc, std::string(59, 'x'));
  e.text = "Area FILES\n";
  EXPECT_FALSE(update_area_desc(e, a));
}

// A toss that is stopped between the import and the deletion of the TIC
// loses nothing, and the next toss neither imports nor sends the file twice.
TEST_F(ValidateTest, StopBeforeTheTicIsDeletedIsFinishedByTheNextRun) {
  tables();
  foo_tic();
  kill_host killer(faults);
  killer.unlink_suffix = "/in/abc00001.tic";
  set_host(&killer);
  EXPECT_THROW(toss(), testing::process_exit_called);
  set_host(&faults);
  ASSERT_EQ(read_file(host("files/files/foo.zip")), FOO);
  ASSERT_TRUE(file_exists(host("in/abc00001.tic")));
  ASSERT_TRUE(file_exists(home("toss.jnl")));
  EXPECT_EQ(messages_to(2), 2);
  EXPECT_EQ(messages_to(3), 2);

  restart();
  faults.out.clear();
  toss();
  EXPECT_TRUE(console_has("\xFE TIC abc00001.tic: Setze den abgebrochenen Import von foo.zip fort.\n")) << console();
  EXPECT_FALSE(file_exists(host("in/abc00001.tic")));
  EXPECT_TRUE(names_in("bad").empty()) << "the TIC is not refused";
  EXPECT_EQ(read_file(host("files/files/foo.zip")), FOO);
  EXPECT_EQ(messages_to(2), 2) << "no link gets the file twice";
  EXPECT_EQ(messages_to(3), 2);
  EXPECT_EQ(names_in("out").size(), 2u);
  EXPECT_EQ(read_file(host("files/files/files.bbs")), "FOO.ZIP      Ein Test\r\n");
  EXPECT_FALSE(file_exists(home("toss.jnl")));
  EXPECT_TRUE(console_has("Import  :       0  Export  :       0")) << console();

  // The file is on record once: a third arrival is a duplicate.
  restart();
  foo_tic({}, "abc00002.tic");
  toss();
  EXPECT_TRUE(file_exists(host("bad/abc00002.DUP")));
}

TEST_F(ValidateTest, StopWhileSendingIsFinishedForTheLinksStillMissing) {
  tables();
  foo_tic();
  kill_host killer(faults);
  killer.create_suffix = "/net/3.msg";  // the first message for the second link
  set_host(&killer);
  EXPECT_THROW(toss(), testing::process_exit_called);
  set_host(&faults);
  EXPECT_EQ(messages_to(2), 2);
  EXPECT_EQ(messages_to(3), 0);

  restart();
  faults.out.clear();
  toss();
  EXPECT_TRUE(console_has("Setze den abgebrochenen Import von foo.zip fort.")) << console();
  EXPECT_EQ(messages_to(2), 2);
  EXPECT_EQ(messages_to(3), 2);
  EXPECT_FALSE(file_exists(host("in/abc00001.tic")));
  EXPECT_TRUE(console_has("Import  :       0  Export  :       1")) << console();
}

TEST_F(ValidateTest, StopBeforeTheFileIsMovedLeavesEverythingForTheNextRun) {
  tables();
  foo_tic();
  kill_host killer(faults);
  killer.rename_suffix = "/files/files/foo.zip";
  set_host(&killer);
  EXPECT_THROW(toss(), testing::process_exit_called);
  set_host(&faults);
  EXPECT_TRUE(file_exists(host("in/foo.zip")));
  EXPECT_TRUE(file_exists(host("in/abc00001.tic")));

  restart();
  toss();
  EXPECT_EQ(read_file(host("files/files/foo.zip")), FOO);
  EXPECT_FALSE(file_exists(host("in/abc00001.tic")));
  EXPECT_EQ(messages_to(2), 2);
  EXPECT_EQ(messages_to(3), 2);
  EXPECT_TRUE(names_in("bad").empty());
}

TEST_F(ValidateTest, StopAtTheFirstMessageIsFinished) {
  tables();
  foo_tic();
  kill_host killer(faults);
  killer.create_suffix = "/net/1.msg";
  set_host(&killer);
  EXPECT_THROW(toss(), testing::process_exit_called);
  set_host(&faults);
  ASSERT_TRUE(file_exists(host("files/files/foo.zip")));

  restart();
  toss();
  EXPECT_EQ(messages_to(2), 2);
  EXPECT_EQ(messages_to(3), 2);
  EXPECT_FALSE(file_exists(host("in/abc00001.tic")));
  EXPECT_TRUE(names_in("bad").empty());
}

// The repack command of the stop tests: the archive copied to the new
// extension, the old one removed.
class ValidateRepackTest : public ValidateTest {
 protected:
  void SetUp() override {
    ValidateTest::SetUp();
    groups[0].repack = "zip";
    write_file(host("repack.sh"), "cp \"$2\" \"${2%.*}.$1\" && rm \"$2\"\n");
    cfg().repack_command = "sh d:\\repack.sh $DESTEXT$ $ARCHIVE$";
    tables();
    write_tic("abc00001.tic", tic_lines("foo.arj", FOO));
    write_file(host("in/foo.arj"), FOO);
  }

  // The next run imports the repacked file and sends it once to each link.
  void expect_finished_by_the_next_run() {
    restart();
    faults.out.clear();
    toss();
    EXPECT_EQ(read_file(host("files/files/foo.zip")), FOO);
    EXPECT_TRUE(names_in("in").empty()) << console();
    EXPECT_TRUE(names_in("bad").empty()) << "not refused as missing: " << console();
    EXPECT_EQ(messages_to(2), 2);
    EXPECT_EQ(messages_to(3), 2);
    EXPECT_FALSE(file_exists(home("toss.jnl")));
  }
};

TEST_F(ValidateRepackTest, StopRightAfterTheRepackCommandIsFinishedByTheNextRun) {
  kill_host killer(faults);
  killer.stop_after_run = true;
  set_host(&killer);
  EXPECT_THROW(toss(), testing::process_exit_called);
  set_host(&faults);
  // The command replaced the file; the TIC still names the old one.
  ASSERT_EQ(names_in("in"), (std::vector<std::string>{"abc00001.tic", "foo.zip"}));
  expect_finished_by_the_next_run();
  EXPECT_TRUE(console_has("TIC abc00001.tic: foo.arj wurde schon nach foo.zip umgepackt.")) << console();
}

TEST_F(ValidateRepackTest, StopBeforeTheRepackedFileIsMovedIsFinishedByTheNextRun) {
  kill_host killer(faults);
  killer.rename_suffix = "/files/files/foo.zip";
  set_host(&killer);
  EXPECT_THROW(toss(), testing::process_exit_called);
  set_host(&faults);
  // The journal tells of the move, which never happened.
  ASSERT_EQ(names_in("in"), (std::vector<std::string>{"abc00001.tic", "foo.zip"}));
  ASSERT_NE(read_file(home("toss.jnl")).find("MOVE\td:\\in\\abc00001.tic\tfoo.zip"), std::string::npos);
  expect_finished_by_the_next_run();
}

TEST_F(ValidateTest, TablesTheTossDidNotChangeAreNotWrittenAgain) {
  // Forwarding books the links' and the area's statistics; the groups and
  // the subscriptions stay as they were, file and all.
  tables();
  foo_tic();
  struct stat before[2];
  const std::string unchanged[2] = {home("groups.kv"), home("userarea.kv")};
  for (int i = 0; i < 2; ++i) ASSERT_EQ(::stat(unchanged[i].c_str(), &before[i]), 0) << unchanged[i];
  std::string users = read_file(home("users.kv"));
  toss();
  EXPECT_EQ(messages_to(2), 2);
  EXPECT_NE(read_file(home("users.kv")), users) << "the statistics are booked";
  for (int i = 0; i < 2; ++i) {
    struct stat after;
    ASSERT_EQ(::stat(unchanged[i].c_str(), &after), 0) << unchanged[i];
    EXPECT_EQ(after.st_ino, before[i].st_ino) << unchanged[i];
    EXPECT_EQ(after.st_mtim.tv_sec, before[i].st_mtim.tv_sec) << unchanged[i];
    EXPECT_EQ(after.st_mtim.tv_nsec, before[i].st_mtim.tv_nsec) << unchanged[i];
  }
}

TEST_F(ValidateTest, ALinkThatCouldNotBeSentIsSentTheFileByTheNextRun) {
  tables();
  foo_tic();
  // The second link's TIC cannot be made.
  faults.target = "kv000001.tic";
  faults.open_error = EACCES;
  unsigned failures = failures_reported();
  toss();
  EXPECT_GT(failures_reported(), failures) << "the run failed";
  EXPECT_EQ(read_file(host("files/files/foo.zip")), FOO);
  EXPECT_EQ(messages_to(2), 2);
  EXPECT_EQ(messages_to(3), 0);
  EXPECT_TRUE(file_exists(host("in/abc00001.tic"))) << "the TIC waits for the link still missing";
  EXPECT_TRUE(file_exists(home("toss.jnl")));

  faults.target.clear();
  restart();
  faults.out.clear();
  toss();
  EXPECT_TRUE(console_has("Setze den abgebrochenen Import von foo.zip fort.")) << console();
  EXPECT_EQ(messages_to(2), 2) << "not sent twice";
  EXPECT_EQ(messages_to(3), 2);
  EXPECT_FALSE(file_exists(host("in/abc00001.tic")));
  EXPECT_TRUE(names_in("bad").empty());
}

TEST_F(ValidateTest, JournalIsIgnoredForATicThatIsNotTheSame) {
  tables();
  foo_tic();
  kill_host killer(faults);
  killer.unlink_suffix = "/in/abc00001.tic";
  set_host(&killer);
  EXPECT_THROW(toss(), testing::process_exit_called);
  set_host(&faults);
  // The sysop replaces the TIC with one for another file of the same name.
  std::filesystem::remove(host("in/abc00001.tic"));
  write_tic("abc00001.tic", tic_lines("bar.zip", "bar"));
  write_file(host("in/bar.zip"), "bar");

  restart();
  faults.out.clear();
  toss();
  EXPECT_FALSE(console_has("abgebrochenen")) << console();
  EXPECT_EQ(read_file(host("files/files/bar.zip")), "bar");
  EXPECT_FALSE(file_exists(home("toss.jnl")));
}

}  // namespace
}  // namespace kestov
