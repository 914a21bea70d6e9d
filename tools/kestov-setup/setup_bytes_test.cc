// A compile writes the five files byte for byte in their layouts: every
// expectation is built here at its offsets, independently of the codecs.
#include "setup_test_support.h"

namespace kestov::setup::testing {
namespace {

// The empty second address is deliberate: it keeps its slot, so 21:1/100.7 has index 2, and the
// group and the area below refer to it by that index. Names and plain numbers are mixed in the
// lists, as in options, to cover both spellings.
const char* const FULL_SYSTEM = R"([system]
addresses = ["2:240/5", "", "21:1/100.7"]
domains = [
  { zones = [1, 6], domain = "fidonet" },
  { zones = [21, 21], domain = "fsxnet" },
]
options = ["ROBOT_KILL_SENT", "NO_REPLACE", 0x10]
log_file = 'd:\home\kestov.log'
log_level = -1
area_action_log = 'd:\home\Areas.Log'
netmail_split_size = 8000
dupe_limit = 5000
tic_bundle_limit = 300

[directories]
netmail = 'd:\netmail'
inbound = 'd:\in\'
secure_inbound = 'd:\secure\'
outbound = 'd:\out\'
bad = 'd:\bad\'
passthru_hold = 'd:\hold\'
accounts = 'd:\acc\'

[lists]
magic = 'd:\home\magic.lst'
freq = ""
secure_freq = 'd:\home\sfreq.lst'

[descriptions]
missing = "Keine Beschreibung für diese Datei"
continuation = "|"
counter_open = "["
counter_close = "]"
counter_width = 2
counter_fill = "0"

[repack]
flags = ["REPACK_NOT_SAME"]
command = "repack $ARCHIVE$ $DESTEXT$"
packer = "ZIP"
errorlevels = [
  { code = 1, text = "Warnung", action = "repacked" },
  { code = -2, text = "Fehler", action = 5 },
]

[[packer]]
name = "zip"
letter = "Z"
unpack = "unzip -o -qq $ARCHIVE$ $TEMPPATH$"
pack = "zip -j -q -r $ARCHIVE$ . $TEMPPATH$"

[[packer]]
name = "arj"
letter = "A"
unpack = "arj e -y $ARCHIVE$"

[state]
tic_counter = 4711
save_time = 2024-05-01T12:00:00+02:00
first_send = 1000000
last_send = 2000000
total_imported = 7
total_exported = 8
total_passthru = 9
total_in_bytes = 100000
total_out_bytes = 200000
)";

// Areas and links stand in another order here than in the files: NODELIST before ALPHA, and
// 2:240/1 before 2:200/1. A compile that kept the order of the text would fail the comparison.
const char* const FULL_TABLES = R"(
[[group]]
number = 3
name = "Nodelisten"
level = 10
flags = ["GROUP_ALL_SEND"]
repack_packer = "zip"
new_area_description = "Neu von $USER$"
new_area_directory = 'd:\files\'
new_area_address = "21:1/100.7"
new_area_flags = ["AREA_DUPES", "AREA_MANDATORY"]
new_area_description_list = "sorted"
new_area_description_replace = true
new_area_replace_area = "OLD"
new_area_replace_extension = "bak"
uplink = "2:240/1"
uplink_area_list = "uplink.lst"
uplink_password = "UPPW"
forward = ["GROUP_FORWARD", "GROUP_PLUS"]

[[area]]
tag = "NODELIST"
description = "Nodelisten"
group = "nodelisten"
level = 5
directory = 'd:\files\a\'
address = 2
flags = ["AREA_PASSTHRU", "AREA_NEWFILES", "AREA_ALL_LINKS", 0x40]
description_list = "first"
replace_area = "NODEOLD"
replace_extension = "z"
last_newfile_hatch = 123456
statistics = { since = 1000, last_activity = 2000, bytes_received = 3000, files_received = 4, bytes_sent = 5000, files_sent = 6 }
creation_flags = 4

[[area]]
tag = "ALPHA"
group = 3
directory = 'd:\files\b\'

[[link]]
name = "Max Otto Mustermann"
addresses = ["2:240/1", "2:240/1.3"]
password = "geheim"
account_log = "maxi"
level = 7
default_mode = ["RECEIVE"]
flags = ["USER_ACTIVE", "USER_NOTIFY", "USER_HOLD"]
netmail = ["USER_PACK_TICS", 0x80]
rights = ["USER_MAY_DESC", "USER_MAY_PWD"]
groups = ["Nodelisten", 0, 255]
creation_group = 3
packer = "arj"
compression = "FileScan"
robot = "FileFix"
last_notify = 777
statistics = { since = 11, last_transfer = 12, bytes_to = 13, files_to = 14, bytes_from = 15, files_from = 16 }
[link.areas]
NODELIST = ["SEND"]
ALPHA = ["SEND", "RECEIVE"]

[[link]]
name = "Erich"
addresses = ["2:200/1"]
password = "X"
)";

std::string expected_cfg() {
  // Starts as zeros, so each byte that is not set below is also checked: a field the text leaves
  // out has to be zero in the file.
  std::string b(12571, '\0');
  put_bytes(b, 0, "Kestovar V0.76.\xE1");
  put_le32(b, 22, 4711);
  // The time in the text has an offset of two hours: 12:00:00+02:00 is 10:00:00 UTC, which gives
  // 1714557600.
  put_le32(b, 26, 1714557600);
  put_addr_bytes(b, 70, 2, 240, 5, 0);
  // An address takes 8 bytes, so slot 2 lies at 70 + 2 * 8 = 86. The empty slot 1 at 78 stays
  // zero.
  put_addr_bytes(b, 86, 21, 1, 100, 7);
  // A domain entry is 68 bytes long: first zone, last zone, and the name at +4. The second one
  // therefore starts at 398 + 68 = 466.
  put_le16(b, 398, 1);
  put_le16(b, 400, 6);
  put_bytes(b, 402, "fidonet");
  put_le16(b, 466, 21);
  put_le16(b, 468, 21);
  put_bytes(b, 470, "fsxnet");
  // The text has this directory without a backslash at its end; compile adds one.
  put_bytes(b, 1418, "d:\\netmail\\");
  put_bytes(b, 1484, "d:\\in\\");
  put_bytes(b, 1550, "d:\\secure\\");
  put_bytes(b, 1616, "d:\\out\\");
  put_bytes(b, 1682, "d:\\bad\\");
  put_bytes(b, 1748, "d:\\hold\\");
  put_bytes(b, 1814, "d:\\acc\\");
  put_bytes(b, 1880, "d:\\home\\kestov.log");
  // The -1 of the text as a 16-bit two's complement value.
  put_le16(b, 1960, 0xFFFF);
  put_bytes(b, 1962, "d:\\home\\magic.lst");
  put_bytes(b, 2122, "d:\\home\\sfreq.lst");
  // The raw 0x10 of the options list is merged with the bits of the two named options, which make
  // up the other 0x21.
  b[2202] = 0x31;
  // Four single bytes: the two brackets, the width as a number and the fill character as text. The
  // literal is split because "\x020" would be read as one hex escape that takes in the 0.
  put_bytes(b, 2208, "[]\x02" "0");
  // The text file is UTF-8 and the program's files are CP437, where the u umlaut is the single
  // byte 0x81.
  put_bytes(b, 2212, "Keine Beschreibung f\x81r diese Datei");
  b[2252] = 0x02;
  put_bytes(b, 2254, "repack $ARCHIVE$ $DESTEXT$");
  put_bytes(b, 2454, "ZIP");
  put_bytes(b, 2458, "Warnung");
  // An errorlevel entry has 34 bytes: text at +0, code at +30, action at +32. The action
  // "repacked" is stored as 3, a number is taken as it stands, and the code -2 becomes 0xFFFE.
  put_le16(b, 2488, 1);
  put_le16(b, 2490, 3);
  put_bytes(b, 2492, "Fehler");
  put_le16(b, 2522, 0xFFFE);
  put_le16(b, 2524, 5);
  // A packer entry has 166 bytes: name at +0, unpack at +4, pack at +84, letter at +164. The
  // second one starts at 3138 + 166 = 3304, and its pack command stays zero because the text gives
  // none.
  put_bytes(b, 3138, "zip");
  put_bytes(b, 3142, "unzip -o -qq $ARCHIVE$ $TEMPPATH$");
  put_bytes(b, 3222, "zip -j -q -r $ARCHIVE$ . $TEMPPATH$");
  b[3302] = 'Z';
  put_bytes(b, 3304, "arj");
  put_bytes(b, 3308, "arj e -y $ARCHIVE$");
  b[3468] = 'A';
  // This single byte moves the numbers after it to odd offsets; the layout has no padding.
  b[6458] = '|';
  put_le16(b, 6459, 8000);
  put_le16(b, 6461, 5000);
  put_le16(b, 6463, 300);
  put_bytes(b, 6465, "d:\\home\\Areas.Log");
  put_le32(b, 6545, 1000000);
  put_le32(b, 6549, 2000000);
  put_le16(b, 6553, 7);
  put_le16(b, 6555, 8);
  put_le16(b, 6557, 9);
  put_le32(b, 6559, 100000);
  put_le32(b, 6563, 200000);
  return b;
}

std::string expected_groups() {
  std::string b(558, '\0');
  put_le16(b, 0, 3);
  put_bytes(b, 2, "Nodelisten");
  put_bytes(b, 52, "zip");
  put_le16(b, 56, 0x0001);
  put_bytes(b, 58, "Neu von $USER$");
  put_le16(b, 118, 10);
  put_bytes(b, 120, "d:\\files\\");
  // Stored is not the address but its index in the system's list, counted from 0 with the empty
  // slot included: 21:1/100.7 is 2.
  put_le16(b, 200, 2);
  put_le16(b, 202, 0x0402);
  // The description list kind and the replace switch share this one word.
  put_le16(b, 204, 0x8001);
  put_bytes(b, 208, "OLD");
  put_bytes(b, 258, "bak");
  put_addr_bytes(b, 262, 2, 240, 1, 0);
  put_bytes(b, 270, "uplink.lst");
  put_bytes(b, 303, "UPPW");
  put_le16(b, 312, 0x41);
  return b;
}

std::string expected_areas() {
  std::string alpha(782, '\0');
  put_bytes(alpha, 0, "ALPHA");
  put_bytes(alpha, 112, "d:\\files\\b\\");
  // ALPHA names its group by number and NODELIST by name in another case ("nodelisten"); both end
  // up as 3.
  put_le16(alpha, 194, 3);
  std::string node(782, '\0');
  put_bytes(node, 0, "NODELIST");
  put_bytes(node, 50, "Nodelisten");
  put_le16(node, 110, 5);
  put_bytes(node, 112, "d:\\files\\a\\");
  put_le16(node, 192, 2);
  put_le16(node, 194, 3);
  // Together with the next byte this is the little-endian word 0x02C1: the three named flags plus
  // the raw 0x40. The cast is there because 0xC1 does not fit a signed char.
  node[196] = static_cast<char>(0xC1);
  node[197] = 0x02;
  put_le16(node, 198, 2);
  put_bytes(node, 200, "NODEOLD");
  put_bytes(node, 250, "z");
  put_le32(node, 254, 123456);
  put_le32(node, 258, 1000);
  put_le32(node, 262, 2000);
  put_le32(node, 266, 3000);
  put_le32(node, 270, 4);
  put_le32(node, 274, 5000);
  put_le32(node, 278, 6);
  put_le16(node, 286, 4);
  return alpha + node;  // the program's order: by tag
}

std::string expected_users() {
  std::string erich(950, '\0');
  put_bytes(erich, 0, "Erich");
  put_addr_bytes(erich, 36, 2, 200, 1, 0);
  put_bytes(erich, 84, "X");
  std::string max(950, '\0');
  put_bytes(max, 0, "Max Otto Mustermann");
  put_addr_bytes(max, 36, 2, 240, 1, 0);
  put_addr_bytes(max, 44, 2, 240, 1, 3);
  put_bytes(max, 84, "geheim");
  put_bytes(max, 153, "maxi");
  put_le16(max, 162, 7);
  put_le16(max, 164, 2);
  max[166] = static_cast<char>(0x04 | 0x10 | 0x80);
  max[168] = static_cast<char>(0x01 | 0x04 | 0x80);
  max[169] = static_cast<char>(0x80);
  // The groups are a bitmap of 32 bytes from 170 on, with group n in bit n % 8 of byte n / 8.
  // Groups 0 and 3 give 0x01 | 0x08 = 0x09 in the first byte; group 255 is bit 7 of byte 31.
  max[170] = 0x09;
  max[170 + 31] = static_cast<char>(0x80);
  put_le32(max, 426, 11);
  put_le32(max, 430, 12);
  put_le32(max, 434, 13);
  put_le32(max, 438, 14);
  put_le32(max, 442, 15);
  put_le32(max, 446, 16);
  put_le32(max, 450, 777);
  put_le16(max, 454, 3);
  put_bytes(max, 456, "arj");
  put_le16(max, 460, 1);
  put_bytes(max, 462, "FileFix");
  return erich + max;  // the program's order: by main address
}

std::string expected_userareas() {
  // A record is a head of 46 bytes (name, main address at 36, number of areas at 44) followed by
  // 52 bytes for each area. Erich has no areas, so his record is the head alone with a count of 0.
  std::string erich(46, '\0');
  put_bytes(erich, 0, "Erich");
  put_addr_bytes(erich, 36, 2, 200, 1, 0);
  std::string max(46 + 2 * 52, '\0');
  put_bytes(max, 0, "Max Otto Mustermann");
  put_addr_bytes(max, 36, 2, 240, 1, 0);
  put_le16(max, 44, 2);
  // Within a link the areas are in tag order too, although the text names NODELIST first. The
  // second entry starts at 46 + 52 = 98.
  put_bytes(max, 46, "ALPHA");
  // The mode follows the 50 bytes of the tag: SEND is 1 and RECEIVE is 2, so both together are 3.
  put_le16(max, 46 + 50, 3);
  put_bytes(max, 98, "NODELIST");
  put_le16(max, 98 + 50, 1);
  return erich + max;
}

class setup_bytes : public setup_test {};

TEST_F(setup_bytes, compile_writes_every_field_at_its_offset) {
  run_result r = compile(std::string(FULL_SYSTEM) + FULL_TABLES);
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(file("home/kestov.cfg"), expected_cfg());
  EXPECT_EQ(file("home/groups.kv"), expected_groups());
  EXPECT_EQ(file("home/areas.kv"), expected_areas());
  EXPECT_EQ(file("home/users.kv"), expected_users());
  EXPECT_EQ(file("home/userarea.kv"), expected_userareas());
}

TEST_F(setup_bytes, a_node_without_tables_gets_empty_table_files) {
  run_result r = compile(base_text());
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(file("home/groups.kv"), "");
  EXPECT_EQ(file("home/areas.kv"), "");
  EXPECT_EQ(file("home/users.kv"), "");
  EXPECT_EQ(file("home/userarea.kv"), "");
  std::string cfg = file("home/kestov.cfg");
  ASSERT_EQ(cfg.size(), 12571u);
  EXPECT_EQ(cfg.substr(0, 17), std::string("Kestovar V0.76.\xE1", 16) + '\0');
  // The last 6000 of the 12571 bytes have no counterpart in the text and are written as zeros.
  EXPECT_EQ(cfg.substr(6571), std::string(6000, '\0'));
}

TEST_F(setup_bytes, a_host_path_becomes_the_lower_case_drive_less_dos_path) {
  // The temp directory's own name may hold upper-case letters; a directory
  // made below it in lower case is found under its lower-case spelling.
  std::string text = base_text();
  std::string host_in = host("in");
  // The 8 is the length of the quoted path including its two quotes. The new value can stand in
  // double quotes because a path with forward slashes has nothing that TOML would read as an
  // escape.
  text.replace(text.find("'d:\\in\\'"), 8, "\"" + host_in + "/\"");
  run_result r = compile(text);
  ASSERT_EQ(r.code, 0) << r.err;
  std::string want;
  for (char c : host_in) want += c == '/' ? '\\' : (c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c);
  want += '\\';
  std::string cfg = file("home/kestov.cfg");
  // One byte more than the path is compared, so that the closing zero is checked and a longer path
  // would not pass.
  EXPECT_EQ(cfg.substr(1484, want.size() + 1), want + '\0');
}

}  // namespace
}  // namespace kestov::setup::testing
