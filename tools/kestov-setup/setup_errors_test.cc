// Every mistake in the text is reported with the file name, the line and what
// is wrong; nothing is written then, and the exit code is 1.
#include "setup_test_support.h"

namespace kestov::setup::testing {
namespace {

// The valid text with `from` replaced by `to` (or `to` appended when `from` is
// empty).
std::string edited(const std::string& from, const std::string& to) {
  // The line numbers expected in this file count through both parts, base_text first. A line added
  // to either one shifts the numbers of the cases behind it.
  std::string text = base_text() + tables_text();
  if (from.empty()) return text + to;
  // Only the first match is replaced, so `from` has to be long enough to hit the intended place:
  // tag = "B" with its line end leads to the second area, not the first.
  size_t pos = text.find(from);
  // A fatal ASSERT cannot be used in a function that returns a value. When `from` is missing, the
  // failure is recorded and the text comes back unchanged.
  EXPECT_NE(pos, std::string::npos) << from;
  if (pos != std::string::npos) text.replace(pos, from.size(), to);
  return text;
}

// One mistake and the error line it must cause. The message starts at kestov.toml, and the loops
// put the directory in front. With prefix_only just the beginning is compared, for messages that
// end in a long list of flags or in the syntax error's own wording.
struct error_case {
  const char* what;
  std::string text;
  std::string message;  // the whole line; "{D}" stands for the host path of D:\ .
  bool prefix_only = false;
};

// Googletest builds a new fixture object for each TEST_F, but the cases that a test loops over
// share one, and with it the home directory.
class setup_errors : public setup_test {};

// The baseline for the other tests: the unedited text gives neither errors nor warnings, so
// whatever an edited text reports comes from the edit.
TEST_F(setup_errors, the_valid_text_compiles) {
  run_result r = compile(base_text() + tables_text());
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.err, "");
}

TEST_F(setup_errors, each_mistake_is_reported_with_line_and_nothing_is_written) {
  // Five characters more than the 35 that a link's name may have.
  const std::string too_long_name(40, 'x');
  const error_case cases[] = {
      {"wrong link address", edited("addresses = [\"2:240/1\"]", "addresses = [\"2:240/x\"]"),
       "kestov.toml:29: error: link 2:240/x: addresses: \"2:240/x\" is no address; write zone:net/node or "
       "zone:net/node.point, numbers 0-65535"},
      {"own address without node", edited("[\"2:240/5\", \"2:240/5.1\"]", "[\"2:240\", \"2:240/5.1\"]"),
       "kestov.toml:2: error: [system]: addresses: \"2:240\" is no address; write zone:net/node or "
       "zone:net/node.point, numbers 0-65535"},
      {"address number beyond 16 bits", edited("[\"2:240/5\", \"2:240/5.1\"]", "[\"2:70000/5\"]"),
       "kestov.toml:2: error: [system]: addresses: \"2:70000/5\" is no address; write zone:net/node or "
       "zone:net/node.point, numbers 0-65535"},
      {"empty main address", edited("[\"2:240/5\", \"2:240/5.1\"]", "[\"\", \"2:240/5.1\"]"),
       "kestov.toml:2: error: [system]: addresses: the first address (the node's main address) must not be empty"},
      {"unknown link flag", edited("flags = [\"USER_ACTIVE\"]", "flags = [\"USER_ACTIV\"]"),
       "kestov.toml:31: error: link 2:240/1: flags: unknown link flag \"USER_ACTIV\" (known: USER_ACTIVE, "
       "USER_TICS,",
       true},
      {"unknown area flag", edited("tag = \"B\"\n", "tag = \"B\"\nflags = [\"AREA_DUPE\"]\n"),
       "kestov.toml:24: error: area B: flags: unknown area flag \"AREA_DUPE\" (known: AREA_PASSTHRU, AREA_DUPES, "
       "AREA_CHECK_CRC, AREA_CHECK_SIZE, AREA_CHECK_DATE, AREA_SET_DATE, AREA_NEWFILES, AREA_ALL_LINKS, "
       "AREA_MANDATORY)"},
      {"unknown option", edited("log_file", "options = [\"ROBOT_KILL\"]\nlog_file"),
       "kestov.toml:3: error: [system]: options: unknown option \"ROBOT_KILL\" (known: ROBOT_KILL_SENT, "
       "ROBOT_DELETE, ATTACH_TOGETHER, NO_REPLACE, DESC_IF_EMPTY, DESC_ALWAYS)"},
      {"area in a group that does not exist", edited("tag = \"A\"\ngroup = \"FILES\"", "tag = \"A\"\ngroup = \"NOPE\""),
       "kestov.toml:19: error: area A: group: the group \"NOPE\" does not exist"},
      {"link access to a group that does not exist", edited("password = \"GEHEIM\"", "password = \"GEHEIM\"\ngroups = [\"NOPE\"]"),
       "kestov.toml:31: error: link 2:240/1: groups: the group \"NOPE\" does not exist"},
      {"directory that does not exist", edited("'d:\\netmail\\'", "'d:\\nomail\\'"),
       "kestov.toml:6: error: [directories]: netmail: d:\\nomail\\: directory d:\\nomail\\ does not exist (found as "
       "{D}/nomail)"},
      {"log file in a directory that does not exist", edited("'d:\\home\\kestov.log'", "'d:\\nohome\\kestov.log'"),
       "kestov.toml:3: error: [system]: log_file: d:\\nohome\\kestov.log: directory d:\\nohome\\ does not exist "
       "(found as {D}/nohome)"},
      {"host directory that does not exist", edited("'d:\\in\\'", "'/nonexistent-kestov/in'"),
       "kestov.toml:7: error: [directories]: inbound: /nonexistent-kestov/in: directory /nonexistent-kestov/in "
       "does not exist"},
      {"relative path", edited("'d:\\in\\'", "'in\\'"),
       "kestov.toml:7: error: [directories]: inbound: in\\: relative path; write an absolute host path "
       "(/srv/fido/in) or a DOS path (d:\\fido\\in\\)"},
      {"path with a blank", edited("'d:\\in\\'", "'d:\\my in\\'"),
       "kestov.toml:7: error: [directories]: inbound: d:\\my in\\: holds a blank; the program splits command lines "
       "at blanks"},
      {"directory too long for its field", edited("'d:\\in\\'", "'d:\\" + std::string(70, 'i') + "\\'"),
       "kestov.toml:7: error: [directories]: inbound: d:\\" + std::string(70, 'i') +
           "\\: too long for its field (74 characters, at most 65)"},
      {"name too long for its field", edited("Max Mustermann", too_long_name),
       "kestov.toml:28: error: link 2:240/1: name: too long for its field (40 characters, at most 35)"},
      {"password too long for its field", edited("\"GEHEIM\"", "\"GEHEIM123\""),
       "kestov.toml:30: error: link 2:240/1: password: too long for its field (9 characters, at most 8)"},
      {"description too long for its field", edited("tag = \"B\"\n", "tag = \"B\"\ndescription = \"" + std::string(60, 'd') + "\"\n"),
       "kestov.toml:24: error: area B: description: too long for its field (60 characters, at most 59)"},
      {"character outside code page 437", edited("tag = \"B\"\n", "tag = \"B\"\ndescription = \"\xE2\x82\xAC\"\n"),
       "kestov.toml:24: error: area B: description: holds a character that code page 437 does not have"},
      {"unknown key", edited("tag = \"B\"\n", "tag = \"B\"\ncolour = \"red\"\n"),
       "kestov.toml:24: error: area B: unknown key \"colour\""},
      {"unknown table", edited("", "\n[mailer]\nname = \"x\"\n"), "kestov.toml:35: error: unknown key \"mailer\""},
      {"area defined twice", edited("tag = \"B\"", "tag = \"a\""),
       "kestov.toml:23: error: area a: tag: the area is defined twice (also on line 17)"},
      {"group number used twice", edited("", "\n[[group]]\nnumber = 1\nname = \"MORE\"\n"),
       "kestov.toml:36: error: group MORE: number: group number 1 is used twice (also on line 13)"},
      {"address of two links", edited("", "\n[[link]]\nname = \"Other\"\naddresses = [\"2:240/7\", \"2:240/1\"]\npassword = \"P\"\n"),
       "kestov.toml:37: error: link 2:240/7: addresses: 2:240/1 is also an address of link 2:240/1 (line 27)"},
      {"number of the wrong type", edited("tag = \"B\"\n", "tag = \"B\"\nlevel = \"high\"\n"),
       "kestov.toml:24: error: area B: level: must be a whole number"},
      {"group number out of range", edited("number = 1", "number = 300"),
       "kestov.toml:14: error: group FILES: number: must be a number from 0 to 254"},
      {"area address that is no own address", edited("tag = \"B\"\n", "tag = \"B\"\naddress = \"2:240/9\"\n"),
       "kestov.toml:24: error: area B: address: \"2:240/9\" is none of the node's own addresses ([system] addresses)"},
      {"time without offset", edited("password = \"GEHEIM\"", "password = \"GEHEIM\"\nlast_notify = 2024-05-01T10:00:00"),
       "kestov.toml:31: error: link 2:240/1: last_notify: must be a date and time with its offset from UTC "
       "(2024-05-01T10:00:00Z) or seconds since 1970"},
      {"area without directory", edited("directory = 'd:\\files\\b\\'\n", ""),
       "kestov.toml:22: error: area B: directory is missing (only an AREA_PASSTHRU area may go without)"},
      {"missing log file", edited("log_file = 'd:\\home\\kestov.log'\n", ""),
       "kestov.toml:1: error: [system]: log_file is missing"},
      {"missing [directories]", edited("[directories]", "[dirs]"), "kestov.toml:5: error: unknown key \"dirs\""},
      {"subscription mode unknown", edited("A = [\"SEND\", \"RECEIVE\"]", "A = [\"SEND\", \"GET\"]"),
       "kestov.toml:33: error: link 2:240/1: areas: A: unknown subscription mode \"GET\" (known: SEND, RECEIVE)"},
      {"syntax error", edited("name = \"FILES\"", "name = \"FILES"), "kestov.toml:15: error: ", true},
  };
  for (const error_case& c : cases) {
    SCOPED_TRACE(c.what);
    // The compile helper's text lies in d:\home\, and messages show the name as it was passed on
    // the command line.
    std::string want = "d:\\home\\" + c.message;
    // The host path differs from run to run, so the three characters of {D} are filled in here.
    // Only the first one is replaced; a message with two would need a loop.
    if (size_t d = want.find("{D}"); d != std::string::npos) want.replace(d, 3, tmp.path());
    run_result r = compile(c.text);
    EXPECT_EQ(r.code, 1);
    // The error has to come first; the line with the error count follows it, and further errors
    // caused by the same edit may stand between them.
    std::string first_line = r.err.substr(0, r.err.find('\n'));
    if (c.prefix_only)
      EXPECT_EQ(first_line.substr(0, want.size()), want) << r.err;
    else
      EXPECT_EQ(first_line, want) << r.err;
    EXPECT_NE(r.err.find("; nothing written\n"), std::string::npos) << r.err;
    // No case may leave a file behind, since all cases use the same home directory. A single case
    // that wrote its tables would make these checks fail for the cases after it too.
    EXPECT_FALSE(exists("home/kestov.cfg"));
    EXPECT_FALSE(exists("home/areas.kv"));
    EXPECT_FALSE(exists("home/kestov-setup.last"));
  }
}

// Files are sent from the outbound, the Passthru Hold directory and the area
// directories; an attach message names them in a subject of 71 characters.
// A directory of 59 characters leaves room for a file name of 12; one of 60
// is refused on its line.
TEST_F(setup_errors, directories_that_leave_no_room_for_an_attached_file_name) {
  const std::string fits = std::string(55, 'o');  // d:\ooo...\ is 59 characters
  // One character more than fits: 3 for d:\, 56 for the name and 1 for the last backslash make 60.
  const std::string too_long = std::string(56, 'o');
  const std::string area_too_long = std::string(50, 'a');  // d:\files\aaa...\: 60
  // The directories really exist, so their length is the only thing left to complain about.
  for (const std::string& d : {fits, too_long}) kestov::testing::make_dirs(host(d));
  kestov::testing::make_dirs(host("files/" + area_too_long));
  const std::string tail = " characters long; an attach message's subject holds 71, which leaves no room for a "
                           "file name of 12 (at most 59 characters)";
  // The limit must hold for each of the three kinds of directory that files are sent from. The
  // area case reaches 60 by another split: 9 characters for d:\files\, 50 for the name and 1 for
  // the backslash.
  const error_case cases[] = {
      {"outbound", edited("'d:\\out\\'", "'d:\\" + too_long + "\\'"),
       "kestov.toml:8: error: [directories]: outbound: as the program names it, d:\\" + too_long + "\\ is 60" + tail},
      {"passthru hold", edited("'d:\\hold\\'", "'d:\\" + too_long + "\\'"),
       "kestov.toml:10: error: [directories]: passthru_hold: as the program names it, d:\\" + too_long +
           "\\ is 60" + tail},
      {"area directory", edited("'d:\\files\\b\\'", "'d:\\files\\" + area_too_long + "\\'"),
       "kestov.toml:25: error: area B: directory: as the program names it, d:\\files\\" + area_too_long +
           "\\ is 60" + tail},
  };
  for (const error_case& c : cases) {
    SCOPED_TRACE(c.what);
    run_result r = compile(c.text);
    EXPECT_EQ(r.code, 1);
    EXPECT_EQ(r.err.substr(0, r.err.find('\n')), "d:\\home\\" + c.message) << r.err;
    EXPECT_FALSE(exists("home/kestov.cfg"));
  }
  // The counter-check at exactly 59 characters: outbound and passthru_hold both get the longest
  // name allowed, and the compile must pass without even a warning.
  std::string text = edited("'d:\\out\\'", "'d:\\" + fits + "\\'");
  const std::string hold = "'d:\\hold\\'";
  // edited makes one replacement per call, so the second directory is changed by hand. The find
  // must succeed, because replace throws on npos.
  text.replace(text.find(hold), hold.size(), "'d:\\" + fits + "\\'");
  run_result r = compile(text);
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.err, "");
}

// The parser must go on after a mistake, so that a user can correct a text in one round.
TEST_F(setup_errors, all_mistakes_of_a_text_are_reported_at_once) {
  std::string text = edited("tag = \"A\"\ngroup = \"FILES\"", "tag = \"A\"\ngroup = \"NOPE\"");
  text.replace(text.find("\"GEHEIM\""), 8, "\"GEHEIM123\"");
  run_result r = compile(text);
  EXPECT_EQ(r.code, 1);
  // The whole output is compared here, which fixes the order of the errors and the count in the
  // last line.
  EXPECT_EQ(r.err,
            "d:\\home\\kestov.toml:19: error: area A: group: the group \"NOPE\" does not exist\n"
            "d:\\home\\kestov.toml:30: error: link 2:240/1: password: too long for its field (9 characters, at most 8)\n"
            "kestov-setup: 2 error(s) in d:\\home\\kestov.toml; nothing written\n");
}

TEST_F(setup_errors, a_failing_compile_leaves_the_files_of_the_last_one_untouched) {
  // This has to be fatal: without a first successful compile there would be no files to compare.
  ASSERT_EQ(compile(base_text() + tables_text()).code, 0);
  // The six files that a compile writes when the text has no bso settings. A new output file
  // belongs in this list, or this test will not watch it.
  const char* names[] = {"kestov.cfg", "groups.kv", "areas.kv", "users.kv", "userarea.kv", "kestov-setup.last"};
  std::vector<std::string> before;
  for (const char* n : names) before.push_back(file(std::string("home/") + n));
  // A name of 40 characters is refused while the text is read, before the command touches the home
  // directory.
  run_result r = compile(edited("Max Mustermann", std::string(40, 'x')));
  EXPECT_EQ(r.code, 1);
  // Compares the full contents, so a file rewritten with other bytes is noticed and not just one
  // that vanished.
  for (size_t i = 0; i < before.size(); ++i) EXPECT_EQ(file(std::string("home/") + names[i]), before[i]) << names[i];
}

TEST_F(setup_errors, warnings_do_not_stop_a_compile) {
  std::string text = edited("password = \"GEHEIM\"\n", "password = \"\"\n");
  text += "\n[[area]]\ntag = \"C\"\ngroup = 9\ndirectory = 'd:\\files\\a\\'\n";
  run_result r = compile(text);
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.err,
            "d:\\home\\kestov.toml:37: warning: area C: group: no group has the number 9\n"
            "d:\\home\\kestov.toml:30: warning: link 2:240/1: password: the link has no password: TICs and requests without "
            "password are taken from its addresses\n");
  EXPECT_TRUE(exists("home/kestov.cfg"));
}

// A text that cannot be read gives exit code 3; code 1 is kept for a text that was read and has
// mistakes.
TEST_F(setup_errors, a_missing_text_file_is_a_file_error) {
  run_result r = run({"compile", "d:\\home\\none.toml"});
  EXPECT_EQ(r.code, 3);
  EXPECT_EQ(r.err, "kestov-setup: cannot read d:\\home\\none.toml: it does not exist\n");
}

TEST_F(setup_errors, wrong_command_lines_show_the_usage) {
  // In turn: no command, an unknown command, two text files for compile, -o without its value,
  // init without a directory, and an unknown option.
  const std::vector<std::string> lines[] = {{}, {"frobnicate"}, {"compile", "a", "b"}, {"dump", "-o"},
                                            {"init"},         {"dump", "--bogus"}};
  for (const auto& args : lines) {
    run_result r = run(args);
    EXPECT_EQ(r.code, 2);
    // Looks for one piece of the usage only, so the rest of its wording can change without
    // touching this test.
    EXPECT_NE(r.err.find("kestov-setup init DIR"), std::string::npos);
  }
}

}  // namespace
}  // namespace kestov::setup::testing
