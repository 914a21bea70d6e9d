/*
 * Runs the netmail reading functions, the attribute writers and the deletion against real message
 * files in a temporary DOS directory. A case builds a 190-byte header, adds text, stores it under
 * the host path, then calls the function under test with the DOS path of the same directory.
 * Results are judged by the returned fields, by the file's bytes afterwards and by the console
 * text gathered in host_.out. Disk errors come from a host wrapper that a test puts in place on
 * first use and that the fixture takes out again. Two tests also go through the writer, so reader,
 * writer and the remembered numbering are checked together.
 */
#include "netmail/netmail_reader.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "config/config_file.h"
#include "config/config_test_fixture.h"
#include "netmail/msg_header.h"
#include "netmail/netmail_writer.h"
#include "testing/fixture.h"

namespace kestov {
namespace {

using namespace std::string_literals;
using testing::file_exists;
using testing::read_file;
using testing::write_file;

// Host faults for message files: reads or writes that fail with an errno.
class msg_fault_host : public host_env_wrapper {
 public:
  using host_env_wrapper::host_env_wrapper;
  // Remembers the descriptor of each file whose name ends in ".msg", compared in exactly this
  // spelling. Faults then strike message files only, while directories and other files keep
  // working.
  int open(const std::string& p, int f, int m) override {
    int fd = target_.open(p, f, m);
    if (fd >= 0 && p.size() > 4 && p.compare(p.size() - 4, 4, ".msg") == 0) msg_fds.insert(fd);
    return fd;
  }
  long read(int fd, void* b, size_t n) override {
    // A failure is handed back as the negative errno, so fail_read = EIO makes the read return
    // -EIO without touching the file.
    if (fail_read && msg_fds.count(fd)) return -fail_read;
    return target_.read(fd, b, n);
  }
  long write(int fd, const void* b, size_t n) override {
    if (fail_write && msg_fds.count(fd)) return -fail_write;
    return target_.write(fd, b, n);
  }
  int close(int fd) override {
    // Forgotten before the real close, because the system may give the same descriptor number to
    // the next file opened, which need not be a message.
    msg_fds.erase(fd);
    return target_.close(fd);
  }

  // An errno to fail with; 0 lets the call through.
  int fail_read = 0;
  int fail_write = 0;
  // Message files open at the moment. Empty after a call means that the call closed what it
  // opened.
  std::set<int> msg_fds;
};

// Main own address 2:240/1. The header below says origin net/node 241/7 and
// destination 240/1, and carries zones and points that the reader must not
// take: a message's zones and points travel in its control lines.
constexpr uint16_t MAIN_ZONE = 2;

// Builds the fixed header that message files start with: four text fields at 0, 36, 72 and 144,
// then 16-bit words from 164 up to the end at 190. The zone and point words hold 9, 8, 5 and 6,
// values no test expects back, so a reader that took them would be noticed.
std::string header_bytes(uint16_t attribute = 0x0101) {
  testing::byte_writer h(190, '\xAA');  // bytes behind the terminators are left over
  h.textz(0, "Hans Muster")
      .textz(36, "Kestovar")
      .textz(72, "geheim")
      .textz(144, "05 jul 94  14:03:07")
      .u16(164, 0)
      .u16(166, 1)    // destination node
      .u16(168, 7)    // origin node
      .u16(170, 0)
      .u16(172, 241)  // origin net
      .u16(174, 240)  // destination net
      .u16(176, 9)    // destination zone
      .u16(178, 8)    // origin zone
      .u16(180, 5)    // destination point
      .u16(182, 6)    // origin point
      .u16(184, 0)
      .u16(186, attribute)
      .u16(188, 0);
  return h.str();
}

class netmail_reader_fixture : public testing::dos_test {
 protected:
  void SetUp() override {
    dos_test::SetUp();
    testing::make_dirs(host("net"));
    cfg().aka[0] = ftn_addr{MAIN_ZONE, 240, 1, 0};
  }
  void TearDown() override {
    // The host must point back to host_ before the base class tears down: the fault wrapper
    // belongs to this fixture and dies with it.
    set_host(&host_);
    dos_test::TearDown();
  }
  // Installs the wrapper on the first call and returns the same one afterwards. Only files opened
  // after that call are tracked, so a test calls it before the operation that is to fail.
  msg_fault_host& faults() {
    if (!faults_) {
      faults_ = std::make_unique<msg_fault_host>(host_);
      set_host(faults_.get());
    }
    return *faults_;
  }
  // The host's name for the file that the code under test reaches as dir plus number plus ".msg".
  std::string msg_host(int n) { return host("net/" + std::to_string(n) + ".msg"); }
  void put_msg(int n, const std::string& bytes) { write_file(msg_host(n), bytes); }

  // The closing backslash is needed: netmail_path appends the number directly, giving
  // "D:\net\12.msg".
  const std::string dir = "D:\\net\\";
  std::unique_ptr<msg_fault_host> faults_;
};

// Empty classes, so that each group of tests runs under its own suite name on the same fixture.
class NetmailReader : public netmail_reader_fixture {};
class MsgLineReader : public netmail_reader_fixture {};
class MsgAttribute : public netmail_reader_fixture {};
class NetmailDelete : public netmail_reader_fixture {};

TEST_F(NetmailReader, GivesHeaderFieldsAndTheFileAtTheText) {
  put_msg(12, header_bytes(0x0181) + "+NODELIST\r\n"s + "\0"s);
  netmail_header_info info;
  dos_file file;
  ASSERT_TRUE(read_netmail(dir, 12, info, file));
  EXPECT_EQ(info.sender, "Hans Muster");
  EXPECT_EQ(info.recipient, "Kestovar");
  EXPECT_EQ(info.subject, "geheim");
  EXPECT_EQ(info.date, "05 jul 94  14:03:07");
  EXPECT_EQ(info.origin.addr, (ftn_addr{MAIN_ZONE, 241, 7, 0}));
  EXPECT_EQ(info.origin.domain, "");
  EXPECT_EQ(info.destination, (ftn_addr{MAIN_ZONE, 240, 1, 0}));
  EXPECT_EQ(info.attribute, 0x0181);
  ASSERT_TRUE(file.is_open());
  // Reading the control lines moves through the text, so the reader has to come back to offset
  // 190, the first byte behind the header.
  EXPECT_EQ(file.tell(), 190);

  char line[MSG_LINE_BUFFER];
  ASSERT_EQ(read_msg_line(line, sizeof line, file), line);
  EXPECT_STREQ(line, "+NODELIST\r");
  ASSERT_EQ(read_msg_line(line, sizeof line, file), line);
  EXPECT_STREQ(line, "\n");
  ASSERT_EQ(read_msg_line(line, sizeof line, file), line);  // the closing zero byte
  // A piece can look empty as a C string and still be a successful read. Loops must therefore test
  // the returned pointer, not the text.
  EXPECT_EQ(line[0], '\0');
  EXPECT_EQ(read_msg_line(line, sizeof line, file), nullptr);
  EXPECT_EQ(host_.out, "");
}

// A field filled to its last byte has no terminator, so the reader gives one byte less than the
// field's width: 35 of 36 for the names, 71 of 72 for the subject.
TEST_F(NetmailReader, FullTextFieldsLoseTheirLastByte) {
  std::string bytes = header_bytes();
  // Each replacement is as long as what it replaces, which keeps all later fields at their
  // offsets.
  bytes.replace(0, 36, std::string(36, 'S'));
  bytes.replace(36, 36, std::string(36, 'R'));
  bytes.replace(72, 72, std::string(72, 'T'));
  put_msg(1, bytes);  // a header and nothing else
  netmail_header_info info;
  dos_file file;
  ASSERT_TRUE(read_netmail(dir, 1, info, file));
  EXPECT_EQ(info.sender, std::string(35, 'S'));
  EXPECT_EQ(info.recipient, std::string(35, 'R'));
  EXPECT_EQ(info.subject, std::string(71, 'T'));
  char line[MSG_LINE_BUFFER];
  EXPECT_EQ(read_msg_line(line, sizeof line, file), nullptr);
}

// Runs each text twice, once from the file and once from memory, and expects the same addresses.
// INTL names the destination first and the origin second; FMPT sets the origin's point and TOPT
// the destination's.
TEST_F(NetmailReader, ControlLinesCompleteTheAddresses) {
  struct control_case {
    const char* name;
    std::string text;  // after the header
    ftn_addr origin;
    std::string domain;
    ftn_addr destination;
  };
  const ftn_addr header_orig{MAIN_ZONE, 241, 7, 0};
  const ftn_addr header_dest{MAIN_ZONE, 240, 1, 0};
  // "\x01" stands apart from "FMPT" and "FLAGS" because F is a hex digit and would be drawn into
  // the escape. The s suffix keeps the zero byte written at the end of a text. In the last case
  // 498 x and the 0x01 fill the first piece of 499 bytes, so the second starts with plain "FMPT"
  // and is ignored.
  const control_case cases[] = {
      {"no control lines: header nets in the main zone", "Hallo\r\n\0"s, header_orig, "", header_dest},
      {"INTL gives both addresses", "\x01INTL 2:240/5 1:100/7\r\0"s, {1, 100, 7, 0}, "", {2, 240, 5, 0}},
      {"INTL origin with a domain", "\x01INTL 2:240/5 1:100/7@othernet\r\0"s, {1, 100, 7, 0}, "othernet",
       {2, 240, 5, 0}},
      {"keyword in any case, blanks between, CR LF end", "\x01intl   3:33/3  4:44/4\r\n\0"s, {4, 44, 4, 0}, "",
       {3, 33, 3, 0}},
      {"FMPT 3 and TOPT 0", "\x01INTL 2:240/5 1:100/7\r\x01TOPT 0\r\x01" "FMPT 3\r\0"s, {1, 100, 7, 3}, "",
       {2, 240, 5, 0}},
      {"points without INTL", "\x01TOPT 9\r\x01" "fmpt 3\r\0"s, {MAIN_ZONE, 241, 7, 3}, "", {MAIN_ZONE, 240, 1, 9}},
      {"later lines replace earlier ones",
       "\x01INTL 2:240/5 1:100/7@a\r\x01" "FMPT 3\r\x01INTL 3:1/2 4:5/6@b\r\x01" "FMPT 4\r\0"s, {4, 5, 6, 4}, "b",
       {3, 1, 2, 0}},
      {"control lines in the text count", "\x01MSGID: 9:9/9 1234abcd\rHallo\r\n\x01INTL 2:240/5 1:100/7\r\0"s,
       {1, 100, 7, 0}, "", {2, 240, 5, 0}},
      {"other lines are ignored",
       "INTL 5:5/5 6:6/6\r\x01MSGID: 5:5/5@x 1\r\x01PID: 6:6/6\r\x01" "FLAGS DIR\r \x01" "FMPT 8\r\0"s,
       header_orig, "", header_dest},
      {"points without numbers, bare 0x01", "\x01TOPT\r\x01" "FMPT\r\x01\r\x01I\r\0"s, header_orig, "",
       header_dest},
      {"INTL without an origin", "\x01INTL 2:240/5\r\0"s, {0, 0, 0, 0}, "", {2, 240, 5, 0}},
      {"last line ended by the closing zero", "\x01" "FMPT 4\0"s, {MAIN_ZONE, 241, 7, 4}, "", header_dest},
      {"a file without the closing zero", "\x01TOPT 2"s, header_orig, "", {MAIN_ZONE, 240, 1, 2}},
      // Lines are looked at in pieces of 499 bytes: a piece that starts with
      // 0x01 is a control line, wherever it lies in the file.
      {"a long line's second piece starting with 0x01", std::string(499, 'x') + "\x01" "FMPT 7\r\0"s,
       {MAIN_ZONE, 241, 7, 7}, "", header_dest},
      {"a long line whose 0x01 ends the first piece", std::string(498, 'x') + "\x01" "FMPT 7\r\0"s, header_orig,
       "", header_dest},
  };
  for (const control_case& c : cases) {
    SCOPED_TRACE(c.name);
    put_msg(3, header_bytes() + c.text);
    netmail_header_info info;
    dos_file file;
    ASSERT_TRUE(read_netmail(dir, 3, info, file));
    EXPECT_EQ(info.origin.addr, c.origin) << format_addr_domain(info.origin);
    EXPECT_EQ(info.origin.domain, c.domain);
    EXPECT_EQ(info.destination, c.destination) << format_addr(info.destination);
    EXPECT_EQ(file.tell(), 190);

    // A text held in memory (a packed message's body) completes the header's
    // addresses alike.
    netmail_header_info from_text;
    dos_file header_only;
    // Takes the header without its control lines, so that apply_control_text starts from 2:241/7
    // and 2:240/1 and anything beyond that comes from the text in memory.
    ASSERT_TRUE(read_netmail_header(dir, 3, from_text, header_only));
    header_only.close();
    apply_control_text(c.text, from_text);
    EXPECT_EQ(from_text.origin.addr, c.origin) << format_addr_domain(from_text.origin);
    EXPECT_EQ(from_text.origin.domain, c.domain);
    EXPECT_EQ(from_text.destination, c.destination) << format_addr(from_text.destination);
  }
}

// Round trip through the writer: zones and points survive only by way of the INTL, TOPT and FMPT
// lines, since the reader leaves the header's own zones aside.
TEST_F(NetmailReader, ReadsWhatTheWriterWrote) {
  reply_msg* m = open_netmail(dir, "Kestovar", "Hans Muster", "Antwort", ftn_addr_domain{{1, 100, 7, 3}, "fidonet"},
                              ftn_addr{3, 33, 9, 4}, 0x0101, KLUDGE_DIR, 12000);
  ASSERT_NE(m, nullptr);
  // Taken before closing, because close_netmail frees the message.
  int32_t number = m->number;
  netmail_printf(&m, "+NODELIST\r\n");
  ASSERT_EQ(close_netmail(m), 0);

  netmail_header_info info;
  dos_file file;
  ASSERT_TRUE(read_netmail(dir, number, info, file));
  EXPECT_EQ(info.sender, "Kestovar");
  EXPECT_EQ(info.subject, "Antwort");
  EXPECT_EQ(info.origin.addr, (ftn_addr{1, 100, 7, 3}));
  EXPECT_EQ(info.origin.domain, "");  // the INTL line carries none
  EXPECT_EQ(info.destination, (ftn_addr{3, 33, 9, 4}));
  std::vector<std::string> lines;
  char line[MSG_LINE_BUFFER];
  while (read_msg_line(line, sizeof line, file)) lines.push_back(line);
  // Guards the subtraction below, which would wrap around on a shorter list.
  ASSERT_GE(lines.size(), 3u);
  EXPECT_EQ(lines[0], "\x01INTL 3:33/9 1:100/7\r");
  // Counted from the end, because the number of control lines depends on points and flags. The
  // text's CR piece and its LF piece are followed by the closing zero byte, which arrives as an
  // empty string.
  EXPECT_EQ(lines[lines.size() - 3], "+NODELIST\r");
  EXPECT_EQ(lines[lines.size() - 2], "\n");
}

TEST_F(NetmailReader, FailuresAreReportedAndLeaveNoFileOpen) {
  struct failure_case {
    const char* name;
    const char* bytes;  // nullptr: no file
    size_t size;
    int fail_read;
    std::string report;  // the start of the console line
  };
  // Must outlive the table, whose entries point into it.
  const std::string header = header_bytes();
  const failure_case cases[] = {
      {"missing file", nullptr, 0, 0,
       "\xFE Kann \"D:\\net\\5.msg\" nicht \x94" "ffnen! Fehler Nr.1: Datei oder Verzeichnis existiert nicht.\n"},
      {"header one byte short", header.data(), 189, 0, "\xFE Kann \"D:\\net\\5.msg\" nicht lesen! Fehler Nr."},
      {"empty file", "", 0, 0, "\xFE Kann \"D:\\net\\5.msg\" nicht lesen! Fehler Nr."},
      {"read error", header.data(), header.size(), EIO,
       "\xFE Kann \"D:\\net\\5.msg\" nicht lesen! Fehler Nr.21: I/O Fehler.\n"},
  };
  for (const failure_case& c : cases) {
    SCOPED_TRACE(c.name);
    // Built with an explicit size because the header contains zero bytes, at which a plain C
    // string would end.
    if (c.bytes) put_msg(5, std::string(c.bytes, c.size));
    faults().fail_read = c.fail_read;
    host_.out.clear();
    netmail_header_info info;
    dos_file file;
    EXPECT_FALSE(read_netmail(dir, 5, info, file));
    EXPECT_FALSE(file.is_open());
    EXPECT_EQ(host_.out.substr(0, c.report.size()), c.report) << host_.out;
    // One line end means one report: a failure must not be announced a second time further up.
    EXPECT_EQ(std::count(host_.out.begin(), host_.out.end(), '\n'), 1) << host_.out;
    faults().fail_read = 0;
    std::filesystem::remove(msg_host(5));
  }
}

// Random text must neither stop the reader early nor overrun a field. The fixed seed lets a
// failure be repeated.
TEST_F(NetmailReader, AnyContentIsReadToItsEnd) {
  // Bytes of every kind, control-line starts and long runs without a line end.
  std::mt19937 rng(20240611);
  std::string text;
  const char* pieces[] = {"\x01INTL ", "\x01TOPT ", "\001FMPT ", "\r", "\n", "@", ":", "/", "."};
  // A quarter of the draws add a piece of control-line syntax, a quarter a run of up to 1499 equal
  // digits, longer than a line buffer, and half a single byte of any value.
  while (text.size() < 200000) {
    switch (rng() % 4) {
      case 0: text += pieces[rng() % 9]; break;
      case 1: text.append(rng() % 1500, static_cast<char>('0' + rng() % 10)); break;
      default: text += static_cast<char>(rng() % 256); break;
    }
  }
  put_msg(9, header_bytes() + text);
  netmail_header_info info;
  dos_file file;
  ASSERT_TRUE(read_netmail(dir, 9, info, file));
  // A random "@" may be followed by a very long run, so the domain has to be cut at 63 characters.
  EXPECT_LE(info.origin.domain.size(), 63u);
  // Piece by piece the text comes back whole, each piece terminated.
  std::string back;
  char line[MSG_LINE_BUFFER];
  int64_t at = file.tell();
  while (read_msg_line(line, sizeof line, file)) {
    int64_t next = file.tell();
    // The length comes from the file position, since strlen would stop at a zero byte inside the
    // piece.
    size_t n = static_cast<size_t>(next - at);
    // Each successful read must move forward, or a caller's loop would never end.
    ASSERT_GE(n, 1u);
    ASSERT_LE(n, MSG_LINE_BUFFER - 1);
    ASSERT_EQ(line[n], '\0');
    back.append(line, n);
    at = next;
  }
  EXPECT_EQ(back, text);
}

// A piece ends behind a CR or LF, or once size - 1 bytes are stored, which leaves room for the
// terminator. With size 4, "abcdefg\r" gives "abc", "def" and "g\r"; in "abc\rd" the CR no longer
// fits and becomes a piece of its own.
TEST_F(MsgLineReader, LinesEndAfterCrOrLfOrAtTheBufferSize) {
  struct line_case {
    const char* name;
    std::string bytes;
    size_t size;
    std::vector<std::string> pieces;
  };
  const line_case cases[] = {
      {"CR LF gives two lines", "abc\r\ndef"s, 500, {"abc\r", "\n", "def"}},
      {"LF and CR each end a line", "a\nb\rc\n"s, 500, {"a\n", "b\r", "c\n"}},
      {"empty lines", "\n\r\n"s, 500, {"\n", "\r", "\n"}},
      {"a long line arrives in pieces", "abcdefg\r"s, 4, {"abc", "def", "g\r"}},
      {"a line end right behind a full piece", "abc\rd"s, 4, {"abc", "\r", "d"}},
      {"zero bytes are stored like others", "a\0b\r\0"s, 500, {"a\0b\r"s, "\0"s}},
      {"two bytes hold one", "ab\n"s, 2, {"a", "b", "\n"}},
      {"empty file", ""s, 500, {}},
  };
  for (const line_case& c : cases) {
    SCOPED_TRACE(c.name);
    write_file(host("net/lines.txt"), c.bytes);
    dos_file file;
    ASSERT_EQ(file.open("D:\\net\\lines.txt", "rb"), 0);
    // Bytes behind the given size must stay untouched.
    std::vector<char> buffer(c.size + 8, '\x55');
    for (const std::string& want : c.pieces) {
      ASSERT_EQ(read_msg_line(buffer.data(), c.size, file), buffer.data());
      // Compared by length, so that zero bytes inside a piece count too.
      EXPECT_EQ(std::string(buffer.data(), want.size()), want);
      EXPECT_EQ(buffer[want.size()], '\0');
    }
    EXPECT_EQ(read_msg_line(buffer.data(), c.size, file), nullptr);
    for (size_t i = c.size; i < buffer.size(); ++i) EXPECT_EQ(buffer[i], '\x55') << i;
  }
}

// Size 1 has room for the terminator alone and size 0 not even for that. Both return nullptr, as
// at the end of the file, yet consume nothing: the last read still gets the whole line.
TEST_F(MsgLineReader, ABufferWithoutRoomTakesNothing) {
  write_file(host("net/lines.txt"), "ab\n");
  dos_file file;
  ASSERT_EQ(file.open("D:\\net\\lines.txt", "rb"), 0);
  char buffer[8] = "xxxxxxx";
  EXPECT_EQ(read_msg_line(buffer, 1, file), nullptr);
  EXPECT_EQ(buffer[0], '\0');
  EXPECT_EQ(read_msg_line(buffer, 0, file), nullptr);
  ASSERT_EQ(read_msg_line(buffer, sizeof buffer, file), buffer);
  EXPECT_STREQ(buffer, "ab\n");
}

// Setting ORs the bits into the word and clearing masks them out: 0x0001 with 0x8200 set gives
// 0x8201, 0xFFFF with 0x0F0F cleared gives 0xF0F0. Bits already in the wanted state still count as
// success.
TEST_F(MsgAttribute, ChangesOnlyTheAttributeWord) {
  struct attribute_case {
    const char* name;
    uint16_t before;
    uint16_t bits;
    bool set;
    uint16_t after;
  };
  const attribute_case cases[] = {
      {"set Received", 0x0101, MSG_RECEIVED, true, 0x0105},
      {"set Received again", 0x0105, MSG_RECEIVED, true, 0x0105},
      {"clear a bit that is not set", 0x0101, MSG_KILL_SENT, false, 0x0101},
      {"clear Private", 0x0105, MSG_PRIVATE, false, 0x0104},
      {"set bits of the high byte", 0x0001, 0x8200, true, 0x8201},
      {"clear several bits", 0xFFFF, 0x0F0F, false, 0xF0F0},
  };
  const std::string text = "\x01INTL 2:240/1 2:241/7\r+NODELIST\r\n\0"s;
  for (const attribute_case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string before = header_bytes(c.before) + text;
    put_msg(4, before);
    EXPECT_EQ(set_msg_attribute(dir, 4, c.bits, c.set), 0);
    std::string want = before;
    // The word lies low byte first, so 0x8201 is stored as 0x01 at 186 and 0x82 at 187. The whole
    // file is then compared, which shows any other byte changed.
    want[186] = static_cast<char>(c.after & 0xFF);
    want[187] = static_cast<char>(c.after >> 8);
    EXPECT_EQ(read_file(msg_host(4)), want);
  }
  EXPECT_EQ(host_.out, "");
}

// Here the word is replaced, not merged: 0x8109 over 0x0101 leaves exactly 0x8109.
TEST_F(MsgAttribute, AWordWrittenAsGivenLeavesEveryOtherByte) {
  const std::string before = header_bytes(0x0101) + "\x01INTL 2:240/1 2:241/7\r+NODELIST\r\n\0"s;
  put_msg(4, before);
  EXPECT_EQ(write_msg_attribute(dir, 4, 0x8109), 0);
  std::string want = before;
  want[186] = '\x09';
  want[187] = '\x81';
  EXPECT_EQ(read_file(msg_host(4)), want);
  EXPECT_EQ(host_.out, "");

  EXPECT_EQ(write_msg_attribute(dir, 5, 0x0109), 1);
  EXPECT_EQ(host_.out,
            "\xFE Kann \"D:\\net\\5.msg\" nicht \x94" "ffnen! Fehler Nr.1: Datei oder Verzeichnis existiert nicht.\n");
  // Changing the attribute of a missing message must not create a file for it.
  EXPECT_FALSE(testing::file_exists(msg_host(5)));
  host_.out.clear();
  faults().fail_write = ENOSPC;
  EXPECT_EQ(write_msg_attribute(dir, 4, 0x0001), 1);
  EXPECT_EQ(host_.out, "\xFE Kann \"D:\\net\\4.msg\" nicht schreiben! Fehler Nr.12: Kein Speicherplatz auf Laufwerk.\n");
  // The failed write leaves the word from the first call, 0x8109, in place.
  EXPECT_EQ(read_file(msg_host(4)), want);
}

TEST_F(MsgAttribute, FailuresAreReportedAndLeaveTheFileAsItWas) {
  struct failure_case {
    const char* name;
    bool exists;
    size_t size;  // bytes of the message file
    int fail_read;
    int fail_write;
    std::string report;
  };
  const std::string message = header_bytes(0x0101) + "Hallo\r\n\0"s;
  const failure_case cases[] = {
      {"missing file", false, 0, 0, 0,
       "\xFE Kann \"D:\\net\\6.msg\" nicht \x94" "ffnen! Fehler Nr.1: Datei oder Verzeichnis existiert nicht.\n"},
      {"header one byte short", true, 189, 0, 0, "\xFE Kann \"D:\\net\\6.msg\" nicht lesen! Fehler Nr."},
      {"read error", true, message.size(), EIO, 0,
       "\xFE Kann \"D:\\net\\6.msg\" nicht lesen! Fehler Nr.21: I/O Fehler.\n"},
      {"write error", true, message.size(), 0, EIO,
       "\xFE Kann \"D:\\net\\6.msg\" nicht schreiben! Fehler Nr.21: I/O Fehler.\n"},
      {"disk full", true, message.size(), 0, ENOSPC,
       "\xFE Kann \"D:\\net\\6.msg\" nicht schreiben! Fehler Nr.12: Kein Speicherplatz auf Laufwerk.\n"},
  };
  for (const failure_case& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove(msg_host(6));
    // A size of 189 cuts off the header's last byte; message.size() keeps everything.
    std::string before = message.substr(0, c.size);
    if (c.exists) put_msg(6, before);
    faults().fail_read = c.fail_read;
    faults().fail_write = c.fail_write;
    host_.out.clear();
    EXPECT_EQ(set_msg_attribute(dir, 6, MSG_RECEIVED, true), 1);
    EXPECT_EQ(host_.out.substr(0, c.report.size()), c.report) << host_.out;
    EXPECT_EQ(std::count(host_.out.begin(), host_.out.end(), '\n'), 1) << host_.out;
    // set_msg_attribute hands no file back to the caller, so the tracked descriptors are what
    // shows whether it closed its own.
    EXPECT_TRUE(faults().msg_fds.empty()) << "the file was left open";
    faults().fail_read = 0;
    faults().fail_write = 0;
    // The else belongs to this if, although the macro expands to an if of its own: GoogleTest's
    // macros are built to allow that.
    if (c.exists) EXPECT_EQ(read_file(msg_host(6)), before);
    else EXPECT_FALSE(file_exists(msg_host(6)));
  }
}

// Checks deletion against the writer's remembered numbering, which offers the highest number plus
// 1 and does not fill gaps.
TEST_F(NetmailDelete, DeletesAndTheNumberBecomesFreeAgain) {
  auto write_one = [&] {
    reply_msg* m = open_netmail(dir, "Kestovar", "Hans", "Antwort", ftn_addr_domain{{2, 240, 1, 0}, ""},
                                ftn_addr{2, 241, 7, 0}, 0x0101, 0, 12000);
    // 0 can stand for failure because message numbers start at 1.
    if (!m) return 0;
    int32_t n = m->number;
    close_netmail(m);
    return static_cast<int>(n);
  };
  for (int n = 1; n <= 3; ++n) ASSERT_EQ(write_one(), n);

  // The highest number deleted: a new message takes it again, as a fresh
  // look at the directory would give.
  EXPECT_EQ(delete_netmail(dir, 3), 0);
  EXPECT_FALSE(file_exists(msg_host(3)));
  // With 3 gone the highest remembered number falls to 2, so 3 is given out again.
  EXPECT_EQ(write_one(), 3);
  // A lower one leaves the numbering alone.
  EXPECT_EQ(delete_netmail(dir, 1), 0);
  EXPECT_FALSE(file_exists(msg_host(1)));
  // Numbers 2 and 3 remain, so the next is 4 and the gap at 1 stays open.
  EXPECT_EQ(write_one(), 4);
  EXPECT_TRUE(file_exists(msg_host(2)));

  host_.out.clear();
  // Unlike the attribute functions, a failed deletion prints nothing; the caller learns of it from
  // the result alone.
  EXPECT_NE(delete_netmail(dir, 1), 0);
  EXPECT_NE(delete_netmail("D:\\fehlt\\", 2), 0);
  EXPECT_EQ(host_.out, "");
  EXPECT_TRUE(file_exists(msg_host(2)));
}

}  // namespace
}  // namespace kestov
