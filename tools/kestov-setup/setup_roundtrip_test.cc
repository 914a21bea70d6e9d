// The text that dump writes says everything the records hold: compiled into
// an empty home it gives the same bytes, also for values no sysop would write
// (unnamed flag bits, empty slots in the middle of lists, numbers without name).
#include "setup_test_support.h"

namespace kestov::setup::testing {
namespace {

// The raw string keeps the backslashes of DOS paths as they stand. Where a number has a name, the
// dump uses it: new_area_address = 3 comes back as "2:240/0.1", the entry at index 3 counted from
// 0, while address = 1 points at the empty slot and stays a number. Entries placed out of order,
// such as group 254 ahead of group 0, make the sorting matter too.
const char* const ODD_TEXT = R"([system]
addresses = ["2:240/5", "", "0:5/3", "2:240/0.1"]
domains = [
  { zones = [1, 6], domain = "fidonet" },
  { zones = [0, 0], domain = "" },
  { zones = [7, 7], domain = "othernet" },
]
options = ["ATTACH_TOGETHER", 0x04]
log_file = 'd:\home\kestov.log'
log_level = 255
area_action_log = 'D:\HOME\Areas.Log'

[directories]
netmail = 'd:\netmail\'
inbound = 'd:\in\'
outbound = 'D:\OUT\'
bad = 'd:\bad\'
passthru_hold = 'd:\hold\'
accounts = 'd:\acc\'

[lists]
magic = 'D:\HOME\MAGIC.LST'

[descriptions]
missing = "Keine \"Beschreibung\" \\ da: ä"
continuation = "\u0001"
counter_width = 3

[repack]
command = "repack 'a' \"b\""
errorlevels = [
  { code = 2, text = "zwei", action = 7 },
  { code = 0, text = "", action = "keep" },
  { code = -1, text = "minus", action = "leave" },
]

[[packer]]
name = "zip"
letter = "Z"
unpack = "unzip $ARCHIVE$"

[[packer]]
name = ""

[[packer]]
name = "ARJ"
letter = "a"
pack = "arj a $ARCHIVE$"

[state]
signature = "Other Tool 1.0"
save_word = 3
tic_counter = 4294967295

[[group]]
number = 254
name = "Z-LAST"
new_area_description_list = 9
new_area_flags = [0x4000]
uplink = "0:0/0.1"

[[group]]
number = 0
name = "Alpha Group"
new_area_address = 3

[[area]]
tag = "ODD.AREA"
description = "tab\there"
group = 77
address = 1
flags = ["AREA_PASSTHRU", 0x40, 0x8000]
description_list = 5
description_replace = true

[[area]]
tag = "plain"
group = "alpha group"
directory = 'd:\files\a\'

[[link]]
name = "Odd Link"
addresses = ["2:240/1", "", "2:240/1.2"]
password = ""
default_mode = [0x8000]
netmail = [0x01, 0x40]
groups = [254, 255, 77, "Alpha Group"]
creation_group = 77
compression = 7
[link.areas]
"ODD.AREA" = []
plain = [0x10, "RECEIVE"]
)";

// Text without any newline comes back whole, because npos + 1 wraps to 0.
std::string without_first_line(const std::string& text) { return text.substr(text.find('\n') + 1); }

class setup_roundtrip : public setup_test {};

// Two trips are made: text to tables to dump, then that dump to tables to dump. A value lost or
// changed by the dump shows up as different bytes or as a different second dump.
TEST_F(setup_roundtrip, dump_says_everything_the_records_hold) {
  run_result r = compile(ODD_TEXT);
  ASSERT_EQ(r.code, 0) << r.err;
  run_result dump = run({"dump", "--home", "d:\\home"});
  ASSERT_EQ(dump.code, 0) << dump.err;

  // A separate, empty home leaves the second compile no earlier tables or snapshot to merge with,
  // so its files can only come from the dumped text.
  kestov::testing::make_dirs(host("fresh"));
  put("fresh/kestov.toml", dump.out);
  r = run({"compile", "d:\\fresh\\kestov.toml"});
  ASSERT_EQ(r.code, 0) << r.err << dump.out;
  // Only the five table files are compared byte for byte; the snapshot and bso.cfg are left out.
  for (const char* f : {"kestov.cfg", "groups.kv", "areas.kv", "users.kv", "userarea.kv"})
    EXPECT_EQ(file(std::string("fresh/") + f), file(std::string("home/") + f)) << f;

  run_result again = run({"dump", "--home", "d:\\fresh"});
  // The first line is the one part of the two dumps that may differ between the homes.
  EXPECT_EQ(without_first_line(again.out), without_first_line(dump.out));
}

TEST_F(setup_roundtrip, dump_shows_odd_values_as_numbers) {
  ASSERT_EQ(compile(ODD_TEXT).code, 0);
  std::string text = run({"dump", "--home", "d:\\home"}).out;
  // Each entry is searched for anywhere in the dump, so their order here means nothing. The
  // closing newline pins the end of the line: "address = 1" would otherwise match a longer number.
  // The groups of the link come back by ascending number, with 0 and 254 shown by name and 77 and
  // 255 left as numbers.
  for (const char* line : {
           "addresses = [\"2:240/5\", \"\", \"0:5/3\", \"2:240/0.1\"]\n",
           "options = [\"ATTACH_TOGETHER\", 0x4]\n",
           "missing = 'Keine \"Beschreibung\" \\ da: \xC3\xA4'\n",
           "continuation = \"\\u0001\"\n",
           "  { code = 2, text = \"zwei\", action = 7 },\n",
           "area_action_log = 'D:\\HOME\\Areas.Log'\n",
           "signature = \"Other Tool 1.0\"\n",
           "flags = [\"AREA_PASSTHRU\", 0x40, 0x8000]\n",
           "description_list = 5\ndescription_replace = true\n",
           "group = 77\n",
           "group = \"Alpha Group\"\n",
           "address = 1\n",
           "new_area_address = \"2:240/0.1\"\n",
           "compression = 7\n",
           "groups = [\"Alpha Group\", 77, \"Z-LAST\", 255]\n",
           "\"ODD.AREA\" = []\n",
           "plain = [\"RECEIVE\", 0x10]\n",
       })
    EXPECT_NE(text.find(line), std::string::npos) << line << "\n" << text;
}

}  // namespace
}  // namespace kestov::setup::testing
