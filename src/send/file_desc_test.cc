/*
 * Checks the code that keeps an area's files.bbs, the text list of file names and descriptions, in
 * three groups. The first formats an entry with write_bbs_entry, the second runs update_files_bbs
 * against a real file on disk, and the third reads descriptions back into the TIC text with
 * desc_from_files_bbs. The tests share a fixture holding one entry, one area and the written flag,
 * which update_files_bbs reads and sets. Expected files are compared byte for byte, line ends
 * included. Disk failures are produced through the faults settings, which name the file to fail
 * on.
 */
#include "send/file_desc.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "config/config_file.h"
#include "send/tic_writer_test_support.h"

namespace kestov::testing {
namespace {

class FileDesc : public tic_node_test {
 protected:
  void SetUp() override {
    tic_node_test::SetUp();
    // Both directories must exist beforehand: NewFileCannotBeCreated shows that an update does not
    // create a missing one.
    make_dirs(host("files"));
    make_dirs(host("hold"));
    cfg().passthru_dir = "d:\\hold\\";
    cfg().missing_desc = "No description";
    cfg().desc_continuation = '+';
    area = make_area("PC_UTILS");
    // With no bits set, a new entry goes to the end of the list. Tests that need another placement
    // set the bits themselves.
    area.desc_kind = 0;
    // Lower case on purpose: entries are written with the name in upper case, and old entries are
    // matched without regard to case.
    entry.file_name = "foo.zip";
    entry.text = "Desc A fine tool\n";
  }

  // files.bbs of the area, as on disk.
  std::string bbs() const { return read_file(host("files/files.bbs")); }
  // Bytes reach the disk as given, so a test spells out its own line ends, Ctrl-Z or missing final
  // line end.
  void put_bbs(const std::string& bytes) { write_file(host("files/files.bbs"), bytes); }

  // The result alone does not tell success: it is 0 when an existing list was processed, but 1
  // both after a failure and after a new files.bbs was created. Tests therefore look at written
  // and the file as well.
  int update(bool remove_old = true, send_kind kind = FORWARD) {
    return update_files_bbs(entry, area, kind, written, remove_old);
  }

  tic_entry entry;
  area_rec area;
  // Goes in and comes out of update_files_bbs. True on entry means the entry is already listed, so
  // none is added; true afterwards means the same for a later call.
  bool written = false;
};

// ---------------------------------------------------------------------------
// The entry as written

struct entry_case {
  const char* name;
  std::string text;
  // Zero stands for "not set". Without an opening character there is no counter at all; without a
  // closing one the counter just stays open; without a fill character it is padded with '0'.
  char open, close, fill;
  // Number of places in the counter: 2 with fill '0' gives [00], 3 with a blank gives (  0), and 0
  // switches the counter off.
  uint8_t width;
  char continuation;
  std::string expected;
};

// The name is padded to 12 characters and followed by a blank, so "FOO.ZIP" gets six blanks before
// its text. Line ends are still bare line feeds here; update_files_bbs puts "\r\n" on disk. LDesc
// lines displace Desc lines, and without either the configured missing_desc is used.
TEST_F(FileDesc, EntryForms) {
  const entry_case cases[] = {
      {"one Desc line", "Desc A fine tool\n", 0, 0, 0, 0, '+', "FOO.ZIP      A fine tool\n"},
      {"LDesc lines win over Desc", "Desc short\nLDesc Long one\nLDesc second\n", 0, 0, 0, 0, '+',
       "FOO.ZIP      Long one\n+second\n"},
      {"every Desc line", "Desc one\ndesc two\nDESC three\n", 0, 0, 0, 0, '|', "FOO.ZIP      one\n|two\n|three\n"},
      {"no description", "Area X\n", 0, 0, 0, 0, '+', "FOO.ZIP      No description\n"},
      {"counter", "Desc x\n", '[', ']', '0', 2, '+', "FOO.ZIP      [00] x\n"},
      {"counter with blank fill", "Desc x\n", '(', ')', ' ', 3, '+', "FOO.ZIP      (  0) x\n"},
      {"counter of one digit", "Desc x\n", '[', ']', '0', 1, '+', "FOO.ZIP      [0] x\n"},
      {"counter needs a width", "Desc x\n", '[', ']', '0', 0, '+', "FOO.ZIP      x\n"},
      {"counter needs an opening", "Desc x\n", 0, ']', '0', 2, '+', "FOO.ZIP      x\n"},
      {"counter without fill character", "Desc x\n", '[', ']', 0, 3, '+', "FOO.ZIP      [000] x\n"},
      {"counter without closing character", "Desc x\n", '[', 0, '0', 2, '+', "FOO.ZIP      [00 x\n"},
      {"no continuation character", "LDesc a\nLDesc b\n", 0, 0, 0, 0, 0, "FOO.ZIP      a\n b\n"},
      {"empty value", "Desc\n", 0, 0, 0, 0, '+', "FOO.ZIP      \n"},
      {"lone carriage return and Ctrl-Z", "Desc a\rb\x1a" "c\n", 0, 0, 0, 0, '+', "FOO.ZIP      a b c\n"},
      {"text ends at a zero byte", std::string("Desc a\n\0Desc b\n", 15), 0, 0, 0, 0, '+', "FOO.ZIP      a\n"},
  };
  for (const entry_case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each row sets all the settings it depends on, so no row inherits a counter or continuation
    // character from the one before.
    entry.text = c.text;
    cfg().counter_open = c.open;
    cfg().counter_close = c.close;
    cfg().counter_fill = c.fill;
    cfg().counter_width = c.width;
    cfg().desc_continuation = c.continuation;
    std::string out;
    write_bbs_entry(out, entry);
    EXPECT_EQ(out, c.expected);
  }
}

TEST_F(FileDesc, LongNameAndLongDescription) {
  // Exactly 12 characters, the full name column, so a single blank separates name and description.
  entry.file_name = "abcdefgh.zip";
  // Far longer than a usual line, to show that writing does not cut a description. Reading back
  // does, see ReadBackCutsLongLines.
  std::string long_line(10000, 'd');
  entry.text = "LDesc " + long_line + "\nLDesc " + long_line + "\n";
  std::string out;
  write_bbs_entry(out, entry);
  EXPECT_EQ(out, "ABCDEFGH.ZIP " + long_line + "\n+" + long_line + "\n");
}

// ---------------------------------------------------------------------------
// update_files_bbs

TEST_F(FileDesc, NewFileIsCreated) {
  EXPECT_EQ(update(), 1);
  EXPECT_TRUE(written);
  EXPECT_EQ(bbs(), "FOO.ZIP      A fine tool\r\n");
}

TEST_F(FileDesc, NoNewFileOnceWritten) {
  // replace_and_describe passes true for an area of kind AREA_LIST_NONE, so this case keeps such
  // an area from gaining a files.bbs it does not want.
  written = true;
  EXPECT_EQ(update(), 1);
  EXPECT_FALSE(file_exists(host("files/files.bbs")));
}

TEST_F(FileDesc, NewFileCannotBeCreated) {
  area.dir = "d:\\missing\\";
  EXPECT_EQ(update(), 1);
  // The flag must stay false when nothing reached the disk, because replace_and_describe decides
  // by it whether to try a second time.
  EXPECT_FALSE(written);
  // The literal is split after \x94 because 'f' is a hex digit: in one piece, the escape would
  // swallow the letters that follow.
  EXPECT_NE(out().find("Kann \"d:\\missing\\files.bbs\" nicht \x94" "ffnen!"), std::string::npos) << out();
}

TEST_F(FileDesc, PassthroughAreaUsesTheHoldDirectory) {
  area.flags = AREA_PASSTHRU;
  EXPECT_EQ(update(), 1);
  EXPECT_EQ(read_file(host("hold/files.bbs")), "FOO.ZIP      A fine tool\r\n");
  EXPECT_FALSE(file_exists(host("files/files.bbs")));
}

TEST_F(FileDesc, OtherKindsChangeNothing) {
  put_bbs("FOO.ZIP      old\r\n");
  // For NEWFILEHATCH import_tic reads the description from files.bbs after this update, so the old
  // entry has to survive even with removal asked for.
  for (send_kind kind : {NEWFILEHATCH, RESCAN}) {
    EXPECT_EQ(update(true, kind), 0);
    EXPECT_FALSE(written);
    EXPECT_EQ(bbs(), "FOO.ZIP      old\r\n");
  }
  EXPECT_EQ(update(true, LOCALHATCH), 0);
  EXPECT_EQ(bbs(), "FOO.ZIP      A fine tool\r\n");
}

TEST_F(FileDesc, UnsafeFileNameChangesNothing) {
  put_bbs("FOO.ZIP      old\r\n");
  // An unsafe name comes with an empty file_name, so there is nothing to match or list, and the
  // update must stop before touching the file.
  entry.file_name.clear();
  entry.file_name_unsafe = true;
  EXPECT_EQ(update(), 1);
  EXPECT_FALSE(written);
  EXPECT_EQ(bbs(), "FOO.ZIP      old\r\n");
}

struct update_case {
  const char* name;
  // Value for area.desc_kind. AREA_LIST_REPLACE can be combined with a placement such as
  // AREA_LIST_FIRST, which then applies when there is no old entry to replace.
  uint16_t kind;
  bool remove_old;
  bool written_before;
  std::string before;
  std::string after;
  bool written_after;
};

// Starts with '-', so it is neither an entry nor a continuation line: sorting passes over it and
// removal stops at it.
const std::string HEADER = "-- Tools of the week --\r\n";

// Removing an entry takes its line and the continuation lines directly below, up to an empty line,
// a comment or the next entry. In name order the new entry goes before the first entry with a
// greater name: with ALPHA, "+a" and GAMMA, FOO lands after "+a" and before GAMMA. If no name is
// greater it goes to the very end, even behind a footer. "FOO.ZIP.OLD.X" has 13 characters, one
// more than a name may have, and is left alone.
TEST_F(FileDesc, Updates) {
  const update_case cases[] = {
      {"appended at the end", 0, true, false,
       "ALPHA.ZIP    first\r\nGAMMA.ZIP    third\r\n",
       "ALPHA.ZIP    first\r\nGAMMA.ZIP    third\r\nFOO.ZIP      A fine tool\r\n", true},
      {"appended after a last line without line end", 0, true, false,
       "ALPHA.ZIP    first",
       "ALPHA.ZIP    first\r\nFOO.ZIP      A fine tool\r\n", true},
      {"empty file", 0, true, false, "", "FOO.ZIP      A fine tool\r\n", true},
      {"Ctrl-Z ends the file", 0, true, false,
       "ALPHA.ZIP    first\r\n\x1a",
       "ALPHA.ZIP    first\r\nFOO.ZIP      A fine tool\r\n", true},
      {"re-import drops the old entry and its continuation lines", 0, true, false,
       "ALPHA.ZIP    first\r\nfoo.zip [03] old tool\r\n+more\r\n |even more\r\n>and\r\nGAMMA.ZIP    third\r\n",
       "ALPHA.ZIP    first\r\nGAMMA.ZIP    third\r\nFOO.ZIP      A fine tool\r\n", true},
      {"removal ends at an empty line", 0, true, false,
       "FOO.ZIP      old\r\n+more\r\n\r\n+stray\r\n",
       "\r\n+stray\r\nFOO.ZIP      A fine tool\r\n", true},
      {"removal ends at a comment", 0, true, false,
       "FOO.ZIP      old\r\n-- comment\r\n+stray\r\n",
       "-- comment\r\n+stray\r\nFOO.ZIP      A fine tool\r\n", true},
      {"without removal the old entry stays", 0, false, false,
       "FOO.ZIP      old\r\n+more\r\n",
       "FOO.ZIP      old\r\n+more\r\nFOO.ZIP      A fine tool\r\n", true},
      {"entry already written: removal only", 0, true, true,
       "ALPHA.ZIP    first\r\nFOO.ZIP      A fine tool\r\n+x\r\n",
       "ALPHA.ZIP    first\r\n", true},
      {"entry already written, nothing to remove", 0, false, true,
       "ALPHA.ZIP    first\r\n", "ALPHA.ZIP    first\r\n", true},
      {"names longer than 12 never match", 0, true, false,
       "FOO.ZIP.OLD.X old\r\n",
       "FOO.ZIP.OLD.X old\r\nFOO.ZIP      A fine tool\r\n", true},
      {"name order", AREA_LIST_SORTED, true, false,
       HEADER + "ALPHA.ZIP    first\r\n+a\r\nGAMMA.ZIP    third\r\n",
       HEADER + "ALPHA.ZIP    first\r\n+a\r\nFOO.ZIP      A fine tool\r\nGAMMA.ZIP    third\r\n", true},
      {"name order before the first entry", AREA_LIST_SORTED, true, false,
       HEADER + "GAMMA.ZIP    third\r\n",
       HEADER + "FOO.ZIP      A fine tool\r\nGAMMA.ZIP    third\r\n", true},
      {"name order after the last entry", AREA_LIST_SORTED, true, false,
       "ALPHA.ZIP    first\r\n+a\r\n-- footer\r\n",
       "ALPHA.ZIP    first\r\n+a\r\n-- footer\r\nFOO.ZIP      A fine tool\r\n", true},
      {"name order ignores case", AREA_LIST_SORTED, true, false,
       "alpha.zip    first\r\ngamma.zip    third\r\n",
       "alpha.zip    first\r\nFOO.ZIP      A fine tool\r\ngamma.zip    third\r\n", true},
      {"name order replaces an old entry", AREA_LIST_SORTED, true, false,
       "ALPHA.ZIP    first\r\nFOO.ZIP      old\r\n+x\r\nGAMMA.ZIP    third\r\n",
       "ALPHA.ZIP    first\r\nFOO.ZIP      A fine tool\r\nGAMMA.ZIP    third\r\n", true},
      {"first", AREA_LIST_FIRST, true, false,
       HEADER + "ALPHA.ZIP    first\r\n",
       "FOO.ZIP      A fine tool\r\n" + HEADER + "ALPHA.ZIP    first\r\n", true},
      {"replace in place", AREA_LIST_REPLACE, true, false,
       "ALPHA.ZIP    first\r\nFOO.ZIP      old\r\n+x\r\nGAMMA.ZIP    third\r\n",
       "ALPHA.ZIP    first\r\nFOO.ZIP      A fine tool\r\nGAMMA.ZIP    third\r\n", true},
      {"replace in place keeps the old without removal", AREA_LIST_REPLACE, false, false,
       "ALPHA.ZIP    first\r\nFOO.ZIP      old\r\n",
       "ALPHA.ZIP    first\r\nFOO.ZIP      A fine tool\r\nFOO.ZIP      old\r\n", true},
      {"replace in place without an old entry: by the low bits", AREA_LIST_REPLACE | AREA_LIST_FIRST, true, false,
       "ALPHA.ZIP    first\r\n",
       "FOO.ZIP      A fine tool\r\nALPHA.ZIP    first\r\n", true},
      {"replace in place, sorted otherwise", AREA_LIST_REPLACE | AREA_LIST_SORTED, true, false,
       "ZULU.ZIP     z\r\nFOO.ZIP      old\r\n",
       "ZULU.ZIP     z\r\nFOO.ZIP      A fine tool\r\n", true},
      {"no entries: old entry removed", AREA_LIST_NONE, true, true,
       "ALPHA.ZIP    first\r\nFOO.ZIP      old\r\n+x\r\n",
       "ALPHA.ZIP    first\r\n", true},
      {"bare line feeds become line ends", 0, true, false,
       "ALPHA.ZIP    first\n",
       "ALPHA.ZIP    first\r\nFOO.ZIP      A fine tool\r\n", true},
      {"lone carriage return kept", 0, true, false,
       "ALPHA.ZIP    a\rb\r\n",
       "ALPHA.ZIP    a\rb\r\nFOO.ZIP      A fine tool\r\n", true},
  };
  for (const update_case& c : cases) {
    SCOPED_TRACE(c.name);
    area.desc_kind = c.kind;
    // Must be set anew for each row, since the previous update left its own result in the flag.
    written = c.written_before;
    put_bbs(c.before);
    EXPECT_EQ(update(c.remove_old), 0);
    EXPECT_EQ(bbs(), c.after);
    EXPECT_EQ(written, c.written_after);
    // The new content is built in files.$$$ beside the list; after a successful update that file
    // must be gone.
    EXPECT_FALSE(file_exists(host("files/files.$$$")));
  }
}

TEST_F(FileDesc, SecondCallOfAnImport) {
  // The import's two calls: with removal first, then (still not written) without.
  area.desc_kind = AREA_LIST_REPLACE;
  put_bbs("FOO.ZIP      old\r\n");
  written = false;
  EXPECT_EQ(update(true), 0);
  EXPECT_TRUE(written);
  EXPECT_EQ(bbs(), "FOO.ZIP      A fine tool\r\n");
  // The flag is still true from the first call, so this one, which removes nothing, must not add a
  // second FOO.ZIP entry.
  EXPECT_EQ(update(false), 0);
  EXPECT_EQ(bbs(), "FOO.ZIP      A fine tool\r\n");
}

TEST_F(FileDesc, ContinuationCharacterThatCanBeginAName) {
  // "~" can begin a file name, but directly after an entry it continues it.
  cfg().desc_continuation = '~';
  // Name order makes the mistake visible: read as a name, "~zzz" sorts after FOO.ZIP, and the new
  // entry would be put before it, cutting ALPHA.ZIP off from its continuation line.
  area.desc_kind = AREA_LIST_SORTED;
  entry.text = "LDesc new\nLDesc more\n";
  put_bbs("ALPHA.ZIP    first\r\n~zzz\r\nFOO.ZIP      old\r\n~old more\r\nGAMMA.ZIP    third\r\n");
  EXPECT_EQ(update(), 0);
  EXPECT_EQ(bbs(), "ALPHA.ZIP    first\r\n~zzz\r\nFOO.ZIP      new\r\n~more\r\nGAMMA.ZIP    third\r\n");
}

TEST_F(FileDesc, VeryLongLinesPassUnchanged) {
  std::string long_line = "HUGE.ZIP     " + std::string(100000, 'h');
  // The last line has no line end, so it must be given one before the new entry follows.
  put_bbs(long_line + "\r\n" + std::string(5000, '-'));
  EXPECT_EQ(update(), 0);
  EXPECT_EQ(bbs(), long_line + "\r\n" + std::string(5000, '-') + "\r\nFOO.ZIP      A fine tool\r\n");
}

TEST_F(FileDesc, UnreadableFileStaysAsItWas) {
  put_bbs("ALPHA.ZIP    first\r\n");
  faults.target = "files.bbs";
  faults.open_error = EACCES;
  EXPECT_EQ(update(), 1);
  EXPECT_FALSE(written);
  EXPECT_NE(out().find("Kann \"d:\\files\\files.bbs\" nicht \x94" "ffnen!"), std::string::npos) << out();
  // Lifts the open error before the list is read for the comparison.
  faults.target.clear();
  EXPECT_EQ(bbs(), "ALPHA.ZIP    first\r\n");
}

TEST_F(FileDesc, FullDiskLeavesTheOldFile) {
  std::string before = "ALPHA.ZIP    first\r\nFOO.ZIP      old\r\n+x\r\n";
  put_bbs(before);
  faults.target = "files.$$$";
  // Below even the first line's 20 bytes, so the rewrite fails. Because it goes to files.$$$, the
  // old list is still whole, and the leftover must be removed.
  faults.write_budget = 10;
  EXPECT_EQ(update(), 1);
  EXPECT_FALSE(written);
  EXPECT_NE(out().find("Kann \"d:\\files\\files.bbs\" nicht schreiben!"), std::string::npos) << out();
  EXPECT_EQ(bbs(), before);
  EXPECT_FALSE(file_exists(host("files/files.$$$")));
}

TEST_F(FileDesc, FullDiskWhenCreating) {
  // A new list is also built under the temporary name, so a failed write leaves no partial
  // files.bbs behind.
  faults.target = "files.$$$";
  faults.write_budget = 5;
  EXPECT_EQ(update(), 1);
  EXPECT_FALSE(written);
  EXPECT_FALSE(file_exists(host("files/files.bbs")));
  EXPECT_FALSE(file_exists(host("files/files.$$$")));
}

// ---------------------------------------------------------------------------
// desc_from_files_bbs

struct read_case {
  const char* name;
  std::string bbs;
  std::string added;  // what the text gains
};

// The first line always becomes Desc. When continuation lines follow, it is repeated as LDesc and
// they are added after it, because LDesc lines win over Desc when an entry is written. Blanks
// before a continuation mark and the mark itself are dropped, but blanks after it stay: " |  b"
// gives "LDesc   b".
TEST_F(FileDesc, ReadBack) {
  const read_case cases[] = {
      {"counter and continuation", "FOO.ZIP [03] Great tool\r\n+version 2\r\n",
       "Desc Great tool\nLDesc Great tool\nLDesc version 2\n"},
      {"one line gives Desc only", "FOO.ZIP [03] Great tool\r\nBAR.ZIP other\r\n", "Desc Great tool\n"},
      {"name case ignored, blanks trimmed", "-- header\r\nfoo.zip      Tool   \r\n", "Desc Tool\n"},
      {"continuation marks", "FOO.ZIP a\r\n |  b\r\n>c\r\n   +d\r\n|e\r\n",
       "Desc a\nLDesc a\nLDesc   b\nLDesc c\nLDesc d\nLDesc e\n"},
      {"description ends at the next entry", "FOO.ZIP a\r\n+b\r\nBAR.ZIP c\r\n+d\r\n",
       "Desc a\nLDesc a\nLDesc b\n"},
      {"description ends at an empty line", "FOO.ZIP a\r\n+b\r\n\r\n+c\r\n", "Desc a\nLDesc a\nLDesc b\n"},
      {"description ends at a comment", "FOO.ZIP a\r\n-x\r\n+c\r\n", "Desc a\n"},
      {"entry not found", "BAR.ZIP a\r\n", ""},
      {"continuation lines of others are no entries", "BAR.ZIP a\r\n foo.zip x\r\n", ""},
      {"line without a blank", "FOO.ZIP\r\nFOO.ZIP b\r\n", "Desc b\n"},
      {"counter with fill characters", "FOO.ZIP [  3]  Great\r\n", "Desc Great\n"},
      {"counter without closing character", "FOO.ZIP [12x Great\r\n", "Desc x Great\n"},
      {"lone carriage return", "FOO.ZIP a\rb\r\n", "Desc a b\n"},
      {"Ctrl-Z ends the file", "FOO.ZIP a\r\n\x1a+b\r\n", "Desc a\n"},
      {"no final line end", "FOO.ZIP a\r\n+b", "Desc a\nLDesc a\nLDesc b\n"},
  };
  cfg().counter_open = '[';
  cfg().counter_close = ']';
  cfg().counter_fill = ' ';
  // The counter on disk need not have this width: "[03]" is stripped as well. In "[12x Great" the
  // digits go but the x stays, since it is not the closing character.
  cfg().counter_width = 3;
  for (const read_case& c : cases) {
    SCOPED_TRACE(c.name);
    put_bbs(c.bbs);
    // The function appends to the text, so it is reset for each row; the Area line shows that what
    // was there is kept.
    entry.text = "Area PC_UTILS\n";
    // An entry that is not found also gives 0, with the text unchanged.
    EXPECT_EQ(desc_from_files_bbs(entry, area), 0);
    EXPECT_EQ(entry.text, "Area PC_UTILS\n" + c.added);
  }
  EXPECT_NE(out().find("Getting file description from FILES.BBS\n"), std::string::npos);
}

TEST_F(FileDesc, ReadBackWhatWasWritten) {
  cfg().counter_open = '[';
  cfg().counter_close = ']';
  cfg().counter_fill = '0';
  cfg().counter_width = 2;
  entry.text = "LDesc Line one\nLDesc Line two\n";
  // 1 is the expected result here, as files.bbs is newly created.
  ASSERT_EQ(update(), 1);
  EXPECT_EQ(bbs(), "FOO.ZIP      [00] Line one\r\n+Line two\r\n");
  tic_entry back;
  back.file_name = "foo.zip";
  EXPECT_EQ(desc_from_files_bbs(back, area), 0);
  // The counter is gone again, and the first line appears twice: two LDesc lines come back as one
  // Desc and two LDesc lines.
  EXPECT_EQ(back.text, "Desc Line one\nLDesc Line one\nLDesc Line two\n");
}

TEST_F(FileDesc, ReadBackCutsLongLines) {
  // The limit counts the line as it stands in the file, before name or mark is taken off. The
  // cut-off rest is dropped and does not turn up as a further line.
  put_bbs("FOO.ZIP " + std::string(1000, 'a') + "\r\n+" + std::string(600, 'b') + "\r\n");
  entry.text.clear();
  EXPECT_EQ(desc_from_files_bbs(entry, area), 0);
  std::string first(491, 'a');  // 499 characters of the line, less "FOO.ZIP "
  std::string more(498, 'b');   // 499 less the mark
  EXPECT_EQ(entry.text, "Desc " + first + "\nLDesc " + first + "\nLDesc " + more + "\n");
}

TEST_F(FileDesc, ReadBackStopsAtTheTextLimit) {
  std::string bbs_text = "FOO.ZIP first\r\n";
  for (int i = 0; i < 100; ++i) bbs_text += "+" + std::string(400, 'x') + "\r\n";
  put_bbs(bbs_text);
  // 1,001 characters; "Desc first\n" adds 11 and "LDesc first\n" 12, which makes the 1,024 the sum
  // below starts from.
  entry.text = std::string(1000, 'y') + "\n";
  EXPECT_EQ(desc_from_files_bbs(entry, area), 0);
  EXPECT_LE(entry.text.size(), MAX_DESC_TEXT);
  // Every added line is whole.
  EXPECT_EQ(entry.text.back(), '\n');
  size_t lines = 0;
  for (size_t p = entry.text.find("\nLDesc x"); p != std::string::npos; p = entry.text.find("\nLDesc x", p + 1)) {
    // "\nLDesc " is 7 characters, so p + 7 is the first x; 401 covers the 400 and the line end,
    // which shows that no line was cut to fit.
    EXPECT_EQ(entry.text.substr(p + 7, 401), std::string(400, 'x') + "\n");
    ++lines;
  }
  // The n-th line is added while 1,024 + 407 (n - 1) + 400 + 11 <= 20,000.
  EXPECT_EQ(lines, 46u);
}

TEST_F(FileDesc, ReadBackTextFull) {
  put_bbs("FOO.ZIP first\r\n+second\r\n");
  // Counted the same way, 19,986 + 5 + 11 = 20,002 is over the limit, so not even the Desc line is
  // added, although its own 11 characters would still fit.
  entry.text = std::string(19986, 'y');
  EXPECT_EQ(desc_from_files_bbs(entry, area), 0);
  EXPECT_EQ(entry.text, std::string(19986, 'y'));
}

TEST_F(FileDesc, ReadBackWithoutFile) {
  entry.text = "Area X\n";
  // A missing list is reported but is no failure: the result is 0 and the text stays as it was.
  EXPECT_EQ(desc_from_files_bbs(entry, area), 0);
  EXPECT_EQ(entry.text, "Area X\n");
  EXPECT_NE(out().find("Kann \"d:\\files\\files.bbs\" nicht \x94" "ffnen!"), std::string::npos) << out();
}

TEST_F(FileDesc, ReadBackFromTheHoldDirectory) {
  // Reading must choose the directory as writing does, or a passthrough file's entry would not be
  // found again.
  area.flags = AREA_PASSTHRU;
  write_file(host("hold/files.bbs"), "FOO.ZIP held\r\n");
  entry.text.clear();
  EXPECT_EQ(desc_from_files_bbs(entry, area), 0);
  EXPECT_EQ(entry.text, "Desc held\n");
}

TEST_F(FileDesc, ReadBackAfterAZeroByte) {
  put_bbs("FOO.ZIP a\r\n");
  // The explicit length 12 keeps the zero byte and "junk" in the string. Text ends at a zero byte,
  // so the rest is cut off before anything is added; lines appended behind it would be ignored
  // when the entry is written.
  entry.text = std::string("Area X\n\0junk", 12);
  EXPECT_EQ(desc_from_files_bbs(entry, area), 0);
  EXPECT_EQ(entry.text, "Area X\nDesc a\n");
}

}  // namespace
}  // namespace kestov::testing
