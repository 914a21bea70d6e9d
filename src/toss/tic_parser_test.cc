/*
 * Checks how TIC texts are read and taken apart, comparing entry fields, console output and log
 * content with expected values. The parsing tests build an entry in memory and hand it straight to
 * parse_tic, while the reading tests put real files below the fixture's drive d: and go through
 * read_tic_text or read_tics. For read_tics the entries are first stored in the table with
 * put_ticdata and fetched again afterwards, since the results are kept there. Console text is
 * compared byte for byte with what the current host collected, so a stray or missing message fails
 * a test.
 */
#include "toss/tic_parser.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "config/config_file.h"
#include "log/log_file.h"
#include "platform/dos_error.h"
#include "testing/fixture.h"
#include "toss/inbound_scan.h"

namespace kestov {
namespace {

using testing::make_dirs;
using testing::read_file;
using testing::write_file;

// Writes the point even when it is 0, so a parsed "2:240/5" has to be expected as "2:240/5.0" and
// an address that was never set as "0:0/0.0".
std::string addr_str(const ftn_addr& a) {
  return std::to_string(a.zone) + ":" + std::to_string(a.net) + "/" + std::to_string(a.node) + "." +
         std::to_string(a.point);
}

class TicParserTest : public testing::dos_test {
 protected:
  // An entry as the scan leaves it, with text as read.
  static tic_entry entry_with_text(const std::string& text) {
    tic_entry e;
    e.tic_name = "abc00012.tic";
    e.inbound_dir = "d:\\in\\";
    // The directory size stands here before parsing, and parse_tic has to clear it. "area
    // my_files\n" starts with size 14 and must end with 0, because it has no Size line.
    e.size = static_cast<int32_t>(text.size());
    e.text = text;
    return e;
  }

  // Starts without memory. A test that stores entries has to call get_tic_memory first; the last
  // test leaves that out on purpose.
  tic_table tics;
};

// What the parser should leave in the fields; unmentioned fields stay empty or 0.
struct parsed {
  // The defaults describe a text from which no line was taken, so a case names just the fields its
  // lines change and checks by default that the others stay untouched.
  std::string area = "";
  std::string from = "0:0/0.0";
  std::string to = "0:0/0.0";
  std::string rtrcpt = "0:0/0.0";
  std::string dest = "0:0/0.0";
  std::string file = "";
  bool unsafe = true;  // no File line names no file
  int32_t size = 0;
  int32_t date = 0;
  uint32_t crc = 0;
  std::string pw = "";
};

struct parse_case {
  const char* name;
  std::string text;
  parsed want;
};

// A keyword counts in any case, but must start the line and be followed by a blank; a tab does not
// do. Blanks before a text value are dropped and those behind it kept, so "Area  my_files \n"
// gives "MY_FILES ". An address is the last word, so a trailing blank in "To 2:240/5 " leaves an
// empty word and 0:0/0.0. The zero byte case gives its length, 9 + 1 + 9 = 19, because a string
// built from a plain literal would end at that byte.
const parse_case PARSE_CASES[] = {
    {"lower-case keyword", "area my_files\n", {.area = "MY_FILES"}},
    {"blanks around the value", "Area  my_files \n", {.area = "MY_FILES "}},
    {"Areadesc is no Area", "Areadesc Some files\n", {}},
    {"second Area wins", "Area one\nArea two\n", {.area = "TWO"}},
    {"tab after keyword", "Area\tFILES\nFile\tx.zip\nSize\t5\n", {}},
    {"indented line", " Area FILES\n\tFile x.zip\n", {}},
    {"keyword alone", "Area\nFrom\nSize\nCRC\n", {}},
    {"area cut to 50", "Area " + std::string(60, 'a') + "\n", {.area = std::string(50, 'A')}},
    {"area of exactly 50", "Area " + std::string(50, 'b') + "\n", {.area = std::string(50, 'B')}},
    {"upper case touches ASCII only", "Area gr\x81n\xE4_x\n", {.area = "GR\x81N\xE4_X"}},
    {"password upper case", "Pw secret123\n", {.pw = "SECRET123"}},
    {"password cut to 9", "PW secret1234\n", {.pw = "SECRET123"}},
    {"file lower case", "File FooBar.ZIP\n", {.file = "foobar.zip", .unsafe = false}},
    {"file of 12", "FILE abcdefgh.zip\n", {.file = "abcdefgh.zip", .unsafe = false}},
    {"size", "Size 12345\n", {.size = 12345}},
    {"size without value", "Size \n", {}},
    {"size with text after", "Size  678 bytes\n", {.size = 678}},
    {"negative size", "Size -5\n", {.size = -5}},
    {"date decimal with text", "Date 771856213 Sat Jun 18 12:30:13 1994\n", {.date = 771856213}},
    {"date hexadecimal", "Date 5F000000\n", {.date = 0x5F000000}},
    {"date of eight digits is hexadecimal", "Date 12345678\n", {.date = 0x12345678}},
    {"crc upper", "CRC 1234ABCD\n", {.crc = 0x1234ABCDu}},
    {"crc lower keyword and value", "crc 1234abcd\n", {.crc = 0x1234ABCDu}},
    {"crc with leading zeros", "CRC 00012345\n", {.crc = 0x12345u}},
    {"crc all ones", "Crc FFFFFFFF\n", {.crc = 0xFFFFFFFFu}},
    {"from", "From 2:240/5\n", {.from = "2:240/5.0"}},
    {"to with name", "To Max Muster, 2:240/5\n", {.to = "2:240/5.0"}},
    {"to ending in a blank", "To 2:240/5 \n", {}},
    {"rtrcpt", "RtRcpt 2:240/7.1\n", {.rtrcpt = "2:240/7.1"}},
    {"rtrcpt glued to a letter", "RtRcptX 2:240/7\n", {}},
    {"dest", "DEST 1:2/3\n", {.dest = "1:2/3.0"}},
    {"last line without line feed", "Area files\nCRC 1234ABCD", {.area = "FILES", .crc = 0x1234ABCDu}},
    {"last character of the last line", "Area files\nFile a.zip", {.area = "FILES", .file = "a.zip", .unsafe = false}},
    {"unknown lines ignored", "Origin 2:240/1\nSeenBy 2:240/1\nGarbage\n\n", {}},
    {"text ends at a zero byte", std::string("Area one\n\0Area two\n", 19), {.area = "ONE"}},
    {"full TIC",
     "Created by some tosser\nArea NODELIST\nAreadesc The nodelist\nOrigin 2:240/1\nFrom 2:240/5\n"
     "To Max, 2:240/1\nFile nodelist.a12\nReplaces nodelist.*\nDesc The list\nSize 123456\n"
     "Date 771856213\nCRC DEADBEEF\nPath 2:240/1 771856213 Sat\nSeenBy 2:240/1\nPw geheim\n",
     {.area = "NODELIST",
      .from = "2:240/5.0",
      .to = "2:240/1.0",
      .file = "nodelist.a12",
      .unsafe = false,
      .size = 123456,
      .date = 771856213,
      .crc = 0xDEADBEEFu,
      .pw = "GEHEIM"}},
};

TEST_F(TicParserTest, ParsesKeywordLines) {
  for (const parse_case& c : PARSE_CASES) {
    SCOPED_TRACE(c.name);
    tic_entry e = entry_with_text(c.text);
    parse_tic(e);
    EXPECT_EQ(e.area_tag, c.want.area);
    EXPECT_EQ(addr_str(e.from), c.want.from);
    EXPECT_EQ(addr_str(e.to), c.want.to);
    EXPECT_EQ(addr_str(e.rtrcpt), c.want.rtrcpt);
    EXPECT_EQ(addr_str(e.dest), c.want.dest);
    EXPECT_EQ(e.file_name, c.want.file);
    EXPECT_EQ(e.file_name_unsafe, c.want.unsafe);
    EXPECT_EQ(e.size, c.want.size);
    EXPECT_EQ(e.date, c.want.date);
    EXPECT_EQ(e.crc, c.want.crc);
    EXPECT_EQ(e.pw, c.want.pw);
    // Holds for the zero byte case too: parsing stops there, but all 19 characters must remain in
    // the text.
    EXPECT_EQ(e.text, c.text) << "the text is kept as it was";
    EXPECT_EQ(e.tic_name, "abc00012.tic");
  }
  // No case has a Log line, so nothing may have been printed over the whole table.
  EXPECT_EQ(host_.out, "");
}

// A File value must name a plain file of the TIC's directory: nothing that
// reaches another directory, and nothing cut to a different name.
TEST_F(TicParserTest, UnsafeFileValuesNameNoFile) {
  // The 13-character names are refused, not shortened: cut to 12, "abcdefghi.zip" would become
  // "abcdefghi.zi", the name of another file.
  const char* unsafe_values[] = {
      "..\\x.zip", "../x.zip", "c:x.zip", "a\\b.zip", "a/b.zip", "\\x.zip", "/x.zip", "d:", ".", "..",
      "abcdefghi.zip",  // 13 characters
      "abcdefgh.zip ",  // 13 with a trailing blank
      "",
  };
  for (const char* v : unsafe_values) {
    SCOPED_TRACE(std::string("File value \"") + v + "\"");
    EXPECT_TRUE(unsafe_file_value(v));
    // The value stands between two good lines to show that a refused name costs the entry its file
    // name alone: Area before it and Size after it are still taken.
    tic_entry e = entry_with_text(std::string("Area FILES\nFile ") + v + "\nSize 10\n");
    parse_tic(e);
    EXPECT_EQ(e.file_name, "");
    EXPECT_TRUE(e.file_name_unsafe);
    EXPECT_EQ(e.area_tag, "FILES");
    EXPECT_EQ(e.size, 10);
  }
  // The edges of the rule: exactly 12 characters, a blank inside the name, and "...", which is
  // neither "." nor "..".
  const char* safe_values[] = {"x.zip", "abcdefgh.zip", "...", "a.b.c", "X.ZIP", "noext", "a b.zip"};
  for (const char* v : safe_values) {
    SCOPED_TRACE(std::string("File value \"") + v + "\"");
    EXPECT_FALSE(unsafe_file_value(v));
  }
}

// Runs both orders because a File line has to overwrite name and flag together. Otherwise a good
// line could keep the flag of a bad one before it, or a bad line could leave the earlier good name
// standing.
TEST_F(TicParserTest, LastFileLineDecidesSafety) {
  tic_entry e = entry_with_text("File ../x.zip\nFile good.zip\n");
  parse_tic(e);
  EXPECT_EQ(e.file_name, "good.zip");
  EXPECT_FALSE(e.file_name_unsafe);

  e = entry_with_text("File good.zip\nFile ../x.zip\n");
  parse_tic(e);
  EXPECT_EQ(e.file_name, "");
  EXPECT_TRUE(e.file_name_unsafe);
}

TEST_F(TicParserTest, ValueAddressAndNumberRules) {
  // Starts with content, so that the first check proves an empty value replaces what was there.
  std::string v = "old";
  tic_value(v, 5, "Area");
  EXPECT_EQ(v, "") << "no blank: empty value";
  tic_value(v, 5, "Area    ");
  EXPECT_EQ(v, "");
  // The limit counts from the first character after the skipped blanks: of "abcdefg  " the first 5
  // remain.
  tic_value(v, 5, "Area   abcdefg  ");
  EXPECT_EQ(v, "abcde");
  tic_value(v, 50, "Desc  two  words  ");
  EXPECT_EQ(v, "two  words  ");

  struct {
    const char* line;
    const char* want;
  } addresses[] = {
      {"From 2:240/5", "2:240/5.0"},      {"From   3:100/2.1", "3:100/2.1"},
      {"To Name, 2:240/5", "2:240/5.0"},  {"To 2:240/5 ", "0:0/0.0"},
      {"From 240/5", "0:240/5.0"},        {"From 5", "0:0/5.0"},
      {"From garbage", "0:0/0.0"},        {"Dest 2:240/5.1@fidonet", "2:240/5.1"},
  };
  for (const auto& c : addresses) {
    SCOPED_TRACE(c.line);
    // Starts with 7 in all parts, so the zeros expected below prove that missing parts are reset:
    // "From 5" must give 0:0/5.0 and not 7:7/5.7.
    ftn_addr a{7, 7, 7, 7};
    tic_address(a, c.line);
    EXPECT_EQ(addr_str(a), c.want);
  }

  // Without the decimal flag the digits choose the base. "1234567" has seven and is read as
  // hexadecimal, "1234567890" has ten and is decimal. "123456789ABC" is longer than eight but has
  // letters, so it stays hexadecimal, does not fit 32 bits and ends at 0xFFFFFFFF. Leading zeros
  // count as digits: "0003735928559" has 13, is decimal and gives 0xDEADBEEF. With the flag the
  // result saturates as a signed number, at 0x7FFFFFFF.
  struct {
    const char* line;
    bool decimal;
    uint32_t want;
  } numbers[] = {
      {"Size 12345", true, 12345},
      {"Size", true, 0},
      {"Size abc", true, 0},
      {"Size \t 42x", true, 42},
      {"Size +7", true, 7},
      {"Size -5", true, 0xFFFFFFFBu},
      {"Size 99999999999", true, 0x7FFFFFFFu},
      {"Date 771856213 Sat Jun", false, 771856213u},
      {"Date 1234567890", false, 1234567890u},
      {"Date 1234567", false, 0x1234567u},
      {"Date 5F000000", false, 0x5F000000u},
      {"Date 0x1F", false, 0x1Fu},
      {"Date", false, 0},
      {"CRC ", false, 0},
      {"CRC   abCD", false, 0xABCDu},
      {"CRC 1234ABCD trailing", false, 0x1234ABCDu},
      {"CRC 123456789ABC", false, 0xFFFFFFFFu},
      // More than eight digits: decimal, unsigned 32-bit, saturating only
      // beyond 4,294,967,295.
      {"CRC 2147483648", false, 2147483648u},
      {"CRC 4000000000", false, 4000000000u},
      {"CRC 4294967295", false, 0xFFFFFFFFu},
      {"CRC 4294967296", false, 0xFFFFFFFFu},
      {"CRC 0003735928559", false, 0xDEADBEEFu},
      {"Date 3000000000", false, 3000000000u},
      {"CRC zz", false, 0},
  };
  for (const auto& c : numbers) {
    SCOPED_TRACE(c.line);
    EXPECT_EQ(tic_number(c.line, c.decimal), c.want);
  }
}

// The line's text has to come out unchanged, percent signs included, so it must never serve as a
// format string. One blank after the keyword is dropped and further ones are kept: "Log  disk"
// prints " disk", "LOG second" prints "second".
TEST_F(TicParserTest, LogLineReportedOnConsole) {
  tic_entry e = entry_with_text("Area files\nFrom 2:240/5\nLog  disk %s full, 100%\nLOG second\n");
  parse_tic(e);
  EXPECT_EQ(host_.out,
            "\xFE TIC abc00012.tic von 2:240/5 (Area: \"FILES\") hat einen Logeintrag:\n"
            " disk %s full, 100%\n"
            "\xFE TIC abc00012.tic von 2:240/5 (Area: \"FILES\") hat einen Logeintrag:\n"
            "second\n");
}

// A Log line is reported with what is known when it is reached, so Area and From lines below it
// come too late: tag and address are empty in the report, although the tag is in the entry at the
// end. The short TIC name is padded to 12 characters.
TEST_F(TicParserTest, LogLineBeforeAreaReportsEmptyTag) {
  tic_entry e = entry_with_text("log early\nArea files\nFrom 2:240/5\n");
  e.tic_name = "x.tic";
  parse_tic(e);
  EXPECT_EQ(host_.out, "\xFE TIC x.tic        von  (Area: \"\") hat einen Logeintrag:\nearly\n");
  EXPECT_EQ(e.area_tag, "FILES");
}

TEST_F(TicParserTest, LogLineWrittenToLog) {
  // Level 0 lets the report into the log; the test after this one shows that -1 keeps it out.
  the_log().log_level = 0;
  host_.fixed_time = 1000000000;
  ASSERT_EQ(open_log("d:\\kestov.log"), 0);
  tic_entry e = entry_with_text("Area files\nFrom 2:240/5\nLog  hello %d\n");
  parse_tic(e);
  // Log lines may still be waiting in memory, so they are written out before the file is read.
  flush_log();
  std::string log = read_file(host("kestov.log"));
  std::string want =
      " TIC abc00012.tic von 2:240/5 (Area: \"FILES\") hat einen Logeintrag:\r\n"
      "          hello %d\r\n";
  size_t at = log.find(want);
  // Both assertions guard the substr below: with no match, or with fewer than 8 characters before
  // it, at - 8 would not point to a stamp.
  ASSERT_NE(at, std::string::npos) << log;
  // The report stands behind a "%H:%M:%S" stamp at the start of its line.
  ASSERT_GE(at, 8u);
  // Just the two colons are tested, at offsets 2 and 5 of "HH:MM:SS", so the digits do not matter.
  std::string stamp = log.substr(at - 8, 8);
  EXPECT_TRUE(stamp[2] == ':' && stamp[5] == ':') << stamp;
  EXPECT_EQ(log.substr(at + want.size()), "") << "nothing follows";
}

// The log level governs the log file alone: the Log line is missing there but still reaches the
// console.
TEST_F(TicParserTest, LogLineNotLoggedWithNegativeLogLevel) {
  the_log().log_level = -1;
  ASSERT_EQ(open_log("d:\\kestov.log"), 0);
  tic_entry e = entry_with_text("Log  hello\n");
  parse_tic(e);
  flush_log();
  std::string log = read_file(host("kestov.log"));
  EXPECT_EQ(log.find("hello"), std::string::npos) << log;
  EXPECT_NE(host_.out.find("hat einen Logeintrag:\n hello\n"), std::string::npos);
}

struct read_case {
  const char* name;
  std::string bytes;
  int32_t size;  // as listed; -1: the file's own size
  std::string text;
};

// The Ctrl-Z literal is split because "\x1A" directly followed by "File" would take the F as
// another hexadecimal digit. With a listed size of 8 the result is "Area A\nF", 8 characters: the
// dropped carriage return does not count towards the limit.
const read_case READ_CASES[] = {
    {"CRLF", "Area A\r\nFile x.zip\r\n", -1, "Area A\nFile x.zip\n"},
    {"bare LF", "Area A\nFile x.zip\n", -1, "Area A\nFile x.zip\n"},
    {"lone CR dropped", "Area A\rB\r\n", -1, "Area AB\n"},
    {"Ctrl-Z ends the text", "Area A\r\n\x1A" "File x.zip\r\n", -1, "Area A\n"},
    {"no line feed at the end", "Area A\r\nCRC 12", -1, "Area A\nCRC 12"},
    {"empty file", "", -1, ""},
    {"at most the listed size", "Area A\r\nFile x.zip\r\n", 8, "Area A\nF"},
    {"zero byte ends the text", std::string("Area A\n\0File x\n", 15), -1, "Area A\n"},
    {"high bytes kept", "Desc gr\x81\xE1\r\n", -1, "Desc gr\x81\xE1\n"},
};

TEST_F(TicParserTest, ReadsTicText) {
  make_dirs(host("in"));
  for (const read_case& c : READ_CASES) {
    SCOPED_TRACE(c.name);
    write_file(host("in/t.tic"), c.bytes);
    tic_entry e;
    e.tic_name = "t.tic";
    e.inbound_dir = "d:\\in\\";
    // A size of -1 stands for the number of bytes written, so the limit cuts nothing in those
    // cases.
    e.size = c.size < 0 ? static_cast<int32_t>(c.bytes.size()) : c.size;
    ASSERT_EQ(read_tic_text(e), 0);
    EXPECT_EQ(e.text, c.text);
  }
  EXPECT_EQ(host_.out, "");
}

// The name on disk is in upper case and the entry's in lower case, so the file must be found
// without regard to case even where the host's file system distinguishes them.
TEST_F(TicParserTest, ReadTicTextFindsMixedCaseName) {
  write_file(host("in/ABC.TIC"), "Area A\r\n");
  tic_entry e;
  e.tic_name = "abc.tic";
  e.inbound_dir = "d:\\in\\";
  e.size = 8;
  ASSERT_EQ(read_tic_text(e), 0);
  EXPECT_EQ(e.text, "Area A\n");
}

// Fails every read of an open file.
class failing_read_host : public testing::test_host {
 public:
  long read(int, void*, size_t) override { return -5; /* EIO */ }
};

TEST_F(TicParserTest, ReadFailureSkipsTic) {
  write_file(host("in/t.tic"), "Area A\r\nFile x.zip\r\n");
  failing_read_host failing;
  // The file itself can be opened, as the replacement host overrides read alone. The report goes
  // to the host in place at that moment, so it is looked for in failing.out.
  set_host(&failing);
  tic_entry e;
  e.tic_name = "t.tic";
  e.inbound_dir = "d:\\in\\";
  e.size = 20;
  int result = read_tic_text(e);
  // Put back before the checks, because failing is a local object and must not remain the current
  // host after the test ends.
  set_host(&host_);
  EXPECT_EQ(result, 1);
  EXPECT_EQ(e.text, "");
  EXPECT_EQ(failing.out, "\xFE Kann \"d:\\in\\t.tic\" nicht lesen! Fehler Nr.21: I/O Fehler.\n");
}

TEST_F(TicParserTest, ReadTicsReadsAndParsesTheTable) {
  write_file(host("in/a.tic"), "Area files\r\nFile A.ZIP\r\nSize 42\r\nFrom 2:240/5\r\n");
  write_file(host("sec/b.tic"), "Area other\nFile b.zip\n");
  ASSERT_TRUE(get_tic_memory(tics, 4));
  tic_entry a;
  a.tic_name = "a.tic";
  a.inbound_dir = "d:\\in\\";
  // One more than the file's 47 bytes: the size is an upper limit, and a shorter file is read
  // without complaint.
  a.size = 48;
  tic_entry gone;
  gone.tic_name = "gone.tic";
  gone.inbound_dir = "d:\\in\\";
  gone.size = 10;
  // Goes into the middle of the table to show that such an entry is counted in the progress
  // display but neither opened nor reported.
  tic_entry skipped;  // empty tic_name
  skipped.inbound_dir = "d:\\in\\";
  tic_entry b;
  b.tic_name = "b.tic";
  b.inbound_dir = "d:\\sec\\";
  b.size = 22;
  ASSERT_EQ(put_ticdata(tics, 0, a), 0);
  ASSERT_EQ(put_ticdata(tics, 1, gone), 0);
  ASSERT_EQ(put_ticdata(tics, 2, skipped), 0);
  ASSERT_EQ(put_ticdata(tics, 3, b), 0);

  // The count comes back in full, although one entry fails and another is skipped.
  EXPECT_EQ(read_tics(tics, 4), 4u);

  EXPECT_EQ(host_.out,
            "Lese TICs: 1\rLese TICs: 2\r"
            "\xFE Kann \"d:\\in\\gone.tic\" nicht \x94" "ffnen! Fehler Nr.1: Datei oder Verzeichnis existiert nicht.\n"
            "Lese TICs: 3\rLese TICs: 4\r");

  tic_entry e;
  ASSERT_EQ(get_ticdata(tics, 0, e), 0);
  EXPECT_EQ(e.tic_name, "a.tic");
  EXPECT_EQ(e.area_tag, "FILES");
  EXPECT_EQ(e.file_name, "a.zip");
  EXPECT_FALSE(e.file_name_unsafe);
  EXPECT_EQ(e.size, 42);
  EXPECT_EQ(addr_str(e.from), "2:240/5.0");
  EXPECT_EQ(e.text, "Area files\nFile A.ZIP\nSize 42\nFrom 2:240/5\n");

  ASSERT_EQ(get_ticdata(tics, 1, e), 0);
  EXPECT_EQ(e.tic_name, "") << "a TIC that cannot be opened is skipped";
  EXPECT_EQ(e.text, "");

  ASSERT_EQ(get_ticdata(tics, 3, e), 0);
  EXPECT_EQ(e.area_tag, "OTHER");
  EXPECT_EQ(e.file_name, "b.zip");
  // The listed 22 bytes must be gone: after parsing, size holds what the TIC claims and no longer
  // the length of the TIC.
  EXPECT_EQ(e.size, 0) << "no Size line";
  EXPECT_EQ(e.inbound_dir, "d:\\sec\\");
}

// Nothing has given the table memory, so its entry cannot be reached. The run reports error 9
// twice for the one entry, goes on and still returns the count.
TEST_F(TicParserTest, ReadTicsWithoutTableReportsEachEntry) {
  EXPECT_EQ(read_tics(tics, 1), 1u);
  EXPECT_EQ(host_.out,
            "Lese TICs: 1\r"
            "\xFE \"TIC\": Fehler Nr.9: Ung\x81ltiges Argument.\n"
            "\xFE \"TIC\": Fehler Nr.9: Ung\x81ltiges Argument.\n");
}

}  // namespace
}  // namespace kestov
