// The scripts of the repository, run for real with stand-ins for the system
// tools they must not touch here (apt-get, dpkg-query, cmake): install-deps
// waits for the package lock, and the demo shows the node's code page 437
// files as UTF-8.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "cli_support.h"
#include "testing/fixture.h"

namespace kestov {
namespace {

namespace fs = std::filesystem;
using testing::read_file;
using testing::run_program;
using testing::run_result;
using testing::write_file;

const std::string SOURCE = KESTOV_SOURCE_DIR;

class ScriptsCli : public ::testing::Test {
 protected:
  void SetUp() override { fs::create_directories(fake_bin()); }

  std::string fake_bin() const { return tmp.host("fake-bin"); }
  // A stand-in command on the PATH the scripts get.
  void fake(const std::string& name, const std::string& body) {
    std::string path = fake_bin() + "/" + name;
    write_file(path, "#!/bin/sh\n" + body);
    fs::permissions(path, fs::perms::owner_all);
  }
  // A copy of the repository's script at <tmp>/repo/scripts/<name>.
  void copy_script(const std::string& name) {
    fs::create_directories(tmp.host("repo/scripts"));
    fs::copy_file(SOURCE + "/scripts/" + name, tmp.host("repo/scripts/" + name));
  }
  run_result run_script(const std::string& name, std::map<std::string, std::string> env) {
    env["PATH"] = fake_bin() + ":/usr/bin:/bin";
    return run_program("/bin/bash", {tmp.host("repo/scripts/" + name)}, env, tmp.path());
  }

  testing::temp_dir tmp;
};

// Another apt-get holds the package lock: the script's apt-get calls wait for
// it (the stand-in refuses, as apt-get does, every call that would not wait).
TEST_F(ScriptsCli, InstallDepsWaitsForThePackageLock) {
  copy_script("install-deps");
  fake("dpkg-query", "exit 1\n");  // nothing installed
  fake("id", "echo 0\n");
  fake("apt-get",
       "echo \"$*\" >> \"$APT_LOG\"\n"
       "case \" $* \" in\n"
       "  *\" -o DPkg::Lock::Timeout=600 \"*) exit 0 ;;\n"
       "esac\n"
       "echo 'E: Could not get lock /var/lib/dpkg/lock-frontend' >&2\n"
       "exit 100\n");
  std::string log = tmp.host("apt.log");
  run_result r = run_script("install-deps", {{"APT_LOG", log}});
  EXPECT_EQ(r.code, 0) << r.out << r.err;
  EXPECT_EQ(read_file(log),
            "-o DPkg::Lock::Timeout=600 update -qq\n"
            "-o DPkg::Lock::Timeout=600 install -y -qq g++ clang libfuzzer-14-dev cmake make libgtest-dev "
            "zlib1g-dev libtomlplusplus-dev zip unzip arj binkd\n");
}

// True when the bytes are well-formed UTF-8.
bool valid_utf8(const std::string& s) {
  for (size_t i = 0; i < s.size();) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    int more = c < 0x80 ? 0 : (c & 0xE0) == 0xC0 ? 1 : (c & 0xF0) == 0xE0 ? 2 : (c & 0xF8) == 0xF0 ? 3 : -1;
    if (more < 0) return false;
    for (int k = 1; k <= more; ++k)
      if (i + k >= s.size() || (static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80) return false;
    i += static_cast<size_t>(more) + 1;
  }
  return true;
}

// The demo on a copy of the repository whose build directory holds the
// binaries of this build: every file it shows reaches a UTF-8 terminal whole,
// the TIC's Created and Path lines (code page 437 bytes) included.
TEST_F(ScriptsCli, DemoShowsTheNodesFilesInUtf8) {
  copy_script("demo");
  copy_script("install-deps");
  fs::create_directories(tmp.host("repo/build"));
  fs::create_symlink(KESTOV_BINARY, tmp.host("repo/build/kestov"));
  fs::create_symlink(KESTOV_SETUP_BINARY, tmp.host("repo/build/kestov-setup"));
  fake("dpkg-query", "printf 'install ok installed'\n");
  fake("cmake", "exit 0\n");
  run_result r = run_script("demo", {{"LC_ALL", "C.UTF-8"}, {"TMPDIR", tmp.path()}, {"HOME", tmp.path()}});
  ASSERT_EQ(r.code, 0) << r.out << r.err;
  EXPECT_TRUE(valid_utf8(r.out)) << r.out;
  EXPECT_NE(r.out.find("\nCreated by Kestovar-286/DOSX V0.76.\xC3\x9F\r\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("\nPath 2:240/5"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("(KVDOSX V0.76.\xC3\x9F)\r\n"), std::string::npos) << r.out;
}

}  // namespace
}  // namespace kestov
