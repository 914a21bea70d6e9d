// Host paths and DOS paths in the text, and the form a stored path is shown in.
#include <unistd.h>

#include <cstdlib>
#include <filesystem>

#include "platform/dos_fs.h"
#include "setup_paths.h"
#include "testing/fixture.h"

namespace kestov::setup {
namespace {

namespace fs = std::filesystem;

// Builds a real directory tree below /tmp, because convert_path() checks the file system and not
// just the spelling. Twin and twin stand side by side, so a lower-case lookup of Twin ends at a
// different directory; Mixed has no such partner and is still found ignoring case. The names
// missing and nohome, which the cases use, must stay out of the tree.
class setup_paths : public kestov::testing::dos_test {
 protected:
  void SetUp() override {
    dos_test::SetUp();
    // The process id keeps overlapping runs apart. The rest of the name must stay in lower case:
    // dos_root() does not change case, while a converted host path is lowered, and the two are
    // compared.
    root = "/tmp/kvsetup-paths-" + std::to_string(getpid());
    fs::remove_all(root);
    for (const char* d : {"in", "Mixed", "Twin", "twin", "home"}) fs::create_directories(root + "/" + d);
    fs::create_directories(host("in"));
  }
  // KESTOV_DRIVE_C is cleared here and not in the test that sets it, so the mapping does not reach
  // the next test even when an assertion ends that one early.
  void TearDown() override {
    fs::remove_all(root);
    unsetenv("KESTOV_DRIVE_C");
    dos_test::TearDown();
  }
  std::string root;  // lower case, below /tmp
  // Swaps the separators and nothing else: /tmp/kvsetup-paths-7 gives \tmp\kvsetup-paths-7. There
  // is no trailing backslash, so the cases add it where a directory needs one.
  std::string dos_root() const {
    std::string d = root;
    for (char& c : d)
      if (c == '/') c = '\\';
    return d;
  }
};

TEST_F(setup_paths, host_and_dos_paths_are_converted_and_checked) {
  const std::string R = root, D = dos_root();
  const struct {
    std::string text;
    path_kind kind;
    std::string dos, error, warning;
  } cases[] = {
      {R + "/in", path_kind::directory, D + "\\in\\", "", ""},
      {R + "/in/", path_kind::directory, D + "\\in\\", "", ""},
      {R + "//in/./", path_kind::directory, D + "\\in\\", "", ""},
      {R + "/home/x/../../in", path_kind::directory, D + "\\in\\", "", ""},
      {R + "/Mixed", path_kind::directory, D + "\\mixed\\", "",
       "has upper-case letters; the program keeps paths in lower case and finds " + R + "/Mixed ignoring case"},
      {R + "/Twin", path_kind::directory, "", "the program would find this directory as " + R +
                                                 "/twin (it uses paths in lower case and resolves them ignoring case"
                                                 ", on drive C: when KESTOV_DRIVE_C is set); write a DOS path instead",
       ""},
      {R + "/missing", path_kind::directory, "", "directory " + R + "/missing does not exist", ""},
      {R + "/home/kestov.log", path_kind::file, D + "\\home\\kestov.log", "", ""},
      {R + "/home/Kestov.Log", path_kind::file, D + "\\home\\kestov.log", "",
       "the program uses this file as " + R + "/home/kestov.log"},
      {R + "/nohome/kestov.log", path_kind::file, "", "directory " + R + "/nohome does not exist", ""},
      {"d:\\in", path_kind::directory, "d:\\in\\", "", ""},
      {"D:\\IN\\", path_kind::directory, "D:\\IN\\", "", ""},
      {"d:\\", path_kind::directory, "d:\\", "", ""},
      {"d:in\\", path_kind::directory, "", "relative path; write an absolute host path (/srv/fido/in) or a DOS path (d:\\fido\\in\\)", ""},
      {"in", path_kind::directory, "", "relative path; write an absolute host path (/srv/fido/in) or a DOS path (d:\\fido\\in\\)", ""},
      {"d:/in/", path_kind::directory, "", "a DOS path is written with backslashes only", ""},
      {"d:\\in\\", path_kind::file, "", "names a directory, not a file", ""},
      {R + "/\xC3\xBC", path_kind::directory, "", "holds characters other than plain ASCII", ""},
      {"d:\\my in\\", path_kind::directory, "", "holds a blank; the program splits command lines at blanks", ""},
      {"d:\\" + std::string(63, 'x'), path_kind::directory, "",
       "too long for its field (67 characters, at most 65)", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    // The last case counts against this 65: "d:\" and 63 letters make 66 characters, and the
    // closing backslash that a directory gets makes 67.
    path_result r = convert_path(c.text, c.kind, 65);
    EXPECT_EQ(r.error, c.error);
    // A case that expects an error says nothing about dos, so the value is compared on success
    // alone. The warning is compared either way.
    if (c.error.empty()) {
      EXPECT_EQ(r.dos, c.dos);
    }
    EXPECT_EQ(r.warning, c.warning);
  }
}

TEST_F(setup_paths, a_stored_path_is_shown_as_the_host_path_it_names) {
  const std::string R = root, D = dos_root();
  const struct {
    std::string dos;
    path_kind kind;
    std::string text;
  } cases[] = {
      {D + "\\in\\", path_kind::directory, R + "/in"},
      {D + "\\mixed\\", path_kind::directory, R + "/Mixed"},
      {D + "\\twin\\", path_kind::directory, R + "/twin"},
      {D + "\\home\\kestov.log", path_kind::file, R + "/home/kestov.log"},
      {D + "\\in", path_kind::directory, D + "\\in"},  // no trailing backslash: kept as stored
      {"\\TMP\\x\\", path_kind::directory, "\\TMP\\x\\"},
      {"d:\\in\\", path_kind::directory, "d:\\in\\"},
      {"", path_kind::directory, ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(path_text(c.dos, c.kind), c.text) << c.dos;
    // The empty case gets past this test too, since index 0 of an empty string reads as the
    // terminator. Results kept in DOS form are not converted back.
    if (c.text[0] == '/') {
      path_result back = convert_path(c.text, c.kind, 79);
      EXPECT_EQ(back.dos, c.dos) << "converting the shown form gives the stored one again";
    }
  }
}

TEST_F(setup_paths, with_a_drive_c_mapping_host_paths_must_be_dos_paths) {
  // With drive C mapped to tmp.path(), the host path is looked for below that directory, where it
  // does not exist yet although it does exist on the host.
  setenv("KESTOV_DRIVE_C", tmp.path().c_str(), 1);
  reset_dos_state();
  path_result r = convert_path(root + "/in", path_kind::directory, 65);
  EXPECT_EQ(r.error, "directory " + root + "/in does not exist (the program looks for it as " + tmp.path() + root +
                         "/in)");
  // Now the mapped directory exists but is not the one the text names, so the error changes from a
  // directory not found to a different directory found.
  fs::create_directories(tmp.path() + root + "/in");
  r = convert_path(root + "/in", path_kind::directory, 65);
  EXPECT_NE(r.error.find("the program would find this directory as " + tmp.path() + root + "/in"), std::string::npos)
      << r.error;
  // The host path would not convert back to this value under the mapping, so the DOS form is
  // shown.
  EXPECT_EQ(path_text(dos_root() + "\\in\\", path_kind::directory), dos_root() + "\\in\\");
}

TEST_F(setup_paths, relative_host_paths_are_made_absolute) {
  EXPECT_EQ(absolute_host_path("/srv//fido/./in/"), "/srv/fido/in");
  EXPECT_EQ(absolute_host_path("/"), "/");
  char cwd[4096];
  ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
  // ".." removes "node" although the test creates no such directory.
  EXPECT_EQ(absolute_host_path("node/../mynode"), std::string(cwd) + "/mynode");
}

}  // namespace
}  // namespace kestov::setup
