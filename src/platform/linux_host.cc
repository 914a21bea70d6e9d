// The real host: POSIX calls with Linux meaning. Results are 0 or a count, or
// minus errno; nothing here knows DOS.
#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <ctime>

#include "platform/host_env.h"

// run() passes this on, so a started program inherits the environment as it is at that moment.
extern char** environ;

namespace kestov {

namespace {

// Must come straight after the failed call, before another call can overwrite errno.
int fail() { return -errno; }

// Shared by stat, lstat and fstat, so all three fill the same fields. read_only looks at the
// owner's bit alone: mode 0464 counts as read-only although the group may write.
void fill_stat(const struct stat& s, host_stat& st) {
  st.is_dir = S_ISDIR(s.st_mode);
  st.read_only = (s.st_mode & S_IWUSR) == 0;
  st.size = static_cast<int64_t>(s.st_size);
  st.mtime = static_cast<int64_t>(s.st_mtime);
  st.mtime_ns = static_cast<int64_t>(s.st_mtim.tv_sec) * 1000000000 + s.st_mtim.tv_nsec;
  st.ctime_ns = static_cast<int64_t>(s.st_ctim.tv_sec) * 1000000000 + s.st_ctim.tv_nsec;
  st.inode = static_cast<uint64_t>(s.st_ino);
  st.device = static_cast<uint64_t>(s.st_dev);
  st.mode = static_cast<int>(s.st_mode & 07777);
}

// "de_DE.UTF-8@euro" -> true: the character set part names UTF-8.
bool names_utf8(const std::string& locale) {
  size_t dot = locale.find('.');
  if (dot == std::string::npos) return false;
  // In the example the dot is at 5 and the @ at 11, so 11 - 5 - 1 = 5 characters, "UTF-8". Without
  // an @ the count wraps to a huge number, which substr cuts at the end of the string.
  std::string charset = locale.substr(dot + 1, locale.find('@', dot) - dot - 1);
  std::string plain;
  // "UTF-8", "utf_8" and "utf8" all become "utf8"; folding by hand keeps the result independent of
  // the C locale.
  for (char c : charset)
    if (c != '-' && c != '_') plain += static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c);
  return plain == "utf8";
}

// The terminal in non-canonical mode without echo while the program waits for
// a key; the original mode comes back when the key was read, at the process
// exit and when a signal ends the process.
class terminal_mode {
 public:
  // false when standard input is no terminal.
  bool enter_raw() {
    // A second call must not read the mode again: saved_ would then hold the raw mode, and
    // leave_raw would restore that. key_waiting followed by read_key comes through here.
    if (raw_) return true;
    if (!isatty(0) || tcgetattr(0, &saved_) != 0) return false;
    struct termios t = saved_;
    t.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO);
    // A read waits for one byte, with no time limit.
    t.c_cc[VMIN] = 1;
    t.c_cc[VTIME] = 0;
    if (tcsetattr(0, TCSANOW, &t) != 0) return false;
    raw_ = true;
    // Registered once, since each key read enters raw mode anew. At exit leave_raw does nothing
    // unless the mode is still raw.
    if (!atexit_done_) {
      atexit_done_ = true;
      std::atexit([] { instance().leave_raw(); });
    }
    // Installed only now that saved_ is filled, because on_signal writes it back to the terminal.
    // The previous actions are kept for leave_raw.
    struct sigaction sa {};
    sa.sa_handler = on_signal;
    sigemptyset(&sa.sa_mask);
    for (size_t i = 0; i < kSignals; ++i) sigaction(kSignalList[i], &sa, &old_actions_[i]);
    return true;
  }

  void leave_raw() {
    if (!raw_) return;
    // The terminal comes first: a signal arriving before the old actions are back still finds
    // on_signal, which sets the same saved mode again.
    tcsetattr(0, TCSANOW, &saved_);
    for (size_t i = 0; i < kSignals; ++i) sigaction(kSignalList[i], &old_actions_[i], nullptr);
    raw_ = false;
  }

  // The signal handler and the exit handler get no object passed to them, so both reach the one
  // instance through here.
  static terminal_mode& instance() {
    static terminal_mode mode;
    return mode;
  }

 private:
  static constexpr size_t kSignals = 4;
  static constexpr int kSignalList[kSignals] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};

  // Restores the terminal, then lets the signal end the process by its default action, so that the
  // parent sees a death by signal. The signal is blocked while its handler runs; the raised one
  // takes effect when the handler returns.
  static void on_signal(int sig) {
    terminal_mode& m = instance();
    tcsetattr(0, TCSANOW, &m.saved_);
    signal(sig, SIG_DFL);
    raise(sig);
  }

  bool raw_ = false;
  bool atexit_done_ = false;
  // Meaningful only after enter_raw has succeeded once.
  struct termios saved_ {};
  struct sigaction old_actions_[kSignals] {};
};

class linux_host_env : public host_env {
 public:
  int open(const std::string& path, int flags, int perm) override {
    int fd;
    // O_CLOEXEC keeps our descriptors out of the programs that run() starts. An open interrupted
    // by a signal is simply tried again.
    do fd = ::open(path.c_str(), flags | O_CLOEXEC, perm);
    while (fd < 0 && errno == EINTR);
    return fd < 0 ? fail() : fd;
  }

  // May give fewer bytes than asked for, and 0 at the end of the file; only an interruption before
  // any byte arrived is retried.
  long read(int fd, void* buf, size_t n) override {
    ssize_t r;
    do r = ::read(fd, buf, n);
    while (r < 0 && errno == EINTR);
    return r < 0 ? fail() : static_cast<long>(r);
  }

  // A short count is returned as it is, so the caller has to write the rest.
  long write(int fd, const void* buf, size_t n) override {
    ssize_t r;
    do r = ::write(fd, buf, n);
    while (r < 0 && errno == EINTR);
    return r < 0 ? fail() : static_cast<long>(r);
  }

  // Linux has released the descriptor even when close reports EINTR, so that counts as success.
  // Closing again could hit another file that has since got the same number.
  int close(int fd) override { return ::close(fd) != 0 && errno != EINTR ? fail() : 0; }

  int64_t seek(int fd, int64_t offset, int whence) override {
    off_t r = ::lseek(fd, static_cast<off_t>(offset), whence);
    return r < 0 ? fail() : static_cast<int64_t>(r);
  }

  // A size beyond the present end grows the file with zero bytes.
  int truncate(int fd, int64_t size) override {
    return ::ftruncate(fd, static_cast<off_t>(size)) != 0 ? fail() : 0;
  }

  int sync(int fd) override { return ::fsync(fd) != 0 ? fail() : 0; }

  int lock(int fd, bool write) override {
    // The zeroed structure matters: F_OFD_SETLK demands that l_pid is 0.
    struct flock fl {};
    fl.l_type = write ? F_WRLCK : F_RDLCK;
    fl.l_whence = SEEK_SET;
    fl.l_start = 0;
    fl.l_len = 0;  // the whole file, however long it grows
    return ::fcntl(fd, F_OFD_SETLK, &fl) != 0 ? fail() : 0;
  }

  int fstat(int fd, host_stat& st) override {
    struct stat s;
    if (::fstat(fd, &s) != 0) return fail();
    fill_stat(s, st);
    return 0;
  }

  int fchmod(int fd, int mode) override { return ::fchmod(fd, static_cast<mode_t>(mode)) != 0 ? fail() : 0; }

  int stat(const std::string& path, host_stat& st) override {
    struct stat s;
    if (::stat(path.c_str(), &s) != 0) return fail();
    fill_stat(s, st);
    return 0;
  }

  int lstat(const std::string& path, host_stat& st) override {
    struct stat s;
    if (::lstat(path.c_str(), &s) != 0) return fail();
    fill_stat(s, st);
    return 0;
  }

  // Names come in the directory's own order, with "." and ".." among them. A read error part way
  // leaves the names found so far in the vector.
  int list_dir(const std::string& path, std::vector<std::string>& names) override {
    names.clear();
    DIR* d = ::opendir(path.c_str());
    if (!d) return fail();
    // readdir returns null both at the end and on an error; only errno tells them apart, so it is
    // cleared first.
    errno = 0;
    while (struct dirent* e = ::readdir(d)) names.emplace_back(e->d_name);
    // Taken before closedir, which may change errno.
    int err = errno;
    ::closedir(d);
    return err != 0 ? -err : 0;
  }

  int rename(const std::string& from, const std::string& to) override {
    return ::rename(from.c_str(), to.c_str()) != 0 ? fail() : 0;
  }

  int rename_new(const std::string& from, const std::string& to) override {
    // The kernel checks and renames in one step, so no other process can create the name in
    // between, as it could between a stat and a plain rename.
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return 0;
    // Only these two mean that the flag is not supported; any other error, such as EEXIST, is the
    // answer itself.
    if (errno != EINVAL && errno != ENOSYS) return fail();
    // A file system without that rename: a hard link is as exclusive.
    if (::link(from.c_str(), to.c_str()) != 0) return fail();
    ::unlink(from.c_str());
    return 0;
  }

  int unlink(const std::string& path) override { return ::unlink(path.c_str()) != 0 ? fail() : 0; }
  // The process's umask takes its bits away from 0777.
  int mkdir(const std::string& path) override { return ::mkdir(path.c_str(), 0777) != 0 ? fail() : 0; }
  int rmdir(const std::string& path) override { return ::rmdir(path.c_str()) != 0 ? fail() : 0; }

  int set_times(const std::string& path, int64_t atime, int64_t mtime) override {
    // Zeroed, so the microseconds of both times are 0.
    struct timeval tv[2] {};
    tv[0].tv_sec = static_cast<time_t>(atime);
    tv[1].tv_sec = static_cast<time_t>(mtime);
    return ::utimes(path.c_str(), tv) != 0 ? fail() : 0;
  }

  int set_read_only(const std::string& path, bool read_only) override {
    struct stat s;
    if (::stat(path.c_str(), &s) != 0) return fail();
    mode_t mode = s.st_mode & 07777;
    // The two directions are not symmetric: read-only takes the write bit from everyone, writable
    // gives it back to the owner alone. 0664 becomes 0444 and then 0644.
    mode = read_only ? mode & ~static_cast<mode_t>(S_IWUSR | S_IWGRP | S_IWOTH) : mode | S_IWUSR;
    return ::chmod(path.c_str(), mode) != 0 ? fail() : 0;
  }

  int chmod(const std::string& path, int mode) override {
    return ::chmod(path.c_str(), static_cast<mode_t>(mode)) != 0 ? fail() : 0;
  }

  int disk_space(const std::string& path, host_disk_space& space) override {
    struct statvfs v;
    if (::statvfs(path.c_str(), &v) != 0) return fail();
    // Counts the blocks open to unprivileged users, in units of f_frsize. With one sector per
    // cluster the product of the three fields is the free bytes: 1000 * 1 * 4096 = 4096000.
    space.free_clusters = v.f_bavail;
    space.sectors_per_cluster = 1;
    space.bytes_per_sector = v.f_frsize;
    return 0;
  }

  std::string current_dir() override {
    std::string buf(4096, '\0');
    // ERANGE means the buffer is too small: 4096 grows to 8192 and so on. Any other error gives an
    // empty string.
    while (::getcwd(buf.data(), buf.size()) == nullptr) {
      if (errno != ERANGE) return std::string();
      buf.resize(buf.size() * 2);
    }
    buf.resize(std::char_traits<char>::length(buf.c_str()));
    return buf;
  }

  int64_t now() override { return static_cast<int64_t>(::time(nullptr)); }

  int64_t now_ns() override {
    struct timespec ts {};
    ::clock_gettime(CLOCK_REALTIME, &ts);
    return static_cast<int64_t>(ts.tv_sec) * 1000000000 + ts.tv_nsec;
  }

  int process_id() override { return static_cast<int>(::getpid()); }

  bool process_exists(int pid) override {
    // To kill, 0 and negative numbers mean process groups, so the answer would not be about one
    // process.
    if (pid <= 0) return false;
    // Signal 0 only asks: a process of another user answers EPERM.
    return ::kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM;
  }

  std::string executable_path() override {
    std::string buf(256, '\0');
    for (;;) {
      ssize_t n = ::readlink("/proc/self/exe", buf.data(), buf.size());
      if (n < 0) return std::string();
      // readlink neither ends the text with a null nor reports a cut. A result that fills the
      // buffer may be incomplete, so 256 of 256 bytes is asked again with 512.
      if (static_cast<size_t>(n) < buf.size()) {
        buf.resize(static_cast<size_t>(n));
        break;
      }
      buf.resize(buf.size() * 2);
    }
    // A program file replaced while it runs reads "<path> (deleted)"; its
    // directory is still the program's.
    const std::string deleted = " (deleted)";
    struct stat s;
    // The stat keeps a program whose real name ends this way: that file exists, so nothing is cut.
    if (buf.size() > deleted.size() && buf.compare(buf.size() - deleted.size(), deleted.size(), deleted) == 0 &&
        ::stat(buf.c_str(), &s) != 0)
      buf.resize(buf.size() - deleted.size());
    return buf;
  }

  // A variable that is set but empty gives an empty string, an unset one nullopt.
  std::optional<std::string> get_env(const std::string& name) override {
    const char* v = ::getenv(name.c_str());
    if (!v) return std::nullopt;
    return std::string(v);
  }

  // Standard output that is no terminal (a file, a pipe: a toss run by cron)
  // is written in blocks, as C's stdio does, instead of a write per message;
  // a terminal gets every piece at once, progress lines too. Whatever waits
  // is written before anything goes to standard error, before another
  // program is started, before a key is read, and at the end, so the order
  // of everything on the console stays as it was.
  void console_write(int stream, const char* bytes, size_t n) override {
    if (stream != 2) {
      // Asked at the first output only; the answer holds for the life of this object.
      if (out_is_terminal_ < 0) out_is_terminal_ = ::isatty(1) ? 1 : 0;
      if (out_is_terminal_ == 0) {
        out_waiting_.append(bytes, n);
        // The whole buffer goes out, not just one block: 8000 waiting bytes plus 300 are written
        // as 8300.
        if (out_waiting_.size() >= CONSOLE_BLOCK) console_flush();
        return;
      }
    }
    console_flush();
    write_console(stream == 2 ? 2 : 1, bytes, n);
  }

  void console_flush() override {
    if (out_waiting_.empty()) return;
    write_console(1, out_waiting_.data(), out_waiting_.size());
    out_waiting_.clear();
  }

  bool console_is_utf8() override {
    for (const char* name : {"LC_ALL", "LC_CTYPE", "LANG"}) {
      const char* v = ::getenv(name);
      // The first variable that is not empty decides alone: LC_ALL=C gives false even when LANG
      // names UTF-8.
      if (v && *v) return names_utf8(v);
    }
    return false;
  }

  bool stdin_is_terminal() override { return ::isatty(0) != 0; }

  // Raw mode is needed because a line-mode terminal reports input only after Enter. It stays on
  // after the call, so keys typed between two polls are not echoed; read_key or the exit ends it.
  bool key_waiting() override {
    console_flush();
    if (!terminal_mode::instance().enter_raw()) return false;
    struct pollfd p {};
    p.fd = 0;
    p.events = POLLIN;
    return ::poll(&p, 1, 0) > 0 && (p.revents & POLLIN) != 0;
  }

  int read_key() override {
    console_flush();
    terminal_mode& term = terminal_mode::instance();
    // The result is not needed: when standard input is a file or a pipe, the read below takes its
    // next byte just the same.
    term.enter_raw();
    unsigned char c = 0;
    ssize_t r;
    do r = ::read(0, &c, 1);
    while (r < 0 && errno == EINTR);
    term.leave_raw();
    // The unsigned byte gives 0 to 255, so byte 0xFF is never mistaken for the -1 of end of input
    // or an error.
    return r == 1 ? c : -1;
  }

  void sleep_ms(int ms) override {
    if (ms <= 0) return;
    struct timespec ts {};
    ts.tv_sec = ms / 1000;
    ts.tv_nsec = static_cast<long>(ms % 1000) * 1000000L;
    // nanosleep puts the time left into ts, so an interrupted sleep goes on for the rest instead
    // of starting over.
    while (::nanosleep(&ts, &ts) != 0 && errno == EINTR) {
    }
  }

  int run(const std::vector<std::string>& argv, const std::string& cwd, int& exit_code) override {
    console_flush();  // the program writes to the same console
    if (argv.empty()) return -EINVAL;
    std::vector<char*> args;
    // The pointers refer to argv's own strings, which outlive the call; posix_spawnp does not
    // modify them.
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Changes the directory in the child only; with an empty cwd the child starts in ours.
    if (!cwd.empty()) posix_spawn_file_actions_addchdir_np(&actions, cwd.c_str());
    // Text still held in C's stdio buffers must also come out before the program's own output.
    std::fflush(nullptr);
    pid_t pid;
    int err = ::posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // posix_spawnp returns its error number instead of setting errno, so fail() would be wrong
    // here. exit_code stays untouched on failure.
    if (err != 0) return -err;
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0) {
      if (errno != EINTR) return fail();
    }
    // A program ended by SIGTERM (15) gives 128 + 15 = 143.
    exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return 0;
  }

  [[noreturn]] void exit_process(int code) override {
    console_flush();
    terminal_mode::instance().leave_raw();
    std::fflush(nullptr);
    // Runs the atexit handlers; the leave_raw among them finds the mode already restored and
    // returns.
    std::exit(code);
  }

 private:
  static constexpr size_t CONSOLE_BLOCK = 8192;

  // A write may take only part of the bytes; the loop goes on after those taken.
  static void write_console(int fd, const char* bytes, size_t n) {
    while (n > 0) {
      ssize_t r = ::write(fd, bytes, n);
      if (r < 0 && errno == EINTR) continue;
      if (r <= 0) return;  // a closed console loses the text, nothing else
      bytes += r;
      n -= static_cast<size_t>(r);
    }
  }

  int out_is_terminal_ = -1;  // not asked yet
  std::string out_waiting_;
};

// Not owned: a host given to set_host must live until it is replaced. Null means the Linux host.
host_env* current_host = nullptr;

}  // namespace

host_env& linux_host() {
  // Built at the first call, so it is ready even for static initializers in other source files.
  static linux_host_env env;
  return env;
}

host_env& host() { return current_host ? *current_host : linux_host(); }

void set_host(host_env* env) {
  current_host = env;
  // The remembered character set was the previous host's answer.
  forget_console_charset();
}

}  // namespace kestov
