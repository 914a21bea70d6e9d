#include "util/home.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "platform/dos_error.h"
#include "platform/dos_file.h"
#include "testing/entry_support.h"
#include "util/text.h"

namespace kestov {
namespace {

using testing::make_dirs;
using testing::read_file;
using testing::write_file;

class HomeTest : public testing::dos_test {
 protected:
  // "in" serves the path tests and "node" acts as a home directory; "a*b" gives the wildcard test
  // a real file that must still count as missing.
  void SetUp() override {
    dos_test::SetUp();
    make_dirs(host("in"));
    make_dirs(host("node"));
    write_file(host("in/a.tic"), "Area TEST\r\n");
    write_file(host("node/kestov.cfg"), "x");
    write_file(host("a*b"), "");
  }
};

// Only a backslash separates directories here, so "d:readme.txt" yields "\" just as a bare name
// does, without its drive.
TEST_F(HomeTest, DirPart) {
  const struct {
    const char* path;
    const char* dir;
  } cases[] = {
      {"readme.txt", "\\"},
      {"D:\\TMP\\X.TXT", "d:\\tmp\\"},
      {"d:\\tmp\\", "d:\\tmp\\"},
      {"d:\\", "d:\\"},
      {"d:readme.txt", "\\"},
      {"\\A\\B", "\\a\\"},
      {"", "\\"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(dir_part(c.path), c.dir);
  }
}

TEST_F(HomeTest, AddBackslash) {
  const struct {
    const char* path;
    const char* result;
  } cases[] = {
      {"D:\\TMP", "d:\\tmp\\"},
      {"d:\\tmp\\", "d:\\tmp\\"},
      {"", "\\"},
      {"Inbound", "inbound\\"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    std::string path = c.path;
    // Equal addresses prove that the caller's own string was changed and returned, not a copy.
    EXPECT_EQ(&add_backslash(path), &path);
    EXPECT_EQ(path, c.result);
  }
}

TEST_F(HomeTest, PathMissing) {
  const struct {
    std::string path;
    int missing;
  } cases[] = {
      {"d:\\in", 0},
      {"d:\\in\\", 0},
      {"d:\\in\\\\", 0},
      {"D:\\IN\\A.TIC", 0},
      {"d:\\", 0},
      {"d:\\in\\b.tic", 1},
      {"d:\\fehlt\\", 1},
      {"d:\\in\\*.tic", 1},
      {"d:\\in\\a.ti?", 1},
      {"d:\\a*b", 1},  // even when a host file has that very name
      {"", 1},
      {"d:\\in\\" + std::string(74, 'a'), 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(path_missing(c.path) != 0, c.missing != 0);
  }
  sys_errno = 0;
  // The path is 83 characters long, and sys_errno was cleared first, so the error can only come
  // from this call.
  EXPECT_NE(path_missing("d:\\" + std::string(80, 'a')), 0);
  EXPECT_EQ(sys_errno, DOS_ENAMETOOLONG);
}

// Only the directory part counts: "d:\in\nichts.txt" passes although no such file exists, and
// "d:\in\a.tic\x" fails because its directory part is a file. The last path has 80 characters, one
// more than MAX_PATH.
TEST_F(HomeTest, DirMissing) {
  const struct {
    std::string path;
    int missing;
    int error;
  } cases[] = {
      {"", 0, 0},
      {"readme.txt", 0, 0},
      {"\\readme.txt", 0, 0},
      {"d:\\readme.txt", 0, 0},
      {"d:\\in\\a.tic", 0, 0},
      {"d:\\in\\nichts.txt", 0, 0},
      {"d:\\in\\", 0, 0},
      {"D:\\IN\\", 0, 0},
      {"d:\\fehlt\\a.tic", 1, DOS_ENOENT},
      {"d:\\fehlt\\", 1, DOS_ENOENT},
      {"d:\\in\\a.tic\\x", 1, DOS_ENOENT},  // a file is no directory
      {"d:\\in\\" + std::string(74, 'a'), 1, DOS_ENAMETOOLONG},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    sys_errno = 5;  // a test that passes clears an earlier error
    EXPECT_EQ(dir_missing(c.path) != 0, c.missing != 0);
    // The empty path returns before dir_missing clears sys_errno, so its 5 survives and is not
    // checked.
    if (c.missing) {
      EXPECT_EQ(sys_errno, c.error);
    } else if (!c.path.empty()) {
      EXPECT_EQ(sys_errno, 0);
    }
  }
}

TEST_F(HomeTest, HomePathPutsHomeInFrontOfPlainNames) {
  setenv("KESTOV", "D:\\NODE", 1);
  // The cases below build on this home, so a failure here ends the test.
  ASSERT_EQ(set_home_path("c:\\kestov\\kestov.exe", "KESTOV"), 0);
  ASSERT_EQ(home_dir(), "d:\\node\\");
  const struct {
    std::string path;
    std::string result;
    int missing;
  } cases[] = {
      {"KESTOV.CFG", "d:\\node\\kestov.cfg", 0},
      {"D:\\In\\A.TIC", "d:\\in\\a.tic", 0},
      {"\\Areas.kv", "\\areas.kv", 0},
      {"D:\\FEHLT\\X.DAT", "d:\\fehlt\\x.dat", 1},
      {"", "", 0},
      {std::string(80, 'A'), "d:\\node\\" + std::string(80, 'a'), 1},
  };
  // The 80 letters become 88 characters behind the home and fail on length, yet the path has
  // already been extended and lower-cased; a name with a leading backslash gets no home.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    std::string path = c.path;
    EXPECT_EQ(home_path(path) != 0, c.missing != 0);
    EXPECT_EQ(path, c.result);
  }
}

TEST_F(HomeTest, HomeFromVariable) {
  std::string host_form = tmp.path() + "/node";
  std::string host_dos = host_form;
  for (char& ch : host_dos)
    if (ch == '/') ch = '\\';
  // Both directories exist, so length alone decides: "d:\", 62 letters and a backslash make 66
  // characters, one above MAX_HOME.
  make_dirs(host(std::string(61, 'n')));
  make_dirs(host(std::string(62, 'n')));
  const struct {
    std::string value;
    int result;
    std::string home;
    int error;
  } cases[] = {
      {"D:\\NODE", 0, "d:\\node\\", 0},
      {"d:\\node\\", 0, "d:\\node\\", 0},
      {host_form, 0, lower_copy(host_dos) + "\\", 0},
      {"D:\\" + std::string(61, 'N'), 0, "d:\\" + std::string(61, 'n') + "\\", 0},  // 65 with the backslash
      {"D:\\" + std::string(62, 'N'), 1, "", DOS_ENAMETOOLONG},
      {"D:\\FEHLT", 1, "", DOS_ENOENT},
      {"D:\\NODE\\KESTOV.CFG", 1, "", DOS_ENOENT},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value);
    // Each case starts afresh, so it cannot pass on the home directory an earlier one stored.
    testing::reset_process_state();
    setenv("KESTOV", c.value.c_str(), 1);
    EXPECT_EQ(set_home_path("c:\\kestov\\kestov.exe", "KESTOV"), c.result);
    if (c.result == 0) {
      EXPECT_EQ(home_dir(), c.home);
    } else {
      EXPECT_EQ(sys_errno, c.error);
    }
  }
}

// The program's directory is only measured, not looked up, so paths that exist nowhere on the test
// drive succeed. With 64 letters between its two backslashes the home has 66 characters and is
// refused.
TEST_F(HomeTest, HomeFromProgramPath) {
  const struct {
    std::string program;
    int result;
    std::string home;
  } cases[] = {
      {"/usr/local/bin/kestov", 0, "\\usr\\local\\bin\\"},
      {"C:\\FIDO\\KESTOV.EXE", 0, "c:\\fido\\"},
      {"./kestov", 0, ".\\"},
      {"kestov", 0, "\\"},
      {"/" + std::string(63, 'a') + "/kestov", 0, "\\" + std::string(63, 'a') + "\\"},  // 65
      {"/" + std::string(64, 'a') + "/kestov", 1, ""},
  };
  // The empty string and the unset variable must both fall back to the program path.
  const char* const variables[] = {"", nullptr};
  for (const char* variable : variables) {
    for (const auto& c : cases) {
      SCOPED_TRACE(c.program + (variable ? " with KESTOV empty" : " without KESTOV"));
      testing::reset_process_state();
      if (variable)
        setenv("KESTOV", variable, 1);
      else
        unsetenv("KESTOV");
      EXPECT_EQ(set_home_path(c.program, "KESTOV"), c.result);
      if (c.result == 0) {
        EXPECT_EQ(home_dir(), c.home);
      } else {
        EXPECT_EQ(sys_errno, DOS_ENAMETOOLONG);
      }
    }
  }
}

TEST_F(HomeTest, WriteFillAppendsBytes) {
  dos_file file;
  ASSERT_EQ(file.open("d:\\fill.dat", "wb"), 0);
  ASSERT_EQ(file.write("ab", 2), 2u);
  // Both fills exceed one chunk: 6000 is 4096 and 1904, 5000 is 4096 and 904. The "ab" before them
  // shows that filling goes on from the current position, and the zero count between them must add
  // nothing.
  EXPECT_EQ(write_fill(file, 0, 6000), 0);
  EXPECT_EQ(write_fill(file, 'x', 0), 0);
  EXPECT_EQ(write_fill(file, 0xFF, 5000), 0);
  ASSERT_EQ(file.close(), 0);
  EXPECT_EQ(read_file(host("fill.dat")), "ab" + std::string(6000, '\0') + std::string(5000, '\xFF'));
}

TEST_F(HomeTest, WriteFillReportsAFailedWrite) {
  testing::failing_host failing;
  set_host(&failing);
  dos_file file;
  ASSERT_EQ(file.open("d:\\fill.dat", "wb"), 0);
  // Failure is switched on only after the open has succeeded, so it strikes the writes; the fill
  // would need 49 chunks and gives up at the first short one.
  failing.fail_suffix = "fill.dat";
  EXPECT_EQ(write_fill(file, 0, 200000), 1);
  EXPECT_EQ(sys_errno, DOS_ENOSPC);
  file.close();
  set_host(&host_);
}

TEST_F(HomeTest, WaitKeyWithoutTerminalReturnsAtOnce) {
  host_.fixed_time = 1000;
  EXPECT_EQ(wait_key(30), -1);
  // No output means that wait_key returned before drawing any number.
  EXPECT_EQ(host_.out, "");
}

// A key at 1500 ms comes while 2 is shown, so 1 is never drawn and the closing 0 follows at once.
// A key present from the start ends the loop before its first number. Without a key, all numbers
// appear and nothing is read.
TEST_F(HomeTest, WaitKeyCountsDown) {
  const struct {
    int seconds;
    int64_t key_at_ms;
    int result;
    std::string shown;
  } cases[] = {
      {3, -1, -1, "  3\b\b\b  2\b\b\b  1\b\b\b  0\b\b\b"},
      {3, 1500, 'x', "  3\b\b\b  2\b\b\b  0\b\b\b"},
      {3, 0, 'x', "  0\b\b\b"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.shown);
    testing::terminal_host terminal;
    terminal.key_at_ms = c.key_at_ms;
    set_host(&terminal);
    EXPECT_EQ(wait_key(c.seconds), c.result);
    set_host(&host_);
    EXPECT_EQ(terminal.out, c.shown);
    EXPECT_EQ(terminal.keys_read, c.result == -1 ? 0 : 1);
  }
}

TEST_F(HomeTest, WaitKeyGivesUpAfterThirtySeconds) {
  testing::terminal_host terminal;
  set_host(&terminal);
  EXPECT_EQ(wait_key(30), -1);
  set_host(&host_);
  EXPECT_GE(terminal.clock_ms, 30000);
  EXPECT_LT(terminal.clock_ms, 31000);
  EXPECT_EQ(terminal.out.substr(0, 12), " 30\b\b\b 29\b\b\b");
  EXPECT_EQ(terminal.out.substr(terminal.out.size() - 12), "  1\b\b\b  0\b\b\b");
  // The numbers 30 down to 0 are 31 steps of three characters and three backspaces, so a redraw
  // within the same second would show up here.
  EXPECT_EQ(terminal.out.size(), 31u * 6u);
}

TEST_F(HomeTest, NoFreeMemoryFigure) { EXPECT_EQ(free_memory(), 0ul); }

}  // namespace
}  // namespace kestov
