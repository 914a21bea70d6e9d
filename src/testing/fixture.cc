#include "testing/fixture.h"

#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "platform/dos_error.h"
#include "platform/dos_fs.h"

namespace kestov::testing {

namespace fs = std::filesystem;

temp_dir::temp_dir() {
  std::string tmpl = (fs::temp_directory_path() / "kestov-test-XXXXXX").string();
  if (!mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp failed");
  path_ = tmpl;
}

temp_dir::~temp_dir() {
  std::error_code ec;
  // Read-only files must not keep the tree alive.
  for (auto it = fs::recursive_directory_iterator(path_, ec); !ec && it != fs::recursive_directory_iterator();
       it.increment(ec))
    fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ec);
  fs::remove_all(path_, ec);
}

void write_file(const std::string& host_path, const std::string& bytes) {
  fs::create_directories(fs::path(host_path).parent_path());
  std::ofstream f(host_path, std::ios::binary | std::ios::trunc);
  f.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::string read_file(const std::string& host_path) {
  std::ifstream f(host_path, std::ios::binary);
  std::ostringstream s;
  s << f.rdbuf();
  return s.str();
}

bool file_exists(const std::string& host_path) { return fs::exists(host_path); }

void make_dirs(const std::string& host_path) { fs::create_directories(host_path); }

std::string test_setting(const char* name) {
  const char* value = std::getenv(name);
  return value ? value : "";
}

int run_in_child(const std::function<int()>& body) {
  pid_t pid = fork();
  if (pid < 0) throw std::runtime_error("fork failed");
  if (pid == 0) std::_Exit(body());
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

void dos_test::SetUp() {
  setenv("KESTOV_DRIVE_D", tmp.path().c_str(), 1);
  set_host(&host_);
  reset_process_state();
}

void dos_test::TearDown() {
  reset_process_state();
  set_host(nullptr);
  unsetenv("KESTOV_DRIVE_D");
  unsetenv("KESTOV");
}

std::string dos_test::host(const std::string& rel) const {
  std::string r = rel;
  for (char& c : r)
    if (c == '\\') c = '/';
  return tmp.path() + "/" + r;
}

}  // namespace kestov::testing
