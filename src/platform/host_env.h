// The thin seam to Linux: files, listings, clock, console, environment and the
// program runner, with Linux meaning (case-sensitive host paths, errno). The DOS
// rules (drives, case-insensitive names, text mode, sharing modes, the DOS error
// table) are built once above it in dos_*.cc; nothing outside src/platform/
// sees this interface except tests that inject faults through host_env_wrapper.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

namespace kestov {

struct host_stat {
  bool is_dir = false;
  bool read_only = false;  // no write permission for the owner
  int64_t size = 0;
  int64_t mtime = 0;       // seconds since 1970
  // What tells a changed directory from an unchanged one: the modification
  // and status-change times in nanoseconds since 1970, and the file's identity.
  int64_t mtime_ns = 0;
  int64_t ctime_ns = 0;
  uint64_t inode = 0;
  uint64_t device = 0;
  int mode = 0;  // the permission bits (07777)
};

struct host_disk_space {
  uint64_t free_clusters = 0;
  uint64_t sectors_per_cluster = 0;
  uint64_t bytes_per_sector = 0;
};

// Results: 0 or a count for success, minus the host errno for failure.
class host_env {
 public:
  virtual ~host_env() = default;

  virtual int open(const std::string& path, int flags, int perm) = 0;  // flags: O_*
  virtual long read(int fd, void* buf, size_t n) = 0;
  virtual long write(int fd, const void* buf, size_t n) = 0;
  virtual int close(int fd) = 0;
  virtual int64_t seek(int fd, int64_t offset, int whence) = 0;
  virtual int truncate(int fd, int64_t size) = 0;
  virtual int sync(int fd) = 0;
  // Non-blocking advisory lock of the whole file on this open file description;
  // write=false takes a read lock.
  virtual int lock(int fd, bool write) = 0;
  virtual int fstat(int fd, host_stat& st) = 0;
  // Sets the permission bits of an open file.
  virtual int fchmod(int fd, int mode) = 0;

  virtual int stat(const std::string& path, host_stat& st) = 0;
  // As stat, but of the entry itself: a symbolic link is not followed.
  virtual int lstat(const std::string& path, host_stat& st) = 0;
  virtual int list_dir(const std::string& path, std::vector<std::string>& names) = 0;
  virtual int rename(const std::string& from, const std::string& to) = 0;
  // As rename, but never onto a name that exists (-EEXIST), in one step.
  virtual int rename_new(const std::string& from, const std::string& to) = 0;
  virtual int unlink(const std::string& path) = 0;
  virtual int mkdir(const std::string& path) = 0;
  virtual int rmdir(const std::string& path) = 0;
  virtual int set_times(const std::string& path, int64_t atime, int64_t mtime) = 0;
  virtual int set_read_only(const std::string& path, bool read_only) = 0;
  // Sets the permission bits of a file.
  virtual int chmod(const std::string& path, int mode) = 0;
  virtual int disk_space(const std::string& path, host_disk_space& space) = 0;
  virtual std::string current_dir() = 0;

  virtual int64_t now() = 0;
  // The real-time clock that file time stamps come from, in nanoseconds since
  // 1970 (a test clock fixed by now() does not move it).
  virtual int64_t now_ns() = 0;
  // The file of the running program (/proc/self/exe); empty when unknown.
  virtual std::string executable_path() = 0;
  // The running program's process id.
  virtual int process_id() = 0;
  // Whether a process of that id exists now (one of another user counts).
  virtual bool process_exists(int pid) = 0;
  virtual std::optional<std::string> get_env(const std::string& name) = 0;

  // stream 1 = standard output, 2 = standard error; bytes as given.
  virtual void console_write(int stream, const char* bytes, size_t n) = 0;
  // Writes what console_write may still hold back.
  virtual void console_flush() {}
  virtual bool console_is_utf8() = 0;
  virtual bool stdin_is_terminal() = 0;
  virtual bool key_waiting() = 0;  // a key can be read without waiting
  virtual int read_key() = 0;      // without echo
  virtual void sleep_ms(int ms) = 0;

  // Starts argv[0] along PATH with posix_spawnp in cwd and waits; exit_code is the
  // program's exit status (128 + signal when a signal ended it).
  virtual int run(const std::vector<std::string>& argv, const std::string& cwd, int& exit_code) = 0;

  [[noreturn]] virtual void exit_process(int code) = 0;
};

// The real Linux host.
host_env& linux_host();

// The host in use; tests replace it with a wrapper that injects faults.
host_env& host();
void set_host(host_env* env);  // nullptr restores linux_host()
// The console's character set is asked of a host once (every message line
// needs it); a new host is asked again.
void forget_console_charset();

// Forwards every call to another host; a test overrides what it wants to break.
class host_env_wrapper : public host_env {
 public:
  explicit host_env_wrapper(host_env& target) : target_(target) {}
  int open(const std::string& p, int f, int m) override { return target_.open(p, f, m); }
  long read(int fd, void* b, size_t n) override { return target_.read(fd, b, n); }
  long write(int fd, const void* b, size_t n) override { return target_.write(fd, b, n); }
  int close(int fd) override { return target_.close(fd); }
  int64_t seek(int fd, int64_t o, int w) override { return target_.seek(fd, o, w); }
  int truncate(int fd, int64_t s) override { return target_.truncate(fd, s); }
  int sync(int fd) override { return target_.sync(fd); }
  int lock(int fd, bool w) override { return target_.lock(fd, w); }
  int fstat(int fd, host_stat& st) override { return target_.fstat(fd, st); }
  int fchmod(int fd, int m) override { return target_.fchmod(fd, m); }
  int stat(const std::string& p, host_stat& st) override { return target_.stat(p, st); }
  int lstat(const std::string& p, host_stat& st) override { return target_.lstat(p, st); }
  int list_dir(const std::string& p, std::vector<std::string>& n) override { return target_.list_dir(p, n); }
  int rename(const std::string& a, const std::string& b) override { return target_.rename(a, b); }
  int rename_new(const std::string& a, const std::string& b) override { return target_.rename_new(a, b); }
  int unlink(const std::string& p) override { return target_.unlink(p); }
  int mkdir(const std::string& p) override { return target_.mkdir(p); }
  int rmdir(const std::string& p) override { return target_.rmdir(p); }
  int set_times(const std::string& p, int64_t a, int64_t m) override { return target_.set_times(p, a, m); }
  int set_read_only(const std::string& p, bool r) override { return target_.set_read_only(p, r); }
  int chmod(const std::string& p, int m) override { return target_.chmod(p, m); }
  int disk_space(const std::string& p, host_disk_space& s) override { return target_.disk_space(p, s); }
  std::string current_dir() override { return target_.current_dir(); }
  int64_t now() override { return target_.now(); }
  int64_t now_ns() override { return target_.now_ns(); }
  std::string executable_path() override { return target_.executable_path(); }
  int process_id() override { return target_.process_id(); }
  bool process_exists(int pid) override { return target_.process_exists(pid); }
  std::optional<std::string> get_env(const std::string& n) override { return target_.get_env(n); }
  void console_write(int s, const char* b, size_t n) override { target_.console_write(s, b, n); }
  void console_flush() override { target_.console_flush(); }
  bool console_is_utf8() override { return target_.console_is_utf8(); }
  bool stdin_is_terminal() override { return target_.stdin_is_terminal(); }
  bool key_waiting() override { return target_.key_waiting(); }
  int read_key() override { return target_.read_key(); }
  void sleep_ms(int ms) override { target_.sleep_ms(ms); }
  int run(const std::vector<std::string>& a, const std::string& c, int& e) override { return target_.run(a, c, e); }
  [[noreturn]] void exit_process(int code) override {
    target_.exit_process(code);
    std::abort();  // a target whose exit returned must not let the program go on
  }

 protected:
  host_env& target_;
};

}  // namespace kestov
