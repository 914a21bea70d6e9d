// Buffered DOS files: text-mode line ends, sharing modes as advisory locks and
// a registry of open files for the close-everything at a fatal exit.
#include "platform/dos_file.h"

#include <fcntl.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

#include "platform/dos_error.h"
#include "platform/format.h"
#include "platform/host_env.h"
#include "platform/host_path.h"

namespace kestov {

namespace {

constexpr size_t BUFFER_SIZE = 64 * 1024;

std::vector<dos_file*>& open_files() {
  static std::vector<dos_file*> files;
  return files;
}

void forget_file(dos_file* f) {
  std::vector<dos_file*>& files = open_files();
  files.erase(std::remove(files.begin(), files.end(), f), files.end());
}

struct open_mode {
  char kind = 0;  // 'r', 'w' or 'a'
  bool update = false;
  bool binary = false;
  bool exclusive_create = false;
};

bool parse_mode(std::string_view text, open_mode& mode) {
  if (text.empty() || (text[0] != 'r' && text[0] != 'w' && text[0] != 'a')) return false;
  mode.kind = text[0];
  for (char c : text.substr(1)) {
    switch (c) {
      case '+': mode.update = true; break;
      case 'b': mode.binary = true; break;
      case 't': mode.binary = false; break;
      case 'x': mode.exclusive_create = true; break;
      default: return false;
    }
  }
  return !mode.exclusive_create || mode.kind == 'w';  // "x" only creates
}

}  // namespace

dos_file::dos_file() = default;

dos_file::~dos_file() {
  if (is_open()) close();
}

dos_file::dos_file(dos_file&& other) noexcept { take_over(other); }

dos_file& dos_file::operator=(dos_file&& other) noexcept {
  if (this != &other) {
    if (is_open()) close();
    take_over(other);
  }
  return *this;
}

// Moves other's state here (this is closed) and the registry entry with it.
void dos_file::take_over(dos_file& other) {
  fd_ = other.fd_;
  path_ = std::move(other.path_);
  text_ = other.text_;
  can_read_ = other.can_read_;
  can_write_ = other.can_write_;
  error_ = other.error_;
  eof_ = other.eof_;
  wbuf_ = std::move(other.wbuf_);
  rbuf_ = std::move(other.rbuf_);
  rpos_ = other.rpos_;
  opened_mtime_ = other.opened_mtime_;
  if (fd_ >= 0)
    for (dos_file*& f : open_files())
      if (f == &other) f = this;
  other.reset();
}

void dos_file::reset() {
  fd_ = -1;
  path_.clear();
  text_ = true;
  can_read_ = false;
  can_write_ = false;
  error_ = false;
  eof_ = false;
  wbuf_.clear();
  rbuf_.clear();
  rpos_ = 0;
  opened_mtime_ = -1;
}

int dos_file::open(const std::string& path, std::string_view mode_text, share_mode share, file_access access) {
  return open_file(path, mode_text, share, 0, access);
}

int dos_file::open_new(const std::string& path, std::string_view mode_text, share_mode share, uint64_t generation) {
  return open_file(path, mode_text, share, generation, file_access::everyone);
}

int dos_file::open_file(const std::string& path, std::string_view mode_text, share_mode share, uint64_t generation,
                        file_access access) {
  if (is_open()) close();
  reset();
  open_mode mode;
  if (!parse_mode(mode_text, mode)) {
    sys_errno = DOS_EINVAL;
    return -1;
  }
  bool readable = mode.kind == 'r' || mode.update;
  bool writable = mode.kind != 'r' || mode.update;
  int flags = readable && writable ? O_RDWR : writable ? O_WRONLY : O_RDONLY;
  if (mode.kind == 'w') flags |= O_CREAT | O_TRUNC;
  if (mode.kind == 'a') flags |= O_CREAT | O_APPEND;
  // A file created exclusively is new and empty: nothing to truncate.
  if (mode.exclusive_create) flags = (flags | O_CREAT | O_EXCL) & ~O_TRUNC;
  // A file that another holds locked must not be emptied by an open that the
  // lock then refuses: truncate only once the lock is ours.
  bool truncate_later = share != share_mode::deny_none && (flags & O_TRUNC);
  if (truncate_later) flags &= ~O_TRUNC;

  const int perm = access == file_access::owner_only ? 0600 : 0666;
  int fd = mode.exclusive_create && generation != 0 ? open_new_dos_path(path, flags, perm, generation)
                                                    : open_dos_path(path, flags, perm);
  if (fd < 0) return fail_with_host_error(fd);
  host_stat st;
  // Only an open for reading reaches a directory: one for writing is refused
  // by the host already (EISDIR).
  int64_t read_mtime = -1;
  if (!writable && host().fstat(fd, st) == 0) {
    if (st.is_dir) {
      host().close(fd);
      sys_errno = DOS_EISDIR;
      return -1;
    }
    read_mtime = st.mtime;
  }
  // A file this open has just created (exclusively) is locked by nobody
  // else: no other program knows its name before this one tells it (an
  // attach message names it only when it is written), and the log's lock
  // keeps a second instance out. Its lock would cost every new file.
  if (share != share_mode::deny_none && !mode.exclusive_create) {
    int r = host().lock(fd, writable);
    if (r < 0) {
      host().close(fd);
      // Held by another: DOS's sharing violation. Anything else (a file
      // system without locks) is reported as what it is.
      if (r == -EAGAIN || r == -EACCES) {
        sys_errno = DOS_EACCES;
        return -1;
      }
      return fail_with_host_error(r);
    }
  }
  // A file we have just created is empty already; truncating it anyway makes
  // some file systems start writing back at close, which costs every new file.
  if (truncate_later && host().fstat(fd, st) == 0 && st.size == 0) truncate_later = false;
  if (truncate_later) {
    int r = host().truncate(fd, 0);
    if (r < 0) {
      host().close(fd);
      return fail_with_host_error(r);
    }
  }
  // Only once the file is ours (a refused lock leaves it as it was).
  if (access == file_access::owner_only && mode.kind == 'w') {
    int r = host().fchmod(fd, 0600);
    if (r < 0) {
      host().close(fd);
      return fail_with_host_error(r);
    }
  }
  fd_ = fd;
  path_ = path;
  text_ = !mode.binary;
  can_read_ = readable;
  can_write_ = writable;
  opened_mtime_ = read_mtime;
  open_files().push_back(this);
  return 0;
}

// Appends raw bytes to the read buffer, keeping those not yet delivered.
// Returns the count read, 0 at the end of the file, -1 on error.
int dos_file::fill() {
  if (rpos_ > 0) {
    rbuf_.erase(0, rpos_);
    rpos_ = 0;
  }
  size_t old = rbuf_.size();
  rbuf_.resize(old + BUFFER_SIZE);
  long r = host().read(fd_, rbuf_.data() + old, BUFFER_SIZE);
  rbuf_.resize(old + (r > 0 ? static_cast<size_t>(r) : 0));
  if (r < 0) {
    error_ = true;
    return fail_with_host_error(static_cast<int>(r));
  }
  return static_cast<int>(r);
}

// The next byte as the reader sees it (text mode: "\r\n" gives "\n"); -1 at
// the end or on error.
int dos_file::next_char() {
  if (rpos_ >= rbuf_.size()) {
    int r = fill();
    if (r <= 0) {
      if (r == 0) eof_ = true;
      return -1;
    }
  }
  unsigned char c = static_cast<unsigned char>(rbuf_[rpos_]);
  if (text_ && c == '\r') {
    // The "\n" that may follow can lie beyond the buffer.
    if (rpos_ + 1 >= rbuf_.size() && fill() < 0) return -1;
    if (rpos_ + 1 < rbuf_.size() && rbuf_[rpos_ + 1] == '\n') {
      rpos_ += 2;
      return '\n';
    }
  }
  ++rpos_;
  return c;
}

bool dos_file::prepare_read() {
  if (!is_open() || !can_read_) {
    sys_errno = DOS_EBADF;
    error_ = is_open();
    return false;
  }
  return wbuf_.empty() || flush_writes() == 0;
}

bool dos_file::prepare_write() {
  if (!is_open() || !can_write_) {
    sys_errno = DOS_EBADF;
    error_ = is_open();
    return false;
  }
  return rbuf_.empty() || drop_read_buffer() == 0;
}

// Gives up the bytes read ahead, moving the host position back to the
// reader's position.
int dos_file::drop_read_buffer() {
  size_t ahead = unread();
  rbuf_.clear();
  rpos_ = 0;
  if (ahead == 0) return 0;
  int64_t r = host().seek(fd_, -static_cast<int64_t>(ahead), SEEK_CUR);
  if (r < 0) {
    error_ = true;
    return fail_with_host_error(static_cast<int>(r));
  }
  return 0;
}

// Writes the buffer out; what could not be written stays for a later try.
int dos_file::flush_writes() {
  size_t done = 0;
  int result = 0;
  while (done < wbuf_.size()) {
    long r = host().write(fd_, wbuf_.data() + done, wbuf_.size() - done);
    if (r <= 0) {
      error_ = true;
      if (r == 0) {  // a write that takes nothing: the disk is full
        sys_errno = DOS_ENOSPC;
        result = -1;
      } else {
        result = fail_with_host_error(static_cast<int>(r));
      }
      break;
    }
    done += static_cast<size_t>(r);
  }
  wbuf_.erase(0, done);
  return result;
}

size_t dos_file::read(void* buf, size_t n) {
  if (!prepare_read()) return 0;
  char* out = static_cast<char*>(buf);
  size_t done = 0;
  if (text_) {
    while (done < n) {
      int c = next_char();
      if (c < 0) break;
      out[done++] = static_cast<char>(c);
    }
    return done;
  }
  while (done < n) {
    size_t avail = unread();
    if (avail > 0) {
      size_t k = std::min(avail, n - done);
      std::memcpy(out + done, rbuf_.data() + rpos_, k);
      rpos_ += k;
      done += k;
      continue;
    }
    if (n - done >= BUFFER_SIZE) {  // large reads bypass the buffer
      rbuf_.clear();
      rpos_ = 0;
      long r = host().read(fd_, out + done, n - done);
      if (r < 0) {
        error_ = true;
        fail_with_host_error(static_cast<int>(r));
        break;
      }
      if (r == 0) {
        eof_ = true;
        break;
      }
      done += static_cast<size_t>(r);
      continue;
    }
    int r = fill();
    if (r <= 0) {
      if (r == 0) eof_ = true;
      break;
    }
  }
  return done;
}

size_t dos_file::write(const void* buf, size_t n) {
  if (!prepare_write()) return 0;
  const char* in = static_cast<const char*>(buf);
  size_t done = 0;
  while (done < n) {
    size_t k = std::min(n - done, BUFFER_SIZE);
    // A file written in one piece (a TIC, a message) gets its room at once,
    // a text file with some for its lines' "\r", instead of growing the
    // buffer step by step.
    if (wbuf_.empty()) wbuf_.reserve(k + (text_ ? k / 16 + 16 : 0));
    if (text_) {
      // Runs without a line feed are copied whole; each "\n" gets its "\r".
      const char* p = in + done;
      const char* end = p + k;
      while (p < end) {
        const char* lf = static_cast<const char*>(std::memchr(p, '\n', static_cast<size_t>(end - p)));
        if (!lf) {
          wbuf_.append(p, static_cast<size_t>(end - p));
          break;
        }
        wbuf_.append(p, static_cast<size_t>(lf - p));
        wbuf_ += "\r\n";
        p = lf + 1;
      }
    } else {
      wbuf_.append(in + done, k);
    }
    if (wbuf_.size() >= BUFFER_SIZE && flush_writes() < 0) return done;
    done += k;
  }
  return done;
}

int dos_file::printf(const char* fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  int r = vprintf(fmt, ap);
  va_end(ap);
  return r;
}

int dos_file::vprintf(const char* fmt, va_list ap) {
  std::string text;
  if (!append_vformat(text, fmt, ap)) {
    sys_errno = DOS_EINVAL;
    return -1;
  }
  return write(text) == text.size() ? static_cast<int>(text.size()) : -1;
}

bool dos_file::read_line(std::string& line) {
  line.clear();
  if (!prepare_read()) return false;
  for (;;) {
    int c = next_char();
    if (c < 0) return !line.empty();
    line += static_cast<char>(c);
    if (c == '\n') return true;
  }
}

int dos_file::getc() {
  if (!prepare_read()) return -1;
  return next_char();
}

int dos_file::seek(int64_t offset, int whence) {
  if (!is_open()) {
    sys_errno = DOS_EBADF;
    return -1;
  }
  if (whence < SEEK_SET || whence > SEEK_END) {
    sys_errno = DOS_EINVAL;
    return -1;
  }
  if (flush_writes() < 0) return -1;
  if (whence == SEEK_CUR) offset -= static_cast<int64_t>(unread());
  rbuf_.clear();
  rpos_ = 0;
  int64_t r = host().seek(fd_, offset, whence);
  if (r < 0) return fail_with_host_error(static_cast<int>(r));
  eof_ = false;
  return 0;
}

int64_t dos_file::tell() {
  if (!is_open()) {
    sys_errno = DOS_EBADF;
    return -1;
  }
  if (flush_writes() < 0) return -1;
  int64_t r = host().seek(fd_, 0, SEEK_CUR);
  if (r < 0) return fail_with_host_error(static_cast<int>(r));
  return r - static_cast<int64_t>(unread());
}

int64_t dos_file::size() {
  if (!is_open()) {
    sys_errno = DOS_EBADF;
    return -1;
  }
  if (flush_writes() < 0) return -1;
  host_stat st;
  int r = host().fstat(fd_, st);
  if (r < 0) return fail_with_host_error(r);
  return st.size;
}

int dos_file::truncate(int64_t new_size) {
  if (!is_open()) {
    sys_errno = DOS_EBADF;
    return -1;
  }
  if (flush_writes() < 0 || drop_read_buffer() < 0) return -1;
  int r = host().truncate(fd_, new_size);
  return r < 0 ? fail_with_host_error(r) : 0;
}

int dos_file::flush() {
  if (!is_open()) {
    sys_errno = DOS_EBADF;
    return -1;
  }
  return flush_writes();
}

int dos_file::sync() {
  if (flush() < 0) return -1;
  int r = host().sync(fd_);
  return r < 0 ? fail_with_host_error(r) : 0;
}

int dos_file::close() {
  if (!is_open()) {
    sys_errno = DOS_EBADF;
    return -1;
  }
  int result = flush_writes();
  int saved_errno = sys_errno;
  int r = host().close(fd_);
  forget_file(this);
  reset();
  if (result < 0) {
    sys_errno = saved_errno;  // the failed flush is the reason to report
    return -1;
  }
  return r < 0 ? fail_with_host_error(r) : 0;
}

void close_all_files() {
  std::vector<dos_file*> files = open_files();
  for (dos_file* f : files) f->close();
}

}  // namespace kestov
