/*
 * Exercises the creation of file areas for unknown tags: macro expansion, the choice and making of
 * the directory, the new area record, the first subscription and the search for a description. The
 * fixture writes the group, link, subscription and area tables as raw disk records, under a fixed
 * clock in UTC. Tables are read at first use, so a test rewrites such a file before it looks
 * anything up. Tests that compare the whole output load the tables first, which keeps loader
 * messages out of it. Several failures are provoked by putting a directory where a file is
 * expected, or the reverse.
 */
#include "send/area_create.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>

#include "config/config_file.h"
#include "config/config_test_fixture.h"
#include "config/tables.h"
#include "config/tables_test_data.h"
#include "log/log_file.h"
#include "platform/dos_error.h"
#include "testing/entry_support.h"

namespace kestov {
namespace {

using testing::byte_writer;
using testing::file_exists;
using testing::make_dirs;
using testing::read_file;
using testing::write_file;

const ftn_addr MAX{2, 240, 5, 0};
const ftn_addr ULI{2, 240, 9, 0};

// 15 July 1994 13:05:09 UTC.
constexpr int64_t CREATED_AT = 774230400 + 13 * 3600 + 5 * 60 + 9;
// 18 characters long, which the length cases for $DATE$ depend on. It matches CREATED_AT only
// while the local zone is UTC, because the macro prints local time.
const std::string CREATED_TEXT = "15.07.94  13:05:09";

// A group record on disk (558 bytes).
struct group_spec {
  uint16_t number = 0;
  std::string name;
  std::string desc;
  uint16_t level = 0;
  std::string base;
  uint16_t aka = 0;
  uint16_t flags = 0;
  uint16_t desc_kind = 0;
  std::string replace_area;
  std::string replace_ext;
  ftn_addr uplink{};
  std::string list;
  uint16_t forward = 0;
};

// Writes each field at its fixed offset in the record, so a change of the disk layout has to be
// repeated here. Tests thus get their groups through the real loader.
std::string group_bytes(const group_spec& g) {
  byte_writer b(GROUP_DISK_SIZE);
  b.u16(0, g.number).textz(2, g.name).textz(58, g.desc).u16(118, g.level).textz(120, g.base);
  b.u16(200, g.aka).u16(202, g.flags).u16(204, g.desc_kind).textz(208, g.replace_area).textz(258, g.replace_ext);
  b.addr(262, g.uplink.zone, g.uplink.net, g.uplink.node, g.uplink.point).textz(270, g.list).u16(312, g.forward);
  return b.str();
}

// A link record on disk (950 bytes).
std::string link_bytes(const std::string& name, const ftn_addr& a, uint8_t state, uint16_t creation_group,
                       const std::string& account) {
  // The account name at 153 decides the account file, so "max" gives max.acc; 454 holds the number
  // of the group in which this link creates areas.
  byte_writer b(USER_DISK_SIZE);
  b.textz(0, name).addr(36, a.zone, a.net, a.node, a.point).textz(153, account).u8(168, state);
  b.u16(454, creation_group);
  return b.str();
}

// Group FILES (3) creates areas below d:\files\; Max (2:240/5) may create
// areas in it; Uli (2:240/9) is an uplink. The area ALPHA exists.
class AreaCreateTest : public testing::node_test {
 protected:
  void SetUp() override {
    node_test::SetUp();
    faults.fixed_time = CREATED_AT;
    make_dirs(host("files"));
    make_dirs(host("hold"));
    make_dirs(host("acc"));
    cfg().passthru_dir = "d:\\hold\\";
    cfg().accounts_dir = "d:\\acc\\";
    cfg().area_action_log = "d:\\home\\areas.log";
    the_log().area_action_log = cfg().area_action_log;
    files.number = 3;
    files.name = "FILES";
    files.desc = "";
    files.level = 20;
    files.base = "d:\\files\\";
    files.aka = 2;
    // create_area or-s a mark of its own into this: 0x0412 | 4 = 0x0416 for a TIC, 0x0412 | 10 =
    // 0x041A for a request.
    files.flags = 0x0412;  // dupes and date checked; mandatory
    files.desc_kind = 0x8001;
    files.replace_area = "OLDFILES";
    files.replace_ext = "zip";
    write_groups({files});
    write_file(home("users.kv"), link_bytes("Max", MAX, USER_ACTIVE | USER_MAY_CREATE, 3, "max") +
                                     link_bytes("Uli", ULI, USER_ACTIVE, 0, ""));
    write_file(home("userarea.kv"), testing::table_data::userarea_block("Max", MAX, {{"ALPHA", 3}}));
    write_file(home("areas.kv"), testing::table_data::area_record("ALPHA").str());
  }

  // Replaces the whole file, so every group a test needs has to be in the list, FILES included.
  // Call it before the group table is read.
  void write_groups(const std::vector<group_spec>& groups) {
    std::string bytes;
    for (const group_spec& g : groups) bytes += group_bytes(g);
    write_file(home("groups.kv"), bytes);
  }

  // Reads every table now, so that the output holds only what follows.
  void load_tables() {
    ASSERT_EQ(load_groups(), 0);
    ASSERT_EQ(load_areas(), 0);
    ASSERT_EQ(load_userareas(nullptr), 0);
    faults.out.clear();
  }

  // Gives the test a record of its own. create_area updates that one, and a second call shows what
  // the table holds.
  user_rec max_link() {
    user_rec u;
    EXPECT_TRUE(find_user(MAX, u));
    return u;
  }

  group_rec group(unsigned number) {
    group_rec g;
    EXPECT_TRUE(find_group(number, g));
    return g;
  }

  // The directories below the drive, as host paths relative to it.
  std::set<std::string> dirs() const {
    std::set<std::string> found;
    for (const auto& e : std::filesystem::recursive_directory_iterator(tmp.path()))
      if (e.is_directory()) found.insert(e.path().string().substr(tmp.path().size() + 1));
    return found;
  }

  // Creation on arrival reads only area_tag and from of this entry; the group comes from the link
  // record.
  tic_entry tic_for(const std::string& tag) {
    tic_entry e;
    e.tic_name = "abc00012.tic";
    e.inbound_dir = "d:\\in\\";
    e.area_tag = tag;
    e.from = MAX;
    e.file_name = "foo.zip";
    return e;
  }

  group_spec files;
  testing::tz_guard utc{"UTC"};
};

// --- expand_area_macros ---

TEST_F(AreaCreateTest, MacrosAreExpandedWithinFiftyNineCharacters) {
  // The result may have 59 characters and a macro is never split: 41 + 18 for the date is 59 and
  // fits, 42 + 18 is 60 and ends the expansion, dropping " und mehr" as well. Plain text is cut at
  // 59 instead. In $$USER$$ the first dollar starts no macro and is copied, then $USER$ is
  // replaced and the last dollar is copied.
  struct {
    std::string templ;
    std::string expected;
  } cases[] = {
      {"Area von $USER$ am $DATE$ empfangen", "Area von 2:240/5 am " + CREATED_TEXT + " empfangen"},
      {"Area requestet bei $USER$ am $DATE$", "Area requestet bei 2:240/5 am " + CREATED_TEXT},
      {"$user$ / $Date$", "2:240/5 / " + CREATED_TEXT},
      {"Preis 5$ fest", "Preis 5$ fest"},
      {"$USER", "$USER"},
      {"$$USER$$", "$2:240/5$"},
      {"$DATUM$", "$DATUM$"},
      {"", ""},
      {std::string(41, 'x') + "$DATE$", std::string(41, 'x') + CREATED_TEXT},
      {std::string(42, 'x') + "$DATE$ und mehr", std::string(42, 'x')},
      {std::string(52, 'z') + "$USER$", std::string(52, 'z') + "2:240/5"},
      {std::string(53, 'z') + "$USER$", std::string(53, 'z')},
      {std::string(70, 'y'), std::string(59, 'y')},
      {std::string(58, 'y') + "$x", std::string(58, 'y') + "$"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.templ);
    std::string out = "old";
    expand_area_macros(MAX, out, c.templ);
    EXPECT_EQ(out, c.expected);
  }
}

TEST_F(AreaCreateTest, UserMacroShowsAPointAddress) {
  std::string out;
  expand_area_macros(ftn_addr{2, 240, 5, 1}, out, "von $USER$");
  EXPECT_EQ(out, "von 2:240/5.1");
}

// --- make_area_dir ---

TEST_F(AreaCreateTest, AreaDirectoryIsTheTagBelowTheBase) {
  make_dirs(host("Files2"));
  // The tag is cut to eight characters first and then cleaned: NODE.LIST.X gives NODE.LIS and so
  // node_lis. Text after the base's last backslash is dropped, so d:\files\new counts as
  // d:\files\. An empty base stands for the passthru directory, and missing parents are made.
  struct {
    std::string base;
    std::string tag;
    std::string expected;
    std::string host_dir;
  } cases[] = {
      {"d:\\files\\", "NEWFILES", "d:\\files\\newfiles\\", "files/newfiles"},
      {"d:\\files\\", "NODE.LIST.X", "d:\\files\\node_lis\\", "files/node_lis"},
      {"d:\\files\\", "LONGERTHANEIGHT", "d:\\files\\longerth\\", "files/longerth"},
      {"d:\\files\\new", "WEEKLY", "d:\\files\\weekly\\", "files/weekly"},
      {"D:\\FILES2\\", "MIXED", "d:\\files2\\mixed\\", "Files2/mixed"},
      {"", "PASSING", "d:\\hold\\passing\\", "hold/passing"},
      {"d:\\deep\\er\\", "NEW", "d:\\deep\\er\\new\\", "deep/er/new"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.base + " " + c.tag);
    area_rec area;
    area.tag = c.tag;
    std::string dir = c.base;
    EXPECT_EQ(make_area_dir(dir, area), 0);
    EXPECT_EQ(dir, c.expected);
    EXPECT_TRUE(std::filesystem::is_directory(host(c.host_dir)));
  }
}

TEST_F(AreaCreateTest, TakenDirectoryNamesGetTheNextNumber) {
  make_dirs(host("files/node_lis"));
  // Anything that bears the name counts as taken, files too. The plain name and .000 are taken
  // here, so .001 is the first free one.
  write_file(host("files/node_lis.000"), "a file, not a directory");
  area_rec area;
  area.tag = "NODE.LIST.X";
  std::string dir = "d:\\files\\";
  EXPECT_EQ(make_area_dir(dir, area), 0);
  EXPECT_EQ(dir, "d:\\files\\node_lis.001\\");
  EXPECT_TRUE(std::filesystem::is_directory(host("files/node_lis.001")));

  // The first call has overwritten dir with its result, so the base must be set again. Its
  // directory now takes .001, which leaves .002.
  dir = "d:\\files\\";
  EXPECT_EQ(make_area_dir(dir, area), 0);
  EXPECT_EQ(dir, "d:\\files\\node_lis.002\\");
}

TEST_F(AreaCreateTest, NameTakenInAnotherCaseIsTaken) {
  make_dirs(host("files/NEWFILES"));
  area_rec area;
  area.tag = "NEWFILES";
  std::string dir = "d:\\files\\";
  EXPECT_EQ(make_area_dir(dir, area), 0);
  // DOS names ignore case, so NEWFILES on disk blocks newfiles.
  EXPECT_EQ(dir, "d:\\files\\newfiles.000\\");
}

TEST_F(AreaCreateTest, AllThousandNumbersTakenFails) {
  // Empty files take the names as well as directories do, and cost less.
  write_file(host("files/full"), "");
  // With the plain name that makes 1001 names. make_area_dir tries them in order and gives up when
  // .999 is taken too, since n is then 1000 and above MAX_DIR_NUMBER.
  for (int i = 0; i <= 999; ++i) {
    char name[32];
    std::snprintf(name, sizeof name, "files/full.%03d", i);
    write_file(host(name), "");
  }
  area_rec area;
  area.tag = "FULL";
  std::string dir = "d:\\files\\";
  EXPECT_NE(make_area_dir(dir, area), 0);
  EXPECT_EQ(sys_errno, DOS_EEXIST);
}

TEST_F(AreaCreateTest, BaseIsCutToSixtyEightCharactersAtABackslash) {
  // 64 characters up to the last backslash within the first 68.
  std::string a60(60, 'a');
  // 75 characters: 3 + 60 + 1, then ten b and a backslash. The cut at 68 leaves four b after the
  // first 64 characters, and these go with the cut after the last backslash.
  std::string base = "d:\\" + a60 + "\\bbbbbbbbbb\\";
  area_rec area;
  area.tag = "NEWFILES";
  std::string dir = base;
  EXPECT_EQ(make_area_dir(dir, area), 0);
  EXPECT_EQ(dir, "d:\\" + a60 + "\\newfiles\\");
  EXPECT_TRUE(std::filesystem::is_directory(host(a60 + "/newfiles")));
}

TEST_F(AreaCreateTest, DirectoryThatWouldNotFitTheAreaRecordFails) {
  // 68 + 9 = 77 characters fit; the numbered name would need 81.
  std::string base = "d:\\" + std::string(64, 'c') + "\\";
  // At exactly 68 characters the base itself is not shortened, so it is the length check of the
  // whole path that fails.
  ASSERT_EQ(base.size(), 68u);
  make_dirs(host(std::string(64, 'c') + "/newfiles"));
  area_rec area;
  area.tag = "NEWFILES";
  std::string dir = base;
  EXPECT_NE(make_area_dir(dir, area), 0);
  EXPECT_EQ(sys_errno, DOS_ENAMETOOLONG);
  EXPECT_FALSE(std::filesystem::exists(host(std::string(64, 'c') + "/newfiles.000")));
}

// Tags come from outside (TICs, uplink lists): none may lead out of the base
// or name the base itself.
TEST_F(AreaCreateTest, HostileTagsStayBelowTheBase) {
  // Each unfit character in the first eight becomes an underscore: ..\..\EVIL is cut to ..\..\EV
  // and gives ______ev. An empty tag gives a single underscore.
  struct {
    std::string tag;
    std::string name;
  } cases[] = {
      {"..", "__"},
      {".", "_"},
      {"...", "___"},
      {"../../X", "______x"},
      {"..\\..\\EVIL", "______ev"},
      {"\\ROOT", "_root"},
      {"/ETC/PASSWD", "_etc_pas"},
      {"C:", "c_"},
      {"C:\\WINDOWS", "c__windo"},
      {"D:FOO", "d_foo"},
      {"A/B", "a_b"},
      {"A\\B", "a_b"},
      {"", "_"},
      {"FOO*?", "foo__"},
      {"<>|\"", "____"},
      {"TAB\tX", "tab_x"},
      {" ", "_"},
      {"A B", "a_b"},
      {"\x01\x1f", "__"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE("tag \"" + c.tag + "\"");
    // Comparing the whole set of directories also catches one made in a place that no case thought
    // of.
    std::set<std::string> expected = dirs();
    expected.insert("files/" + c.name);
    area_rec area;
    area.tag = c.tag;
    std::string dir = "d:\\files\\";
    EXPECT_EQ(make_area_dir(dir, area), 0);
    EXPECT_EQ(dir, "d:\\files\\" + c.name + "\\");
    EXPECT_EQ(dirs(), expected);
    // Several tags give the same name, A/B and A\B for instance; without the removal the second
    // would get a_b.000.
    std::filesystem::remove(host("files/" + c.name));
  }
}

// --- create_area ---

TEST_F(AreaCreateTest, CreatesAreaWithGroupDefaultsDirectoryAndFirstSubscription) {
  load_tables();
  user_rec link = max_link();
  area_rec area;
  ASSERT_EQ(create_area(MAX, "NEWFILES", group(3), area, link, AREA_CREATED_BY_TIC, "", TIC_AREA_TEMPLATE), 0);

  EXPECT_TRUE(std::filesystem::is_directory(host("files/newfiles")));
  EXPECT_EQ(out(), "\xFE Area \"NEWFILES\" f\x81r 2:240/5 erzeugt\n");
  // The address is padded to 19 characters: 7 for 2:240/5 and 12 blanks; one more blank precedes
  // the tag.
  EXPECT_EQ(read_file(home("areas.log")),
            "15.07.94 CREATED   2:240/5" + std::string(12, ' ') + " NEWFILES\r\n");

  // The record as the area file will hold it.
  ASSERT_EQ(save_areas(), 0);
  std::string saved = read_file(home("areas.kv"));
  // ALPHA from the fixture is the first record, so the new one starts at AREA_DISK_SIZE.
  ASSERT_EQ(saved.size(), 2 * AREA_DISK_SIZE);
  // The whole record is compared, so a field that create_area has to leave alone is covered too.
  // The flags word 0x0412 is split into 0x12 at 196 and 0x04 at 197, while 286 holds it with the
  // TIC mark, 0x0416.
  byte_writer expected(AREA_DISK_SIZE);
  expected.textz(0, "NEWFILES").textz(50, "Area von 2:240/5 am " + CREATED_TEXT + " empfangen");
  expected.u16(110, 20).textz(112, "d:\\files\\newfiles\\").u16(192, 2).u16(194, 3);
  expected.u8(196, 0x12).u8(197, 0x04).u16(198, 0x8001).textz(200, "OLDFILES").textz(250, "zip");
  expected.u32(258, static_cast<uint32_t>(CREATED_AT)).u16(286, 0x0416);
  EXPECT_EQ(saved.substr(AREA_DISK_SIZE), expected.str());

  // The feeding link sends into the new area; the caller's copy knows it.
  ASSERT_TRUE(link.subs);
  ASSERT_EQ(link.subs->entries.size(), 2u);
  EXPECT_EQ(link.subs->entries[1].tag, "NEWFILES");
  EXPECT_EQ(link.subs->entries[1].mode, USERAREA_SEND);
  // Fetched again to show that the table has the subscription, not just the caller's record.
  user_rec stored = max_link();
  std::string tag = "NEWFILES";
  userarea_rec sub;
  int index = 0;
  ASSERT_TRUE(find_subscription(stored, tag, sub, index));
  EXPECT_EQ(sub.mode, USERAREA_SEND);

  flush_run_logs(true);
  std::string account = read_file(host("acc/max.acc"));
  // Finds the start of the last line: the final line end begins at size - 2, so a search backwards
  // from size - 3 meets the one before it. With a single line there is none, and the line starts
  // at 0.
  size_t last = account.rfind("\r\n", account.size() - 3);
  std::string line = account.substr(last == std::string::npos ? 0 : last + 2);
  EXPECT_EQ(line.rfind("Linked ", 0), 0u) << account;
  EXPECT_EQ(line.substr(line.size() - 10), "NEWFILES\r\n") << account;

  area_rec found;
  std::string pattern = "NEWFILES";
  index = 0;
  EXPECT_TRUE(find_area(pattern, found, index));
}

TEST_F(AreaCreateTest, RequestMarkAndGivenDescription) {
  user_rec uplink;
  ASSERT_TRUE(find_user(ULI, uplink));
  area_rec area;
  // A description given by the caller takes precedence over the template, and its macros are
  // expanded just the same.
  ASSERT_EQ(create_area(ULI, "NEWFILES", group(3), area, uplink, AREA_CREATED_BY_REQUEST, "Neu bei $USER$",
                        REQUEST_AREA_TEMPLATE),
            0);
  EXPECT_EQ(area.desc, "Neu bei 2:240/9");
  EXPECT_EQ(area.creation_flags, 0x0412 | 10);
  EXPECT_EQ(read_file(home("areas.log")),
            "15.07.94 CREATED   2:240/9" + std::string(12, ' ') + " NEWFILES\r\n");

  area_rec second;
  ASSERT_EQ(create_area(ULI, "OTHER", group(3), second, uplink, AREA_CREATED_BY_REQUEST, "", REQUEST_AREA_TEMPLATE),
            0);
  EXPECT_EQ(second.desc, "Area requestet bei 2:240/9 am " + CREATED_TEXT);
}

TEST_F(AreaCreateTest, DirectoryFailureIsReportedAndNothingIsAdded) {
  // A directory cannot be made below a plain file, so create_area fails at its directory step,
  // before the area is added or the link subscribed.
  write_file(host("plain"), "a file where the base should be");
  files.base = "d:\\plain\\";
  write_groups({files});
  load_tables();
  user_rec link = max_link();
  area_rec area;
  EXPECT_EQ(create_area(MAX, "NEWFILES", group(3), area, link, AREA_CREATED_BY_TIC, "", TIC_AREA_TEMPLATE), 1);
  // The message shows the finished path and not just the base, because make_area_dir has written
  // it into area.dir before failing.
  EXPECT_EQ(out(), "\xFE Kann \"d:\\plain\\newfiles\\\" nicht erzeugen! Fehler Nr.23: Kein Verzeichnis.\n");
  EXPECT_EQ(area_count(), 1);
  EXPECT_EQ(link.subscription_count(), 1u);
  EXPECT_FALSE(file_exists(home("areas.log")));
}

TEST_F(AreaCreateTest, AreaTableFailureIsReported) {
  // The area table is not loaded beforehand; the failure has to strike when create_area adds the
  // area, after the directory was made.
  std::filesystem::remove(home("areas.kv"));
  make_dirs(home("areas.kv"));  // a directory cannot be read as the area file
  user_rec link = max_link();
  area_rec area;
  EXPECT_EQ(create_area(MAX, "NEWFILES", group(3), area, link, AREA_CREATED_BY_TIC, "", TIC_AREA_TEMPLATE), 1);
  EXPECT_NE(out().find("\xFE Kann Area \"NEWFILES\" nicht erzeugen.\n"), std::string::npos) << out();
  EXPECT_TRUE(std::filesystem::is_directory(host("files/newfiles")));  // left on disk
  EXPECT_FALSE(file_exists(home("areas.log")));
}

TEST_F(AreaCreateTest, SubscriptionFailureIsReportedAndTheAreaStays) {
  user_rec link = max_link();  // loaded before the subscriptions are
  std::filesystem::remove(home("userarea.kv"));
  make_dirs(home("userarea.kv"));
  area_rec area;
  EXPECT_EQ(create_area(MAX, "NEWFILES", group(3), area, link, AREA_CREATED_BY_TIC, "", TIC_AREA_TEMPLATE), 1);
  EXPECT_NE(out().find("\xFE Kann Area \"NEWFILES\" nicht erzeugen.\n"), std::string::npos) << out();
  // ALPHA and the new area: the subscription comes after the adding, and nothing is undone when it
  // fails. The action log is written only after all these steps, so it stays absent.
  EXPECT_EQ(area_count(), 2);
  EXPECT_FALSE(file_exists(home("areas.log")));
}

TEST_F(AreaCreateTest, LeftOverSubscriptionOfTheFeedingLinkIsKept) {
  write_file(home("userarea.kv"),
             testing::table_data::userarea_block("Max", MAX, {{"ALPHA", 3}, {"NEWFILES", 2}}));
  user_rec link = max_link();
  area_rec area;
  EXPECT_EQ(create_area(MAX, "NEWFILES", group(3), area, link, AREA_CREATED_BY_TIC, "", TIC_AREA_TEMPLATE), 0);
  // Still two entries: ALPHA and the old one, which serves the new area with the mode it had.
  EXPECT_EQ(link.subscription_count(), 2u);
  std::string tag = "NEWFILES";
  userarea_rec sub;
  int index = 0;
  ASSERT_TRUE(find_subscription(link, tag, sub, index));
  EXPECT_EQ(sub.mode, 2);
}

TEST_F(AreaCreateTest, HostileTagGetsItsDirectoryBelowTheBase) {
  user_rec link = max_link();
  area_rec area;
  ASSERT_EQ(create_area(MAX, "..\\..\\EVIL", group(3), area, link, AREA_CREATED_BY_TIC, "", TIC_AREA_TEMPLATE), 0);
  // Only the directory name is cleaned; the record keeps the tag as it came, up to MAX_AREA_TAG
  // characters.
  EXPECT_EQ(area.dir, "d:\\files\\______ev\\");
  EXPECT_TRUE(std::filesystem::is_directory(host("files/______ev")));
}

// --- create_area_on_arrival and find_area_desc ---

TEST_F(AreaCreateTest, ArrivalWithoutListUsesTheTemplate) {
  load_tables();
  user_rec link = max_link();
  area_rec area;
  // No group forwards and FILES has no description, so create_area is given an empty one and falls
  // back on the template.
  EXPECT_TRUE(create_area_on_arrival(tic_for("NEWFILES"), area, link));
  EXPECT_EQ(area.desc, "Area von 2:240/5 am " + CREATED_TEXT + " empfangen");
  EXPECT_EQ(area.creation_flags, 0x0416);
  EXPECT_EQ(area.dir, "d:\\files\\newfiles\\");
  EXPECT_EQ(out(), "\xFE Area \"NEWFILES\" f\x81r 2:240/5 erzeugt\n");
}

TEST_F(AreaCreateTest, ArrivalUsesTheGroupDescriptionWithItsMacros) {
  files.desc = "Neu von $USER$ seit $DATE$";
  write_groups({files});
  user_rec link = max_link();
  area_rec area;
  EXPECT_TRUE(create_area_on_arrival(tic_for("NEWFILES"), area, link));
  EXPECT_EQ(area.desc, "Neu von 2:240/5 seit " + CREATED_TEXT);
}

TEST_F(AreaCreateTest, ArrivalTakesTheDescriptionFromTheUplinkList) {
  // Set to show that a description from an uplink's list is preferred to the group's own.
  files.desc = "Neu von $USER$";
  group_spec up;
  up.number = 4;
  up.name = "UPLINK";
  up.uplink = ULI;
  up.list = "uplink.lst";
  up.forward = GROUP_FORWARD;
  write_groups({files, up});
  // Only the eighth line counts. The first two are comments, two are blank, ALPHA and NEWFILESX
  // are other tags, the bare newfiles has no description, and the last line comes after the search
  // has ended.
  write_file(home("uplink.lst"),
             "% Dateiareas bei Uli\r\n"
             "- Trenner NEWFILES Falsch\r\n"
             "\r\n"
             "   \r\n"
             "ALPHA Alpha files\r\n"
             "newfiles\r\n"
             "NEWFILESX Falsch\r\n"
             "  newfiles \t  Neue Dateien der Woche  \r\n"
             "NEWFILES Zu spaet\r\n");
  load_tables();
  user_rec link = max_link();
  area_rec area;
  EXPECT_TRUE(create_area_on_arrival(tic_for("NEWFILES"), area, link));
  EXPECT_EQ(area.desc, "Neue Dateien der Woche");
  EXPECT_EQ(out(),
            "\xFE Beschreibung f\x81r Area \"NEWFILES\" eingef\x81gt: \"Neue Dateien der Woche\".\n"
            "\xFE Area \"NEWFILES\" f\x81r 2:240/5 erzeugt\n");
}

TEST_F(AreaCreateTest, ListDescriptionIsCutToFiftyNineAndNotExpanded) {
  group_spec up;
  up.number = 4;
  up.name = "UPLINK";
  up.uplink = ULI;
  up.list = "d:\\lists\\uli.lst";
  up.forward = GROUP_FORWARD;
  write_groups({files, up});
  // 11 + 70 = 81 characters, of which size - 1 = 59 are kept. The search returns $USER$ as
  // written; create_area expands macros later, after this cut.
  std::string desc = "Von $USER$ " + std::string(70, 'd');
  write_file(host("lists/uli.lst"), "NEWFILES " + desc + "\r\n");
  std::string found;
  EXPECT_TRUE(find_area_desc("newfiles", found, MAX_AREA_DESC + 1));
  EXPECT_EQ(found, desc.substr(0, 59));
}

TEST_F(AreaCreateTest, ListSearchGoesOnPastBrokenGroupsInTableOrder) {
  group_spec ghost;  // its uplink has no link record
  ghost.number = 5;
  ghost.name = "AGHOST";
  ghost.uplink = ftn_addr{2, 240, 77, 0};
  ghost.list = "ghost.lst";
  ghost.forward = GROUP_FORWARD;
  group_spec missing;  // its list file does not exist
  missing.number = 6;
  missing.name = "BMISSING";
  missing.uplink = ULI;
  missing.list = "missing.lst";
  missing.forward = GROUP_FORWARD;
  group_spec quiet;  // no GROUP_FORWARD: its list is never read
  quiet.number = 7;
  quiet.name = "CQUIET";
  quiet.uplink = ULI;
  quiet.list = "quiet.lst";
  group_spec other;  // lists the tag without a description
  other.number = 8;
  other.name = "DOTHER";
  other.uplink = ULI;
  other.list = "other.lst";
  other.forward = GROUP_FORWARD;
  group_spec last;
  last.number = 9;
  last.name = "ELAST";
  last.uplink = ULI;
  last.list = "last.lst";
  last.forward = GROUP_FORWARD;
  // ELAST is the first in the file, yet the broken groups are reported before it is used: the
  // search follows the order of the loaded table.
  write_groups({last, quiet, files, other, missing, ghost});
  write_file(home("ghost.lst"), "NEWFILES Vom Geist\r\n");
  write_file(home("quiet.lst"), "NEWFILES Leise\r\n");
  write_file(home("other.lst"), "NEWFILES\r\n");
  write_file(home("last.lst"), "NEWFILES\tAus der letzten Liste\r\n");

  load_tables();
  std::string found;
  EXPECT_TRUE(find_area_desc("NEWFILES", found, MAX_AREA_DESC + 1));
  EXPECT_EQ(found, "Aus der letzten Liste");
  // The quiet group and the one without a description leave no message. The literal is split after
  // \x94 because the f that follows would be read as another hex digit.
  EXPECT_EQ(out(),
            "\xFE Konfigurationsfehler: Uplink 2:240/77 existiert nicht.\n"
            "\xFE Kann \"d:\\home\\missing.lst\" nicht \x94" "ffnen! Fehler Nr.1: Datei oder Verzeichnis existiert "
            "nicht.\n");
}

TEST_F(AreaCreateTest, LongListLineIsCutAndItsRestNeverReadAsALine) {
  group_spec up;
  up.number = 4;
  up.name = "UPLINK";
  up.uplink = ULI;
  up.list = "uplink.lst";
  up.forward = GROUP_FORWARD;
  write_groups({files, up});
  // The cut at 254 falls among the letters a, which run up to 264, so NEWFILES is lost with the
  // rest and the line's tag is FOO.
  write_file(home("uplink.lst"), "FOO " + std::string(260, 'a') + " NEWFILES Rest der Zeile\r\n");
  std::string found = "untouched";
  EXPECT_FALSE(find_area_desc("NEWFILES", found, MAX_AREA_DESC + 1));
  EXPECT_EQ(found, "untouched");
}

TEST_F(AreaCreateTest, ArrivalInAMissingGroupFails) {
  // No group has number 42. The lookup precedes the other steps, so neither a directory nor an
  // area is made.
  write_file(home("users.kv"), link_bytes("Max", MAX, USER_ACTIVE | USER_MAY_CREATE, 42, "max"));
  load_tables();
  user_rec link = max_link();
  area_rec area;
  EXPECT_FALSE(create_area_on_arrival(tic_for("NEWFILES"), area, link));
  EXPECT_EQ(out(), "\xFE Kann Area \"NEWFILES\" nicht erzeugen: Gruppe nicht gefunden\n");
  EXPECT_EQ(area_count(), 1);
  EXPECT_FALSE(std::filesystem::exists(host("files/newfiles")));
}

TEST_F(AreaCreateTest, ArrivalWithoutGroupTableFailsWithoutItsOwnReport) {
  std::filesystem::remove(home("groups.kv"));
  // A directory in place of the file makes the load fail; the lookup then reports neither found
  // nor absent, and create_area_on_arrival returns false without a message of its own.
  make_dirs(home("groups.kv"));
  user_rec link = max_link();
  area_rec area;
  faults.out.clear();
  EXPECT_FALSE(create_area_on_arrival(tic_for("NEWFILES"), area, link));
  EXPECT_EQ(out().find("Gruppe nicht gefunden"), std::string::npos) << out();
  EXPECT_FALSE(std::filesystem::exists(host("files/newfiles")));
}

}  // namespace
}  // namespace kestov
