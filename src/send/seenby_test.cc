// The SeenBy lists of outgoing TICs: the sorted writer, its limit and the
// plain fallback, both writing one address in full per line, and a comparison with a straightforward
// implementation of the list's definition on randomised nodes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <random>
#include <string>
#include <vector>

#include "config/config_file.h"
#include "config/tables.h"
#include "log/messages.h"
#include "send/tic_writer.h"
#include "send/tic_writer_test_support.h"
#include "util/text.h"

namespace kestov::testing {
namespace {

// The fixture keeps one entry, one area, one receiver and one buffer, so a test changes the single
// input it is about and calls sorted() or plain(). Its link table holds the receiver alone, and a
// receiver is left out of the links added to a list, so unless a test calls write_links() again
// the output comes from the received text and the own addresses.
class TicWriterSeenBy : public tic_node_test {
 protected:
  void SetUp() override {
    tic_node_test::SetUp();
    cfg().zone_domain = {};  // no own addresses unless a test asks for them
    write_links({{"Anna Alpha", {{2, 240, 10, 0}}, "SECRET", {{"PC_UTILS", 3}}}});
    ASSERT_TRUE(find_user({2, 240, 10, 0}, link));
    area = make_area("PC_UTILS");
    entry.tic_name = "abc00012.tic";
    entry.area_tag = "PC_UTILS";
    entry.file_name = "foo.zip";
    seenby = allocate_seenby_buffer();
    ASSERT_NE(seenby, nullptr);
  }
  void TearDown() override {
    free_seenby_buffer(seenby);
    tic_node_test::TearDown();
  }

  // Uses EXPECT because gtest's ASSERT macros need a function that returns void. The text is
  // returned even after a refusal, so that a caller passing 1 can check that nothing was written.
  std::string sorted(int expected_result = 0) {
    std::string out;
    EXPECT_EQ(write_seenby(entry, area, link, out, seenby), expected_result);
    return out;
  }
  std::string plain() {
    std::string out;
    write_seenby_plain(entry, area, link, out);
    return out;
  }

  tic_entry entry;
  user_rec link;
  area_rec area;
  // Starts as null because gtest runs TearDown() even when an ASSERT in SetUp() has stopped before
  // the allocation.
  seenby_buffer* seenby = nullptr;
};

TEST_F(TicWriterSeenBy, ExampleList) {
  // Order is by number: zone, net, node, then point, with the node itself ahead of its points.
  // 2:240/1 comes in twice and goes out once, so six words give five lines.
  entry.text = "SeenBy 2:240/5.2 2:241/3 2:240/1 2:240/5.1 2:240/5 2:240/1\n";
  EXPECT_EQ(sorted(),
            "SeenBy 2:240/1\n"
            "SeenBy 2:240/5\n"
            "SeenBy 2:240/5.1\n"
            "SeenBy 2:240/5.2\n"
            "SeenBy 2:241/3\n");
}

struct seenby_case {
  const char* name;
  std::string text;
  // Supplies the zone and net for a first word that lacks them; the cases that leave it empty
  // begin with a full address or have no address at all.
  ftn_addr from;
  std::string expected;
};

TEST_F(TicWriterSeenBy, ReadsBothFormsWritesOneFullAddressPerLine) {
  // A word takes the parts it leaves out from the address before it, but naming a node sets the
  // point back to 0: after 2:240/3.5 the word 6 means 2:240/6, not 2:240/6.5. A word with a point
  // alone keeps the node, so .2 after 6.1 gives 2:240/6.2. 5.0 equals 5 and is dropped as a
  // duplicate.
  const seenby_case cases[] = {
      {"words relative to the one before", "SeenBy 2:240/1 5 7.1\n", {},
       "SeenBy 2:240/1\nSeenBy 2:240/5\nSeenBy 2:240/7.1\n"},
      {"first word relative to From's zone and net", "SeenBy 3 4\n", {2, 240, 99, 0},
       "SeenBy 2:240/3\nSeenBy 2:240/4\n"},
      {"chain goes on over lines", "SeenBy 2:240/3\nseenby 4 5\n", {},
       "SeenBy 2:240/3\nSeenBy 2:240/4\nSeenBy 2:240/5\n"},
      {"one address per received line", "SeenBy 2:240/3\nSeenBy 1:100/4.2\nSeenBy 2:240/2\n", {},
       "SeenBy 1:100/4.2\nSeenBy 2:240/2\nSeenBy 2:240/3\n"},
      {"several blanks between words", "SeenBy   2:240/3    4  \n", {}, "SeenBy 2:240/3\nSeenBy 2:240/4\n"},
      {"point not given is 0", "SeenBy 2:240/3.5 6\n", {}, "SeenBy 2:240/3.5\nSeenBy 2:240/6\n"},
      {"net only changes", "SeenBy 1:1/1 2/2 3/3\n", {}, "SeenBy 1:1/1\nSeenBy 1:2/2\nSeenBy 1:3/3\n"},
      {"zones", "SeenBy 3:1/1 2:1/1 1:1/1\n", {}, "SeenBy 1:1/1\nSeenBy 2:1/1\nSeenBy 3:1/1\n"},
      {"point after a full address", "SeenBy 2:240/5.1 2:240/5\n", {}, "SeenBy 2:240/5\nSeenBy 2:240/5.1\n"},
      {"points of another node", "SeenBy 2:240/5 6.1 .2\n", {},
       "SeenBy 2:240/5\nSeenBy 2:240/6.1\nSeenBy 2:240/6.2\n"},
      {"point after a point of another node", "SeenBy 2:240/5.1 6.1\n", {},
       "SeenBy 2:240/5.1\nSeenBy 2:240/6.1\n"},
      {"duplicates dropped", "SeenBy 2:240/5 2:240/5 5 5.0\n", {}, "SeenBy 2:240/5\n"},
      {"largest numbers", "SeenBy 65535:65535/65535.65535\n", {}, "SeenBy 65535:65535/65535.65535\n"},
      {"word of more than 40 characters is cut",
       "SeenBy 2:240/1xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx.5\n", {}, "SeenBy 2:240/1\n"},
      {"keyword with a tab", "SeenBy\t2:240/1\n", {}, "SeenBy 2:240/1\n"},
      {"no SeenBy at all", "Desc x\n", {}, ""},
      {"keyword alone", "SeenBy\n", {}, ""},
  };
  for (const seenby_case& c : cases) {
    SCOPED_TRACE(c.name);
    entry.text = c.text;
    entry.from = c.from;
    // The only other link is the receiver itself.
    EXPECT_EQ(sorted(), c.expected);
  }
}

TEST_F(TicWriterSeenBy, LongListsAreNotJoinedIntoLines) {
  // The second line starts with 1012.3, which gets zone 1 and net 100 from the last word of the
  // line above. The 17 received addresses must come out as 17 lines.
  entry.text =
      "SeenBy 1:100/1 1001 1002 1003 1004 1005 1006 1007 1008 1009 1010 1011 1012 1012.1 1012.2\n"
      "SeenBy 1012.3 1013\n";
  std::string out = sorted();
  EXPECT_EQ(out,
            "SeenBy 1:100/1\nSeenBy 1:100/1001\nSeenBy 1:100/1002\nSeenBy 1:100/1003\nSeenBy 1:100/1004\n"
            "SeenBy 1:100/1005\nSeenBy 1:100/1006\nSeenBy 1:100/1007\nSeenBy 1:100/1008\nSeenBy 1:100/1009\n"
            "SeenBy 1:100/1010\nSeenBy 1:100/1011\nSeenBy 1:100/1012\nSeenBy 1:100/1012.1\n"
            "SeenBy 1:100/1012.2\nSeenBy 1:100/1012.3\nSeenBy 1:100/1013\n");
}

TEST_F(TicWriterSeenBy, EveryLineHoldsOneFullAddress) {
  std::string text = "SeenBy 2:5/1";
  // The step of 37 gives nodes of two to five digits, the largest being 400 * 37 = 14800, which
  // stays below the 65535 an address part can hold.
  for (int i = 2; i <= 400; ++i) {
    text += ' ';
    text += std::to_string(i * 37);
  }
  entry.text = text + "\n";
  std::string out = sorted();
  std::vector<int> nodes;
  size_t start = 0;
  while (start < out.size()) {
    size_t lf = out.find('\n', start);
    ASSERT_NE(lf, std::string::npos);
    std::string line = out.substr(start, lf - start);
    // "SeenBy 2:5/" is 11 characters long, so the node starts at offset 11. Nothing but digits may
    // follow it, which rules out a point or a second address on the line.
    ASSERT_EQ(line.substr(0, 11), "SeenBy 2:5/") << line;
    ASSERT_EQ(line.find_first_not_of("0123456789", 11), std::string::npos) << line;
    nodes.push_back(std::stoi(line.substr(11)));
    start = lf + 1;
  }
  std::vector<int> expected;
  // Ascending numbers show that nodes are compared as numbers. Sorted as text, 1036 (28 * 37)
  // would come before 111 (3 * 37).
  for (int i = 1; i <= 400; ++i) expected.push_back(i == 1 ? 1 : i * 37);
  EXPECT_EQ(nodes, expected);
}

TEST_F(TicWriterSeenBy, OwnAddressesOfTheAreasDomain) {
  cfg().zone_domain[0] = {0, 6, "broken"};  // a bound of 0: the entry does not count
  cfg().zone_domain[1] = {2, 3, "fidonet"};
  cfg().zone_domain[2] = {1, 6, "later"};   // covers zone 2 too, but comes later
  // The area's own address is in zone 2, so entry 1 with zones 2 to 3 decides. It lets in 3:7/7
  // and keeps out 4:9/9; had either of the entries reaching up to zone 6 been used, 4:9/9 would be
  // listed as well.
  cfg().aka[3] = {3, 7, 7, 0};
  cfg().aka[4] = {4, 9, 9, 0};
  entry.text = "SeenBy 1:1/1\n";
  EXPECT_EQ(sorted(), "SeenBy 1:1/1\nSeenBy 2:240/5\nSeenBy 2:240/5.1\nSeenBy 3:7/7\n");
  area.aka = 2;  // 21:1/100, a zone no entry covers now
  EXPECT_EQ(sorted(), "SeenBy 1:1/1\n");
}

TEST_F(TicWriterSeenBy, LinksThatGetTheFile) {
  // In the modes, bit 2 stands for receiving, so 2 and 3 get the file and 1 does not. Emil's tag
  // merely begins with the area's tag and must not match. Dora's second address is the one used as
  // sender below, yet her first address is the one listed.
  write_links({
      {"Anna Alpha", {{2, 240, 10, 0}}, "SECRET", {{"PC_UTILS", 3}}},
      {"Twin Of Anna", {{2, 240, 10, 0}, {2, 240, 11, 0}}, "T", {}},
      {"Bert Beta", {{2, 241, 3, 0}}, "B", {{"PC_UTILS", 2}}},
      {"Carl Gamma", {{2, 240, 20, 0}}, "C", {{"PC_UTILS", 1}}},
      {"Dora Delta", {{2, 242, 1, 0}, {2, 999, 9, 0}}, "D", {{"A_AREA", 2}, {"PC_UTILS", 2}}},
      {"Emil Epsilon", {{2, 243, 1, 0}}, "E", {{"PC_UTILSX", 3}}},
  });
  entry.text = "";
  entry.from = {2, 999, 9, 0};
  // Not the receiver, not the sender (by any of its addresses), not a link
  // without the receive bit or without the area.
  EXPECT_EQ(sorted(), "SeenBy 2:241/3\n");
  // With no sender set, Dora is no longer taken for the link the file came from, and her main
  // address 2:242/1 appears.
  entry.from = {};
  EXPECT_EQ(sorted(), "SeenBy 2:241/3\nSeenBy 2:242/1\n");
  // The receiver's address stays when the file has been there already.
  entry.text = "SeenBy 2:240/10\n";
  EXPECT_EQ(sorted(), "SeenBy 2:240/10\nSeenBy 2:241/3\nSeenBy 2:242/1\n");
}

TEST_F(TicWriterSeenBy, TooManyFallsBackToPlain) {
  // Zones 1 to 6 cover the area's own zone 2 and both zone 2 addresses; the third own address,
  // 21:1/100, lies outside.
  cfg().zone_domain[0] = {1, 6, "fidonet"};  // two own addresses
  std::string words;
  for (int i = 1; i <= 2497; ++i) words += " 1:1/" + std::to_string(i);
  entry.text = "SeenBy" + words + "\n";
  // 2,497 words and 2 own addresses: 2,499 addresses are handled.
  std::string out = sorted();
  std::string lines;
  for (int i = 1; i <= 2497; ++i) lines += "SeenBy 1:1/" + std::to_string(i) + "\n";
  EXPECT_EQ(out, lines + "SeenBy 2:240/5\nSeenBy 2:240/5.1\n");
  EXPECT_EQ(faults.out.find("Zu viele"), std::string::npos);

  // One more word and the list is refused.
  entry.text = "SeenBy" + words + " 1:1/2498\n";
  // 2,498 words and 2 own addresses make 2,500, one more than fits. The words alone would still
  // fit, so the refusal comes while the own addresses are added, and even then the output must
  // stay empty.
  EXPECT_EQ(sorted(1), "");
  EXPECT_NE(faults.out.find("TIC abc00012.tic: Zu viele SeenBy's!"), std::string::npos) << faults.out;

  // In the TIC the plain writer steps in, without limit, one address a line.
  ASSERT_EQ(write_tic("d:\\out\\kv000001.tic", entry, link, area, FORWARD, seenby), 0);
  std::string tic = read_file(host("out/kv000001.tic"));
  std::string tic_lines;
  for (int i = 1; i <= 2498; ++i) tic_lines += "SeenBy 1:1/" + std::to_string(i) + "\r\n";
  // The search text starts with the end of the line before and finishes with the Pw line, so it
  // also proves that nothing stands before, between or after the expected SeenBy lines.
  EXPECT_NE(tic.find("\r\n" + tic_lines + "SeenBy 2:240/5\r\nSeenBy 2:240/5.1\r\nPw "), std::string::npos);
}

TEST_F(TicWriterSeenBy, TooManyWordsAlone) {
  std::string words;
  // No own addresses are configured here, so the limit is reached while the received words are
  // still being read. Both calls below share one buffer, and the second has to return 1 and give
  // the message again.
  for (int i = 1; i <= 3000; ++i) words += " 1:1/" + std::to_string(i);
  entry.text = "SeenBy" + words + "\n";
  EXPECT_EQ(sorted(1), "");
  EXPECT_NE(faults.out.find("Zu viele SeenBy's!"), std::string::npos);
  // The same file again: the refusal is not forgotten.
  faults.out.clear();
  EXPECT_EQ(sorted(1), "");
  EXPECT_NE(faults.out.find("Zu viele SeenBy's!"), std::string::npos);
}

TEST_F(TicWriterSeenBy, PlainWriter) {
  write_links({
      {"Anna Alpha", {{2, 240, 10, 0}}, "SECRET", {{"PC_UTILS", 3}}},
      {"Bert Beta", {{2, 241, 3, 0}}, "B", {{"PC_UTILS", 2}}},
      {"Dora Delta", {{2, 242, 1, 0}}, "D", {{"PC_UTILS", 2}}},
  });
  cfg().zone_domain[0] = {1, 6, "fidonet"};
  // A received line with several addresses becomes a line for each, in text
  // order, duplicates kept; then the own addresses, then the links.
  entry.text = "seenby 2:240/5 2:240/5\nDesc x\nSeenBy\t7 241/3.1\nSEENBY 1:1/1\n";
  // This sender belongs to none of the links, so Bert and Dora both stay in. 2:240/5 is expected
  // three times, twice as received and once as an own address. The Desc line does not break the
  // chain: the 7 after it still becomes 2:240/7.
  entry.from = {2, 999, 9, 0};
  EXPECT_EQ(plain(),
            "SeenBy 2:240/5\n"
            "SeenBy 2:240/5\n"
            "SeenBy 2:240/7\n"
            "SeenBy 2:241/3.1\n"
            "SeenBy 1:1/1\n"
            "SeenBy 2:240/5\n"
            "SeenBy 2:240/5.1\n"
            "SeenBy 2:241/3\n"
            "SeenBy 2:242/1\n");
  // The first word of the first line is relative to From's zone and net.
  entry.text = "SeenBy 17 18.2\n";
  // Without a domain entry the own addresses disappear, while the links are still added. The
  // sender 2:999/9 lends its zone and net, so 17 becomes 2:999/17.
  cfg().zone_domain = {};
  EXPECT_EQ(plain(), "SeenBy 2:999/17\nSeenBy 2:999/18.2\nSeenBy 2:241/3\nSeenBy 2:242/1\n");
}

TEST_F(TicWriterSeenBy, NoBufferMeansPlain) {
  entry.text = "SeenBy 2:240/5\n";
  std::string out;
  // The result 1 with untouched output is the same answer as for a list that is too long, so a
  // caller can turn to the plain writer in both cases.
  EXPECT_EQ(write_seenby(entry, area, link, out, nullptr), 1);
  EXPECT_EQ(out, "");
}

TEST_F(TicWriterSeenBy, LinkTableNotLoadable) {
  // SetUp() has already read the link table through find_user(). The state is reset so that the
  // table must be loaded again and the open error set below takes effect.
  reset_config_state();
  cfg().aka[0] = {2, 240, 5, 0};
  cfg().zone_domain[0] = {1, 6, "fidonet"};
  faults.target = "users.kv";
  faults.open_error = EACCES;
  entry.text = "SeenBy 2:240/7\n";
  // A table that cannot be read also gives 1, but without the message about too many addresses.
  // The plain writer still delivers the received and the own addresses and leaves out the links.
  EXPECT_EQ(sorted(1), "");
  EXPECT_EQ(faults.out.find("Zu viele"), std::string::npos);
  EXPECT_EQ(plain(), "SeenBy 2:240/7\nSeenBy 2:240/5\n");
}

// ---------------------------------------------------------------------------
// The list as defined, built the long way: every link of the table asked for
// its subscription, the addresses gathered in one array, sorted, one line each.

std::string full_line(const ftn_addr& a) {
  // The longest line, "SeenBy 65535:65535/65535.65535" with its line feed, takes 31 characters, so
  // 64 leave room to spare.
  char text[64];
  if (a.point != 0)
    std::snprintf(text, sizeof text, "SeenBy %u:%u/%u.%u\n", a.zone, a.net, a.node, a.point);
  else
    std::snprintf(text, sizeof text, "SeenBy %u:%u/%u\n", a.zone, a.net, a.node);
  return text;
}

// The received SeenBy addresses, each word relative to the one before.
std::vector<ftn_addr> reference_received(const tic_entry& entry) {
  std::vector<ftn_addr> out;
  // parse_addr() changes this address in place, so it carries the parts a word leaves out, across
  // line ends too. At the start it has the sender's zone and net, with node and point 0.
  ftn_addr previous{entry.from.zone, entry.from.net, 0, 0};
  const std::string& text = entry.text;
  size_t pos = 0;
  while (pos < text.size()) {
    size_t lf = text.find('\n', pos);
    std::string line = text.substr(pos, lf == std::string::npos ? std::string::npos : lf - pos);
    pos = lf == std::string::npos ? text.size() : lf + 1;
    if (line.size() < 6 || !equal_nocase(line.substr(0, 6), "SeenBy")) continue;
    // Skips the keyword and the one character after it, blank or tab. The length check is needed
    // because substr(7) on a line of just six characters would throw.
    std::string value = line.size() > 6 ? line.substr(7) : "";
    size_t w = 0;
    while (w < value.size()) {
      size_t blank = value.find(' ', w);
      if (blank == std::string::npos) blank = value.size();
      // Several blanks in a row make empty words, which must not count as a repeat of the address
      // before.
      if (blank > w) {
        parse_addr(value.substr(w, std::min<size_t>(blank - w, 40)), previous);
        out.push_back(previous);
      }
      w = blank + 1;
    }
  }
  return out;
}

// Fills one array in the order received words, own addresses, links, then sorts it. Output is
// written in the last step, so a return of 1 leaves out as it was.
int reference_seenby(const tic_entry& entry, const area_rec& area, const user_rec& receiver, std::string& out) {
  std::vector<ftn_addr> slot(MAX_SEENBY);
  slot[0] = {entry.from.zone, entry.from.net, 0, 0};
  int n = 0;
  auto too_many = [&] {
    // One slot stays unused: with a MAX_SEENBY of 2500 the 2,499th address passes (2498 + 1 <
    // 2500) and the 2,500th is refused. Duplicates count too, since they are dropped after this
    // check. The message has to match the writer's exactly, because the test compares the logged
    // text.
    if (n + 1 < MAX_SEENBY) return false;
    error_msg("TIC %-12s: Zu viele SeenBy's!", entry.tic_name.c_str());
    return true;
  };
  const std::string& text = entry.text;
  size_t pos = 0;
  while (pos < text.size()) {
    size_t lf = text.find('\n', pos);
    std::string line = text.substr(pos, lf == std::string::npos ? std::string::npos : lf - pos);
    pos = lf == std::string::npos ? text.size() : lf + 1;
    if (line.size() < 6 || !equal_nocase(line.substr(0, 6), "SeenBy")) continue;
    std::string value = line.size() > 6 ? line.substr(7) : "";
    size_t w = 0;
    while (w < value.size()) {
      size_t blank = value.find(' ', w);
      if (blank == std::string::npos) blank = value.size();
      if (blank > w) {
        if (too_many()) return 1;
        // Copying the address before gives parse_addr() its defaults. For the first word, slot 0
        // already holds the sender's zone and net.
        if (n > 0) slot[n] = slot[n - 1];
        parse_addr(value.substr(w, std::min<size_t>(blank - w, 40)), slot[n]);
        ++n;
      }
      w = blank + 1;
    }
  }
  ftn_addr own = cfg().aka[area.aka];
  for (const zone_domain_rec& d : cfg().zone_domain) {
    // An entry with a bound of 0 is unused. As the low bound is then at least 1 for an entry that
    // counts, empty own address slots with zone 0 drop out in the loop below.
    if (d.low_zone == 0 || d.high_zone == 0 || own.zone < d.low_zone || own.zone > d.high_zone) continue;
    for (const ftn_addr& a : cfg().aka) {
      if (a.zone < d.low_zone || a.zone > d.high_zone) continue;
      if (too_many()) return 1;
      slot[n++] = a;
    }
    // The first entry that covers the area's own zone decides; later ones are not looked at even
    // if they overlap.
    break;
  }
  if (load_users()) return 1;
  for (int i = 0; i < user_count(); ++i) {
    user_rec u;
    get_user_at(i, u);
    // The sender is recognised by any of its addresses, the receiver by its first one alone.
    if (addr_in_list(entry.from, u.addr.data(), MAX_USER_ADDR)) continue;
    if (u.addr[0] == receiver.addr[0]) continue;
    ftn_addr main = u.addr[0];
    std::string pattern = area.tag;
    userarea_rec sub;
    int index = 0;
    if (!find_subscription(u, pattern, sub, index) || !(sub.mode & USERAREA_RECEIVE)) continue;
    if (too_many()) return 1;
    slot[n++] = main;
  }
  if (n == 0) return 0;
  // Sorts the n used slots and not the empty rest. Equal addresses end up side by side, so
  // comparing with the last one kept is enough to drop duplicates.
  std::sort(slot.begin(), slot.begin() + n, [](const ftn_addr& a, const ftn_addr& b) { return compare_addr(a, b) < 0; });
  std::vector<ftn_addr> list;
  for (int i = 0; i < n; ++i)
    if (list.empty() || !(list.back() == slot[i])) list.push_back(slot[i]);
  for (const ftn_addr& a : list) out += full_line(a);
  return 0;
}

// Same three sources in the same order as reference_seenby(), but written at once: no sorting, no
// limit, duplicates kept. If the link table fails to load, the lines written so far stand.
void reference_plain(const tic_entry& entry, const area_rec& area, const user_rec& receiver, std::string& out) {
  for (const ftn_addr& a : reference_received(entry)) out += full_line(a);
  ftn_addr own = cfg().aka[area.aka];
  for (const zone_domain_rec& d : cfg().zone_domain) {
    if (d.low_zone == 0 || d.high_zone == 0 || own.zone < d.low_zone || own.zone > d.high_zone) continue;
    for (const ftn_addr& a : cfg().aka)
      if (a.zone >= d.low_zone && a.zone <= d.high_zone) out += full_line(a);
    break;
  }
  if (load_users()) return;
  for (int i = 0; i < user_count(); ++i) {
    user_rec u;
    get_user_at(i, u);
    if (addr_in_list(entry.from, u.addr.data(), MAX_USER_ADDR) || u.addr[0] == receiver.addr[0]) continue;
    ftn_addr main = u.addr[0];
    std::string pattern = area.tag;
    userarea_rec sub;
    int index = 0;
    if (find_subscription(u, pattern, sub, index) && (sub.mode & USERAREA_RECEIVE)) out += full_line(main);
  }
}

// PC_UTILS and PC_UTILS2 share a beginning, which tests that tags are compared in full, and both
// fit the pattern PC_UT* used for the last file of a node.
const char* const TAGS[] = {"PC_UTILS", "GAMES", "NEWS", "PC_UTILS2", "OS2"};

// A node with distinct link addresses, random subscriptions, own addresses
// and domain ranges.
class random_node {
 public:
  // The seed fixes the whole sequence of draws, so a failing seed can be run again. An added or
  // moved pick() shifts everything drawn after it.
  explicit random_node(unsigned seed) : random_(seed) {}

  int pick(int low, int high) { return std::uniform_int_distribution<int>(low, high)(random_); }

  ftn_addr fresh_address() {
    for (;;) {
      ftn_addr a{static_cast<uint16_t>(pick(1, 4)), static_cast<uint16_t>(pick(100, 103)),
                 static_cast<uint16_t>(pick(1, 40)), static_cast<uint16_t>(pick(0, 3) == 0 ? pick(1, 3) : 0)};
      // Distinct addresses keep sender and receiver matches unambiguous. There are 4 * 4 * 40 * 4
      // = 2560 possible addresses, and a node uses at most 133 (120 for 40 links, 7 own, 6
      // senders), so the loop ends soon. Much larger nodes would need wider ranges.
      if (std::find(used_.begin(), used_.end(), a) == used_.end()) {
        used_.push_back(a);
        return a;
      }
    }
  }

  std::vector<link_spec> links(int count) {
    std::vector<link_spec> out;
    for (int i = 0; i < count; ++i) {
      link_spec l;
      l.name = "Link " + std::to_string(i);
      int addresses = pick(1, 3);
      for (int a = 0; a < addresses; ++a) l.addresses.push_back(fresh_address());
      for (const char* tag : TAGS)
        if (pick(0, 2) != 0) l.subscriptions.push_back({tag, static_cast<uint16_t>(pick(0, 3))});
      std::sort(l.subscriptions.begin(), l.subscriptions.end());
      out.push_back(l);
    }
    return out;
  }

  void configure() {
    cfg().aka = {};
    cfg().zone_domain = {};
    // Draws may hit the same slot, so there can be fewer than six own addresses. Slot 0 is set
    // afterwards and is therefore never empty.
    for (int i = 0; i < 6; ++i) cfg().aka[pick(0, MAX_AKA - 1)] = fresh_address();
    cfg().aka[0] = fresh_address();
    cfg().zone_domain[pick(0, 3)] = {static_cast<uint16_t>(pick(1, 2)), static_cast<uint16_t>(pick(2, 3)), "net"};
    // This entry lies behind the first one and often overlaps it, which tests that the earlier one
    // wins. A low bound of 0 makes it an unused entry.
    if (pick(0, 1)) cfg().zone_domain[pick(4, 6)] = {static_cast<uint16_t>(pick(0, 4)), 4, "other"};
  }

  // Received SeenBy lines: full, net/node, node and point words.
  std::string seenby_text(int words) {
    std::string text = pick(0, 1) ? "Desc something\n" : "";
    std::string line = "SeenBy";
    for (int i = 0; i < words; ++i) {
      switch (pick(0, 4)) {
        case 0:
          line += " " + std::to_string(pick(1, 4)) + ":" + std::to_string(pick(100, 103)) + "/" +
                  std::to_string(pick(1, 40));
          break;
        case 1:
          line += " " + std::to_string(pick(100, 103)) + "/" + std::to_string(pick(1, 40));
          break;
        case 2:
          line += " " + std::to_string(pick(1, 40));
          break;
        case 3:
          line += " " + std::to_string(pick(1, 40)) + "." + std::to_string(pick(1, 3));
          break;
        default:
          line += " ." + std::to_string(pick(1, 3));
          break;
      }
      // Ends a line after one word in 16 on average. The next line may begin with a word that
      // depends on the last address of this one, and its keyword is in another case.
      if (pick(0, 15) == 0) {
        text += line + "\n";
        line = pick(0, 1) ? "seenby" : "SEENBY";
      }
    }
    return text + line + "\n";
  }

  ftn_addr from(const std::vector<link_spec>& links) {
    switch (pick(0, 3)) {
      case 0:
        return {};
      case 1: {
        // Takes any address of a link, not just its first, so that a sender known by a second or
        // third address occurs. The list of links must not be empty.
        const link_spec& l = links[static_cast<size_t>(pick(0, static_cast<int>(links.size()) - 1))];
        return l.addresses[static_cast<size_t>(pick(0, static_cast<int>(l.addresses.size()) - 1))];
      }
      default:
        return fresh_address();
    }
  }

 private:
  std::mt19937 random_;
  std::vector<ftn_addr> used_;
};

class TicWriterSeenByReference : public tic_node_test {};

TEST_F(TicWriterSeenByReference, SameListsOnRandomNodes) {
  // One buffer serves all nodes, files and receivers, so anything it wrongly kept from an earlier
  // call would show up as a difference.
  seenby_buffer* buffer = allocate_seenby_buffer();
  ASSERT_NE(buffer, nullptr);
  int compared = 0;
  int nonempty = 0;
  int refused = 0;
  for (unsigned seed = 1; seed <= 6; ++seed) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    reset_config_state();
    cfg().accounts_dir = "d:\\acc\\";
    random_node node(seed);
    node.configure();
    std::vector<link_spec> links = node.links(node.pick(5, 40));
    write_links(links);
    ASSERT_EQ(load_userareas(nullptr), 0);
    ASSERT_EQ(user_count(), static_cast<int>(links.size()));
    for (int file = 0; file < 6; ++file) {
      SCOPED_TRACE("file " + std::to_string(file));
      area_rec area = make_area(file == 5 ? "PC_UT*" : TAGS[node.pick(0, 4)]);
      area.aka = static_cast<uint16_t>(node.pick(0, 1) ? 0 : node.pick(0, MAX_AKA - 1));
      tic_entry entry;
      entry.tic_name = "t" + std::to_string(file) + ".tic";
      entry.from = node.from(links);
      // About one file in six gets 2,470 to 2,500 words. Near the limit of 2,499 it depends on the
      // own addresses and links whether the list is refused; 2,500 words are refused by
      // themselves.
      int words = node.pick(0, 5) == 0 ? node.pick(2470, 2500) : node.pick(0, 120);
      entry.text = node.seenby_text(words);
      for (int round = 0; round < 2; ++round) {
        // The second round after a change of the subscriptions.
        if (round == 1) {
          user_rec changed;
          ASSERT_TRUE(get_user_at(node.pick(0, user_count() - 1), changed));
          // A pattern is no tag to subscribe to, so for PC_UT* the change is made to PC_UTILS,
          // which the pattern covers. If link_area() reports failure, the subscription is removed
          // instead.
          std::string tag = area.tag == "PC_UT*" ? "PC_UTILS" : area.tag;
          if (link_area(changed, tag, USERAREA_RECEIVE, true) != 0) unlink_area(changed, tag);
        }
        for (int i = 0; i < user_count(); ++i) {
          user_rec receiver;
          ASSERT_TRUE(get_user_at(i, receiver));
          SCOPED_TRACE("receiver " + format_addr(receiver.addr[0]));
          // Cleared before each of the two implementations runs, so that their messages can be
          // compared as well as their lists.
          faults.out.clear();
          std::string expected;
          int expected_result = reference_seenby(entry, area, receiver, expected);
          std::string expected_messages = faults.out;
          faults.out.clear();
          std::string got;
          ASSERT_EQ(write_seenby(entry, area, receiver, got, buffer), expected_result);
          ASSERT_EQ(got, expected);
          ASSERT_EQ(faults.out, expected_messages);
          std::string expected_plain, got_plain;
          reference_plain(entry, area, receiver, expected_plain);
          write_seenby_plain(entry, area, receiver, got_plain);
          ASSERT_EQ(got_plain, expected_plain);
          ++compared;
          if (!expected.empty()) ++nonempty;
          if (expected_result) ++refused;
        }
      }
    }
  }
  free_seenby_buffer(buffer);
  // The node generator really covers the cases.
  EXPECT_GT(compared, 500);
  EXPECT_GT(nonempty, compared / 2);
  EXPECT_GT(refused, 10);
}

TEST_F(TicWriterSeenByReference, ChangesBetweenFilesAreNoticed) {
  write_links({
      {"Anna Alpha", {{2, 240, 10, 0}}, "A", {{"PC_UTILS", 3}}},
      {"Bert Beta", {{2, 241, 3, 0}}, "B", {{"PC_UTILS", 2}}},
      {"Carl Gamma", {{2, 240, 20, 0}}, "C", {{"GAMES", 2}}},
  });
  cfg().zone_domain = {};
  // All calls below share this buffer and nothing tells it about the changes in between; each step
  // alters one input and expects the next list to follow.
  seenby_buffer* buffer = allocate_seenby_buffer();
  user_rec anna, carl;
  ASSERT_TRUE(find_user({2, 240, 10, 0}, anna));
  ASSERT_TRUE(find_user({2, 240, 20, 0}, carl));
  area_rec area = make_area("PC_UTILS");
  tic_entry entry;
  entry.text = "SeenBy 1:1/1\n";
  std::string out;
  ASSERT_EQ(write_seenby(entry, area, anna, out, buffer), 0);
  EXPECT_EQ(out, "SeenBy 1:1/1\nSeenBy 2:241/3\n");

  // Another file with the same area.
  entry.text = "SeenBy 1:1/2\n";
  out.clear();
  ASSERT_EQ(write_seenby(entry, area, anna, out, buffer), 0);
  EXPECT_EQ(out, "SeenBy 1:1/2\nSeenBy 2:241/3\n");

  // A link subscribes between two TICs of one file.
  std::string tag = "PC_UTILS";
  // The entry is the same as in the call before, so only the changed subscription can bring in
  // 2:240/20.
  ASSERT_EQ(link_area(carl, tag, USERAREA_SEND | USERAREA_RECEIVE, false), 0);
  out.clear();
  ASSERT_EQ(write_seenby(entry, area, anna, out, buffer), 0);
  EXPECT_EQ(out, "SeenBy 1:1/2\nSeenBy 2:240/20\nSeenBy 2:241/3\n");

  // Its mode changes to send only.
  ASSERT_EQ(find_user({2, 240, 20, 0}, carl) != nullptr, true);
  ASSERT_EQ(link_area(carl, tag, USERAREA_SEND, true), 0);
  out.clear();
  ASSERT_EQ(write_seenby(entry, area, anna, out, buffer), 0);
  EXPECT_EQ(out, "SeenBy 1:1/2\nSeenBy 2:241/3\n");

  // Another area, another sender, another own address.
  area = make_area("GAMES");
  out.clear();
  ASSERT_EQ(write_seenby(entry, area, anna, out, buffer), 0);
  EXPECT_EQ(out, "SeenBy 1:1/2\nSeenBy 2:240/20\n");
  // The sender is now Carl, the one link subscribed to GAMES, so no link is left to add.
  entry.from = {2, 240, 20, 0};
  out.clear();
  ASSERT_EQ(write_seenby(entry, area, anna, out, buffer), 0);
  EXPECT_EQ(out, "SeenBy 1:1/2\n");
  // Area, sender and text stay the same here; the configuration alone changes, and the own
  // addresses in zones 1 to 6 must appear at once.
  cfg().zone_domain[0] = {1, 6, "fidonet"};
  out.clear();
  ASSERT_EQ(write_seenby(entry, area, anna, out, buffer), 0);
  EXPECT_EQ(out, "SeenBy 1:1/2\nSeenBy 2:240/5\nSeenBy 2:240/5.1\n");
  free_seenby_buffer(buffer);
}

}  // namespace
}  // namespace kestov::testing
