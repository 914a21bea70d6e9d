// Files opened the DOS way: fopen-style modes with text or binary translation and
// a sharing mode that becomes a non-blocking advisory lock.
#pragma once

#include <cstdarg>
#include <cstdint>
#include <string>
#include <string_view>

namespace kestov {

enum class share_mode {
  deny_none,   // no lock
  deny_write,  // lock held while open: others cannot open with a lock
  exclusive,   // likewise
};

// Who may use a file that an open creates: everyone the host's defaults allow
// (mode 0666 less the umask), or the owner alone (0600), for a file that holds
// passwords in the clear. A file that an owner_only open for writing ("w")
// empties becomes the owner's alone too: a temporary file left by an earlier
// run must not keep other readers. A file replaced by dos_replace keeps its
// own mode instead (dos_replace.h).
enum class file_access { everyone, owner_only };

// An open file. Writes are buffered; close() reports a failed final flush.
// Text mode ("t" or no "b" in the mode): writing turns "\n" into "\r\n", reading
// turns "\r\n" back into "\n". Binary mode ("b") changes nothing.
class dos_file {
 public:
  dos_file();
  ~dos_file();
  dos_file(const dos_file&) = delete;
  dos_file& operator=(const dos_file&) = delete;
  dos_file(dos_file&& other) noexcept;
  dos_file& operator=(dos_file&& other) noexcept;

  // mode as fopen: "r", "w", "a", optionally "+", then "b" or "t" (default text).
  // "wx" in the mode creates the file exclusively (fails when it exists); such
  // a file, new and named to nobody yet, takes no lock whatever share says.
  // Returns 0, or -1 with sys_errno set (a lock held by another: 6, as DOS's
  // sharing violation reads "Zugriff verweigert"). With a lock, "w" empties the
  // file only once the lock is held, so a refused open leaves it untouched.
  // Opening an open dos_file closes it first.
  int open(const std::string& path, std::string_view mode, share_mode share = share_mode::deny_none,
           file_access access = file_access::everyone);
  // open with a mode that creates exclusively ("wbx"), in a directory whose
  // generation (dos_dir_generation) the caller checked a moment ago: the
  // layer's listing of it then answers whether the name is taken in another
  // case without asking the host again.
  int open_new(const std::string& path, std::string_view mode, share_mode share, uint64_t generation);
  bool is_open() const { return fd_ >= 0; }
  const std::string& path() const { return path_; }
  // The file's last write time (seconds since 1970) as an open for reading
  // alone found it; -1 for any other open.
  int64_t opened_mtime() const { return opened_mtime_; }

  // Returns the number of bytes delivered; fewer than n at the end or on error.
  size_t read(void* buf, size_t n);
  // Returns the number of bytes taken; fewer than n on error (sys_errno set).
  size_t write(const void* buf, size_t n);
  size_t write(std::string_view s) { return write(s.data(), s.size()); }
  // printf into the file; returns the count written or -1.
  int printf(const char* fmt, ...) __attribute__((format(printf, 2, 3)));
  int vprintf(const char* fmt, va_list ap);
  // One line up to and including "\n" (text mode: "\r\n" arrives as "\n");
  // false at the end of the file with nothing read.
  bool read_line(std::string& line);
  int getc();  // -1 at the end

  int seek(int64_t offset, int whence);  // SEEK_SET, SEEK_CUR, SEEK_END semantics (0, 1, 2)
  int64_t tell();
  int64_t size();
  int truncate(int64_t size);
  int flush();
  int sync();   // flush and fsync
  int close();  // 0, or -1 when the last flush or close failed

  bool error() const { return error_; }
  bool eof() const { return eof_; }
  void clear_error() { error_ = false; eof_ = false; }

 private:
  int open_file(const std::string& path, std::string_view mode, share_mode share, uint64_t generation,
                file_access access);
  int fill();
  int next_char();
  bool prepare_read();
  bool prepare_write();
  int flush_writes();
  int drop_read_buffer();
  size_t unread() const { return rbuf_.size() - rpos_; }
  void take_over(dos_file& other);
  void reset();

  int fd_ = -1;
  std::string path_;
  bool text_ = true;
  bool can_read_ = false;
  bool can_write_ = false;
  bool error_ = false;
  bool eof_ = false;
  std::string wbuf_;  // bytes to write, already translated
  std::string rbuf_;  // raw bytes read ahead; rbuf_[rpos_] is the next one
  size_t rpos_ = 0;
  int64_t opened_mtime_ = -1;
};

// Closes every dos_file still open (fatal_exit's "close every file").
void close_all_files();

}  // namespace kestov
