/*
 * Drives the message writer against a temporary DOS drive and compares the files it leaves byte
 * for byte with images built here independently. The fixture makes a net directory and stops the
 * clock at T0, so that header dates are predictable; only the MSGID serial is read back from the
 * file and checked by range or for repeats. Tests that need a refused creation, a full disk or
 * another program's interference call faults(), which puts fault_host between the writer and the
 * fixture's host. The numbering tests share directories with files the writer did not make, and
 * the serial tests restart the process state while msgid.dat stays on disk.
 */
#include "netmail/netmail_writer.h"

#include <algorithm>
#include <fcntl.h>
#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <unordered_set>
#include <vector>

#include "config/config_file.h"
#include "netmail/netmail_reader.h"
#include "platform/cp437.h"
#include "testing/fixture.h"
#include "util/home.h"

namespace kestov {
namespace {

namespace fs = std::filesystem;
using testing::file_exists;
using testing::read_file;
using testing::write_file;

constexpr int64_t T0 = 773417587;  // a fixed clock for the tests
// Built by count, because a "\0" literal converted to std::string would give an empty string and
// the terminating byte would drop out of every expected file.
const std::string ZERO(1, '\0');
const std::string PID_LINE = "\x01PID: Kestovar-286/DOSX V0.76.\xE1\r";
// The _cp suffix turns the UTF-8 ß into the code page 437 byte E1, which is the byte the expected
// headers below contain.
const char* const SENDER = "Kestovar V0.76.ß 286/DOSX"_cp;

// Host faults for message files: refused creation, failing writes, and a hook
// that runs after each listing of a directory.
class fault_host : public host_env_wrapper {
 public:
  using host_env_wrapper::host_env_wrapper;
  // Acts on names that end in lower-case ".msg" and have something before it; msgid.dat and other
  // files pass straight through. Creation is refused only with O_CREAT, so existing messages can
  // still be opened. The descriptor is remembered because write sees no path.
  int open(const std::string& p, int f, int m) override {
    bool msg = p.size() > 4 && p.compare(p.size() - 4, 4, ".msg") == 0;
    if (msg && fail_create && (f & O_CREAT)) return -fail_create;
    int fd = target_.open(p, f, m);
    if (msg && fd >= 0) msg_fds.insert(fd);
    return fd;
  }
  // fail_write refuses every write to a message file. short_write is a budget shared by all
  // message files: with 100 left, a write of 190 bytes takes 100 and reports 100, and the next one
  // gets ENOSPC.
  long write(int fd, const void* b, size_t n) override {
    if (fail_write && msg_fds.count(fd)) return -fail_write;
    if (short_write >= 0 && msg_fds.count(fd)) {
      // A used-up budget has to report an error; a result of 0 bytes would not say that the disk
      // is full.
      if (short_write == 0) return -ENOSPC;
      size_t taken = std::min(n, static_cast<size_t>(short_write));
      short_write -= static_cast<long>(taken);
      return target_.write(fd, b, taken);
    }
    return target_.write(fd, b, n);
  }
  // The descriptor is forgotten before it is closed, since the system may give the same number to
  // the next file opened, which need not be a message.
  int close(int fd) override {
    msg_fds.erase(fd);
    return target_.close(fd);
  }
  // The hook runs when the names are already collected, so a file it creates exists on disk but is
  // absent from the list the caller gets: the moment at which another program can take a number.
  int list_dir(const std::string& p, std::vector<std::string>& n) override {
    int r = target_.list_dir(p, n);
    if (after_list) after_list(p);
    return r;
  }
  // Counts the calls by host path; the count for a file the writer has no other interest in shows
  // how often a directory was listed in full.
  int stat(const std::string& p, host_stat& st) override {
    ++stats[p];
    return target_.stat(p, st);
  }
  // The attempt is counted before it can be refused, so renames holds failed attempts too.
  // fail_rename_to is matched anywhere in the target path.
  int rename(const std::string& a, const std::string& b) override {
    ++renames[b];
    if (fail_rename && b.find(fail_rename_to) != std::string::npos) return -fail_rename;
    return target_.rename(a, b);
  }

  int fail_create = 0;  // host errno for creating a .msg file
  int fail_write = 0;   // host errno for writing an open .msg file
  long short_write = -1;  // bytes of .msg files the disk still takes (-1: no limit)
  std::function<void(const std::string&)> after_list;
  // Descriptors of .msg files opened through this host, from open until close.
  std::set<int> msg_fds;
  std::map<std::string, int> stats;
  std::map<std::string, int> renames;  // by target
  int fail_rename = 0;  // host errno for a rename onto a path holding fail_rename_to
  std::string fail_rename_to;
};

// The 190-byte header as the format lays it out, built byte by byte.
std::string header_bytes(const std::string& from, const std::string& to, const std::string& subject,
                         const std::string& date, ftn_addr orig, ftn_addr dest, unsigned attribute) {
  // Starts from 190 zero bytes, so the fields not set below, such as the cost at offset 170, are
  // expected to be zero.
  std::string b(190, '\0');
  // At most width - 1 bytes are copied, which leaves a terminating zero in each field: 40
  // characters for a 36-byte name become 35 and a zero. The same count is taken out and put in, so
  // the header stays 190 bytes long.
  auto text = [&](size_t off, size_t width, const std::string& s) {
    b.replace(off, std::min(s.size(), width - 1), s.substr(0, width - 1));
  };
  // Low byte first: 0x0181 is stored as 81 01.
  auto le16 = [&](size_t off, unsigned v) {
    b[off] = static_cast<char>(v & 0xFF);
    b[off + 1] = static_cast<char>(v >> 8);
  };
  text(0, 36, from);
  text(36, 36, to);
  text(72, 72, subject);
  text(144, 20, date);
  // Origin and destination swap order between the fields: the node and zone words have the
  // destination first, the net words the origin. Points have no place in these bytes; the writer
  // puts them into control lines.
  le16(166, dest.node);
  le16(168, orig.node);
  le16(172, orig.net);
  le16(174, dest.net);
  le16(176, dest.zone);
  le16(178, orig.zone);
  le16(186, attribute);
  return b;
}

// "dd mon yy  hh:mm:ss" of a time, in local time, month in lower case.
std::string message_date(int64_t t) {
  static const char* const months[] = {"jan", "feb", "mar", "apr", "may", "jun",
                                       "jul", "aug", "sep", "oct", "nov", "dec"};
  std::time_t tt = static_cast<std::time_t>(t);
  // The conversion uses the time zone of the machine running the test, just as the expected text
  // does, so no zone has to be fixed.
  std::tm tm{};
  localtime_r(&tt, &tm);
  char buf[32];
  // The result is 19 characters, which with its zero exactly fills the 20-byte date field. tm_year
  // counts from 1900, so 100 is printed as 00.
  std::snprintf(buf, sizeof buf, "%02d %s %02d  %02d:%02d:%02d", tm.tm_mday, months[tm.tm_mon], tm.tm_year % 100,
                tm.tm_hour, tm.tm_min, tm.tm_sec);
  return buf;
}

// The eight hex digits of the MSGID line for addr; fails the test when the
// line is missing or malformed.
std::string msgid_serial(const std::string& file, const std::string& addr) {
  // The blank at the end of the key keeps 2:240/5 from matching a line for 2:240/5.3.
  std::string key = "\x01MSGID: " + addr + " ";
  size_t at = file.find(key);
  // Nine bytes must follow the key: eight digits and the carriage return. The check comes first,
  // so that the index below stays inside the file.
  if (at == std::string::npos || at + key.size() + 9 > file.size()) {
    ADD_FAILURE() << "no MSGID line for " << addr;
    return "";
  }
  std::string serial = file.substr(at + key.size(), 8);
  EXPECT_EQ(file[at + key.size() + 8], '\r');
  for (char c : serial) EXPECT_TRUE((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f')) << serial;
  return serial;
}

// The expected line is built from the serial read out of the same file, so a comparison tests its
// place and form; its value needs a check of its own.
std::string msgid_line(const std::string& addr, const std::string& serial) {
  return "\x01MSGID: " + addr + " " + serial + "\r";
}

// Base of the suites that write real messages: the writer is given DOS paths such as D:\net\, the
// tests look at the same files through host().
class netmail_fixture : public testing::dos_test {
 protected:
  void SetUp() override {
    dos_test::SetUp();
    testing::make_dirs(host("net"));
    host_.fixed_time = T0;
  }
  // The plain host is put back before the base class cleans up, because faults_ dies with the
  // fixture and must not stay installed as the current host.
  void TearDown() override {
    set_host(&host_);
    dos_test::TearDown();
  }
  // Installed at the first call and kept for the rest of the test, so faults can be switched on
  // and off between messages. It passes calls on to host_, whose output and fixed clock therefore
  // keep working.
  fault_host& faults() {
    if (!faults_) {
      faults_ = std::make_unique<fault_host>(host_);
      set_host(faults_.get());
    }
    return *faults_;
  }
  std::string msg(int n) { return read_file(host("net/" + std::to_string(n) + ".msg")); }
  bool msg_exists(int n) { return file_exists(host("net/" + std::to_string(n) + ".msg")); }
  // Attribute 0x0101 and no kludge flags: messages opened here have no FLAGS line, and with the
  // addresses below no TOPT or FMPT line either.
  reply_msg* open(std::string_view to = "Hans Muster", int32_t split = 12000) {
    return open_netmail(dir, SENDER, to, "Antwort", origin, dest, 0x0101, 0, split);
  }
  // Control lines of a message without text (header and zero byte stripped).
  std::string kludges_of(const std::string& file) {
    // 190 bytes of header and one final zero are taken off. A file of 191 bytes or fewer gives an
    // empty string instead of letting the subtraction wrap around.
    return file.size() > 191 ? file.substr(190, file.size() - 191) : std::string();
  }

  const std::string dir = "D:\\net\\";
  // Neither address has a point and the origin has no domain, so the MSGID address is plain
  // 2:240/5.
  ftn_addr_domain origin{{2, 240, 5, 0}, ""};
  ftn_addr dest{2, 241, 1, 0};
  std::unique_ptr<fault_host> faults_;
};

class NetmailWriter : public netmail_fixture {};

// A node with a home directory, where the MSGID serials are recorded; a new
// run forgets everything but the files.
class NetmailSerialRecord : public netmail_fixture {
 protected:
  void SetUp() override {
    netmail_fixture::SetUp();
    testing::make_dirs(host("home"));
    start_home();
  }
  // An ASSERT in here ends this function only; the caller goes on, with the failure recorded.
  void start_home() { ASSERT_EQ(set_home_path("d:\\home\\kestov.exe", "KESTOV_NOT_SET"), 0); }
  // The home path is set again after the reset, so that the new run finds the msgid.dat of the run
  // before it.
  void new_run() {
    testing::reset_process_state();
    start_home();
  }
  std::string record() { return read_file(host("home/msgid.dat")); }
  // The record is hexadecimal; std::stoul stops at the newline behind the digits.
  uint32_t recorded() { return static_cast<uint32_t>(std::stoul(record(), nullptr, 16)); }
  // The serial of message n.
  uint32_t serial_of(int n) { return static_cast<uint32_t>(std::stoul(msgid_serial(msg(n), "2:240/5"), nullptr, 16)); }
};
// The empty classes only give the tests below their suite names.
class NetmailNumbering : public netmail_fixture {};
class NetmailSplit : public netmail_fixture {};
class NetmailFailure : public netmail_fixture {};

TEST_F(NetmailWriter, WritesHeaderControlLinesTextAndZeroByte) {
  ftn_addr_domain orig{{2, 240, 5, 3}, "fidonet"};
  ftn_addr to{2, 241, 1, 0};
  reply_msg* m = open_netmail(dir, SENDER, "Hans Muster", "Antwort auf Deinen Request", orig, to, 0x0181,
                              KLUDGE_DIR | KLUDGE_KFS, 12000);
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(m->number, 1);
  EXPECT_EQ(m->part, 1);
  EXPECT_EQ(m->split_size, 12000);
  // The count is that of the formatted text: "Hallo Welt" is 10 characters, and the line end makes
  // 12.
  EXPECT_EQ(netmail_printf(&m, "Hallo %s\r\n", "Welt"), 12);
  EXPECT_EQ(close_netmail(m), 0);

  std::string got = msg(1);
  std::string serial = msgid_serial(got, "2:240/5.3@fidonet");
  unsigned long value = std::stoul(serial, nullptr, 16);
  // Without a home directory the serial is not one fixed value: anything from the clock up to
  // 32767 above it is accepted.
  EXPECT_GE(value, static_cast<unsigned long>(T0));
  EXPECT_LE(value, static_cast<unsigned long>(T0 + 32767));
  // The origin's point 3 appears in FMPT and MSGID but not in the header or INTL. Flags 0x0001 and
  // 0x0004 give DIR KFS. Literals are split after \x01 where the next letter is a hex digit such
  // as F, which the escape would otherwise swallow.
  std::string want = header_bytes("Kestovar V0.76.\xE1 286/DOSX", "Hans Muster", "Antwort auf Deinen Request",
                                  message_date(T0), {2, 240, 5, 0}, {2, 241, 1, 0}, 0x0181) +
                     "\x01INTL 2:241/1 2:240/5\r" + "\x01" "FMPT 3\r" + msgid_line("2:240/5.3@fidonet", serial) +
                     PID_LINE + "\x01" "FLAGS DIR KFS\r" + "Hallo Welt\r\n" + ZERO;
  EXPECT_EQ(got, want);
  EXPECT_NE(host_.out.find("\xFE Poste Netmail Message Nr.1 an Hans Muster\n"), std::string::npos) << host_.out;
}

TEST_F(NetmailWriter, ControlLinesAndAddressFields) {
  // The words of the FLAGS line do not follow the bit order: 15 gives IMM DIR KFS TFS, with IMM
  // (2) before DIR (1). Flags of 0 give no line at all. TOPT stands before FMPT, and each is
  // written only for a point other than zero.
  struct test_case {
    ftn_addr_domain orig;
    ftn_addr dest;
    uint16_t flags;
    // The address as MSGID shows it: the point is left out when it is 0, the @ and the domain when
    // the domain is empty. INTL carries neither.
    std::string msgid_addr;
    std::string before_msgid;  // INTL, TOPT, FMPT
    std::string flags_line;
  } cases[] = {
      {{{2, 240, 5, 3}, ""}, {2, 241, 1, 0}, 5, "2:240/5.3", "\x01INTL 2:241/1 2:240/5\r\x01" "FMPT 3\r",
       "\x01" "FLAGS DIR KFS\r"},
      {{{2, 240, 5, 0}, ""}, {2, 241, 1, 7}, 0, "2:240/5", "\x01INTL 2:241/1 2:240/5\r\x01TOPT 7\r", ""},
      {{{1, 100, 7, 2}, "othernet"}, {3, 300, 9, 4}, 15, "1:100/7.2@othernet",
       "\x01INTL 3:300/9 1:100/7\r\x01TOPT 4\r\x01" "FMPT 2\r", "\x01" "FLAGS IMM DIR KFS TFS\r"},
      {{{2, 240, 0, 0}, "fidonet"}, {2, 240, 0, 0}, 1, "2:240/0@fidonet", "\x01INTL 2:240/0 2:240/0\r",
       "\x01" "FLAGS DIR\r"},
      {{{65535, 65535, 65535, 65535}, ""}, {65535, 65535, 65535, 65535}, 2, "65535:65535/65535.65535",
       "\x01INTL 65535:65535/65535 65535:65535/65535\r\x01TOPT 65535\r\x01" "FMPT 65535\r", "\x01" "FLAGS IMM\r"},
      {{{2, 240, 5, 0}, ""}, {2, 241, 1, 0}, 8, "2:240/5", "\x01INTL 2:241/1 2:240/5\r", "\x01" "FLAGS TFS\r"},
      {{{2, 240, 5, 0}, ""}, {2, 241, 1, 0}, 6, "2:240/5", "\x01INTL 2:241/1 2:240/5\r", "\x01" "FLAGS IMM KFS\r"},
      // Flags without a known word: the line keeps its head only.
      {{{2, 240, 5, 0}, ""}, {2, 241, 1, 0}, 16, "2:240/5", "\x01INTL 2:241/1 2:240/5\r", "\x01" "FLAGS\r"},
  };
  int n = 0;
  for (const test_case& c : cases) {
    ++n;
    SCOPED_TRACE(c.msgid_addr + " flags " + std::to_string(c.flags));
    reply_msg* m = open_netmail(dir, SENDER, "Sysop", "Betreff", c.orig, c.dest, 0x0111, c.flags, 12000);
    ASSERT_NE(m, nullptr);
    // All cases write into the same directory, so the case counter is also the message number.
    ASSERT_EQ(m->number, n);
    close_netmail(m);
    std::string got = msg(n);
    std::string serial = msgid_serial(got, c.msgid_addr);
    EXPECT_EQ(kludges_of(got), c.before_msgid + msgid_line(c.msgid_addr, serial) + PID_LINE + c.flags_line);
    ftn_addr o = c.orig.addr, d = c.dest;
    o.point = 0;
    d.point = 0;
    EXPECT_EQ(got.substr(0, 190),
              header_bytes("Kestovar V0.76.\xE1 286/DOSX", "Sysop", "Betreff", message_date(T0), o, d, 0x0111));
  }
}

TEST_F(NetmailWriter, DateOfTheMessage) {
  // The times include the first and last second of a leap year in UTC and the largest signed
  // 32-bit second, so that turns of the year and the two-digit year are covered.
  const int64_t times[] = {T0, 946684800, 978307199, 1719792000, 1735689599, 0x7FFFFFFF};
  int n = 0;
  for (int64_t t : times) {
    ++n;
    SCOPED_TRACE(t);
    host_.fixed_time = t;
    reply_msg* m = open();
    ASSERT_NE(m, nullptr);
    close_netmail(m);
    std::string date = msg(n).substr(144, 20);
    EXPECT_EQ(date, message_date(t) + ZERO);
    EXPECT_EQ(date.size(), 20u);
    EXPECT_EQ(message_date(t).size(), 19u);
  }
}

TEST_F(NetmailWriter, StoresTheAttributeWordAsGiven) {
  // Kill/Sent is the caller's choice (ROBOT_KILL_SENT); the writer adds or
  // drops nothing, whatever the option says.
  struct test_case {
    // 0x0111 and 0x0191 differ only in bit 0x0080. Both are stored with the option off and on, so
    // a writer that set or cleared the bit itself would fail one of the four.
    uint16_t attribute;
    bool kill_sent_option;
  } cases[] = {
      {0x0111, false}, {0x0111, true}, {0x0191, false}, {0x0191, true},
      {0x0000, true},  {0xFFFF, false}, {0x0313, true},
  };
  int n = 0;
  for (const test_case& c : cases) {
    ++n;
    SCOPED_TRACE(std::to_string(c.attribute) + (c.kill_sent_option ? " with" : " without") + " ROBOT_KILL_SENT");
    // Replaces all options, not just this one bit, so that each case starts from the same
    // configuration.
    cfg().options = c.kill_sent_option ? ROBOT_KILL_SENT : 0;
    reply_msg* m = open_netmail(dir, SENDER, "Sysop", "c:\\out\\foo.zip", origin, dest, c.attribute, 0, 12000);
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->attribute, c.attribute);
    close_netmail(m);
    std::string got = msg(n);
    EXPECT_EQ(static_cast<uint8_t>(got[186]), c.attribute & 0xFF);
    EXPECT_EQ(static_cast<uint8_t>(got[187]), c.attribute >> 8);
  }
}

TEST_F(NetmailWriter, CutsNamesAndSubject) {
  // The recipient is just one character too long: 36 would fill the field and leave no room for
  // the zero.
  std::string from(40, 'F'), to(36, 'T'), subject(80, 'S');
  reply_msg* m = open_netmail(dir, from, to, subject, origin, dest, 0x0101, 0, 12000);
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(m->sender, std::string(35, 'F'));
  EXPECT_EQ(m->recipient, std::string(35, 'T'));
  EXPECT_EQ(m->subject, std::string(71, 'S'));
  close_netmail(m);
  std::string got = msg(1);
  // Compares whole fields, so the terminating zero in the last byte is checked along with the cut
  // text.
  EXPECT_EQ(got.substr(0, 36), std::string(35, 'F') + ZERO);
  EXPECT_EQ(got.substr(36, 36), std::string(35, 'T') + ZERO);
  EXPECT_EQ(got.substr(72, 72), std::string(71, 'S') + ZERO);
}

TEST_F(NetmailWriter, AttachWithoutTextIsHeaderControlLinesAndZero) {
  reply_msg* m = open();
  ASSERT_NE(m, nullptr);
  close_netmail(m);
  std::string got = msg(1);
  std::string serial = msgid_serial(got, "2:240/5");
  EXPECT_EQ(got, header_bytes("Kestovar V0.76.\xE1 286/DOSX", "Hans Muster", "Antwort", message_date(T0),
                              origin.addr, dest, 0x0101) +
                     "\x01INTL 2:241/1 2:240/5\r" + msgid_line("2:240/5", serial) + PID_LINE + ZERO);
}

TEST_F(NetmailWriter, RawBytesKeepZerosAndPercentSigns) {
  reply_msg* m = open();
  ASSERT_NE(m, nullptr);
  // The literal spells out 17 characters; the length 18 also takes in its own terminating zero.
  // The text thus has a zero in the middle and one at its end, and neither may end the write
  // early.
  std::string bytes("100% \0sicher %s\r\n", 18);
  EXPECT_EQ(netmail_write(&m, bytes), 18);
  close_netmail(m);
  std::string got = msg(1);
  // Nineteen bytes: the 18 written and the zero that close_netmail adds, which must be there even
  // though the text ends in a zero already.
  EXPECT_EQ(got.substr(got.size() - 19), bytes + ZERO);
}

TEST_F(NetmailWriter, SerialsOfOneRunDiffer) {
  std::set<std::string> seen;
  for (int n = 1; n <= 300; ++n) {
    reply_msg* m = open();
    ASSERT_NE(m, nullptr);
    close_netmail(m);
    std::string serial = msgid_serial(msg(n), "2:240/5");
    unsigned long value = std::stoul(serial, nullptr, 16);
    // The range is tested for each of the 300 messages, so serials handed out later in a run must
    // keep to it as well.
    EXPECT_GE(value, static_cast<unsigned long>(T0));
    EXPECT_LE(value, static_cast<unsigned long>(T0 + 32767));
    EXPECT_TRUE(seen.insert(serial).second) << "serial " << serial << " repeated at message " << n;
  }
}

// Two runs within one second: the second continues above every serial the
// first gave out (time plus a random number would repeat dozens of them).
TEST_F(NetmailSerialRecord, TwoRunsWithinOneSecondNeverShareASerial) {
  std::set<uint32_t> seen;
  int n = 0;
  for (int run = 0; run < 2; ++run) {
    // The restart loses the remembered serials and message numbers. The numbers go on from the
    // files on disk, so n keeps counting up to 2400, and the serials go on from msgid.dat.
    if (run == 1) new_run();
    for (int i = 0; i < 1200; ++i) {
      reply_msg* m = open();
      ASSERT_NE(m, nullptr);
      ASSERT_EQ(close_netmail(m), 0);
      uint32_t serial = serial_of(++n);
      ASSERT_GE(serial, static_cast<uint32_t>(T0));
      ASSERT_TRUE(seen.insert(serial).second) << "serial " << serial << " repeated in run " << run + 1;
    }
  }
  // Eight hex digits and a newline.
  EXPECT_EQ(record().size(), 9u);
  EXPECT_EQ(record().back(), '\n');
}

// The record covers a serial before the serial is used, so that a run
// stopped anywhere has recorded all it gave out; it is written once per
// block of serials, not per message.
TEST_F(NetmailSerialRecord, RecordedBeforeUseAndWrittenOncePerBlock) {
  // The plain host would do for the serials; the wrapper is here to count the renames by which
  // msgid.dat is replaced.
  fault_host& f = faults();
  for (int i = 0; i < 4000; ++i) {
    uint32_t serial = next_serial(T0);
    ASSERT_GE(recorded(), serial) << i;
  }
  // Blocks of 64, 512 and 4,096 serials.
  EXPECT_EQ(f.renames[host("home/msgid.dat")], 3);
  // 64 and 512 serials cover only 576 of the 4000, so the third block is needed. The three hold
  // 4672, and the last of them, T0 + 4671, is what the record names.
  EXPECT_EQ(recorded(), static_cast<uint32_t>(T0 + 64 + 512 + 4096 - 1));
  new_run();
  // The new run starts one above the record, not above the last serial used: the 672 serials left
  // over from the third block are skipped.
  EXPECT_EQ(next_serial(T0), static_cast<uint32_t>(T0 + 64 + 512 + 4096));
}

TEST_F(NetmailSerialRecord, FirstSerialOfARun) {
  char above[16];
  std::snprintf(above, sizeof above, "%08lx\n", static_cast<unsigned long>(T0 + 100000));
  char below[16];
  std::snprintf(below, sizeof below, "%08lx\n", static_cast<unsigned long>(T0 - 100000));
  // A record above the clock wins, one below it loses. A record that is no number is passed over,
  // and so is ffffffff, which has no 32-bit successor.
  const struct {
    const char* what;
    std::string record;  // empty: no file
    uint32_t first;
  } cases[] = {
      {"no record: the clock", "", static_cast<uint32_t>(T0)},
      {"clock set back: above the record", above, static_cast<uint32_t>(T0 + 100001)},
      {"old record: never below the clock", below, static_cast<uint32_t>(T0)},
      {"damaged record: the clock", "zz\n", static_cast<uint32_t>(T0)},
      {"last 32-bit serial recorded: the clock", "ffffffff\n", static_cast<uint32_t>(T0)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // The record is exchanged after the restart but before the first serial, so the cases depend
    // on it being read with the first next_serial and not at the start.
    new_run();
    // Removing a file that is not there is no error for std::filesystem, which the first case
    // needs.
    fs::remove(host("home/msgid.dat"));
    if (!c.record.empty()) write_file(host("home/msgid.dat"), c.record);
    EXPECT_EQ(next_serial(T0), c.first);
    EXPECT_EQ(next_serial(T0), c.first + 1);
    // None of these records, not even the damaged one, may produce a message on the screen.
    EXPECT_EQ(host_.out, "");
  }
}

// A record that cannot be written is reported once; the run's serials stay
// distinct and never fall below the clock.
TEST_F(NetmailSerialRecord, RecordThatCannotBeWrittenIsReportedOnce) {
  fault_host& f = faults();
  f.fail_rename = ENOSPC;
  f.fail_rename_to = "msgid.dat";
  std::unordered_set<uint32_t> seen;
  for (int i = 0; i < 200; ++i) {
    // The clock moves on by one second after 100 calls. The 200 serials also go beyond a first
    // block of 64, past the point where a second write is due and could be reported again.
    uint32_t serial = next_serial(T0 + i / 100);
    ASSERT_GE(serial, static_cast<uint32_t>(T0 + i / 100));
    ASSERT_TRUE(seen.insert(serial).second);
  }
  const std::string report = "Kann \"d:\\home\\msgid.dat\" nicht schreiben!";
  size_t first = host_.out.find(report);
  EXPECT_NE(first, std::string::npos) << host_.out;
  EXPECT_EQ(host_.out.find(report, first + 1), std::string::npos) << host_.out;
  EXPECT_FALSE(file_exists(host("home/msgid.dat")));
}

// A message from a packet keeps the header its caller gives and its text,
// and takes the next free number like any other.
TEST_F(NetmailWriter, StoredMessageKeepsItsHeaderAndText) {
  // Another program's message holds number 7, so the first stored one must become 8.
  write_file(host("net/7.msg"), "x");
  msg_header h;
  h.from = "Erika Muster";
  h.to = "FileFix";
  h.subject = "geheim";
  h.date = "16 Dec 26  16:08:04";
  h.orig_zone = 2;
  h.orig_net = 240;
  h.orig_node = 6;
  h.dest_zone = 2;
  h.dest_net = 240;
  h.dest_node = 5;
  h.cost = 3;
  h.attribute = 0x0001;
  const std::string text = "\x01INTL 2:240/5 2:240/6\r%LIST\r";
  EXPECT_EQ(store_netmail(dir, h, text), 8);
  std::string want = header_bytes("Erika Muster", "FileFix", "geheim", "16 Dec 26  16:08:04", {2, 240, 6, 0},
                                  {2, 240, 5, 0}, 0x0001);
  // header_bytes leaves the cost at zero, so its low byte is put in here; the high byte stays 0.
  want[170] = 3;
  EXPECT_EQ(msg(8), want + text + ZERO);
  // Text behind a zero byte would never be read: it is not stored.
  EXPECT_EQ(store_netmail(dir, h, std::string("a\0b", 3)), 9);
  EXPECT_EQ(msg(9), want + "a" + ZERO);
  // open_netmail prints a line for each message it starts; store_netmail must stay silent when it
  // succeeds.
  EXPECT_EQ(host_.out, "") << "the caller says what it stores";
}

TEST_F(NetmailNumbering, OneAboveTheHighestOnDisk) {
  // The leading digits of a name count, compared as numbers: 0012.msg is 12, 5a.msg is 5, and 1000
  // is above 999. A name such as .99.msg starts with no digit and does not count, other extensions
  // are ignored, and .MSG is as good as .msg.
  struct test_case {
    std::vector<std::string> files;
    int32_t next;
  } cases[] = {
      {{}, 1},
      {{"1.msg", "7.msg", "readme.txt"}, 8},
      {{"3.msg", "1000.msg", "20.msg", "999.msg"}, 1001},
      {{"0012.msg", "3.msg"}, 13},
      {{"abc.msg"}, 1},
      {{"5a.msg", "2.msg"}, 6},
      {{".99.msg", "4.msg"}, 5},
      {{"99.txt", "99.bak", "4.msg"}, 5},
      {{"30.MSG", "2.msg"}, 31},
      {{"kestov.tim", "12.msg", "11.msg"}, 13},
  };
  int n = 0;
  for (const test_case& c : cases) {
    // Each case has a directory of its own, because the highest number is remembered per directory
    // and would carry over.
    std::string sub = "net" + std::to_string(++n);
    std::string trace = sub + ":";
    for (const std::string& f : c.files) trace += " " + f;
    SCOPED_TRACE(trace);
    testing::make_dirs(host(sub));
    for (const std::string& f : c.files) write_file(host(sub + "/" + f), "x");
    std::string d = "D:\\" + sub + "\\";
    // Asking for the number does not use it up: the message opened next must get the same one.
    EXPECT_EQ(next_msg_number(d), c.next);
    reply_msg* m = open_netmail(d, SENDER, "Sysop", "Betreff", origin, dest, 0x0101, 0, 12000);
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->number, c.next);
    close_netmail(m);
    EXPECT_TRUE(file_exists(host(sub + "/" + std::to_string(c.next) + ".msg")));
    for (const std::string& f : c.files) EXPECT_EQ(read_file(host(sub + "/" + f)), "x") << f;
  }
}

TEST_F(NetmailNumbering, MessagesOfOneRunCountUp) {
  write_file(host("net/41.msg"), "x");
  for (int n = 42; n < 52; ++n) {
    reply_msg* m = open();
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->number, n);
    close_netmail(m);
  }
  EXPECT_EQ(next_msg_number(dir), 52);
}

TEST_F(NetmailNumbering, UnlistableDirectoryGivesZero) {
  // 0 can stand for failure because message numbers start at 1.
  EXPECT_EQ(next_msg_number("D:\\nomail\\"), 0);
  // \x94 is the code page 437 ö. The literal is split behind it because the following f would be
  // read as part of the escape.
  EXPECT_EQ(host_.out, "\xFE Kann \"D:\\nomail\\\" nicht \x94" "ffnen! Fehler Nr.1: Datei oder Verzeichnis existiert nicht.\n");
}

TEST_F(NetmailNumbering, ANumberTakenAfterTheListingIsNotOverwritten) {
  write_file(host("net/7.msg"), "x");
  // Limits the hook to one listing; writing 8.msg again at a later one could hide that it had been
  // overwritten.
  bool done = false;
  faults().after_list = [&](const std::string& p) {
    if (!done && p == host("net")) {
      done = true;
      write_file(host("net/8.msg"), "fremd");
    }
  };
  reply_msg* m = open();
  ASSERT_NE(m, nullptr);
  // The listing shows 7 as the highest, so 8 is tried first, found taken and left alone.
  EXPECT_EQ(m->number, 9);
  close_netmail(m);
  EXPECT_EQ(read_file(host("net/8.msg")), "fremd");
  EXPECT_EQ(msg(9).substr(0, 8), "Kestovar");
  EXPECT_NE(host_.out.find("Poste Netmail Message Nr.9 an Hans Muster"), std::string::npos);
  // The number is announced once it is settled; the attempt at 8 leaves no trace on the screen.
  EXPECT_EQ(host_.out.find("Nr.8"), std::string::npos) << host_.out;
}

TEST_F(NetmailNumbering, ANumberTakenBetweenTwoMessagesIsNotOverwritten) {
  reply_msg* m = open();
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(m->number, 1);
  close_netmail(m);
  // The writer remembers 1 as the highest number and will try 2 next, which now belongs to another
  // program.
  write_file(host("net/2.msg"), "fremd");
  m = open();
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(m->number, 3);
  close_netmail(m);
  EXPECT_EQ(read_file(host("net/2.msg")), "fremd");
  EXPECT_TRUE(msg_exists(3));
}

TEST_F(NetmailNumbering, ANumberTakenInUpperCaseIsNotOverwritten) {
  reply_msg* m = open();
  ASSERT_NE(m, nullptr);
  close_netmail(m);
  // On a host disk that tells case apart, creating 2.msg would succeed beside 2.MSG. To DOS they
  // are one name, so the number has to count as taken.
  write_file(host("net/2.MSG"), "fremd");
  m = open();
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(m->number, 3);
  close_netmail(m);
  EXPECT_EQ(read_file(host("net/2.MSG")), "fremd");
}

TEST_F(NetmailNumbering, AHigherMessageOfAnotherProgramIsSeen) {
  reply_msg* m = open();
  ASSERT_NE(m, nullptr);
  close_netmail(m);
  write_file(host("net/50.msg"), "fremd");
  // The directory has visibly changed since our last message.
  fs::last_write_time(host("net"), fs::last_write_time(host("net")) - std::chrono::hours(1));
  m = open();
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(m->number, 51);
  close_netmail(m);
}

TEST_F(NetmailNumbering, TheNumberOfADeletedLastMessageIsTakenAgain) {
  for (int n = 1; n <= 3; ++n) {
    reply_msg* m = open();
    ASSERT_NE(m, nullptr);
    close_netmail(m);
  }
  // Removed behind the writer's back, without delete_netmail and its note to the numbering.
  fs::remove(host("net/3.msg"));
  EXPECT_EQ(next_msg_number(dir), 3);
  fs::remove(host("net/2.msg"));
  fs::remove(host("net/1.msg"));
  reply_msg* m = open();
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(m->number, 1);
  close_netmail(m);
}

TEST_F(NetmailNumbering, ADeletedHighestMessageGivesWayToTheNextOneBelow) {
  // Holes below, and a second name of number 4 that keeps it taken.
  for (const char* f : {"1.msg", "2.msg", "4.msg", "4.msg.alt", "6.msg"}) write_file(host(std::string("net/") + f), "x");
  // Writes a complete message and gives its number, or 0 when none could be opened. The number is
  // read first because close_netmail frees the message.
  auto next = [&] {
    reply_msg* m = open();
    if (!m) return 0;
    int32_t n = m->number;
    close_netmail(m);
    return static_cast<int>(n);
  };
  ASSERT_EQ(next(), 7);
  EXPECT_EQ(delete_netmail(dir, 7), 0);
  EXPECT_EQ(next(), 7);
  EXPECT_EQ(delete_netmail(dir, 7), 0);
  // With 7 and 6 gone the highest name left starts with 4, so the next number is 5; the hole at 3
  // is not filled.
  EXPECT_EQ(delete_netmail(dir, 6), 0);
  EXPECT_EQ(next(), 5);  // 4.msg.alt still counts as number 4
  EXPECT_EQ(delete_netmail(dir, 5), 0);
  EXPECT_EQ(delete_netmail(dir, 4), 0);
  EXPECT_EQ(next(), 5);
  EXPECT_EQ(delete_netmail(dir, 5), 0);
  fs::remove(host("net/4.msg.alt"));  // another program's change
  fs::last_write_time(host("net"), fs::last_write_time(host("net")) - std::chrono::hours(1));
  // Now nothing holds 4 any more: the highest name is 2.msg, which gives 3.
  EXPECT_EQ(next(), 3);
  EXPECT_EQ(delete_netmail(dir, 3), 0);
  EXPECT_EQ(delete_netmail(dir, 2), 0);
  EXPECT_EQ(delete_netmail(dir, 1), 0);
  EXPECT_EQ(next(), 1);
}

TEST_F(NetmailNumbering, AMessageRemovedForAFailedWriteIsNotTakenAsTheHighest) {
  for (int n = 1; n <= 2; ++n) {
    reply_msg* m = open();
    ASSERT_NE(m, nullptr);
    close_netmail(m);
  }
  faults().fail_write = ENOSPC;
  // The message opens although nothing can be written; the failure comes out at close_netmail,
  // which then deletes the file.
  reply_msg* m = open();
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(close_netmail(m), 1);
  faults().fail_write = 0;
  ASSERT_FALSE(msg_exists(3));
  m = open();
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(m->number, 4);  // the highest number given out stays
  close_netmail(m);
  EXPECT_EQ(delete_netmail(dir, 4), 0);
  m = open();
  ASSERT_NE(m, nullptr);
  // delete_netmail took away 4, the highest number known. What is left on disk is 1 and 2, which
  // gives 3 again.
  EXPECT_EQ(m->number, 3);  // as a fresh listing finds it
  close_netmail(m);
}

TEST_F(NetmailNumbering, TheDirectoryIsNotListedForEveryMessage) {
  // The writer has no reason to touch this file except when it goes through the whole directory,
  // so its stat count is the number of full listings.
  write_file(host("net/readme.txt"), "x");
  write_file(host("net/5.msg"), "x");
  fault_host& f = faults();
  for (int n = 6; n < 36; ++n) {
    reply_msg* m = open();
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->number, n);
    close_netmail(m);
  }
  // Only a full listing looks at every entry, readme.txt included.
  EXPECT_LE(f.stats[host("net/readme.txt")], 1);
}

TEST_F(NetmailSplit, SmallSplitSizeCountsAsFiveThousand) {
  struct test_case {
    // Everything below 5000, zero and negative sizes included, is raised to 5000; 5001 and above
    // stay as given, and there is no upper limit at 65535.
    int32_t given;
    int32_t used;
  } cases[] = {{0, 5000}, {-1, 5000}, {3000, 5000}, {5000, 5000}, {5001, 5001}, {12000, 12000}, {65535, 65535}};
  for (const test_case& c : cases) {
    SCOPED_TRACE(c.given);
    reply_msg* m = open("Sysop", c.given);
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->split_size, c.used);
    close_netmail(m);
  }
}

// Lines of exactly 100 bytes.
std::string line100(int i) {
  char head[32];
  // The head is 11 characters long, padded with dots to 98; the line end makes 100.
  std::snprintf(head, sizeof head, "Zeile %04d ", i);
  std::string s = head;
  s.resize(98, '.');
  return s + "\r\n";
}

TEST_F(NetmailSplit, PartsEndAfterTheWriteThatPassesTheLimit) {
  // Split size 3000 counts as 5000: a part ends with the first write that takes
  // its file past 4000 bytes.
  reply_msg* m = open("Sysop", 3000);
  ASSERT_NE(m, nullptr);
  // Kept for comparing addresses, not for use: the split closes and frees this part. The new
  // address differs because the next part is made while the old one is still open.
  reply_msg* first = m;
  std::vector<std::string> lines;
  for (int i = 0; i < 60; ++i) {
    lines.push_back(line100(i));
    // The result stays 100 for the line that causes a split as well: the announcement is not
    // counted.
    EXPECT_EQ(netmail_printf(&m, "%s", lines.back().c_str()), 100);
  }
  EXPECT_NE(m, first);
  int last = m->number;
  // Part and message number agree because the directory was empty at the start.
  EXPECT_EQ(m->part, last);
  close_netmail(m);
  ASSERT_GE(last, 2);

  const std::string folgt = "\r\n  *** Message aufgeteilt - Teil (%d) folgt ***\r\n";
  size_t next_line = 0;
  for (int n = 1; n <= last; ++n) {
    SCOPED_TRACE("part " + std::to_string(n));
    std::string got = msg(n);
    std::string serial = msgid_serial(got, "2:240/5");
    std::string want = header_bytes("Kestovar V0.76.\xE1 286/DOSX", "Sysop", "Antwort", message_date(T0),
                                    origin.addr, dest, 0x0101) +
                       "\x01INTL 2:241/1 2:240/5\r" + msgid_line("2:240/5", serial) + PID_LINE;
    if (n > 1) want += "\r\n  *** Message aufgeteilt - Teil (" + std::to_string(n) + ") ***\r\n\r\n";
    // Replays the split rule. Header and control lines count too: part 1 starts with 269 bytes, so
    // 37 lines give 3969 and the 38th takes it to 4069, past 4000. That line still belongs to part
    // 1.
    while (next_line < lines.size()) {
      want += lines[next_line++];
      if (want.size() > 4000) break;
    }
    if (n < last) {
      // The excess is at most one line of 100 bytes, since the size is tested after each write.
      EXPECT_GT(want.size(), 4000u);
      EXPECT_LE(want.size(), 4100u);
      want += "\r\n  *** Message aufgeteilt - Teil (" + std::to_string(n + 1) + ") folgt ***\r\n";
    }
    want += ZERO;
    EXPECT_EQ(got, want);
  }
  // Every line was found in some part, so none was lost at the joint.
  EXPECT_EQ(next_line, lines.size());
}

TEST_F(NetmailSplit, ThirtyThousandBytesWithSplitSizeTwelveThousand) {
  reply_msg* m = open("Sysop", 12000);
  ASSERT_NE(m, nullptr);
  std::string text;
  for (int i = 0; text.size() < 30000; ++i) {
    // Lines of changing length, so the limit is passed at varying places and not at a multiple of
    // a fixed size.
    std::string line = "Area " + std::to_string(i) + std::string(static_cast<size_t>(i % 70), '-') + "\r\n";
    text += line;
    ASSERT_EQ(netmail_printf(&m, "%s", line.c_str()), static_cast<int>(line.size()));
  }
  int last = m->number;
  close_netmail(m);
  ASSERT_GE(last, 3);

  std::string joined;
  for (int n = 1; n <= last; ++n) {
    SCOPED_TRACE("part " + std::to_string(n));
    std::string got = msg(n);
    ASSERT_EQ(got.back(), '\0');
    got.pop_back();
    size_t pid = got.find(PID_LINE);
    ASSERT_NE(pid, std::string::npos);
    // With no kludge flags PID is the last control line, so the text starts right behind it.
    std::string body = got.substr(pid + PID_LINE.size());
    std::string own = "\r\n  *** Message aufgeteilt - Teil (" + std::to_string(n) + ") ***\r\n\r\n";
    std::string next = "\r\n  *** Message aufgeteilt - Teil (" + std::to_string(n + 1) + ") folgt ***\r\n";
    if (n > 1) {
      ASSERT_EQ(body.substr(0, own.size()), own);
      body.erase(0, own.size());
    }
    if (n < last) {
      ASSERT_GE(body.size(), next.size());
      ASSERT_EQ(body.substr(body.size() - next.size()), next);
      body.erase(body.size() - next.size());
      // got still ends in the announcement; without it the size is what the split test saw, which
      // must be above 12000 - 1000.
      EXPECT_GT(got.size() - next.size(), 11000u);
    }
    // The limit, one more line of less than 100 bytes, and the announcement, which is added after
    // the test.
    EXPECT_LE(got.size(), 11000u + 100u + next.size());
    joined += body;
  }
  EXPECT_EQ(joined, text);
}

TEST_F(NetmailSplit, TextWrittenStraightIntoTheFileIsNotTested) {
  reply_msg* m = open("Sysop", 5000);
  ASSERT_NE(m, nullptr);
  reply_msg* first = m;
  // Goes past the limit of 4000 without a test, because only the netmail functions look at the
  // size. The next netmail_printf finds the whole file too large and splits after a single
  // character.
  m->file.write(std::string(6000, 'a'));
  EXPECT_EQ(m, first);
  EXPECT_FALSE(msg_exists(2));
  EXPECT_EQ(netmail_printf(&m, "b"), 1);
  EXPECT_NE(m, first);
  EXPECT_EQ(m->number, 2);
  EXPECT_EQ(m->part, 2);
  close_netmail(m);
  std::string got = msg(1);
  std::string tail = std::string(6000, 'a') + "b" + "\r\n  *** Message aufgeteilt - Teil (2) folgt ***\r\n" + ZERO;
  ASSERT_GT(got.size(), tail.size());
  // A failed EXPECT_EQ would print thousands of bytes, so the full tail is compared as a truth
  // value and only its last 60 bytes as text.
  EXPECT_TRUE(got.compare(got.size() - tail.size(), tail.size(), tail) == 0);
  EXPECT_EQ(got.substr(got.size() - 60), tail.substr(tail.size() - 60));
}

TEST_F(NetmailWriter, MessagesMadeWhileRecordingAreTakenBack) {
  ASSERT_EQ(close_netmail(open()), 0);  // before: stays
  record_messages_made(true);
  ASSERT_EQ(close_netmail(open()), 0);
  reply_msg* m = open();
  ASSERT_NE(m, nullptr);
  netmail_printf(&m, "%s", "Text");
  ASSERT_EQ(close_netmail(m), 0);
  // Messages 2 and 3 go; message 1 was made before the recording began and must survive.
  EXPECT_EQ(take_back_messages_made(), 0);
  EXPECT_TRUE(msg_exists(1));
  EXPECT_FALSE(msg_exists(2));
  EXPECT_FALSE(msg_exists(3));
  // The numbers are free again, and nothing is recorded any more.
  ASSERT_EQ(close_netmail(open()), 0);
  EXPECT_TRUE(msg_exists(2));
  // Taking back also ended the recording, so a second call finds nothing to delete and still
  // reports success.
  EXPECT_EQ(take_back_messages_made(), 0);
  EXPECT_TRUE(msg_exists(2));
}

TEST_F(NetmailFailure, MessageCannotBeCreated) {
  faults().fail_create = EACCES;
  EXPECT_EQ(open(), nullptr);
  // The message is announced before its file is created, so the line appears even when the
  // creation fails.
  EXPECT_EQ(host_.out, "\xFE Poste Netmail Message Nr.1 an Hans Muster\n"
                       "\xFE Kann \"D:\\net\\1.msg\" nicht \x94" "ffnen! Fehler Nr.6: Zugriff verweigert.\n");
  EXPECT_FALSE(msg_exists(1));
}

// A number whose file could not be created stays free: the next message
// takes it.
TEST_F(NetmailFailure, ANumberThatCouldNotBeCreatedIsTakenByTheNext) {
  reply_msg* m = open();
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(m->number, 1);
  close_netmail(m);
  // 2 would be next; the refused attempt must not move the remembered highest number.
  faults().fail_create = EACCES;
  EXPECT_EQ(open(), nullptr);
  EXPECT_FALSE(msg_exists(2));
  faults().fail_create = 0;
  m = open();
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(m->number, 2);
  close_netmail(m);
  EXPECT_TRUE(msg_exists(2));
}

TEST_F(NetmailFailure, DirectoryCannotBeListed) {
  reply_msg* m = open_netmail("D:\\nomail\\", SENDER, "Sysop", "Betreff", origin, dest, 0x0101, 0, 12000);
  EXPECT_EQ(m, nullptr);
  // No announcement here: without a listing there is no number to announce.
  EXPECT_EQ(host_.out, "\xFE Kann \"D:\\nomail\\\" nicht \x94" "ffnen! Fehler Nr.1: Datei oder Verzeichnis existiert nicht.\n");
}

TEST_F(NetmailFailure, HeaderCannotBeWritten) {
  faults().fail_write = ENOSPC;
  // open_netmail gives a message even when its header cannot reach the disk, so a caller learns of
  // it only from the result of close_netmail.
  reply_msg* m = open();
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(close_netmail(m), 1);
  EXPECT_EQ(host_.out, "\xFE Poste Netmail Message Nr.1 an Hans Muster\n"
                       "\xFE Kann \"D:\\net\\1.msg\" nicht schreiben! Fehler Nr.12: Kein Speicherplatz auf Laufwerk.\n");
  // A message without its header and control lines must not reach the mailer.
  EXPECT_FALSE(msg_exists(1));
  faults().fail_write = 0;
  m = open();
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(m->number, 1);
  EXPECT_EQ(close_netmail(m), 0);
  EXPECT_TRUE(msg_exists(1));
}

TEST_F(NetmailFailure, HeaderCutShortIsDeleted) {
  // The disk takes the first bytes of the header and no more.
  fault_host& f = faults();
  // Less than the 190-byte header, so a file with part of a header exists until close_netmail
  // deletes it.
  f.short_write = 100;
  reply_msg* m = open();
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(close_netmail(m), 1);
  EXPECT_FALSE(msg_exists(1));
  EXPECT_NE(host_.out.find("\xFE Kann \"D:\\net\\1.msg\" nicht schreiben!"), std::string::npos) << host_.out;
}

TEST_F(NetmailFailure, AStoredMessageThatCannotBeWrittenIsRemoved) {
  msg_header h;
  h.from = "Erika Muster";
  faults().short_write = 150;
  EXPECT_EQ(store_netmail(dir, h, std::string(500, 't')), 0);
  EXPECT_FALSE(msg_exists(1));
  // One report and nothing else, as store_netmail does not announce the message it tries.
  EXPECT_EQ(host_.out, "\xFE Kann \"D:\\net\\1.msg\" nicht schreiben! Fehler Nr.12: Kein Speicherplatz auf Laufwerk.\n");
  // Lifts the limit, which the failed attempt has used up, so that the refused creation is tested
  // by itself.
  faults().short_write = -1;
  faults().fail_create = EACCES;
  EXPECT_EQ(store_netmail(dir, h, "t"), 0);
  EXPECT_FALSE(msg_exists(1));
  faults().fail_create = 0;
  EXPECT_EQ(store_netmail(dir, h, "t"), 1) << "the number of a failed message is free again";
  EXPECT_EQ(store_netmail("D:\\nomail\\", h, "t"), 0);
}

TEST_F(NetmailFailure, TheAnnouncedPartExistsOnDisk) {
  reply_msg* m = open("Sysop", 5000);
  ASSERT_NE(m, nullptr);
  reply_msg* first = m;
  // The next part is created, but its header cannot be written.
  faults().fail_write = ENOSPC;
  // With the header and control lines, 4500 bytes are beyond the limit of 4000, so this single
  // write asks for a second part.
  std::string big(4500, 'x');
  EXPECT_EQ(netmail_printf(&m, "%s", big.c_str()), -1);
  EXPECT_EQ(m, first);
  // 2.msg was created and then removed again when its header failed.
  EXPECT_FALSE(msg_exists(2));
  faults().fail_write = 0;
  EXPECT_EQ(close_netmail(m), 0);
  // The announcement may be written only once the next part is known to be on disk; otherwise part
  // 1 would promise a part that does not exist.
  EXPECT_EQ(msg(1).find("folgt"), std::string::npos);
}

TEST_F(NetmailFailure, TextLostAtCloseIsReported) {
  fault_host& f = faults();
  reply_msg* m = open();
  ASSERT_NE(m, nullptr);
  // The fault starts after opening. The result of the write below is not looked at, because the
  // loss must be reported by close_netmail at the latest.
  f.fail_write = ENOSPC;
  netmail_printf(&m, "Hallo\r\n");
  EXPECT_EQ(close_netmail(m), 1);
  EXPECT_NE(host_.out.find("\xFE Kann \"D:\\net\\1.msg\" nicht schreiben! Fehler Nr.12: "
                           "Kein Speicherplatz auf Laufwerk.\n"),
            std::string::npos)
      << host_.out;
}

TEST_F(NetmailFailure, FailedSplitKeepsTheCurrentPart) {
  reply_msg* m = open("Sysop", 5000);
  ASSERT_NE(m, nullptr);
  reply_msg* first = m;
  faults().fail_create = EACCES;
  std::string big(4500, 'x');
  // -1 does not mean the text was lost: it is in part 1 already, as the tail below shows, so a
  // caller that wrote it again would have it twice.
  EXPECT_EQ(netmail_printf(&m, "%s", big.c_str()), -1);
  EXPECT_EQ(m, first);
  EXPECT_EQ(m->number, 1);
  EXPECT_EQ(m->part, 1);
  EXPECT_NE(host_.out.find("\xFE Kann \"D:\\net\\2.msg\" nicht \x94" "ffnen! Fehler Nr.6: Zugriff verweigert.\n"),
            std::string::npos)
      << host_.out;
  // Once the next part can be made, the split follows the next write.
  faults().fail_create = 0;
  // The size is tested again with each write, so one more character is enough to make up for the
  // failed split.
  EXPECT_EQ(netmail_printf(&m, "y"), 1);
  EXPECT_NE(m, first);
  EXPECT_EQ(m->part, 2);
  close_netmail(m);
  std::string got = msg(1);
  std::string tail = big + "y" + "\r\n  *** Message aufgeteilt - Teil (2) folgt ***\r\n" + ZERO;
  ASSERT_GT(got.size(), tail.size());
  EXPECT_TRUE(got.compare(got.size() - tail.size(), tail.size(), tail) == 0);
  EXPECT_EQ(got.substr(got.size() - 60), tail.substr(tail.size() - 60));
  // The first and last "folgt" are the same one: the failed attempt left no announcement behind.
  EXPECT_EQ(got.find("folgt"), got.rfind("folgt"));
}

}  // namespace
}  // namespace kestov

namespace kestov {
namespace {

// A run that writes more messages in one second than the random range holds
// must still give every MSGID its own serial.
TEST(NetmailSerial, NeverRepeatsWithinARunEvenBeyondTheRandomRange) {
  // Starts without the serials that earlier tests gave out in the same process; the call at the
  // end does the same for the tests that follow.
  reset_netmail_state();
  std::unordered_set<uint32_t> seen;
  const int64_t now = 774230400;
  for (int i = 0; i < 40000; ++i) {
    // The clock advances by one second after 20000 calls. 40000 serials are more than the 32768
    // values the range holds, so random draws alone would have to repeat.
    uint32_t serial = next_serial(now + i / 20000);
    ASSERT_TRUE(seen.insert(serial).second) << "serial " << serial << " repeated at message " << i;
    ASSERT_GE(serial, static_cast<uint32_t>(now));
  }
  reset_netmail_state();
}

// The clock may be set back, or jump far ahead, during a run: serials stay
// distinct across every such step.
TEST(NetmailSerial, NeverRepeatsWhenTheClockJumps) {
  reset_netmail_state();
  std::unordered_set<uint32_t> seen;
  const int64_t now = 774230400;
  // Each clock value comes up at least twice with 5000 serials taken each time, so a generator
  // that looked at the present clock alone would give the same ones again on its return.
  const int64_t clocks[] = {now, now - 3600, now, now + 100000000, now - 3600, now + 100000000, now};
  for (int64_t clock : clocks) {
    for (int i = 0; i < 5000; ++i) {
      uint32_t serial = next_serial(clock);
      ASSERT_TRUE(seen.insert(serial).second) << "serial " << serial << " repeated at clock " << clock;
    }
  }
  reset_netmail_state();
}

}  // namespace
}  // namespace kestov
