/*
 * Exercises CLEAN end to end on a small node of netmail, outbound and hold directories. A test
 * writes messages and files at host paths, runs the command through clean_with, then compares the
 * files left on disk and the captured console text with what should remain. Subjects and
 * configuration use DOS paths on d:, while host paths use forward slashes below the same root. The
 * captured output is shared state, so it is cleared before a run whose lines are examined.
 */
#include "clean/clean.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "platform/cp437.h"
#include "netmail/netmail_writer.h"
#include "platform/dos_fs.h"
#include "send/send_frame_test_support.h"

namespace kestov {
namespace {

namespace fs = std::filesystem;
using testing::byte_writer;
using testing::file_exists;
using testing::make_dirs;
using testing::read_file;
using testing::write_file;

constexpr uint16_t ATTACH = 0x0111;  // Private, File attached, Local
constexpr uint16_t PLAIN = 0x0101;   // Private, Local

// Writes the low bytes of v into b, lowest first, so the count 4 at offset 22 in four bytes
// becomes 04 00 00 00. b must already reach at + bytes, as indexing does not extend it.
void put_le(std::string& b, size_t at, uint32_t v, int bytes) {
  for (int i = 0; i < bytes; ++i) b[at + static_cast<size_t>(i)] = static_cast<char>(v >> (8 * i));
}

// The dupe database's blocks, written at their offsets.
std::string dupe_header(int32_t count) {
  std::string b(58, '\0');
  b.replace(0, 16, "Kestovar V0.76.\xE1");
  put_le(b, 22, static_cast<uint32_t>(count), 4);
  return b;
}

// The name stays zero-terminated only while it has at most 12 characters, because the time is
// written after it at offset 13. A record is 58 bytes long whatever it holds, so a test can
// compare the whole database byte by byte.
std::string dupe_record(const std::string& name, int32_t time) {
  std::string b(58, '\0');
  b.replace(0, name.size(), name);
  put_le(b, 13, static_cast<uint32_t>(time), 4);
  put_le(b, 19, 3, 2);
  put_le(b, 21, 1, 2);
  return b;
}

// A node with netmail in d:\net\, the outbound d:\out\ and the Passthru Hold
// directory d:\hold\.
class clean_test : public testing::send_node_test {
 protected:
  // A stored message with the subject and attribute at their offsets.
  void put_msg(const std::string& name, const std::string& subject, uint16_t attribute = ATTACH) {
    // The header is 190 bytes, and the text is appended behind it. The final zero is added as a
    // one-character string because appending a literal stops before its terminating zero.
    byte_writer h(190);
    h.textz(0, "Kestovar V0.76.\xE1 286/DOSX").textz(36, "Down Eins").textz(72, subject);
    h.textz(144, "05 mar 94  06:07:08").u16(166, 2).u16(168, 5).u16(172, 240).u16(174, 240);
    h.u16(186, attribute);
    write_file(host("net/" + name), h.str() + "\x01INTL 2:240/2 2:240/5\r" + std::string(1, '\0'));
  }

  void put(const std::string& rel) { write_file(host(rel), "inhalt " + rel); }

  // A node after a toss and a mailer run: one combined message still waits,
  // one message's file is gone, one has lost one of its two files, and one
  // plain netmail names a file without attaching it.
  void build_node() {
    // These give five paths to store: two from 1.msg, one from 2.msg and two from 3.msg. 4.msg
    // lacks the attach bit, so c.zip counts as named by no message.
    put_msg("1.msg", "d:\\hold\\a.zip d:\\out\\kv000001.tic");
    put_msg("2.msg", "d:\\hold\\gone.zip");
    put_msg("3.msg", "d:\\hold\\b.zip d:\\hold\\lost.zip");
    put_msg("4.msg", "d:\\hold\\c.zip", PLAIN);
    for (const char* f : {"out/kv000001.tic", "out/kv000002.tic", "out/abcd0001.a0c", "out/abc.zip",
                          "out/files.bbs", "out/0a1b2c3d/kv000007.tic", "hold/a.zip", "hold/b.zip", "hold/c.zip",
                          "hold/x.tic", "hold/files.bbs", "hold/descript.ion", "hold/old.bak", "hold/.hidden"})
      put(f);
  }

  // Every file below d:\ except the home directory, as relative paths.
  std::set<std::string> files() {
    std::set<std::string> names;
    for (const auto& e : fs::recursive_directory_iterator(tmp.path())) {
      if (!e.is_regular_file()) continue;
      std::string rel = fs::relative(e.path(), tmp.path()).string();
      if (rel.compare(0, 5, "home/") != 0) names.insert(rel);
    }
    return names;
  }

  // The console's message lines (the "■ " ones), progress lines left out.
  std::vector<std::string> said() {
    // A carriage return ends a line as a newline does, so a progress text that is overwritten on
    // screen does not run into the next message. A line counts when it starts with byte FE and a
    // space, which are then cut off; text after the last line end is dropped.
    std::vector<std::string> lines;
    std::string line;
    for (char c : out()) {
      if (c != '\n' && c != '\r') {
        line += c;
        continue;
      }
      if (line.compare(0, 2, "\xFE ") == 0) lines.push_back(line.substr(2));
      line.clear();
    }
    return lines;
  }

  // The lines of one kind, sorted (a directory lists in no fixed order).
  std::vector<std::string> said_sorted(const std::string& start) {
    std::vector<std::string> lines;
    for (const std::string& l : said())
      if (l.compare(0, start.size(), start) == 0) lines.push_back(l);
    std::sort(lines.begin(), lines.end());
    return lines;
  }

  // Clears both captures first, so that said() and faults.err describe this run alone even when a
  // test cleans twice.
  int clean_with(const command_args& args) {
    faults.out.clear();
    faults.err.clear();
    return clean(args);
  }
};

TEST_F(clean_test, options) {
  struct option_case {
    command_args args;
    bool ok;
    clean_options set;
  };
  // The expected flags stand in the order passthru, tics, messages, dupes. "p" fails because it
  // has no sign, and "/" because it has no letter. In a failing case the rejected word must come
  // last, as the expected message is built from args.back().
  const option_case cases[] = {
      {{}, true, {}},
      {{"/p"}, true, {true, false, false, false}},
      {{"-T", "/m"}, true, {false, true, true, false}},
      {{"/D"}, true, {false, false, false, true}},
      {{"/a"}, true, {true, true, true, true}},
      {{"-all"}, true, {true, true, true, true}},
      {{"/p", "/x"}, false, {}},
      {{"p"}, false, {}},
      {{"/"}, false, {}},
  };
  for (const option_case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    clean_options o;
    faults.out.clear();
    EXPECT_EQ(parse_clean_options(c.args, o), c.ok);
    if (c.ok) {
      EXPECT_EQ(o.passthru, c.set.passthru);
      EXPECT_EQ(o.tics, c.set.tics);
      EXPECT_EQ(o.messages, c.set.messages);
      EXPECT_EQ(o.dupes, c.set.dupes);
      EXPECT_EQ(out(), "");
    } else {
      EXPECT_EQ(out(), "\xFE Ung\x81ltige Option: \"" + c.args.back() + "\"!\n");
    }
  }
}

TEST_F(clean_test, without_options_it_only_reports) {
  build_node();
  std::set<std::string> before = files();
  EXPECT_EQ(clean_with({}), 0);
  EXPECT_EQ(files(), before);
  std::vector<std::string> lines = said();
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines[0].substr(0, 9), "Verwende ");
  lines[0] = "Verwende";
  // The two TIC lines, at indexes 7 and 8, come in directory order, so they are compared with
  // themselves here and checked sorted below. The size tests keep a shorter output from being
  // indexed past its end; the comparison then fails on the length.
  EXPECT_EQ(lines, (std::vector<std::string>{
                       "Verwende",
                       "Scanne Netmail Directory nach Fileattaches...",
                       "5 Fileattaches gefunden.",
                       "   Fehlt    : (   2.msg) \"d:\\hold\\gone.zip\"",
                       "   Fehlt    : (   3.msg) \"d:\\hold\\lost.zip\"",
                       "2 fehlende Attach(es) gefunden.",
                       "L\x94sche verschickte TIC Dateien...",
                       lines.size() > 7 ? lines[7] : "",
                       lines.size() > 8 ? lines[8] : "",
                       "2 versendete Datei(en) gefunden.",
                       "L\x94sche verschickte passthrough Dateien...",
                       "   Verschickt: \"d:\\hold\\c.zip\"",
                       "1 versendete Datei(en) gefunden.",
                   }));
  EXPECT_EQ(said_sorted("   Verschickt: \"d:\\out\\"),
            (std::vector<std::string>{"   Verschickt: \"d:\\out\\abcd0001.a0c\"",
                                      "   Verschickt: \"d:\\out\\kv000002.tic\""}));
  EXPECT_EQ(faults.err, "");
}

TEST_F(clean_test, each_option_deletes_only_its_kind) {
  // These survive even /a: lists, backups and hidden names are skipped, and the others lie outside
  // the listed directories, in a subdirectory, or in the directory whose step ignores their kind
  // (x.tic in hold, abc.zip in out).
  const std::set<std::string> never = {"out/abc.zip",   "out/files.bbs",     "out/0a1b2c3d/kv000007.tic",
                                       "hold/x.tic",    "hold/files.bbs",    "hold/descript.ion",
                                       "hold/old.bak",  "hold/.hidden",      "files/foo.zip"};
  // 3.msg stays although lost.zip is gone, because b.zip still exists; 4.msg attaches nothing and
  // so has no entries to be judged by.
  const std::set<std::string> named = {"net/1.msg",   "net/3.msg",  "net/4.msg",
                                       "out/kv000001.tic", "hold/a.zip", "hold/b.zip"};
  struct option_case {
    command_args args;
    std::set<std::string> deleted;
  };
  const option_case cases[] = {
      {{"/t"}, {"out/kv000002.tic", "out/abcd0001.a0c"}},
      {{"/p"}, {"hold/c.zip"}},
      {{"/m"}, {"net/2.msg"}},
      {{"-P", "/T"}, {"out/kv000002.tic", "out/abcd0001.a0c", "hold/c.zip"}},
      {{"/a"}, {"out/kv000002.tic", "out/abcd0001.a0c", "hold/c.zip", "net/2.msg"}},
  };
  for (const option_case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    // Built anew for each case, which puts back what the case before deleted.
    build_node();
    EXPECT_EQ(clean_with(c.args), 0);
    // The node holds 19 files: 9 never touched, 6 that stay for the messages, and 4 that some
    // option deletes. After /t, which removes two, 17 must be left, so the count also catches a
    // stray file gone or added.
    std::set<std::string> left = files();
    for (const std::string& f : never) EXPECT_TRUE(left.count(f)) << f;
    for (const std::string& f : named) EXPECT_TRUE(left.count(f)) << f;
    std::vector<std::string> removed;
    for (const std::string& f : c.deleted) {
      EXPECT_FALSE(left.count(f)) << f;
      std::string dos = "d:\\" + f;
      std::replace(dos.begin(), dos.end(), '/', '\\');
      removed.push_back("-> Entfernt  : \"" + dos + "\"");
    }
    std::sort(removed.begin(), removed.end());
    EXPECT_EQ(said_sorted("-> Entfernt"), removed);
    // Besides: 2.msg, c.zip and two TICs.
    EXPECT_EQ(left.size(), never.size() + named.size() + 4 - c.deleted.size());
  }
}

TEST_F(clean_test, a_combined_message_keeps_file_and_tic_until_it_is_gone) {
  put_msg("7.msg", "d:\\hold\\foo.zip d:\\out\\kv000012.tic");
  put("hold/foo.zip");
  put("out/kv000012.tic");
  EXPECT_EQ(clean_with({"/a"}), 0);
  EXPECT_TRUE(file_exists(host("hold/foo.zip")));
  EXPECT_TRUE(file_exists(host("out/kv000012.tic")));
  EXPECT_TRUE(file_exists(host("net/7.msg")));
  EXPECT_EQ(said_sorted("-> "), std::vector<std::string>{});

  // The mailer sent both and deleted the message.
  std::remove(host("net/7.msg").c_str());
  EXPECT_EQ(clean_with({"/a"}), 0);
  EXPECT_FALSE(file_exists(host("hold/foo.zip")));
  EXPECT_FALSE(file_exists(host("out/kv000012.tic")));
  EXPECT_EQ(said_sorted("-> "), (std::vector<std::string>{"-> Entfernt  : \"d:\\hold\\foo.zip\"",
                                                          "-> Entfernt  : \"d:\\out\\kv000012.tic\""}));
}

TEST_F(clean_test, more_than_a_thousand_attached_files_are_all_kept) {
  for (int i = 1; i <= 1200; ++i) {
    char file[32];
    char tic[32];
    std::snprintf(file, sizeof file, "f%04d.zip", i);
    std::snprintf(tic, sizeof tic, "kv%06d.tic", i);
    std::string subject = std::string("d:\\hold\\") + file;
    put(std::string("hold/") + file);
    // Every fourth message names a TIC as well: 1200 files plus 300 TICs make 1500 entries, well
    // past the 1000 the table first reserves.
    if (i % 4 == 0) {
      subject += std::string(" d:\\out\\") + tic;
      put(std::string("out/") + tic);
    }
    put_msg(std::to_string(i) + ".msg", subject);
  }
  put("hold/z.zip");
  put("out/kv999999.tic");
  size_t count = files().size();
  EXPECT_EQ(clean_with({"/a"}), 0);
  EXPECT_EQ(files().size(), count - 2);
  EXPECT_FALSE(file_exists(host("hold/z.zip")));
  EXPECT_FALSE(file_exists(host("out/kv999999.tic")));
  std::vector<std::string> lines = said();
  EXPECT_NE(std::find(lines.begin(), lines.end(), "1500 Fileattaches gefunden."), lines.end());
  EXPECT_EQ(out().find("Zu wenig Speicher"), std::string::npos);
}

TEST_F(clean_test, the_dupe_trim_alone_does_nothing_else) {
  // Times decide, not positions: with a limit of 2, the records of 100, 400, 50 and 200 are cut to
  // 400 and 200, and the header's count drops from 4 to 2.
  write_file(home("dupefile.dat"), dupe_header(4) + dupe_record("old.zip", 100) + dupe_record("new.zip", 400) +
                                       dupe_record("older.zip", 50) + dupe_record("mid.zip", 200));
  cfg().dupe_limit = 2;
  build_node();
  std::set<std::string> before = files();
  EXPECT_EQ(clean_with({"/d"}), 0);
  // The two newest, newest first.
  EXPECT_EQ(read_file(home("dupefile.dat")), dupe_header(2) + dupe_record("new.zip", 400) + dupe_record("mid.zip", 200));
  EXPECT_EQ(files(), before);
  // /d alone returns right after the trim, so the netmail scan does not start and its opening line
  // is absent.
  EXPECT_EQ(out().find("Scanne Netmail"), std::string::npos) << out();

  // With /a the trim is one step of all.
  write_file(home("dupefile.dat"), dupe_header(3) + dupe_record("a.zip", 1) + dupe_record("b.zip", 2) +
                                       dupe_record("c.zip", 3));
  EXPECT_EQ(clean_with({"/a"}), 0);
  EXPECT_EQ(read_file(home("dupefile.dat")), dupe_header(2) + dupe_record("c.zip", 3) + dupe_record("b.zip", 2));
  EXPECT_FALSE(file_exists(host("hold/c.zip")));
}

TEST_F(clean_test, message_names_are_read_by_their_number) {
  // Both names read as number 1, so messages are kept apart by file name: 0001.msg has only a
  // missing path and goes, while 1.msg has a.zip and stays.
  put_msg("0001.msg", "d:\\hold\\gone.zip");  // message 1, dead
  put_msg("1.msg", "d:\\hold\\a.zip");        // also message 1, alive
  put_msg("new.msg", "d:\\hold\\gone.zip");    // no number: ignored
  put_msg("12.msg", "d:\\hold\\b.zip");
  make_dirs(host("net/5.msg"));  // a directory is no message
  put("hold/a.zip");
  put("hold/b.zip");
  EXPECT_EQ(clean_with({"/m"}), 0);
  EXPECT_EQ(faults.err, "Ignoriere: \"new.msg\"\n");
  EXPECT_EQ(said_sorted("   Fehlt"), std::vector<std::string>{"   Fehlt    : (   1.msg) \"d:\\hold\\gone.zip\""});
  EXPECT_EQ(said_sorted("-> "), std::vector<std::string>{"-> Entfernt  : \"d:\\net\\0001.msg\""});
  EXPECT_FALSE(file_exists(host("net/0001.msg")));
  for (const char* kept : {"net/1.msg", "net/new.msg", "net/12.msg"}) EXPECT_TRUE(file_exists(host(kept))) << kept;
  std::vector<std::string> lines = said();
  EXPECT_NE(std::find(lines.begin(), lines.end(), "3 Fileattaches gefunden."), lines.end());
}

TEST_F(clean_test, the_netmail_numbering_knows_of_a_deleted_message) {
  put_msg("1.msg", "d:\\hold\\a.zip");
  put_msg("2.msg", "d:\\hold\\gone.zip");
  put("hold/a.zip");
  // Asked before the clean, so that a number remembered from here would give 3 again afterwards
  // instead of 2.
  ASSERT_EQ(next_msg_number(cfg().netmail_dir), 3);
  EXPECT_EQ(clean_with({"/m"}), 0);
  EXPECT_FALSE(msg_exists(2));
  // The next message takes the number a fresh listing would give.
  EXPECT_EQ(next_msg_number(cfg().netmail_dir), 2);
}

TEST_F(clean_test, paths_are_compared_by_what_they_name) {
  // "\hold\h.zip" names no drive, so it means the hold directory only while D: is current.
  ASSERT_EQ(set_drive(3), 0);  // D:
  put_msg("1.msg", "D:/OUT/KV000003.TIC");
  put_msg("2.msg", "d:\\hold\\..\\out\\kv000004.tic");
  put_msg("3.msg", "\\hold\\h.zip");
  // One wildcard path stands for both w1.arj and w2.arj: it exists while one file matches, and
  // each matching file counts as named.
  put_msg("4.msg", "d:\\hold\\*.arj");
  // Longer than 8.3, so the listing lacks it and its existence is settled by a look at the disk.
  put_msg("5.msg", "d:\\hold\\averylongname.zip");
  put_msg("6.msg", "d:\\hold\\Mixed.Zip");
  for (const char* f : {"out/kv000003.tic", "out/kv000004.tic", "hold/h.zip", "hold/w1.arj", "hold/w2.arj",
                        "hold/averylongname.zip", "hold/MIXED.ZIP", "hold/c.zip"})
    put(f);
  EXPECT_EQ(clean_with({"/a"}), 0);
  EXPECT_EQ(said_sorted("   Fehlt"), std::vector<std::string>{});
  EXPECT_EQ(said_sorted("-> "), std::vector<std::string>{"-> Entfernt  : \"d:\\hold\\c.zip\""});
  for (int n = 1; n <= 6; ++n) EXPECT_TRUE(msg_exists(n)) << n;
}

TEST_F(clean_test, a_path_elsewhere_is_only_reported) {
  put_msg("1.msg", "d:\\files\\foo.zip d:\\elsewhere\\x.tic");
  put_msg("2.msg", "d:\\elsewhere\\y.tic");
  put_msg("3.msg", "d:\\out\\..\\..\\files\\gone.zip");
  put("files/other.zip");
  // No message names z.tic, yet it stays: only files from the outbound and hold listings are
  // candidates for deletion, and this directory is in neither.
  put("elsewhere/z.tic");
  EXPECT_EQ(clean_with({"/a"}), 0);
  EXPECT_EQ(said_sorted("   Fehlt"),
            (std::vector<std::string>{"   Fehlt    : (   1.msg) \"d:\\elsewhere\\x.tic\"",
                                      "   Fehlt    : (   2.msg) \"d:\\elsewhere\\y.tic\"",
                                      "   Fehlt    : (   3.msg) \"d:\\out\\..\\..\\files\\gone.zip\""}));
  // Only the dead messages go; nothing outside outbound and Passthru Hold.
  EXPECT_EQ(said_sorted("-> "), (std::vector<std::string>{"-> Entfernt  : \"d:\\net\\2.msg\"",
                                                          "-> Entfernt  : \"d:\\net\\3.msg\""}));
  for (const char* kept : {"files/foo.zip", "files/other.zip", "elsewhere/z.tic", "net/1.msg"})
    EXPECT_TRUE(file_exists(host(kept))) << kept;
}

TEST_F(clean_test, an_unreadable_netmail_directory_or_message_stops_before_anything_is_deleted) {
  build_node();
  std::set<std::string> before = files();
  cfg().netmail_dir = "d:\\nonet\\";
  EXPECT_EQ(clean_with({"/a"}), 1);
  EXPECT_EQ(files(), before);
  // The literal is split after \x94 because the following f's are hex digits and would be read as
  // part of the escape.
  EXPECT_NE(out().find("Kann \"d:\\nonet\\\" nicht \x94""ffnen! Fehler Nr.1: "), std::string::npos) << out();

  cfg().netmail_dir = "d:\\net\\";
  // 100 bytes are fewer than the 190 of a header, so the read fails. The file set is then taken
  // again, as 9.msg itself is new.
  write_file(host("net/9.msg"), std::string(100, 'x'));
  before = files();
  EXPECT_EQ(clean_with({"/a"}), 1);
  EXPECT_EQ(files(), before);
  EXPECT_NE(out().find("Kann \"d:\\net\\9.msg\" nicht lesen! Fehler Nr."), std::string::npos) << out();
  EXPECT_EQ(out().find("Verschickt"), std::string::npos) << out();
}

TEST_F(clean_test, a_directory_that_cannot_be_listed_leaves_the_other_step) {
  build_node();
  cfg().outbound_dir = "d:\\noout\\";
  // The missing outbound gives exit code 1, yet c.zip and 2.msg go, as the steps do not depend on
  // each other's result.
  EXPECT_EQ(clean_with({"/a"}), 1);
  EXPECT_NE(out().find("Kann \"d:\\noout\\\" nicht \x94""ffnen! Fehler Nr.1: "), std::string::npos) << out();
  EXPECT_FALSE(file_exists(host("hold/c.zip")));
  EXPECT_FALSE(file_exists(host("net/2.msg")));

  // No Passthru Hold directory configured: never the current directory.
  put("hold/c.zip");
  cfg().outbound_dir = "d:\\out\\";
  cfg().passthru_dir = "";
  // Makes the directory that holds c.zip current: were the empty setting taken as ".", this run
  // would delete c.zip.
  ASSERT_EQ(dos_chdir("d:\\hold\\"), 0);
  EXPECT_EQ(clean_with({"/a"}), 1);
  EXPECT_TRUE(file_exists(host("hold/c.zip")));
  EXPECT_FALSE(file_exists(host("out/kv000002.tic")));
  EXPECT_NE(out().find("Kann \"\" nicht \x94""ffnen! Fehler Nr.1: "), std::string::npos) << out();
}

}  // namespace
}  // namespace kestov
