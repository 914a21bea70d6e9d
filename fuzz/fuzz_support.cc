/*
 * Builds the one temp-directory node that loaders under test run against, and confines their file
 * access to it. The node's constructor installs a host wrapper that checks each path by its text
 * before passing it to the real Linux host, and answers clock, environment and console calls with
 * fixed values. For each input a target calls start_input first, then put for its files, then the
 * code under test. new_run starts the program state over while the files stay.
 */
#include "fuzz_support.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "platform/host_env.h"
#include "util/home.h"
#include "util/run_state.h"

namespace kestov::fuzz {

namespace fs = std::filesystem;

namespace {

// 15 July 1994, as the unit tests' clock.
constexpr int64_t FIXED_NOW = 774230400;

// The host of the fuzzed code: the real Linux host, confined to the node.
class confined_host : public host_env_wrapper {
 public:
  explicit confined_host(std::string root) : host_env_wrapper(linux_host()), root_(std::move(root)) {}

  int open(const std::string& p, int f, int m) override { return inside(p) ? target_.open(p, f, m) : -EACCES; }
  int sync(int) override { return 0; }
  int stat(const std::string& p, host_stat& st) override { return inside(p) ? target_.stat(p, st) : -EACCES; }
  int lstat(const std::string& p, host_stat& st) override { return inside(p) ? target_.lstat(p, st) : -EACCES; }
  int list_dir(const std::string& p, std::vector<std::string>& n) override {
    return inside(p) ? target_.list_dir(p, n) : -EACCES;
  }
  // Both names must lie inside the node, or a rename could carry a file in or out of it.
  int rename(const std::string& a, const std::string& b) override {
    return inside(a) && inside(b) ? target_.rename(a, b) : -EACCES;
  }
  int rename_new(const std::string& a, const std::string& b) override {
    return inside(a) && inside(b) ? target_.rename_new(a, b) : -EACCES;
  }
  int unlink(const std::string& p) override { return inside(p) ? target_.unlink(p) : -EACCES; }
  int chmod(const std::string& p, int m) override { return inside(p) ? target_.chmod(p, m) : -EACCES; }
  int mkdir(const std::string& p) override { return inside(p) ? target_.mkdir(p) : -EACCES; }
  int rmdir(const std::string& p) override { return inside(p) ? target_.rmdir(p) : -EACCES; }
  int set_times(const std::string& p, int64_t a, int64_t m) override {
    return inside(p) ? target_.set_times(p, a, m) : -EACCES;
  }
  int set_read_only(const std::string& p, bool r) override { return inside(p) ? target_.set_read_only(p, r) : -EACCES; }
  int disk_space(const std::string& p, host_disk_space& s) override {
    return inside(p) ? target_.disk_space(p, s) : -EACCES;
  }
  std::string current_dir() override { return root_; }
  int64_t now() override { return FIXED_NOW; }
  std::string executable_path() override { return root_ + "/home/kestov"; }
  std::optional<std::string> get_env(const std::string& name) override {
    if (name == "KESTOV") return std::string("d:\\home");
    // The prefix has 13 characters, so 14 leaves exactly one for the drive: KESTOV_DRIVE_D gives
    // the root, KESTOV_DRIVE_ and KESTOV_DRIVE_DD give nothing.
    if (name.size() == 14 && name.compare(0, 13, "KESTOV_DRIVE_") == 0) return root_;
    return std::nullopt;
  }
  void console_write(int, const char*, size_t) override {}
  void console_flush() override {}
  bool console_is_utf8() override { return false; }
  bool stdin_is_terminal() override { return false; }
  bool key_waiting() override { return false; }
  int read_key() override { return -1; }
  void sleep_ms(int) override {}
  int run(const std::vector<std::string>&, const std::string&, int&) override { return -EACCES; }
  // Throwing keeps the process alive for the next input; the call must run under exit_code_of, or
  // the exception leaves the target uncaught.
  [[noreturn]] void exit_process(int code) override { throw process_exit_thrown{code}; }

 private:
  // The node itself or a path below it, with no ".." that could climb out.
  bool inside(const std::string& p) const {
    // The slash is part of the comparison: with root /tmp/n, /tmp/n/home passes but the sibling
    // /tmp/n2 does not.
    if (p != root_ && p.compare(0, root_.size() + 1, root_ + "/") != 0) return false;
    return p.find("/../") == std::string::npos && (p.size() < 3 || p.compare(p.size() - 3, 3, "/..") != 0);
  }

  std::string root_;
};

// Owned by the fuzz_node, which creates it and deletes it.
confined_host* the_host = nullptr;

}  // namespace

void broken(const char* what) {
  std::fprintf(stderr, "fuzz target: broken promise: %s\n", what);
  std::abort();
}

fuzz_node::fuzz_node() {
  std::string tmpl = (fs::temp_directory_path() / "kestov-fuzz-XXXXXX").string();
  // mkdtemp replaces the X characters in the string's own buffer, so tmpl then holds the real
  // directory name.
  if (!mkdtemp(tmpl.data())) broken("no temp directory for the node");
  root_ = tmpl;
  fs::create_directories(root_ + "/home");
  the_host = new confined_host(root_);
  set_host(the_host);
}

// The run is reset while the host is still installed, and the host is uninstalled before it is
// deleted, so no pointer to a dead host remains set.
fuzz_node::~fuzz_node() {
  the_run().reset();
  set_host(nullptr);
  delete the_host;
  std::error_code ec;
  // Fuzzed code can take rights away through chmod, which could stop the removal. Each directory
  // gets its rights back before the increment descends into it.
  for (auto it = fs::recursive_directory_iterator(root_, ec); !ec && it != fs::recursive_directory_iterator();
       it.increment(ec))
    fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ec);
  fs::remove_all(root_, ec);
}

fuzz_node& fuzz_node::get() {
  static fuzz_node node;
  return node;
}

void fuzz_node::start_input() {
  the_run().reset();
  std::error_code ec;
  for (const fs::directory_entry& e : fs::directory_iterator(root_, ec)) {
    if (e.path().filename() == "home") {
      // Only the contents go: new_run below needs the directory itself to set the home path.
      for (const fs::directory_entry& f : fs::directory_iterator(e.path(), ec)) fs::remove_all(f.path(), ec);
      continue;
    }
    fs::remove_all(e.path(), ec);
  }
  new_run();
}

void fuzz_node::new_run() {
  the_run().reset();
  if (set_home_path("d:\\home\\kestov.exe", "KESTOV") != 0) broken("the node's home directory is gone");
}

void fuzz_node::put(const std::string& rel, std::string_view bytes) {
  fs::path path = fs::path(root_) / rel;
  fs::create_directories(path.parent_path());
  std::ofstream f(path, std::ios::binary | std::ios::trunc);
  f.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!f) broken("cannot write an input file into the node");
}

// With count 3, an input of "a", separator, "b" gives "a", "b" and an empty part. The parts are
// views into input, so its bytes must outlive them.
std::vector<std::string_view> split_files(std::string_view input, size_t count) {
  std::vector<std::string_view> parts;
  while (parts.size() + 1 < count) {
    size_t at = input.find(FILE_SEPARATOR);
    if (at == std::string_view::npos) break;
    parts.push_back(input.substr(0, at));
    input.remove_prefix(at + FILE_SEPARATOR.size());
  }
  parts.push_back(input);
  parts.resize(count);
  return parts;
}

}  // namespace kestov::fuzz
