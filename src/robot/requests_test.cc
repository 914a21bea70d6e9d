/*
 * Feeds request lines to a scratch node and compares what comes of them: the reply, the stored
 * areas and subscriptions, the console, areas.log and the netmail to the uplink. The usual path is
 * ask(), which opens a new reply, takes Anna's record from the table again, runs area_request() on
 * one line and returns the reply text. Tests that keep their own copy of Anna, plant a fault after
 * the reply is open or expect a failure make those calls themselves in the same order. SetUp()
 * writes the groups, areas, links and the uplink's list anew for each test.
 */
#include "robot/requests.h"

#include <gtest/gtest.h>

#include <climits>
#include <filesystem>
#include <string>
#include <vector>

#include "log/messages.h"
#include "robot/request_test_support.h"

namespace kestov::testing {
namespace {

using subs = std::vector<std::pair<std::string, uint16_t>>;

const ftn_addr ANNA{2, 241, 1, 0};
const ftn_addr ULI{2, 245, 1, 0};

bool contains(const std::string& haystack, const std::string& needle) {
  return haystack.find(needle) != std::string::npos;
}

// Group 1 holds ALPHA, BETA, GAMMA (level 50), MANDY (mandatory) and
// LOCALAREA; DELTA is in group 2, which Anna may not have. Anna (level 10,
// groups 1, 3 and 4) has BETA and MANDY and every right; Uli is the uplink of
// group 3 (area list uplist.txt, requests with "+") and of group 4 (forwards
// every request, empty list).
class RequestTest : public request_node_test {
 protected:
  // foo.zip is removed so that a rescan finds just the files a test writes itself. The directory
  // "new" is the base of group 3, under which an ordered area gets its own directory.
  void SetUp() override {
    request_node_test::SetUp();
    std::filesystem::remove(host("files/foo.zip"));
    make_dirs(host("new"));
    // Group 3 lacks GROUP_FORWARD_ALL, so a name that is missing from uplist.txt is not ordered
    // and stays "Nicht gefunden". GROUP_PLUS is what puts the '+' before the tag in the uplink
    // netmail.
    write_groups({{.number = 1, .name = "MAIN"},
                  {.number = 3, .name = "FAR", .base = "d:\\new\\", .uplink = ULI, .list = "uplist.txt",
                   .password = "UPPW", .forward = GROUP_FORWARD | GROUP_PLUS}});
    write_areas({{.tag = "ALPHA"}, {.tag = "BETA"}, {.tag = "DELTA", .group = 2}, {.tag = "GAMMA", .level = 50},
                 {.tag = "LOCALAREA"}, {.tag = "MANDY", .flags2 = AREA_MANDATORY}});
    write_anna();
    // The lines cover what the list reader must cope with: comments, a blank line, blanks around
    // name and description, a lower-case name without description, a tag that exists here, and a
    // wildcard that must not become an area.
    write_file(home("uplist.txt"),
               "% the uplink's areas\r\n"
               "\r\n"
               "- comment\r\n"
               "  NEWAREA    New files from far away  \r\n"
               "nextarea\r\n"
               "ALPHA Is here already\r\n"
               "WILD*AREA not a name\r\n");
  }

  // Rewrites both links, so it also resets Uli's subscriptions. The defaults give Anna every right
  // the tests need; a test passes fewer bits to see a refusal. The subscription number holds
  // direction bits: 1 is sending to us, 2 is receiving, so 3 is both.
  void write_anna(uint8_t state = USER_ACTIVE | USER_TICS | USER_MAY_LINK | USER_MAY_UNLINK,
                  uint8_t rights = USER_MAY_RESCAN) {
    write_links({{.name = "Anna Link", .addr = ANNA, .state = state, .rights = rights, .groups = {1, 3, 4},
                  .subscriptions = {{"BETA", 3}, {"MANDY", 3}}, .account = "anna"},
                 {.name = "Uli Uplink", .addr = ULI, .robot_name = "FileFix"}});
  }

  // One request line for Anna in a fresh reply; the reply's text.
  std::string ask(char op, std::string line) {
    // A new request object keeps reply_needed and the options of an earlier call out of this one.
    // The rescan wish has to be copied in after that, or the reset would drop it.
    request = robot_request{};
    request.rescan_wanted = rescan_wanted;
    open_reply();
    // The record is read again because write_anna() or an earlier request may have changed the
    // table since; an old copy would show the wrong subscriptions.
    anna = link_of(ANNA);
    EXPECT_EQ(area_request(anna, line, op, request), 0);
    return reply_text();
  }

  // find_area() takes its pattern by non-const reference, so it gets a copy and the caller's tag
  // stays as it is.
  bool area_exists(const std::string& tag) {
    std::string pattern = tag;
    area_rec a;
    int index = 0;
    return find_area(pattern, a, index) != nullptr;
  }

  // Read by ask() alone, and it stays set for later calls in the same test until the test clears
  // it.
  bool rescan_wanted = false;
  user_rec anna;
};

// The tag is given in lower case and comes back in upper case in the reply, the table, the console
// and the log, since the pattern is upper-cased before the areas are compared.
TEST_F(RequestTest, LinkingANewAreaIsAnsweredLoggedAndStored) {
  EXPECT_EQ(ask('+', "alpha"), "Area bestellt       : ALPHA\r\n");
  EXPECT_TRUE(request.reply_needed);
  // ALPHA is expected before BETA although it was linked last: the stored subscriptions stand in
  // tag order.
  EXPECT_EQ(subscriptions_of(ANNA), (subs{{"ALPHA", 3}, {"BETA", 3}, {"MANDY", 3}}));
  EXPECT_TRUE(contains(out(), "Area \"ALPHA\" f\x81r 2:241/1 gelinkt")) << out();
  // The address column is 19 wide: the 7 characters of 2:241/1 and 12 blanks, then one blank
  // before the tag. The action column takes 10, so LINKED is followed by four blanks.
  EXPECT_EQ(read_file(home("areas.log")), "05.03.94 LINKED    2:241/1" + std::string(12, ' ') + " ALPHA\r\n");
}

TEST_F(RequestTest, AnswersPerOperationAndArea) {
  struct op_case {
    char op;
    std::string line;
    std::string reply;
    subs after;
  };
  // What write_anna() stores, and so the expected result of a case that changes nothing.
  const subs before{{"BETA", 3}, {"MANDY", 3}};
  const std::vector<op_case> cases = {
      {'+', "beta", "Area bereits aktiv  : BETA\r\n", before},
      {'=', "BETA", "Area relinked       : BETA\r\n", before},
      {'=', "ALPHA", "Area bestellt       : ALPHA\r\n", {{"ALPHA", 3}, {"BETA", 3}, {"MANDY", 3}}},
      {'-', "BETA", "Area abbstellt      : BETA\r\n", {{"MANDY", 3}}},
      {'-', "ALPHA", "Area nicht aktiv    : ALPHA\r\n", before},
      {'-', "MANDY", " >   Kann eine Pflichtarea nicht abschalten (\"MANDY\")!\r\n", before},
      // Here, but Anna's level or groups do not reach it: never ordered either.
      {'+', "GAMMA", "Nicht gefunden      : GAMMA\r\n", before},
      {'+', "DELTA", "Nicht gefunden      : DELTA\r\n", before},
      {'+', "Hello", "Nicht gefunden      : HELLO\r\n", before},
      // Unlinking needs neither level nor group.
      {'-', "*A",
       "Area nicht aktiv    : ALPHA\r\nArea abbstellt      : BETA\r\nArea nicht aktiv    : DELTA\r\n"
       "Area nicht aktiv    : GAMMA\r\nArea nicht aktiv    : LOCALAREA\r\n",
       {{"MANDY", 3}}},
      {'+', "?????", "Area bestellt       : ALPHA\r\nArea bereits aktiv  : MANDY\r\n",
       {{"ALPHA", 3}, {"BETA", 3}, {"MANDY", 3}}},
      {'-', "M*", " >   Kann eine Pflichtarea nicht abschalten (\"MANDY\")!\r\n", before},
  };
  for (const op_case& c : cases) {
    SCOPED_TRACE(std::string(1, c.op) + c.line);
    // Undoes the link changes of the case before, so that "after" is always measured from "before"
    // and the order of the cases does not matter.
    write_anna();
    EXPECT_EQ(ask(c.op, c.line), c.reply);
    EXPECT_TRUE(request.reply_needed);
    EXPECT_EQ(subscriptions_of(ANNA), c.after);
    // None of these lines names an area from the uplink's list, so none may create one as a side
    // effect.
    EXPECT_FALSE(area_exists("NEWAREA"));
  }
}

// Linking and relinking hang on USER_MAY_LINK, unlinking on USER_MAY_UNLINK, and one does not
// stand in for the other. The right counts even where nothing would change: '=' is refused for
// BETA, which Anna already has.
TEST_F(RequestTest, MissingRightsAreRefused) {
  write_anna(USER_ACTIVE | USER_MAY_UNLINK);
  EXPECT_EQ(ask('+', "ALPHA"), " >   Du bis nicht autorisiert zum Bestellen von Areas.\r\n");
  EXPECT_TRUE(request.reply_needed);
  EXPECT_EQ(ask('=', "BETA"), " >   Du bis nicht autorisiert zum Bestellen von Areas.\r\n");
  write_anna(USER_ACTIVE | USER_MAY_LINK);
  EXPECT_EQ(ask('-', "BETA"), " >   Du bis nicht autorisiert zum Abbstellen von Areas.\r\n");
  EXPECT_EQ(subscriptions_of(ANNA), (subs{{"BETA", 3}, {"MANDY", 3}}));
}

// Calls the parser directly, so no area is treated and the reply holds nothing but the parser's
// own complaints. "preset" is the rescan wish before the options are read.
TEST_F(RequestTest, OptionsAreReadAndTheAreaPartCut) {
  struct option_case {
    std::string line;
    bool preset;
    std::string pattern;
    request_options want;
    std::string reply;
  };
  // "R10" has no '=', so it asks for a rescan without a limit. A trailing comma takes the rescan
  // wish back but leaves a count already read: "R=5," ends with rescan false and max_count 5. A
  // number too large stops at INT_MAX. A line that starts with a blank leaves an empty pattern,
  // because the cut is at the first blank. An invalid option clears the rescan wish and keeps an
  // earlier S; its message quotes the area part as it was before the cut.
  const std::vector<option_case> cases = {
      {"alpha", false, "alpha", {}, ""},
      {"alpha", true, "alpha", {.rescan = true}, ""},
      {"ALPHA,R=10", false, "ALPHA", {.rescan = true, .max_count = 10}, ""},
      {"ALPHA,R10", false, "ALPHA", {.rescan = true}, ""},
      {"ALPHA,r", false, "ALPHA", {.rescan = true}, ""},
      {"ALPHA , d=7 ", false, "ALPHA", {.rescan = true, .max_days = 7}, ""},
      {"ALPHA,s", false, "ALPHA", {.rescan = true, .show = true}, ""},
      {"ALPHA,R=3,S,D=30", false, "ALPHA", {.rescan = true, .show = true, .max_days = 30, .max_count = 3}, ""},
      {"ALPHA,R=5,", false, "ALPHA", {.max_count = 5}, ""},
      {"ALPHA,,R=5", true, "ALPHA", {.rescan = true, .max_count = 5}, ""},
      {"ALPHA,", true, "ALPHA", {}, ""},
      {"ALPHA,R=99999999999999999999", false, "ALPHA", {.rescan = true, .max_count = INT_MAX}, ""},
      {"ALPHA,D=-2", false, "ALPHA", {.rescan = true, .max_days = -2}, ""},
      {"ALPHA BETA,R=1", false, "ALPHA", {.rescan = true, .max_count = 1}, ""},
      {"  ALPHA  ", false, "", {}, ""},
      {"FOO bar,x", true, "FOO", {}, " >   Ung\x81ltige Option 'X' in Arearequest f\x81r \"FOO bar\"\r\n"},
      {"FOO,S,Q=1", false, "FOO", {.show = true},
       " >   Ung\x81ltige Option 'Q' in Arearequest f\x81r \"FOO\"\r\n"},
  };
  for (const option_case& c : cases) {
    SCOPED_TRACE(c.line);
    request = robot_request{};
    open_reply();
    std::string line = c.line;
    request_options got;
    got.rescan = c.preset;
    parse_request_options(request, line, got);
    EXPECT_EQ(line, c.pattern);
    EXPECT_EQ(got.rescan, c.want.rescan);
    EXPECT_EQ(got.show, c.want.show);
    EXPECT_EQ(got.max_days, c.want.max_days);
    EXPECT_EQ(got.max_count, c.want.max_count);
    // An answer is asked for just when the parser had something to complain about; valid options
    // alone must not cause a reply.
    EXPECT_EQ(request.reply_needed, !c.reply.empty());
    EXPECT_EQ(reply_text(), c.reply);
  }
}

// The request wishes a rescan and there is a file to send, yet no "Area rescannt" line follows:
// the invalid option has cancelled the rescan for this line, not the link itself.
TEST_F(RequestTest, InvalidOptionIsAnsweredAndTheAreaStillTreated) {
  rescan_wanted = true;
  write_file(host("files/a.zip"), "a");
  EXPECT_EQ(ask('+', "alpha soon,X"),
            " >   Ung\x81ltige Option 'X' in Arearequest f\x81r \"alpha soon\"\r\n"
            "Area bestellt       : ALPHA\r\n");
}

TEST_F(RequestTest, RescansOfNewAndRelinkedAreas) {
  write_file(host("files/a.zip"), "a");
  // With S the file is listed, not sent. The test compares just the start of the reply, because
  // a.zip has been written now and its time is not fixed.
  std::string shown = ask('+', "ALPHA,R=3,S");
  EXPECT_TRUE(shown.starts_with("Area bestellt       : ALPHA\r\n"
                                "Area rescannt       : ALPHA  Max. Anzahl: 3\r\n"
                                " > a.zip      ")) << shown;
  // A count limit without a day limit leaves out the line with the totals.
  EXPECT_FALSE(contains(shown, "Dateien/")) << shown;
  EXPECT_FALSE(file_exists(host("out/kv000000.tic")));

  // BETA was linked before this line, so '+' does not rescan it and the reply points to '='. That
  // no TIC appears here also makes kv000000.tic below the work of the relink.
  EXPECT_EQ(ask('+', "BETA,R=5"),
            "Area bereits aktiv  : BETA\r\n"
            "Rescan nicht m\x94glich: BETA (Area ist bereits aktiv. Verwende '=AREA' zum Relink.)\r\n");
  EXPECT_FALSE(file_exists(host("out/kv000000.tic")));

  // Relinking an area the link has rescans it, and sends.
  EXPECT_EQ(ask('=', "BETA,D=0"),
            "Area relinked       : BETA\r\n"
            "Area rescannt       : BETA\r\n"
            " >   1 Dateien/0 KByte gefunden.\r\n");
  EXPECT_TRUE(contains(read_file(host("out/kv000000.tic")), "File a.zip\r\n"));

  // The request's rescan wish reaches lines without options.
  rescan_wanted = true;
  // Unlinking ignores the rescan wish. It also takes back the ALPHA link made at the start, so
  // that the next '+' is a new link and may rescan.
  EXPECT_EQ(ask('-', "ALPHA"), "Area abbstellt      : ALPHA\r\n");
  EXPECT_EQ(ask('+', "ALPHA"),
            "Area bestellt       : ALPHA\r\n"
            "Area rescannt       : ALPHA\r\n"
            " >   1 Dateien/0 KByte gefunden.\r\n");
}

// The missing right stops just the rescan; the area is linked all the same. The refusal names
// %RESCAN although the wish came from the option S.
TEST_F(RequestTest, RescanWithoutTheRightIsRefused) {
  write_anna(USER_ACTIVE | USER_TICS | USER_MAY_LINK | USER_MAY_UNLINK, 0);
  EXPECT_EQ(ask('+', "ALPHA,S"),
            "Area bestellt       : ALPHA\r\n"
            " >   Du bis nicht autorisiert um das \"%RESCAN\" Kommando zu benutzen.\r\n");
}

// Subscribing replaces the copy by the table's record; what a meta command
// changed in the copy before must survive.
TEST_F(RequestTest, TheLinkCopyKeepsItsOwnChanges) {
  // ask() would load Anna again and lose the changes under test, so the steps are written out and
  // both requests work on the same copy.
  request = robot_request{};
  open_reply();
  anna = link_of(ANNA);
  anna.password = "NEWPW";
  anna.state = static_cast<uint8_t>(anna.state & ~USER_ACTIVE);
  std::string line = "ALPHA";
  EXPECT_EQ(area_request(anna, line, '+', request), 0);
  line = "BETA";
  EXPECT_EQ(area_request(anna, line, '-', request), 0);
  EXPECT_EQ(anna.password, "NEWPW");
  EXPECT_FALSE(anna.state & USER_ACTIVE);
  // ASSERT, since the lines below dereference subs.
  ASSERT_TRUE(anna.subs);
  EXPECT_EQ(anna.subs->entries.size(), 2u);
  EXPECT_EQ(anna.subs->entries[0].tag, "ALPHA");
  EXPECT_EQ(anna.subs->entries[1].tag, "MANDY");
}

// One order touches five places: the area table, the disk, both links' subscriptions, the uplink
// netmail and the logs. The test follows them in turn.
TEST_F(RequestTest, AreaFromTheUplinksListIsCreatedOrderedAndLinked) {
  EXPECT_EQ(ask('+', "newarea"), "Beim Uplink bestellt: NEWAREA\r\n");
  EXPECT_TRUE(request.reply_needed);

  area_rec area = table_area("NEWAREA");
  EXPECT_EQ(area.desc, "New files from far away");
  EXPECT_EQ(area.group, 3);
  // The directory is the group's base plus the tag in lower case.
  EXPECT_EQ(area.dir, "d:\\new\\newarea\\");
  EXPECT_EQ(area.creation_flags, 10);
  EXPECT_TRUE(file_exists(host("new/newarea")));
  // Anna may only receive the area (2), because it is the uplink that feeds it (1 in Uli's
  // record). An area linked locally gets 3 instead.
  EXPECT_EQ(subscriptions_of(ANNA), (subs{{"BETA", 3}, {"MANDY", 3}, {"NEWAREA", 2}}));
  EXPECT_EQ(subscriptions_of(ULI), (subs{{"NEWAREA", 1}}));

  // The uplink netmail (after the reply): to the uplink's robot, with the
  // group's password as subject, one line per area.
  expected_msg want = attach_bytes("UPPW", "FileFix", ULI, 0x0101, "");
  // The last byte of the helper's message is taken off, so that the order line comes in its place
  // and a NUL ends the text again.
  want.after_serial.pop_back();
  want.after_serial += "+NEWAREA\r\n" + std::string(1, '\0');
  expect_msg(msg(reply_number + 1), want, "uplink netmail");
  // The reply and one uplink netmail; the order adds nothing else.
  EXPECT_EQ(msg_count(), 2u);

  EXPECT_TRUE(contains(out(), "Beschreibung f\x81r Area \"NEWAREA\" eingef\x81gt: \"New files from far away\".")) << out();
  EXPECT_TRUE(contains(out(), "Bei 2:245/1 bestellt")) << out();
  // Both entries carry the uplink's address, not Anna's, and there is no LINKED entry for her.
  EXPECT_EQ(read_file(home("areas.log")), "05.03.94 CREATED   2:245/1" + std::string(12, ' ') + " NEWAREA\r\n" +
                                              "05.03.94 REQUESTED 2:245/1" + std::string(12, ' ') + " NEWAREA\r\n");
}

// The order itself succeeds; its files are still at the uplink, so R=2 has nothing to work on and
// the reply gives that as the reason.
TEST_F(RequestTest, OrderingWithARescanWishSaysWhyThereIsNoRescan) {
  EXPECT_EQ(ask('+', "NEXTAREA,R=2"),
            "Beim Uplink bestellt: NEXTAREA\r\n"
            "Rescan nicht m\x94glich: NEXTAREA (Area wurde beim Uplink bestellt.)\r\n");
  EXPECT_TRUE(area_exists("NEXTAREA"));
}

// Local matches are answered first, then the listed ones in the order of the list, which is why
// NEWAREA stands before NEXTAREA.
TEST_F(RequestTest, WildcardsLinkLocalAreasAndOrderEveryListedOne) {
  EXPECT_EQ(ask('+', "*AREA"),
            "Area bestellt       : LOCALAREA\r\n"
            "Beim Uplink bestellt: NEWAREA\r\n"
            "Beim Uplink bestellt: NEXTAREA\r\n");
  EXPECT_EQ(subscriptions_of(ANNA),
            (subs{{"BETA", 3}, {"LOCALAREA", 3}, {"MANDY", 3}, {"NEWAREA", 2}, {"NEXTAREA", 2}}));
  // One netmail carries both orders; the listed wildcard line is no name.
  std::string text = msg_text(reply_number + 1);
  EXPECT_EQ(text, "+NEWAREA\r\n+NEXTAREA\r\n");
  EXPECT_EQ(msg_count(), 2u);
  EXPECT_FALSE(area_exists("WILD*AREA"));
}

// The name is in the uplink's list and a '+' would order it; with '-' the reply stays the sole
// message.
TEST_F(RequestTest, UnlinkingIsNeverForwarded) {
  EXPECT_EQ(ask('-', "NEWAREA"), "Nicht gefunden      : NEWAREA\r\n");
  EXPECT_FALSE(area_exists("NEWAREA"));
  EXPECT_EQ(msg_count(), 1u);
}

// Group 4 forwards every request to Uli; its list is empty.
class ForwardAllTest : public RequestTest {
 protected:
  // The base SetUp() runs first and its groups are then replaced, so group 3 and its filled list
  // are gone. GROUP_PLUS is left out, so the order line to the uplink is the bare tag.
  void SetUp() override {
    RequestTest::SetUp();
    write_file(home("empty.txt"), "");
    write_groups({{.number = 1, .name = "MAIN"},
                  {.number = 4, .name = "ALL", .base = "d:\\new\\", .uplink = ULI, .list = "empty.txt",
                   .password = "UPPW", .forward = GROUP_FORWARD | GROUP_FORWARD_ALL}});
    write_anna();
  }
};

// The local search answers "Nicht gefunden" before the order is tried, so both lines appear. With
// no list to give a description, one is made from the uplink's address and the time.
TEST_F(ForwardAllTest, UnlistedAreaIsOrderedFromTheFirstGroupThatForwardsAll) {
  EXPECT_EQ(ask('+', "Unknown"), "Nicht gefunden      : UNKNOWN\r\nBeim Uplink bestellt: UNKNOWN\r\n");
  area_rec area = table_area("UNKNOWN");
  EXPECT_EQ(area.desc, "Area requestet bei 2:245/1 am 05.03.94  06:07:08");
  EXPECT_EQ(area.group, 4);
  EXPECT_EQ(subscriptions_of(ANNA), (subs{{"BETA", 3}, {"MANDY", 3}, {"UNKNOWN", 2}}));
  EXPECT_EQ(msg_text(reply_number + 1), "UNKNOWN\r\n");
}

// A request line is outside input: names no area can have are never ordered.
TEST_F(ForwardAllTest, NamesNoAreaCanHaveAreNotOrdered) {
  // One character more than a tag can hold; the name must be turned down, not shortened to a tag
  // that fits.
  const std::string long_name(MAX_AREA_TAG + 1, 'L');
  struct bad_case {
    const char* what;
    std::string line;
    std::string reply;
  };
  // "\x01" and "FLAGS" are separate literals because F is a hex digit and would become part of the
  // escape. GAMMA shows that an area that exists here but is closed to the link is not ordered,
  // even by a group that forwards every request.
  const std::vector<bad_case> cases = {
      {"too long for a tag", long_name, "Nicht gefunden      : " + long_name + "\r\n"},
      {"control character", "\x01" "FLAGS", "Nicht gefunden      : \x01" "FLAGS\r\n"},
      {"empty after the cut", " FOO", "Nicht gefunden      : \r\n"},
      {"here but not for the link", "GAMMA", "Nicht gefunden      : GAMMA\r\n"},
  };
  for (const bad_case& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_EQ(load_areas(), 0);
    // Counted before the request, so that an area created under whatever name would show up as a
    // difference.
    const int areas_before = area_count();
    EXPECT_EQ(ask('+', c.line), c.reply);
    EXPECT_EQ(area_count(), areas_before);
    // Replies are numbered from 1 and are the only messages here, so the count equals the latest
    // reply's number; an uplink netmail would make it larger.
    EXPECT_EQ(msg_count(), 0u + static_cast<size_t>(reply_number));
  }
  // A tag of the longest length is ordered whole.
  const std::string longest(MAX_AREA_TAG, 'M');
  EXPECT_EQ(ask('+', longest), "Nicht gefunden      : " + longest + "\r\nBeim Uplink bestellt: " + longest + "\r\n");
  EXPECT_TRUE(area_exists(longest));
}

// Group 3 names an uplink that is not among the links, group 4 a list file that does not exist.
// Both messages must appear: the first problem may not end the walk through the groups.
TEST_F(RequestTest, BrokenUplinkConfigurationIsReportedAndPassedOver) {
  write_groups({{.number = 3, .name = "NOLINK", .uplink = {2, 999, 9, 0}, .list = "uplist.txt",
                 .forward = GROUP_FORWARD},
                {.number = 4, .name = "NOLIST", .uplink = ULI, .list = "nolist.txt", .forward = GROUP_FORWARD}});
  write_anna();
  EXPECT_EQ(ask('+', "NEWAREA"), "Nicht gefunden      : NEWAREA\r\n");
  EXPECT_TRUE(contains(out(), "Konfigurationsfehler: Uplink 2:999/9 existiert nicht.")) << out();
  EXPECT_TRUE(contains(out(), "Kann \"d:\\home\\nolist.txt\" nicht \x94" "ffnen! Fehler Nr.1")) << out();
  EXPECT_FALSE(area_exists("NEWAREA"));
}

TEST_F(RequestTest, UplinkListThatCannotBeReadToItsEndIsReported) {
  // The area may stand in the part not read: the failure is told, not hidden
  // behind "not found".
  faults.target = "/home/uplist.txt";
  // The first comment line of the list already has 20 characters, so reading breaks off ahead of
  // the NEWAREA line.
  faults.read_budget = 20;
  // The counter keeps running, so the test compares it with its value before the request.
  unsigned failures = failures_reported();
  EXPECT_EQ(ask('+', "NEWAREA"), "Nicht gefunden      : NEWAREA\r\n");
  faults.target.clear();
  EXPECT_TRUE(contains(out(), "Kann \"d:\\home\\uplist.txt\" nicht lesen!")) << out();
  EXPECT_GT(failures_reported(), failures);
  EXPECT_FALSE(area_exists("NEWAREA"));
}

// When the uplink netmail cannot be made, the reply does not claim the order.
TEST_F(RequestTest, FailedUplinkNetmailIsNoOrder) {
  // The steps are written out because the fault needs the reply's number: the uplink netmail takes
  // the next one, and that is known only once the reply is open.
  request = robot_request{};
  open_reply();
  faults.target = "net/" + std::to_string(reply_number + 1) + ".msg";
  faults.open_error = EACCES;
  anna = link_of(ANNA);
  std::string line = "NEWAREA";
  EXPECT_EQ(area_request(anna, line, '+', request), 0);
  faults.target.clear();
  EXPECT_EQ(reply_text(), "Nicht gefunden      : NEWAREA\r\n");
  // The log may be missing or hold other entries; what it may not hold is REQUESTED. The file is
  // tested first so that a missing one is not read.
  EXPECT_FALSE(file_exists(home("areas.log")) && contains(read_file(home("areas.log")), "REQUESTED"));
}

// A directory takes the place of areas.kv, so the table cannot be read. ask() is not used because
// it expects 0, while this failure returns 1 and leaves the reply empty.
TEST_F(RequestTest, UnreadableAreaTableEndsTheBody) {
  reload_tables();
  std::filesystem::remove(home("areas.kv"));
  make_dirs(home("areas.kv"));
  request = robot_request{};
  open_reply();
  anna = link_of(ANNA);
  std::string line = "ALPHA";
  EXPECT_EQ(area_request(anna, line, '+', request), 1);
  EXPECT_EQ(reply_text(), "");
}

}  // namespace
}  // namespace kestov::testing
