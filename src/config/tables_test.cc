/*
 * Runs the area and link tables against three small table files written afresh for each test. A
 * test usually takes a record by a search, which loads the table on demand, changes that copy, and
 * hands it to an update, add, link or unlink call. It then looks at the return code, the bits in
 * tables_changed and a second copy fetched from the table, so that the caller's copy and the
 * stored record are checked apart. The index of subscribers per area is compared with a plain scan
 * after random changes.
 */
#include "config/tables.h"

#include <gtest/gtest.h>

#include <random>

#include "config/config_state.h"
#include "config/config_file.h"
#include "config/config_test_fixture.h"
#include "config/table_flags.h"
#include "config/tables_test_data.h"
#include "log/log_file.h"
#include "platform/dos_error.h"
#include "util/wildcard.h"

namespace kestov {
namespace {

using namespace testing::table_data;
using testing::byte_writer;
using testing::file_exists;
using testing::make_dirs;
using testing::read_file;
using testing::write_file;

// Main addresses as zone, net, node, point. The table is ordered by them and not by the file,
// which gives the link indexes used below: Otto 0, Max 1, Eva 2.
const ftn_addr MAX{2, 240, 5, 0};
const ftn_addr EVA{2, 240, 6, 0};
const ftn_addr OTTO{1, 1, 1, 0};

// Areas ALPHA, BETA, FILES, GAMMA, NODELIST; links Otto, Max (also 2:240/5.1
// and 21:100/7), Eva; Max has ALPHA and NODELIST, Eva NODELIST.
class TablesTest : public testing::node_test {
 protected:
  void SetUp() override {
    node_test::SetUp();
    make_dirs(host("acc"));
    // Gives account lines a place to go, so that a test can show by the absence of max.acc that
    // none was written.
    cfg().accounts_dir = "d:\\acc\\";
    // Deliberately out of order and with one tag in lower case: the tests expect ALPHA, BETA,
    // FILES, GAMMA, NODELIST, at the indexes 0 to 4.
    write_file(home("areas.kv"), area_record("NODELIST").str() + area_record("ALPHA").str() +
                                     area_record("beta").str() + area_record("GAMMA").str() +
                                     area_record("FILES").str());
    byte_writer max = user_record("Max", 2, 240, 5, 0);
    // An address takes 8 bytes on disk, so after the main one at 36 the second and third slots lie
    // at 44 and 52.
    max.addr(44, 2, 240, 5, 1).addr(52, 21, 100, 7, 0);
    write_file(home("users.kv"), max.str() + user_record("Eva", 2, 240, 6, 0).str() +
                                     user_record("Otto", 1, 1, 1, 0).str());
    // Otto gets no block and so starts without subscriptions. In the modes bit 2 means receive:
    // Max with 2 receives NODELIST, Eva with 1 does not.
    write_file(home("userarea.kv"), userarea_block("Max", MAX, {{"ALPHA", 3}, {"NODELIST", 2}}) +
                                        userarea_block("Eva", EVA, {{"NODELIST", 1}}));
  }

  // Returns a copy; changes to it reach the table only through update_user, link_area or
  // unlink_area. EXPECT is used because ASSERT needs a function returning void, so after a miss
  // the test goes on with an empty record.
  user_rec link(const ftn_addr& a) {
    user_rec u;
    EXPECT_TRUE(find_user(a, u));
    return u;
  }

  // Flattens a list to strings such as "ALPHA:3", so that one comparison covers order, tags and
  // modes. A null list gives an empty vector.
  static std::vector<std::string> tags_of(const user_rec& u) {
    std::vector<std::string> tags;
    if (u.subs)
      for (const auto& e : u.subs->entries) tags.push_back(e.tag + ":" + std::to_string(e.mode));
    return tags;
  }
};

TEST_F(TablesTest, FindAreaWithStarVisitsEveryAreaOnceInTagOrder) {
  std::vector<std::string> seen;
  area_rec a;
  std::string pattern = "*";
  // find_area sets index to the place of its match; the increment steps past it, otherwise the
  // same area would be found again without end.
  for (int index = 0; find_area(pattern, a, index); ++index) seen.push_back(a.tag);
  EXPECT_EQ(seen, (std::vector<std::string>{"ALPHA", "BETA", "FILES", "GAMMA", "NODELIST"}));
}

TEST_F(TablesTest, FindAreaUpperCasesThePatternInPlace) {
  std::string pattern = "nodelist";
  area_rec a;
  int index = 0;
  ASSERT_TRUE(find_area(pattern, a, index));
  EXPECT_EQ(a.tag, "NODELIST");
  EXPECT_EQ(pattern, "NODELIST");
  EXPECT_EQ(index, 4);
}

TEST_F(TablesTest, FindAreaWithoutMatchLeavesTheIndexAtTheCount) {
  std::string pattern = "NOTHERE";
  area_rec a;
  int index = 0;
  EXPECT_FALSE(find_area(pattern, a, index));
  // Five areas are loaded, so 5 is one past the last valid index.
  EXPECT_EQ(index, 5);
  pattern = "ALPHA";
  // ALPHA lies at 0, so a search from 1 has already passed it.
  index = 1;
  EXPECT_FALSE(find_area(pattern, a, index)) << "the search starts at the index";
  EXPECT_EQ(index, 5);
}

// The searches by halves must answer exactly what a scan of the table answers,
// for plain tags, tags differing in case and masks, from every start index.
TEST_F(TablesTest, FindAreaAgreesWithAScanOfTheTable) {
  // add_area keeps the case of a tag, so the table now holds several tags that are equal but for
  // case. The characters [ and _ sort between the upper and lower case letters, so a search
  // folding case differently from the sort would go wrong here.
  for (const char* tag : {"Alpha", "ALPHA_1", "A[B]", "_X", "alpha", "ZED", "ALPHA"}) {
    area_rec a;
    a.tag = tag;
    ASSERT_EQ(add_area(a), 0) << tag;
  }
  std::vector<std::string> table;
  area_rec a;
  for (int i = 0; get_area_at(i, a); ++i) table.push_back(a.tag);

  for (const char* p : {"ALPHA", "alpha", "Alpha", "ALPHA_1", "_x", "ZED", "A\\[B]", "A*", "*A", "?ETA", "NONE", "_X",
                        "[AB]*", "*"}) {
    // The last start equals the table size: nothing is left to search, and the index must stay
    // there without a hit.
    for (int start = 0; start <= static_cast<int>(table.size()); ++start) {
      std::string pattern = p;
      int index = start;
      area_rec found;
      // Has to run before the scan below, which relies on find_area having put the pattern into
      // upper case.
      bool hit = find_area(pattern, found, index) != nullptr;
      int expected = static_cast<int>(table.size());
      for (int i = start; i < static_cast<int>(table.size()); ++i) {
        // The first match from start on is the reference, so among equal tags the lowest index
        // must win.
        if (match_pattern(pattern, table[i])) {
          expected = i;
          break;
        }
      }
      SCOPED_TRACE(std::string("pattern ") + p + " from " + std::to_string(start));
      EXPECT_EQ(index, expected);
      EXPECT_EQ(hit, expected < static_cast<int>(table.size()));
      if (hit) {
        EXPECT_EQ(found.tag, table[expected]);
      }
    }
  }
}

TEST_F(TablesTest, ForgottenTablesAreReadAgainAndTheirChangesDropped) {
  std::string pattern = "GAMMA";
  area_rec a;
  int index = 0;
  ASSERT_TRUE(find_area(pattern, a, index));
  a.desc = "Neu";
  ASSERT_EQ(update_area(a), 0);
  cfg().split_size = 7777;
  forget_tables();
  // The mark must go together with the dropped change, since the table read next is the one from
  // the file.
  EXPECT_FALSE(the_config().tables_changed & TABLE_AREAS);
  pattern = "GAMMA";
  // The index is still 3 from the first search. GAMMA lies at 3 again after the reload, so the
  // search finds it at once.
  ASSERT_TRUE(find_area(pattern, a, index));
  EXPECT_EQ(a.desc, "") << "read again from the file";
  EXPECT_EQ(cfg().split_size, 7777) << "the configuration stays";
}

TEST_F(TablesTest, UpdateAreaStoresByTagIgnoringCase) {
  std::string pattern = "GAMMA";
  area_rec a;
  int index = 0;
  ASSERT_TRUE(find_area(pattern, a, index));
  EXPECT_FALSE(the_config().tables_changed & TABLE_AREAS);
  a.desc = "Neu";
  a.tag = "gamma";
  EXPECT_EQ(update_area(a), 0);
  EXPECT_TRUE(the_config().tables_changed & TABLE_AREAS);
  area_rec again;
  // GAMMA's place, after ALPHA, BETA and FILES; the record was replaced there although the copy
  // carried the tag in lower case.
  ASSERT_TRUE(get_area_at(3, again));
  EXPECT_EQ(again.desc, "Neu");

  area_rec unknown;
  unknown.tag = "UNKNOWN";
  EXPECT_EQ(update_area(unknown), 1);
}

TEST_F(TablesTest, AddAreaKeepsTheTagOrder) {
  const struct {
    const char* tag;
    int index;
  } cases[] = {
      {"AARDVARK", 0},  // sorts first
      {"ZULU", 6},      // sorts last
      {"beta", 3},      // after the equal tag BETA
      {"DELTA", 4},
  };
  // The additions build on each other, so each index counts the earlier ones: with AARDVARK in,
  // six areas take 0 to 5 and ZULU lands at 6; beta then follows BETA at 2, and DELTA follows
  // beta.
  for (const auto& c : cases) {
    area_rec a;
    a.tag = c.tag;
    a.desc = "new";
    ASSERT_EQ(add_area(a), 0) << c.tag;
    area_rec at;
    ASSERT_TRUE(get_area_at(c.index, at)) << c.tag;
    EXPECT_EQ(at.tag, c.tag);
    EXPECT_EQ(at.desc, "new");
  }
  EXPECT_EQ(area_count(), 9);
  EXPECT_TRUE(the_config().tables_changed & TABLE_AREAS);
}

TEST_F(TablesTest, AddAreaRefusesThe65536thArea) {
  ASSERT_EQ(load_areas(), 0);
  char tag[16];
  for (int i = area_count(); i < 65535; ++i) {
    // Seven characters with leading zeros, such as Z000005: each tag sorts after all before it.
    std::snprintf(tag, sizeof tag, "Z%06d", i);
    area_rec a;
    a.tag = tag;
    ASSERT_EQ(add_area(a), 0) << i;
  }
  area_rec one_more;
  // Would sort to the very front; the unchanged count below shows that the refusal comes without
  // an insertion.
  one_more.tag = "AAA";
  EXPECT_EQ(add_area(one_more), 1);
  EXPECT_EQ(area_count(), 65535);
}

TEST_F(TablesTest, FindUserByAnyOfItsAddresses) {
  const struct {
    ftn_addr addr;
    const char* name;
  } cases[] = {
      {{2, 240, 5, 0}, "Max"}, {{2, 240, 5, 1}, "Max"}, {{21, 100, 7, 0}, "Max"},
      {{2, 240, 6, 0}, "Eva"}, {{1, 1, 1, 0}, "Otto"},  {{2, 240, 7, 0}, nullptr},
      {{0, 0, 0, 0}, nullptr},  // empty slots never match
  };
  for (const auto& c : cases) {
    user_rec u;
    user_rec* found = find_user(c.addr, u);
    SCOPED_TRACE(format_addr(c.addr));
    if (!c.name) {
      EXPECT_FALSE(found);
      continue;
    }
    ASSERT_TRUE(found);
    EXPECT_EQ(u.name, c.name);
  }
}

TEST_F(TablesTest, FindUserTakesTheFirstLinkInTableOrder) {
  // Eva also holds Otto's address; Otto sorts first (zone 1).
  user_rec eva = link(EVA);
  eva.addr[3] = OTTO;
  ASSERT_EQ(update_user(eva), 0);
  user_rec u;
  ASSERT_TRUE(find_user(OTTO, u));
  EXPECT_EQ(u.name, "Otto");
  // And Max's point address now also belongs to Eva, who sorts after Max.
  eva.addr[4] = {2, 240, 5, 1};
  ASSERT_EQ(update_user(eva), 0);
  ASSERT_TRUE(find_user({2, 240, 5, 1}, u));
  EXPECT_EQ(u.name, "Max");
  // The search above answers Max, so Eva is fetched by her main address to show that her new slot
  // was stored all the same.
  ASSERT_TRUE(find_user({2, 240, 6, 0}, u));
  EXPECT_EQ(u.addr[4], (ftn_addr{2, 240, 5, 1}));
}

TEST_F(TablesTest, FindUserByHashOfTheMainAddress) {
  user_rec u;
  ASSERT_TRUE(find_user_by_hash(addr_hash(EVA), u));
  EXPECT_EQ(u.name, "Eva");
  EXPECT_FALSE(find_user_by_hash(addr_hash({2, 240, 5, 1}), u)) << "only the main address counts";
}

TEST_F(TablesTest, UpdateUserMarksOnlyWhatDiffers) {
  user_rec max = link(MAX);
  ASSERT_EQ(update_user(max), 0);
  EXPECT_EQ(the_config().tables_changed, 0u) << "an unchanged record marks nothing";

  // Replaces Max's two entries by one. Only the list differs from the table, so only the
  // subscription bit may be set.
  max.subs = make_subscription_list({{"ALPHA", 3}});
  ASSERT_EQ(update_user(max), 0);
  EXPECT_EQ(the_config().tables_changed, TABLE_USERAREAS);

  max.level = 9;
  ASSERT_EQ(update_user(max), 0);
  // The bits add up: the one set by the earlier list change stays when the link record changes
  // too.
  EXPECT_EQ(the_config().tables_changed, TABLE_USERAREAS | TABLE_USERS);
  EXPECT_EQ(link(MAX).level, 9);
  EXPECT_EQ(link(MAX).subscription_count(), 1u);

  user_rec stranger;
  // A link is looked up for update by its main address; no link has this one, so the result is 1.
  stranger.addr[0] = {2, 240, 99, 0};
  EXPECT_EQ(update_user(stranger), 1);
}

TEST_F(TablesTest, LinkingKeepsTheListInTagOrder) {
  user_rec eva = link(EVA);
  for (const char* tag : {"beta", "ALPHA", "GAMMA"}) {
    // link_area turns its tag into upper case in place and therefore needs a string it can change.
    std::string t = tag;
    ASSERT_EQ(link_area(eva, t, 3, false), 0) << tag;
  }
  const std::vector<std::string> expected{"ALPHA:3", "BETA:3", "GAMMA:3", "NODELIST:1"};
  EXPECT_EQ(tags_of(eva), expected) << "the caller's copy";
  EXPECT_EQ(tags_of(link(EVA)), expected) << "the table";
  EXPECT_TRUE(the_config().tables_changed & TABLE_USERAREAS);
  EXPECT_FALSE(the_config().tables_changed & TABLE_USERS);
}

TEST_F(TablesTest, LinkingAnExistingAreaChangesTheModeOnlyWhenAsked) {
  user_rec max = link(MAX);
  std::string tag = "alpha";
  // A leftover error value, to prove that the call clears it: result 1 with sys_errno 0 means
  // already linked, not a failure.
  sys_errno = 5;
  EXPECT_EQ(link_area(max, tag, 1, false), 1);
  EXPECT_EQ(sys_errno, 0);
  EXPECT_EQ(tag, "ALPHA");
  EXPECT_EQ(tags_of(link(MAX)), (std::vector<std::string>{"ALPHA:3", "NODELIST:2"}));
  EXPECT_FALSE(the_config().tables_changed & TABLE_USERAREAS);

  EXPECT_EQ(link_area(max, tag, 1, true), 0);
  EXPECT_EQ(tags_of(max), (std::vector<std::string>{"ALPHA:1", "NODELIST:2"}));
  EXPECT_EQ(tags_of(link(MAX)), (std::vector<std::string>{"ALPHA:1", "NODELIST:2"}));
  EXPECT_TRUE(the_config().tables_changed & TABLE_USERAREAS);
  // Writes out whatever the logs still hold; without it a pending account line would go unnoticed.
  flush_run_logs(true);
  EXPECT_FALSE(file_exists(host("acc/max.acc"))) << "a mode change writes no account line";
}

TEST_F(TablesTest, LinkingCutsTheTagTo49Characters) {
  user_rec otto = link(OTTO);
  std::string tag(60, 'q');
  ASSERT_EQ(link_area(otto, tag, 2, false), 0);
  // The caller's string is put into upper case but keeps its 60 characters; only the stored entry
  // is cut, as the file has 50 bytes for a tag with its terminating zero.
  EXPECT_EQ(tag, std::string(60, 'Q'));
  ASSERT_EQ(otto.subscription_count(), 1u);
  EXPECT_EQ(otto.subs->entries[0].tag, std::string(49, 'Q'));
}

TEST_F(TablesTest, UnlinkRemovesTheEntry) {
  user_rec max = link(MAX);
  std::string tag = "Alpha";
  ASSERT_EQ(unlink_area(max, tag), 0);
  EXPECT_EQ(tag, "ALPHA");
  EXPECT_EQ(tags_of(max), (std::vector<std::string>{"NODELIST:2"}));
  EXPECT_EQ(tags_of(link(MAX)), (std::vector<std::string>{"NODELIST:2"}));
}

TEST_F(TablesTest, UnlinkOfAnAreaNotSubscribedWritesNothing) {
  user_rec max = link(MAX);
  std::string tag = "GAMMA";
  EXPECT_EQ(unlink_area(max, tag), 1);
  EXPECT_EQ(the_config().tables_changed, 0u);
  flush_run_logs(true);
  EXPECT_FALSE(file_exists(host("acc/max.acc")));
}

TEST_F(TablesTest, ChangesOfALinkNotInTheTableFail) {
  ASSERT_EQ(load_userareas(nullptr), 0);
  user_rec stranger = link(MAX);
  // Still Max's name and list, but a main address the table does not know, so storing the changed
  // list must fail.
  stranger.addr[0] = {2, 240, 99, 0};
  std::string tag = "GAMMA";
  EXPECT_EQ(link_area(stranger, tag, 3, false), 1);
  EXPECT_EQ(stranger.subscription_count(), 3u) << "the copy was changed";
  // The copy's third entry must not show through in the list the table holds for Max.
  EXPECT_EQ(tags_of(link(MAX)), (std::vector<std::string>{"ALPHA:3", "NODELIST:2"}));
}

TEST_F(TablesTest, FindSubscriptionUpperCasesAndRunsFromTheIndex) {
  user_rec max = link(MAX);
  std::string pattern = "*l*";
  userarea_rec e;
  int index = 0;
  ASSERT_TRUE(find_subscription(max, pattern, e, index));
  EXPECT_EQ(pattern, "*L*");
  EXPECT_EQ(e.tag, "ALPHA");
  EXPECT_EQ(e.mode, 3);
  EXPECT_EQ(index, 0);
  // As with areas, the caller steps past the match to go on; the index counts places in the link's
  // own list, not in the area table.
  ++index;
  ASSERT_TRUE(find_subscription(max, pattern, e, index));
  EXPECT_EQ(e.tag, "NODELIST");
  EXPECT_EQ(index, 1);
  ++index;
  EXPECT_FALSE(find_subscription(max, pattern, e, index));

  pattern = "nodelist";
  index = 0;
  ASSERT_TRUE(find_subscription(max, pattern, e, index));
  EXPECT_EQ(index, 1);
  EXPECT_EQ(e.mode, 2);
  EXPECT_TRUE(subscriptions_available());
}

TEST_F(TablesTest, AListOutOfOrderInTheFileIsSearchedAndExtendedAsItStands) {
  // Replaces the whole file before the first lookup loads it. A search by halves that trusted the
  // order would miss ALPHA behind GAMMA.
  write_file(home("userarea.kv"), userarea_block("Otto", OTTO, {{"GAMMA", 3}, {"ALPHA", 1}}));
  user_rec otto = link(OTTO);
  std::string tag = "ALPHA";
  userarea_rec e;
  int index = 0;
  ASSERT_TRUE(find_subscription(otto, tag, e, index));
  EXPECT_EQ(index, 1);
  EXPECT_EQ(e.mode, 1);
  // A new tag goes before the first entry that sorts after it.
  tag = "BETA";
  // GAMMA at 0 is the first entry sorting after BETA, so BETA goes in front of it; ALPHA stays
  // last, as the list is not sorted anew.
  ASSERT_EQ(link_area(otto, tag, 2, false), 0);
  EXPECT_EQ(tags_of(otto), (std::vector<std::string>{"BETA:2", "GAMMA:3", "ALPHA:1"}));
  tag = "ALPHA";
  ASSERT_EQ(unlink_area(otto, tag), 0);
  EXPECT_EQ(tags_of(link(OTTO)), (std::vector<std::string>{"BETA:2", "GAMMA:3"}));
}

// What the area index answers, computed the slow way: every link's
// find_subscription.
std::vector<std::pair<int, uint16_t>> subscribers_by_scan(const std::string& tag) {
  std::vector<std::pair<int, uint16_t>> result;
  user_rec u;
  // get_user_at does not load, so the link table must be in memory before this is called.
  for (int i = 0; get_user_at(i, u); ++i) {
    // A fresh copy for each link, because find_subscription changes its pattern.
    std::string pattern = tag;
    userarea_rec e;
    int index = 0;
    // One search from index 0 per link: a tag listed twice counts once, with the mode of its first
    // entry.
    if (find_subscription(u, pattern, e, index)) result.push_back({i, e.mode});
  }
  return result;
}

std::vector<std::pair<int, uint16_t>> subscribers_by_index(const std::string& tag) {
  std::vector<std::pair<int, uint16_t>> result;
  const auto* links = links_of_area(tag);
  EXPECT_TRUE(links);
  // EXPECT lets the function go on after a null result, so the pointer is tested again before use.
  if (links)
    for (const auto& s : *links) result.push_back({s.link, s.mode});
  return result;
}

TEST_F(TablesTest, AreaIndexFollowsEveryChange) {
  const std::vector<std::string> tags{"ALPHA", "BETA", "GAMMA", "NODELIST", "FILES"};
  ASSERT_EQ(load_userareas(nullptr), 0);
  // A fixed seed repeats the same sequence on each run, so a failing step number can be
  // reproduced.
  std::mt19937 random(7);
  for (int step = 0; step < 300; ++step) {
    user_rec u;
    ASSERT_TRUE(get_user_at(static_cast<int>(random() % 3), u));
    std::string tag = tags[random() % tags.size()];
    // Results are not checked: linking an area already there or unlinking one that is missing
    // returns 1 and is a normal step here.
    switch (random() % 4) {
      case 0:
        link_area(u, tag, static_cast<uint16_t>(random() % 4), false);
        break;
      case 1:
        link_area(u, tag, static_cast<uint16_t>(random() % 4), true);
        break;
      case 2:
        unlink_area(u, tag);
        break;
      default: {
        // A list made by hand, with a duplicate tag: the first entry counts.
        std::vector<userarea_rec> entries{{tag, 1}, {tag, 2}};
        // Replaces the link's whole list at once, so the index must also drop the areas the old
        // list had.
        u.subs = make_subscription_list(entries);
        update_user(u);
      }
    }
    for (const auto& t : tags) {
      SCOPED_TRACE("step " + std::to_string(step) + " tag " + t);
      // All five tags are compared after each step, since a change to one area must leave the
      // answers for the others right. ASSERT stops at the first step that differs.
      ASSERT_EQ(subscribers_by_index(t), subscribers_by_scan(t));
    }
  }
  std::string lower = "nodelist";
  // The index takes a tag in any case.
  EXPECT_EQ(subscribers_by_index(lower), subscribers_by_scan("NODELIST"));
}

TEST_F(TablesTest, LinksReceivingAnAreaAreThoseWithTheReceiveBit) {
  EXPECT_EQ(links_receiving_area("NODELIST"), (std::vector<int>{1})) << "Max receives, Eva only sends";
  EXPECT_EQ(links_receiving_area("alpha"), (std::vector<int>{1}));
  EXPECT_EQ(links_receiving_area("GAMMA"), (std::vector<int>{}));
  user_rec otto = link(OTTO);
  std::string tag = "NODELIST";
  ASSERT_EQ(link_area(otto, tag, USERAREA_RECEIVE, false), 0);
  // Otto was linked last but comes first: the result follows the table order of the links.
  EXPECT_EQ(links_receiving_area("NODELIST"), (std::vector<int>{0, 1}));
}

TEST_F(TablesTest, GetAtDoesNotLoad) {
  area_rec a;
  user_rec u;
  // No search has run yet, so the tables are still empty and even index 0 fails; code that walks a
  // table by index has to load it first.
  EXPECT_FALSE(get_area_at(0, a));
  EXPECT_FALSE(get_user_at(0, u));
  ASSERT_EQ(load_areas(), 0);
  EXPECT_TRUE(get_area_at(0, a));
}

}  // namespace
}  // namespace kestov
