// Addresses, times and flag names as the text writes them.
#include <gtest/gtest.h>

#include "setup_names.h"

namespace kestov::setup {
namespace {

// The accepted cases include the largest value in all four places and a zero zone or node, which
// are ordinary numbers here. The refused ones cover missing parts, text before or behind the
// address, a number over 65535 and one with too many digits.
TEST(setup_names, full_addresses_are_read_strictly) {
  const struct {
    const char* text;
    bool ok;
    ftn_addr want;
  } cases[] = {
      {"2:240/5", true, {2, 240, 5, 0}},
      {"2:240/5.1", true, {2, 240, 5, 1}},
      {"65535:65535/65535.65535", true, {65535, 65535, 65535, 65535}},
      {"0:5/3", true, {0, 5, 3, 0}},
      {"2:240/0.7", true, {2, 240, 0, 7}},
      {"2:240", false, {}},
      {"240/5", false, {}},
      {"2:240/5.", false, {}},
      {"2:240/5.1.2", false, {}},
      {"2:65536/1", false, {}},
      {" 2:240/5", false, {}},
      {"2:240/5 ", false, {}},
      {"2:240/5@fidonet", false, {}},
      {"-2:240/5", false, {}},
      {"2:240/000005", false, {}},
      {"", false, {}},
  };
  for (const auto& c : cases) {
    // Starts from nines so that a field the parser forgets to set shows up: an address without a
    // point must bring the point back to 0.
    ftn_addr got{9, 9, 9, 9};
    EXPECT_EQ(parse_full_addr(c.text, got), c.ok) << c.text;
    if (c.ok) {
      EXPECT_EQ(got, c.want) << c.text;
    }
  }
}

// Checks both directions on each row, so a change to the printed form that the parser no longer
// reads fails here.
TEST(setup_names, address_text_reads_back_to_the_same_numbers) {
  const struct {
    ftn_addr a;
    const char* text;
  } cases[] = {
      {{2, 240, 5, 0}, "2:240/5"},
      {{2, 240, 5, 1}, "2:240/5.1"},
      {{2, 240, 0, 1}, "2:240/0.1"},  // the short form would drop this point
      {{0, 5, 3, 0}, "0:5/3"},        // a zone-0 slot that is not empty
      {{0, 0, 0, 0}, ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(full_addr_text(c.a), c.text);
    ftn_addr back;
    // The all-zero address prints as an empty text, which the parser refuses, so there is nothing
    // to read back.
    if (*c.text) {
      ASSERT_TRUE(parse_full_addr(c.text, back)) << c.text;
      EXPECT_EQ(back, c.a) << c.text;
    }
  }
}

// The rows take the start of the count, a leap day in a year divisible by 400, and the largest
// 32-bit value, which a signed 32-bit step would turn negative.
TEST(setup_names, times_are_utc_calendar_dates) {
  const struct {
    uint32_t seconds;
    const char* text;
  } cases[] = {
      {0, "1970-01-01T00:00:00Z"},
      {951782400, "2000-02-29T00:00:00Z"},
      {1714557600, "2024-05-01T10:00:00Z"},
      {4294967295u, "2106-02-07T06:28:15Z"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(iso_time_text(c.seconds), c.text);
    civil_time t = civil_from_seconds(c.seconds);
    EXPECT_EQ(seconds_from_civil(t), c.seconds) << c.text;
  }
}

TEST(setup_names, flag_names_and_unnamed_bits) {
  std::vector<uint32_t> unnamed;
  // The bits are given out of order on purpose of the expected lists: both come back from the
  // lowest bit up.
  std::vector<std::string> names = flag_names(option_flags(), 0x01 | 0x04 | 0x20 | 0x10, unnamed);
  EXPECT_EQ(names, (std::vector<std::string>{"ROBOT_KILL_SENT", "NO_REPLACE"}));
  EXPECT_EQ(unnamed, (std::vector<uint32_t>{0x04, 0x10}));
  EXPECT_EQ(find_flag(area_flags(), "area_mandatory"), 0x0400u) << "names are found with case ignored";
  EXPECT_EQ(find_flag(area_flags(), "AREA_ALL_LINKS"), 0x0200u) << "the second flag byte is the high byte";
  EXPECT_FALSE(find_flag(area_flags(), "AREA_"));
  EXPECT_EQ(find_flag(link_state_flags(), "USER_MAY_PWD"), 0x80u);
  EXPECT_EQ(find_flag(link_rights(), "USER_MAY_DESC"), 0x80u);
}

// Besides known names, each table gets a number without a name, which must give nullptr rather
// than a near match.
TEST(setup_names, named_values) {
  EXPECT_STREQ(desc_list_name(0), "append");
  EXPECT_STREQ(desc_list_name(8), "none");
  EXPECT_EQ(desc_list_name(5), nullptr);
  EXPECT_EQ(find_desc_list("Sorted"), 1);
  EXPECT_STREQ(repack_action_name(1), "leave");
  EXPECT_EQ(find_repack_action("repacked"), 3);
  EXPECT_EQ(repack_action_name(2), nullptr);
  EXPECT_STREQ(compression_name(1), "FileScan");
  EXPECT_EQ(find_compression("allfix"), 2);
  EXPECT_EQ(compression_name(7), nullptr);
}

}  // namespace
}  // namespace kestov::setup
