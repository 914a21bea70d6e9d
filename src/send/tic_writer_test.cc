/*
 * Drives the TIC writer from its smallest parts up to whole files: the keyword table and line
 * search, the filling of a local entry, the choice of a free name, then the bytes write_tic leaves
 * on disk. The line tests use plain strings, while the name and file tests run on a test node
 * whose DOS directory "d:\out\" is the host directory "out". The file tests share one received
 * entry, one receiving link and one SeenBy buffer, and each changes only what it examines. Names
 * and files meet in the configuration's TIC counter, which next_tic_name advances before write_tic
 * creates the file.
 */
#include "send/tic_writer.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <functional>
#include <string>
#include <vector>

#include "config/config_file.h"
#include "config/tables.h"
#include "platform/dos_error.h"
#include "send/tic_writer_test_support.h"

namespace kestov::testing {
namespace {

// ---------------------------------------------------------------------------
// Keyword lines of a text

TEST(TicWriterLines, KeywordTableOrder) {
  // The order is spelled out a second time because it decides the line order of every TIC. An
  // entry moved in the table alone, or in the enum alone, shifts which keyword an enumerator
  // selects. The three named checks pin that link near the start, near the end and at the last
  // index: 2, 22 and 24.
  const char* expected[] = {"Created", "Area", "Areadesc", "Origin", "From",  "To",       "By",
                            "Dest",    "RtRcpt", "Route", "Log",    "File",  "Magic",    "Author",
                            "Replaces", "Release", "Size", "Date",  "CRC",   "Desc",     "LDesc",
                            "Path",    "SeenBy", "App",   "Pw"};
  for (int k = 0; k < TIC_KEYWORD_COUNT; ++k) EXPECT_STREQ(tic_keywords[k], expected[k]) << k;
  EXPECT_STREQ(tic_keywords[TIC_AREADESC], "Areadesc");
  EXPECT_STREQ(tic_keywords[TIC_SEENBY], "SeenBy");
  EXPECT_STREQ(tic_keywords[TIC_PW], "Pw");
}

TEST(TicWriterLines, SendKindWords) {
  EXPECT_EQ(FORWARD, 0);
  EXPECT_EQ(LOCALHATCH, 1);
  EXPECT_EQ(NEWFILEHATCH, 2);
  EXPECT_EQ(RESCAN, 3);
  EXPECT_STREQ(send_kind_word(FORWARD), "FORWARD");
  EXPECT_STREQ(send_kind_word(LOCALHATCH), "LOCALHATCH");
  EXPECT_STREQ(send_kind_word(NEWFILEHATCH), "NEWFILEHATCH");
  EXPECT_STREQ(send_kind_word(RESCAN), "RESCAN");
  EXPECT_STREQ(send_kind_word(4), "???");
  EXPECT_STREQ(send_kind_word(-1), "???");
}

// One text searched for one keyword. An empty list of values means no match at all, which differs
// from a list holding one empty string: there the keyword was found with nothing behind it.
struct find_case {
  const char* name;
  std::string text;
  int keyword;
  std::vector<std::string> values;  // every match, in order
};

TEST(TicWriterLines, FindTicLine) {
  // Matching is a prefix test without a word boundary: "Area" finds "Areadesc X", skips the "d" as
  // its separator and yields "esc X". The zero byte row passes its length of 15 explicitly, since
  // a string built from the bare literal would already end before the second line and prove
  // nothing.
  const find_case cases[] = {
      {"one line", "Desc hello\n", TIC_DESC, {"hello"}},
      {"case ignored", "dEsC hello\nDESC two\n", TIC_DESC, {"hello", "two"}},
      {"separator is any character", "Desc\thello\nDesc:x\n", TIC_DESC, {"hello", "x"}},
      {"only one separator skipped", "Desc   three\n", TIC_DESC, {"  three"}},
      {"keyword only at line start", " Desc no\nxDesc no\nDesc yes\n", TIC_DESC, {"yes"}},
      {"last line without line feed", "File a\nDesc last", TIC_DESC, {"last"}},
      {"keyword alone ends the line", "Desc\nDesc x\n", TIC_DESC, {"", "x"}},
      {"keyword alone at the end", "Area A\nDesc", TIC_DESC, {""}},
      {"compared over the keyword's letters", "Areadesc X\nArea Y\n", TIC_AREA, {"esc X", "Y"}},
      {"longer keyword not found in shorter", "Area Y\n", TIC_AREADESC, {}},
      {"empty lines skipped", "\n\nPw x\n\n", TIC_PW, {"x"}},
      {"text ends at a zero byte", std::string("Desc a\n\0Desc b\n", 15), TIC_DESC, {"a"}},
      {"empty text", "", TIC_DESC, {}},
  };
  for (const find_case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> got;
    // The search returns the position of a value, not of a line, so next_tic_line must step to the
    // following line start before searching again. For "Desc\nDesc x\n" the first value is empty
    // and its position still has to belong to the first line; one character further, the step
    // would jump over the second match.
    for (size_t v = find_tic_line(c.keyword, c.text); v != std::string_view::npos;
         v = find_tic_line(c.keyword, c.text, next_tic_line(c.text, v)))
      got.emplace_back(tic_line_value(c.text, v));
    EXPECT_EQ(got, c.values);
  }
}

TEST(TicWriterLines, FindStartsAtTheGivenLine) {
  std::string text = "Desc a\nDesc b\n";
  // The second line starts at 7; four keyword letters and one separator put its value at 12.
  EXPECT_EQ(find_tic_line(TIC_DESC, text, 7), 12u);
  EXPECT_EQ(find_tic_line(TIC_DESC, text, text.size()), std::string_view::npos);
  // Keyword numbers outside the table, -1 and 25, find nothing instead of indexing the table.
  EXPECT_EQ(find_tic_line(-1, text), std::string_view::npos);
  EXPECT_EQ(find_tic_line(TIC_KEYWORD_COUNT, text), std::string_view::npos);
}

TEST(TicWriterLines, KeywordLines) {
  // The lines start at 0, 7, 16, 25 and 33. Indented keywords do not count, but "Areafix" and
  // "Tomorrow" do, by their first letters. write_tic keeps only lines without keyword for the end
  // of the TIC, so such a line is lost from the output, as the WholeFile test shows.
  std::string text = "; note\nseenby 1\n  Area x\nAreafix\nTomorrow\n";
  EXPECT_FALSE(is_keyword_line(text, 0));
  EXPECT_TRUE(is_keyword_line(text, 7));
  EXPECT_FALSE(is_keyword_line(text, 16));
  EXPECT_TRUE(is_keyword_line(text, 25));  // begins with "Area"
  EXPECT_TRUE(is_keyword_line(text, 33));  // begins with "To"
}

// ---------------------------------------------------------------------------
// init_tic_entry

TEST(TicWriterEntry, InitClearsAndCuts) {
  // Each field gets a value other than its default first, so that a field the initialisation
  // forgets to clear is seen.
  tic_entry e;
  e.from = {2, 240, 1, 0};
  e.size = 5;
  e.date = 6;
  e.crc = 7;
  e.area_counted = 1;
  e.pw = "X";
  e.file_name_unsafe = true;
  // All three names are longer than their limits: 60 characters are cut to 50 for the area tag,
  // and the file name and TIC name to 12 each. The file name is cut without regard to its
  // extension, so ".zip" disappears.
  init_tic_entry(e, std::string(60, 'A'), "averylongname.zip", "Desc x\n", "NEWFILEHATCH-extra");
  EXPECT_EQ(e.tic_name, "NEWFILEHATCH");
  EXPECT_EQ(e.area_tag, std::string(50, 'A'));
  EXPECT_EQ(e.file_name, "averylongnam");
  EXPECT_EQ(e.text, "Desc x\n");
  EXPECT_EQ(e.from, ftn_addr{});
  EXPECT_EQ(e.size, 0);
  EXPECT_EQ(e.date, 0);
  EXPECT_EQ(e.crc, 0u);
  EXPECT_EQ(e.area_counted, 0);
  EXPECT_TRUE(e.pw.empty());
  EXPECT_FALSE(e.file_name_unsafe);
}

// ---------------------------------------------------------------------------
// next_tic_name

class TicWriterName : public tic_node_test {};

TEST_F(TicWriterName, CounterNamesTheFile) {
  // The counter is left one past the name returned, so the next call starts with an untried
  // number. The capitals in the directory show that the whole path is lower-cased, not just the
  // file name.
  cfg().tic_counter = 0x1a2b;
  EXPECT_EQ(next_tic_name("d:\\OUT\\"), "d:\\out\\kv001a2b.tic");
  EXPECT_EQ(cfg().tic_counter, 0x1a2cu);
}

TEST_F(TicWriterName, ExistingNamesAreSkipped) {
  // One name is taken in lower case and one in capitals, and both must count as taken. Starting at
  // 5, the search passes 5 and 6, returns 7 and leaves the counter at 8.
  write_file(host("out/kv000005.tic"), "x");
  write_file(host("out/KV000006.TIC"), "x");
  cfg().tic_counter = 5;
  EXPECT_EQ(next_tic_name("d:\\out\\"), "d:\\out\\kv000007.tic");
  EXPECT_EQ(cfg().tic_counter, 8u);
}

TEST_F(TicWriterName, WrapsAfterSixDigits) {
  cfg().tic_counter = 0xFFFFFF;
  EXPECT_EQ(next_tic_name("d:\\out\\"), "d:\\out\\kvffffff.tic");
  EXPECT_EQ(cfg().tic_counter, 0u);
  EXPECT_EQ(next_tic_name("d:\\out\\"), "d:\\out\\kv000000.tic");
  EXPECT_EQ(cfg().tic_counter, 1u);
}

TEST_F(TicWriterName, WrapSkipsAnExistingFirstName) {
  // The search has to go on across the wrap: the last name is taken, so the next candidate is 0
  // and the counter ends at 1.
  write_file(host("out/kvffffff.tic"), "x");
  cfg().tic_counter = 0xFFFFFF;
  EXPECT_EQ(next_tic_name("d:\\out\\"), "d:\\out\\kv000000.tic");
  EXPECT_EQ(cfg().tic_counter, 1u);
}

TEST_F(TicWriterName, CounterBeyondSixDigitsStartsAtZero) {
  // A counter above the six-digit limit is replaced by 0, not reduced to its low digits, which
  // would have given kv345678.tic.
  cfg().tic_counter = 0x12345678;
  EXPECT_EQ(next_tic_name("d:\\out\\"), "d:\\out\\kv000000.tic");
  EXPECT_EQ(cfg().tic_counter, 1u);
}

// ---------------------------------------------------------------------------
// write_tic

const char* const RECEIVED_TEXT =
    "Created by Other 1.0\n"
    "area pc_utils\n"
    "areadesc Useful tools\n"
    "Origin 2:999/9\n"
    "Origin 2:888/8\n"
    "From 2:999/9\n"
    "To Anna Alpha, 2:240/5\n"
    "By 2:1/1\n"
    "Dest 2:240/5\n"
    "RtRcpt 2:999/9\n"
    "Route 2:999/9 HUB\n"
    "ROUTE second\n"
    "Log hello log\n"
    "File FOO.ZIP\n"
    "Magic FOO\n"
    "Magic BAR\n"
    "Author Someone\n"
    "Author Else\n"
    "Replaces foo*.zip\n"
    "Replaces old.zip\n"
    "Release 1.0\n"
    "Release 2.0\n"
    "Size 999\n"
    "Date 1 something\n"
    "CRC ABCD\n"
    "Desc First line\n"
    "DESC Second line\n"
    "desc\tThird line\n"
    "LDesc Long one\n"
    "Path 2:999/9 771856213 Fri Jun 17 12:30:13 1994 UTC (Other)\n"
    "SeenBy 2:999/9 2:240/5\n"
    "App X stuff\n"
    "Pw OLDPW\n"
    "; a comment line\n"
    "  Area indented\n"
    "Areafix something\n"
    "last line without line feed";

// Sets up a received file that goes to Anna. The other links exist for the SeenBy list: Bert has
// two addresses but appears only with his first, Carl is not expected in any list, Dora's second
// address is the system the file came from, and Emil has only another area.
class TicWriterTest : public tic_node_test {
 protected:
  void SetUp() override {
    tic_node_test::SetUp();
    write_links({
        {"Anna Alpha", {{2, 240, 10, 0}}, "SECRET", {{"PC_UTILS", 3}}},
        {"Bert Beta", {{2, 241, 3, 0}, {2, 241, 3, 7}}, "B", {{"PC_UTILS", 2}}},
        {"Carl Gamma", {{2, 240, 20, 0}}, "C", {{"PC_UTILS", 1}}},
        {"Dora Delta", {{2, 242, 1, 0}, {2, 999, 9, 0}}, "D", {{"PC_UTILS", 3}}},
        {"Emil Epsilon", {{2, 243, 1, 0}}, "E", {{"OTHER", 3}}},
    });
    // The link is read back from the table just written, so write_links has to come first.
    ASSERT_TRUE(find_user({2, 240, 10, 0}, link));
    area = make_area("PC_UTILS");
    entry.tic_name = "abc00012.tic";
    entry.area_tag = "PC_UTILS";
    // Equals Dora's second address, which keeps her out of the SeenBy list although the list would
    // show her first address, 2:242/1. Clearing it brings her back, as in MinimalEntry.
    entry.from = {2, 999, 9, 0};
    entry.rtrcpt = {2, 999, 9, 0};
    // One of our own addresses, so no Dest line is written unless a test changes it.
    entry.dest = {2, 240, 5, 0};
    entry.file_name = "foo.zip";
    entry.size = 12345;
    entry.date = static_cast<int32_t>(JULY_4_1994);
    entry.crc = 0x1234ABCD;
    entry.text = RECEIVED_TEXT;
    seenby = allocate_seenby_buffer();
    ASSERT_NE(seenby, nullptr);
  }
  void TearDown() override {
    free_seenby_buffer(seenby);
    tic_node_test::TearDown();
  }

  // Writes one TIC, expects success and returns the raw bytes, so callers compare with "\r\n" line
  // ends. A test that writes several TICs should pass different names to keep each result apart.
  std::string write(send_kind kind = FORWARD, const std::string& name = "kv000001.tic") {
    EXPECT_EQ(write_tic("d:\\out\\" + name, entry, link, area, kind, seenby), 0);
    return read_file(host("out/" + name));
  }

  tic_entry entry;
  user_rec link;
  area_rec area;
  seenby_buffer* seenby = nullptr;
};

TEST_F(TicWriterTest, WholeFile) {
  // Sender, receiver, size, date, CRC and password come from the entry, link and area, replacing
  // the received lines. Origin, Magic, Author and Release keep only their first received line,
  // while Route, Replaces and Desc keep all. Copied keywords take the table's spelling and one
  // space, so "desc\tThird line" becomes "Desc Third line". Our Path line follows the received
  // one. The day is padded with a space in Date ("Jul  4") but with a zero in Path ("Mar 05").
  std::string expected =
      "Created by Kestovar-286/DOSX V0.76.\xE1\r\n"
      "Area PC_UTILS\r\n"
      "Areadesc Useful tools\r\n"
      "Origin 2:999/9\r\n"
      "From 2:240/5\r\n"
      "To Anna Alpha, 2:240/10\r\n"
      "By 2:999/9\r\n"
      "RtRcpt 2:999/9\r\n"
      "Route 2:999/9 HUB\r\n"
      "Route second\r\n"
      "Log hello log\r\n"
      "File foo.zip\r\n"
      "Magic FOO\r\n"
      "Author Someone\r\n"
      "Replaces foo*.zip\r\n"
      "Replaces old.zip\r\n"
      "Release 1.0\r\n"
      "Size 12345\r\n"
      "Date 773316256 Mon Jul  4 10:04:16 1994\r\n"
      "CRC 1234ABCD\r\n"
      "Desc First line\r\n"
      "Desc Second line\r\n"
      "Desc Third line\r\n"
      "LDesc Long one\r\n"
      "Path 2:999/9 771856213 Fri Jun 17 12:30:13 1994 UTC (Other)\r\n"
      "Path 2:240/5@fidonet 762847628 Sat Mar 05 06:07:08 1994 UTC (KVDOSX V0.76.\xE1)\r\n"
      "SeenBy 2:240/5\r\n"
      "SeenBy 2:240/5.1\r\n"
      "SeenBy 2:241/3\r\n"
      "SeenBy 2:999/9\r\n"
      "App X stuff\r\n"
      "Pw SECRET\r\n"
      "; a comment line\r\n"
      "  Area indented\r\n"
      "last line without line feed\r\n";
  EXPECT_EQ(write(), expected);
}

// One keyword row, with its condition on or off: the line that must be in the
// TIC (empty: none), and a line start that must not be there (empty: none).
struct row_case {
  const char* name;
  std::function<void(tic_entry&, area_rec&, user_rec&)> change;
  std::string present;
  std::string absent;
};

TEST_F(TicWriterTest, KeywordRows) {
  // Zero is what suppresses Size, Date and CRC, so a size of -5 is still written. Dest is dropped
  // for each of our own addresses, including the point 2:240/5.1 and the other zone's 21:1/100,
  // but kept for 2:1/2. Changing the area's own address to index 2 alters both From and the
  // address and domain in Path; index 41 lies outside the list and falls back to the main address.
  const row_case cases[] = {
      {"area description replaces the received one", [](tic_entry&, area_rec& a, user_rec&) { a.desc = "Our tools"; },
       "\r\nAreadesc Our tools\r\nOrigin", "Areadesc Useful"},
      {"no Areadesc anywhere", [](tic_entry& e, area_rec&, user_rec&) { e.text = "File x\n"; }, "", "Areadesc"},
      {"no Origin line", [](tic_entry& e, area_rec&, user_rec&) { e.text = "File x\n"; }, "", "Origin"},
      {"From is the area's own address",
       [](tic_entry&, area_rec& a, user_rec&) { a.aka = 2; }, "\r\nFrom 21:1/100\r\n", "From 2:"},
      {"own address index outside the list",
       [](tic_entry&, area_rec& a, user_rec&) { a.aka = 41; }, "\r\nFrom 2:240/5\r\n", ""},
      {"To with the link's point address",
       [](tic_entry&, area_rec&, user_rec& l) { l.addr[0] = {2, 240, 10, 3}; l.name = "X Y"; },
       "\r\nTo X Y, 2:240/10.3\r\n", ""},
      {"no By without From", [](tic_entry& e, area_rec&, user_rec&) { e.from = {}; }, "", "By "},
      {"Dest of another system", [](tic_entry& e, area_rec&, user_rec&) { e.dest = {2, 1, 2, 0}; },
       "\r\nBy 2:999/9\r\nDest 2:1/2\r\nRtRcpt", ""},
      {"Dest that is our point address", [](tic_entry& e, area_rec&, user_rec&) { e.dest = {2, 240, 5, 1}; }, "",
       "Dest"},
      {"Dest that is our other zone", [](tic_entry& e, area_rec&, user_rec&) { e.dest = {21, 1, 100, 0}; }, "",
       "Dest"},
      {"no Dest", [](tic_entry& e, area_rec&, user_rec&) { e.dest = {}; }, "", "Dest"},
      {"no RtRcpt", [](tic_entry& e, area_rec&, user_rec&) { e.rtrcpt = {}; }, "", "RtRcpt"},
      {"no Size", [](tic_entry& e, area_rec&, user_rec&) { e.size = 0; }, "", "Size"},
      {"negative Size", [](tic_entry& e, area_rec&, user_rec&) { e.size = -5; }, "\r\nSize -5\r\n", ""},
      {"no Date", [](tic_entry& e, area_rec&, user_rec&) { e.date = 0; }, "", "Date"},
      {"Date with a two-digit day", [](tic_entry& e, area_rec&, user_rec&) { e.date = 774273807; },
       "\r\nDate 774273807 Fri Jul 15 12:03:27 1994\r\n", ""},
      {"no CRC", [](tic_entry& e, area_rec&, user_rec&) { e.crc = 0; }, "", "CRC"},
      {"CRC without leading zeros", [](tic_entry& e, area_rec&, user_rec&) { e.crc = 0xABC; }, "\r\nCRC ABC\r\n", ""},
      {"empty password", [](tic_entry&, area_rec&, user_rec& l) { l.password.clear(); }, "\r\nPw \r\n", "Pw S"},
      {"Path in another zone's domain", [](tic_entry&, area_rec& a, user_rec&) { a.aka = 2; },
       "\r\nPath 21:1/100@othernet 762847628 Sat Mar 05 06:07:08 1994 UTC (KVDOSX V0.76.\xE1)\r\n", ""},
      {"Path without domain", [](tic_entry&, area_rec&, user_rec&) { cfg().zone_domain[0] = {}; },
       "\r\nPath 2:240/5 762847628 Sat Mar 05 06:07:08 1994 UTC (KVDOSX V0.76.\xE1)\r\n", ""},
  };
  // The rows change the fixture's members and the global configuration in place. Each row restores
  // all four from these copies, so no row depends on the ones before it.
  const tic_entry base_entry = entry;
  const area_rec base_area = area;
  const user_rec base_link = link;
  const auto base_cfg_domain = cfg().zone_domain;
  int n = 0;
  for (const row_case& c : cases) {
    SCOPED_TRACE(c.name);
    entry = base_entry;
    area = base_area;
    link = base_link;
    cfg().zone_domain = base_cfg_domain;
    c.change(entry, area, link);
    // Every row gets its own file name, starting with kv100.tic.
    std::string tic = write(FORWARD, "kv" + std::to_string(100 + n++) + ".tic");
    // Empty strings must be skipped: an empty "present" would match any text, and an empty
    // "absent" would fail every row, since an empty prefix always equals it.
    if (!c.present.empty()) {
      EXPECT_NE(tic.find(c.present), std::string::npos) << tic;
    }
    if (!c.absent.empty()) {
      // A forbidden start is looked for only at line starts: at the very beginning, where no line
      // feed precedes it, and after each line feed. The same words inside a value do no harm.
      EXPECT_NE(tic.substr(0, c.absent.size()), c.absent) << tic;
      EXPECT_EQ(tic.find("\n" + c.absent), std::string::npos) << tic;
    }
  }
}

TEST_F(TicWriterTest, RescanHasNoSeenBy) {
  // The received text does contain a SeenBy line, so this also shows that it is not copied through
  // as an ordinary keyword line. App, the next keyword in order, must still follow.
  std::string tic = write(RESCAN);
  EXPECT_EQ(tic.find("SeenBy"), std::string::npos) << tic;
  EXPECT_NE(tic.find("\r\nApp X stuff\r\n"), std::string::npos);
}

TEST_F(TicWriterTest, MinimalEntry) {
  // A hatched file: nothing received, no SeenBy candidates but our own.
  init_tic_entry(entry, "PC_UTILS", "new.zip", "Desc Fresh\n", "LOCALHATCH");
  // These come after init_tic_entry because it sets them to 0, and a zero would leave out the
  // Size, Date and CRC lines. By, Dest and RtRcpt stay cleared and are therefore missing from the
  // expected text.
  entry.size = 10;
  entry.date = static_cast<int32_t>(JULY_4_1994);
  entry.crc = 1;
  std::string expected =
      "Created by Kestovar-286/DOSX V0.76.\xE1\r\n"
      "Area PC_UTILS\r\n"
      "From 2:240/5\r\n"
      "To Anna Alpha, 2:240/10\r\n"
      "File new.zip\r\n"
      "Size 10\r\n"
      "Date 773316256 Mon Jul  4 10:04:16 1994\r\n"
      "CRC 1\r\n"
      "Desc Fresh\r\n"
      "Path 2:240/5@fidonet 762847628 Sat Mar 05 06:07:08 1994 UTC (KVDOSX V0.76.\xE1)\r\n"
      "SeenBy 2:240/5\r\n"
      "SeenBy 2:240/5.1\r\n"
      "SeenBy 2:241/3\r\n"
      "SeenBy 2:242/1\r\n"
      "Pw SECRET\r\n";
  EXPECT_EQ(write(LOCALHATCH), expected);
}

TEST_F(TicWriterTest, NoSeenByLineWhenTheListIsEmpty) {
  // All three sources of the list are emptied: Anna, the receiver, is the only link, no zone has a
  // domain to select own addresses by, and the text has no SeenBy line. Pw then follows Path
  // directly.
  write_links({{"Anna Alpha", {{2, 240, 10, 0}}, "SECRET", {{"PC_UTILS", 3}}}});
  cfg().zone_domain = {};
  entry.text = "File x\n";
  std::string tic = write();
  EXPECT_EQ(tic.find("SeenBy"), std::string::npos) << tic;
  EXPECT_NE(tic.find("(KVDOSX V0.76.\xE1)\r\nPw SECRET\r\n"), std::string::npos) << tic;
}

TEST_F(TicWriterTest, WithoutBufferThePlainWriterIsUsed) {
  // Without a buffer the addresses stay in the order received, own, links, and 2:240/5 appears
  // twice because it is both received and our own. The sorted list in WholeFile shows it once.
  EXPECT_EQ(write_tic("d:\\out\\kv000001.tic", entry, link, area, FORWARD, nullptr), 0);
  std::string tic = read_file(host("out/kv000001.tic"));
  EXPECT_NE(tic.find("(KVDOSX V0.76.\xE1)\r\n"
                     "SeenBy 2:999/9\r\n"
                     "SeenBy 2:240/5\r\n"
                     "SeenBy 2:240/5\r\n"
                     "SeenBy 2:240/5.1\r\n"
                     "SeenBy 2:241/3\r\n"
                     "App X stuff\r\n"),
            std::string::npos)
      << tic;
}

TEST_F(TicWriterTest, ExistingFileIsTruncated) {
  // This path was not handed out by next_tic_name, so the existing file is replaced. Its 5000
  // characters are far longer than the TIC, so a missing truncation would leave a run of "x"
  // behind.
  write_file(host("out/kv000001.tic"), std::string(5000, 'x'));
  std::string tic = write();
  EXPECT_EQ(tic.substr(0, 7), "Created");
  EXPECT_EQ(tic.find('x' + std::string("xxxx")), std::string::npos);
}

TEST_F(TicWriterTest, CannotCreate) {
  EXPECT_EQ(write_tic("d:\\missing\\kv000001.tic", entry, link, area, FORWARD, seenby), 1);
  // The literal is split after \x94 because a hexadecimal escape takes in every following hex
  // digit, and the "ff" of the word would become part of it.
  EXPECT_NE(out().find("Kann \"d:\\missing\\kv000001.tic\" nicht \x94" "ffnen! Fehler Nr."), std::string::npos)
      << out();
}

TEST_F(TicWriterTest, FullDiskDeletesThePartialFile) {
  faults.target = "kv000001.tic";
  // Less than the TIC needs, so the failure comes after the file was created. That is why the
  // message speaks of writing, not of opening, and why there is a partial file to delete.
  faults.write_budget = 100;
  EXPECT_EQ(write_tic("d:\\out\\kv000001.tic", entry, link, area, FORWARD, seenby), 1);
  EXPECT_NE(out().find("Kann \"d:\\out\\kv000001.tic\" nicht schreiben! Fehler Nr."), std::string::npos) << out();
  EXPECT_FALSE(file_exists(host("out/kv000001.tic")));
}

TEST_F(TicWriterTest, FullDiskAtOnce) {
  faults.target = "kv000001.tic";
  // Even the first byte fails here, and the empty file has to go as well. The second TIC then uses
  // the same SeenBy buffer and must not be affected by the failure.
  faults.write_budget = 0;
  EXPECT_EQ(write_tic("d:\\out\\kv000001.tic", entry, link, area, FORWARD, seenby), 1);
  EXPECT_NE(out().find("nicht schreiben!"), std::string::npos) << out();
  EXPECT_FALSE(file_exists(host("out/kv000001.tic")));
  // The next TIC is written normally.
  faults.target.clear();
  EXPECT_EQ(write_tic("d:\\out\\kv000002.tic", entry, link, area, FORWARD, seenby), 0);
  EXPECT_TRUE(file_exists(host("out/kv000002.tic")));
}

// A name found free and then taken by another program before the TIC is
// written: the other file stays as it is, and this TIC is not written.
TEST_F(TicWriterTest, NameTakenAfterItWasFoundFreeIsNotOverwritten) {
  cfg().tic_counter = 1;
  std::string path = next_tic_name("d:\\out\\");
  ASSERT_EQ(path, "d:\\out\\kv000001.tic");
  write_file(host("out/kv000001.tic"), "fremd");
  EXPECT_EQ(write_tic(path, entry, link, area, FORWARD, seenby), 1);
  // The deletion after a failed write must not reach this case: the file was never ours, so it has
  // to survive with its content. The number stays used up, and the next name is 2.
  EXPECT_EQ(read_file(host("out/kv000001.tic")), "fremd");
  EXPECT_NE(out().find("Kann \"d:\\out\\kv000001.tic\" nicht \x94" "ffnen! Fehler Nr.7: "), std::string::npos)
      << out();
  // The next name is written as always.
  path = next_tic_name("d:\\out\\");
  EXPECT_EQ(path, "d:\\out\\kv000002.tic");
  EXPECT_EQ(write_tic(path, entry, link, area, FORWARD, seenby), 0);
  EXPECT_EQ(read_file(host("out/kv000002.tic")).substr(0, 7), "Created");
}

// In an outbound whose listing the file layer keeps (it holds our own TICs),
// names are found taken in any case, by another program too.
TEST_F(TicWriterTest, NamesInAKeptOutboundAreFoundTakenInAnyCase) {
  // Our own three TICs take the numbers 0 to 2, and writing them gives the file layer a listing to
  // keep. The two files added afterwards, one in capitals, must still be noticed, so 3 and 4 are
  // passed over and 5 is returned.
  for (int i = 0; i < 3; ++i) {
    std::string path = next_tic_name("d:\\out\\");
    ASSERT_EQ(write_tic(path, entry, link, area, FORWARD, seenby), 0) << path;
  }
  // Another program's files, in a later step of the file system's clock.
  usleep(20000);
  write_file(host("out/KV000003.TIC"), "fremd");
  write_file(host("out/kv000004.tic"), "fremd");
  std::string path = next_tic_name("d:\\out\\");
  EXPECT_EQ(path, "d:\\out\\kv000005.tic");
  ASSERT_EQ(write_tic(path, entry, link, area, FORWARD, seenby), 0);
  EXPECT_EQ(read_file(host("out/KV000003.TIC")), "fremd");
  EXPECT_EQ(read_file(host("out/kv000004.tic")), "fremd");
}

TEST_F(TicWriterTest, LongAndOddLinesTravelWhole) {
  std::string long_value(10000, 'r');
  // The length of 11 keeps the zero byte and the text behind it in the string. "App x" then ends
  // at the zero byte without a line feed and still gets a full line end in the TIC. The carriage
  // return inside the Desc line does not end that line.
  entry.text = "Replaces " + long_value + "\nDesc a\rb\n" + std::string("App x\0JUNK\n", 11);
  std::string tic = write();
  EXPECT_NE(tic.find("\r\nReplaces " + long_value + "\r\n"), std::string::npos);
  EXPECT_NE(tic.find("\r\nDesc a\rb\r\n"), std::string::npos);
  // The text ends at its zero byte.
  EXPECT_NE(tic.find("\r\nApp x\r\nPw SECRET\r\n"), std::string::npos) << tic;
  EXPECT_EQ(tic.find("JUNK"), std::string::npos);
}

}  // namespace
}  // namespace kestov::testing
