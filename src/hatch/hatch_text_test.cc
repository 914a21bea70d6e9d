// The TIC text HATCH makes from its options, and the description macros, with
// the clock fixed and the time zone pinned to UTC.
#include "hatch/hatch_text.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "config/config_file.h"
#include "send/tic_writer_test_support.h"

namespace kestov {
namespace {

// 5 July 1994 10:11:12 UTC, a Tuesday.
constexpr int64_t TUESDAY_JULY_5_1994 = 773403072;
// 6 July 1994 23:59:58 UTC, a Wednesday.
constexpr int64_t WEDNESDAY_JULY_6_1994 = 773539198;

class HatchTextTest : public testing::tic_node_test {
 protected:
  area_rec area = make_area("FILES");

  std::string expand(const std::string& in) {
    std::string out = "<";
    expand_desc_macros(out, in);
    return out;
  }
};

TEST_F(HatchTextTest, MacrosGiveDateTimeAndWeekdaysOfTheYear) {
  struct macro_case {
    int64_t now;
    std::string in;
    std::string out;
  };
  const std::vector<macro_case> cases = {
      {TUESDAY_JULY_5_1994, "Weekly list $d$", "<Weekly list 05.07.94"},
      {TUESDAY_JULY_5_1994, "$D$ um $T$", "<05.07.94 um 10:11:12"},
      {TUESDAY_JULY_5_1994, "$t$$d$", "<10:11:1205.07.94"},
      // The week runs from Sunday 3 July (day 184) to Saturday 9 July (190).
      {TUESDAY_JULY_5_1994, "$su$ $mo$ $tu$ $we$ $th$ $fr$ $sa$", "<184 185 186 187 188 189 190"},
      {WEDNESDAY_JULY_6_1994, "$fr-1$", "<182"},  // Friday 1 July
      {WEDNESDAY_JULY_6_1994, "$FR-1$", "<182"},
      {WEDNESDAY_JULY_6_1994, "$sa+1$", "<197"},
      {WEDNESDAY_JULY_6_1994, "$mo2$", "<199"},
      {WEDNESDAY_JULY_6_1994, "$su-26$ $sa-26$", "<002 008"},  // 2 and 8 January
      {WEDNESDAY_JULY_6_1994, "$fr-27$", "<365"},  // 31 December 1993
      // Anything between the number and the closing dollar is skipped.
      {WEDNESDAY_JULY_6_1994, "$free$!", "<189!"},
      // No closing dollar, no day code, too short: the dollar stays.
      {WEDNESDAY_JULY_6_1994, "costs $fr 10", "<costs $fr 10"},
      {WEDNESDAY_JULY_6_1994, "$xx$ $d $", "<$xx$ $d $"},
      {WEDNESDAY_JULY_6_1994, "US$", "<US$"},
      {WEDNESDAY_JULY_6_1994, "$d", "<$d"},
      {WEDNESDAY_JULY_6_1994, "", "<"},
  };
  for (const macro_case& c : cases) {
    faults.fixed_time = c.now;
    EXPECT_EQ(expand(c.in), c.out) << c.in;
  }
}

TEST_F(HatchTextTest, OptionsGiveTheirLinesInTheirOrder) {
  faults.fixed_time = TUESDAY_JULY_5_1994;
  struct text_case {
    std::vector<std::string> options;
    std::string text;  // after the Origin line
    bool keep;
    bool described;
  };
  const std::vector<text_case> cases = {
      {{}, "", false, false},
      {{"/d:\"Nodelist", "Update\""}, "Desc Nodelist Update\n", false, true},
      {{"/d:\"Weekly", "list", "$d$\""}, "Desc Weekly list 05.07.94\n", false, true},
      {{"-D:\"Eins\""}, "Desc Eins\n", false, true},
      // Without a closing quote the description runs to the last word.
      {{"/d:\"Offen", "bis", "zum", "Ende"}, "Desc Offen bis zum Ende\n", false, true},
      // An opening quote alone, as "/d:\" Text\"" splits.
      {{"/d:\"", "Text\""}, "Desc  Text\n", false, true},
      {{"/d:\"\""}, "Desc \n", false, true},
      // Description words that look like options are description.
      {{"/d:\"Free", "/x", "-n", "Info\"", "/n"}, "Desc Free /x -n Info\n", true, true},
      // Only the first description counts; the second keeps its words.
      {{"/d:\"Eins\"", "/d:\"Zwei", "/x\""}, "Desc Eins\n", false, true},
      {{"/r:OLD.ZIP", "/R", "/r:older*.zip"}, "replaces old.zip\nreplaces new.zip\nreplaces older*.zip\n", false,
       false},
      {{"/r:averyveryverylongname.zip"}, "replaces averyveryver\n", false, false},
      {{"/m:NODELIST", "/m:SECOND"}, "magic nodelist\n", false, false},
      {{"/M:ALongerMagicName"}, "magic alongermagic\n", false, false},
      {{"/d:\"Text\"", "/m:Magic", "/r:old.zip", "/N"}, "replaces old.zip\nmagic magic\nDesc Text\n", true, true},
      // No control character reaches a line of the text.
      {{"/d:\"Zwei\nReplaces", "*.*\""}, "Desc Zwei Replaces *.*\n", false, true},
  };
  for (const text_case& c : cases) {
    command_args args = {"FILES", "new.zip"};
    args.insert(args.end(), c.options.begin(), c.options.end());
    std::string text = "old text";
    bool keep = !c.keep;
    bool described = !c.described;
    SCOPED_TRACE(::testing::PrintToString(c.options));
    ASSERT_EQ(make_hatch_text(area, "new.zip", args, text, keep, described), 0);
    EXPECT_EQ(text, "Origin 2:240/5@fidonet\n" + c.text);
    EXPECT_EQ(keep, c.keep);
    EXPECT_EQ(described, c.described);
  }
}

TEST_F(HatchTextTest, OriginIsTheAreasOwnAddress) {
  area.aka = 2;
  std::string text;
  bool keep = false;
  bool described = false;
  ASSERT_EQ(make_hatch_text(area, "new.zip", {"FILES", "new.zip"}, text, keep, described), 0);
  EXPECT_EQ(text, "Origin 21:1/100@othernet\n");
}

TEST_F(HatchTextTest, InvalidOptionIsRefusedByItsWord) {
  struct refusal_case {
    std::vector<std::string> options;
    std::string word;
  };
  const std::vector<refusal_case> cases = {
      {{"/x"}, "/x"},
      {{"/r", "/nx"}, "/nx"},
      {{"/rr"}, "/rr"},
      {{"/m"}, "/m"},
      {{"/d"}, "/d"},
      {{"/dx:\"a\""}, "/dx:\"a\""},
      {{"/d:\"Text\"", "Rest"}, "Rest"},
      {{"n"}, "n"},
      {{"/"}, "/"},
      {{""}, ""},
  };
  for (const refusal_case& c : cases) {
    command_args args = {"FILES", "new.zip"};
    args.insert(args.end(), c.options.begin(), c.options.end());
    std::string text;
    bool keep = false;
    bool described = false;
    faults.out.clear();
    EXPECT_EQ(make_hatch_text(area, "new.zip", args, text, keep, described), 1) << c.word;
    EXPECT_EQ(faults.out, "\xFE Ung\x81ltige Option: \"" + c.word + "\"!\n") << c.word;
  }
}

TEST_F(HatchTextTest, LongDescriptionIsCutToTheTextLimit) {
  std::string word(30000, 'x');
  std::string text;
  bool keep = false;
  bool described = false;
  ASSERT_EQ(make_hatch_text(area, "new.zip", {"FILES", "new.zip", "/d:\"" + word + "\""}, text, keep, described), 0);
  EXPECT_EQ(text.size(), MAX_HATCH_TEXT);
  EXPECT_EQ(text.substr(0, 28), "Origin 2:240/5@fidonet\nDesc ");
  EXPECT_EQ(text.back(), '\n');
}

}  // namespace
}  // namespace kestov
