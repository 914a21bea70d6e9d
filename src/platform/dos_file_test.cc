/*
 * Runs dos_file against a scratch host directory that drive d: leads to. A test opens a DOS path,
 * works through dos_file and then reads the host file's raw bytes, usually after close, because
 * writes stay in a buffer until then. Lock tests fork a child that keeps the file open, and fault
 * tests put a host of their own under the file layer with set_host. Tests share sys_errno, the
 * current host and the list of open files, so they clear the first where a stale value could
 * mislead and put host_ back before their local host goes out of scope.
 */
#include "platform/dos_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <vector>

#include "platform/dos_error.h"
#include "platform/host_env.h"
#include "testing/fixture.h"

namespace kestov {
namespace {

using testing::file_exists;
using testing::make_dirs;
using testing::read_file;
using testing::write_file;

class PlatformFile : public testing::dos_test {
 protected:
  // Reads in pieces of 1000 bytes, which do not divide 64 KiB, so that on a large file one read
  // has to span two fills of the buffer. The checks are EXPECT and not ASSERT because ASSERT
  // cannot be used in a function that returns a value.
  std::string read_all(const std::string& dos_path, std::string_view mode) {
    dos_file f;
    EXPECT_EQ(0, f.open(dos_path, mode)) << dos_path;
    std::string all;
    char buf[1000];
    size_t n;
    while ((n = f.read(buf, sizeof buf)) > 0) all.append(buf, n);
    // A count of 0 ends the loop at the end of the file and on an error alike; only the two flags
    // tell which it was.
    EXPECT_TRUE(f.eof());
    EXPECT_FALSE(f.error());
    f.close();
    return all;
  }
};

TEST_F(PlatformFile, TextModeWritesCarriageReturnAndLineFeed) {
  struct text_case {
    std::string mode;
    std::string written;
    std::string bytes;
  };
  const text_case cases[] = {
      {"w", "a\nb\n\nc", "a\r\nb\r\n\r\nc"},
      {"wt", "line\n", "line\r\n"},
      {"w", "\n", "\r\n"},
      {"w", "cr\r\n", "cr\r\r\n"},  // every line feed gets its carriage return
      {"wb", "a\nb\r\n", "a\nb\r\n"},
      {"w+b", std::string("\x00\x1a\r\n\xff", 5), std::string("\x00\x1a\r\n\xff", 5)},
  };
  for (const text_case& c : cases) {
    dos_file f;
    ASSERT_EQ(0, f.open("d:\\out.txt", c.mode)) << c.mode;
    // The count is of the caller's bytes, not of those on disk: "a\nb\n\nc" counts 6 although its
    // three line feeds make 9 bytes in the file.
    EXPECT_EQ(c.written.size(), f.write(c.written)) << c.mode;
    ASSERT_EQ(0, f.close());
    EXPECT_EQ(c.bytes, read_file(tmp.host("out.txt"))) << "mode " << c.mode << " wrote " << c.written;
  }
}

TEST_F(PlatformFile, TextModeReadsLineFeeds) {
  struct text_case {
    std::string mode;
    std::string bytes;
    std::string read;
  };
  // Only the \r directly before a \n is dropped: "b\r\r\n" keeps its first one. A \r as the very
  // last byte must still be delivered, though the reader has no next byte to compare it with.
  const text_case cases[] = {
      {"r", "a\r\nb\r\n", "a\nb\n"},
      {"rt", "a\rb\r\r\nc\n", "a\rb\r\nc\n"},  // a lone \r stays
      {"r", "end\r", "end\r"},
      {"r", "\r\n\r\n", "\n\n"},
      {"rb", "a\r\nb\r", "a\r\nb\r"},
  };
  for (const text_case& c : cases) {
    write_file(tmp.host("in.txt"), c.bytes);
    EXPECT_EQ(c.read, read_all("d:\\in.txt", c.mode)) << "mode " << c.mode << " bytes " << c.bytes;
  }
}

TEST_F(PlatformFile, CarriageReturnAtABufferBoundaryIsJoined) {
  // The first 64 KiB read ends in the middle of "\r\n".
  std::string bytes(65535, 'x');
  // The x's fill offsets 0 to 65534, so \r is the last byte of the first 65536 and \n the first
  // byte of the next read.
  bytes += "\r\ny\r\n";
  write_file(tmp.host("big.txt"), bytes);
  std::string expected(65535, 'x');
  expected += "\ny\n";
  EXPECT_EQ(expected, read_all("d:\\big.txt", "r"));

  dos_file f;
  // The same boundary again through read_line, which must neither end the line early nor let the
  // \r through.
  ASSERT_EQ(0, f.open("d:\\big.txt", "rt"));
  std::string line;
  ASSERT_TRUE(f.read_line(line));
  EXPECT_EQ(std::string(65535, 'x') + "\n", line);
  ASSERT_TRUE(f.read_line(line));
  EXPECT_EQ("y\n", line);
  EXPECT_FALSE(f.read_line(line));
  EXPECT_TRUE(f.eof());
}

TEST_F(PlatformFile, LargeBinaryWritesAndReadsAreExact) {
  std::string bytes;
  // 7 and 256 have no common factor, so each run of 256 bytes holds every byte value, \r, \n and
  // 0x1a among them. 300000 bytes take more than four buffers of 64 KiB.
  for (int i = 0; i < 300000; ++i) bytes += static_cast<char>((i * 7) % 256);
  dos_file f;
  ASSERT_EQ(0, f.open("d:\\big.bin", "wb"));
  EXPECT_EQ(bytes.size(), f.write(bytes));
  ASSERT_EQ(0, f.close());
  EXPECT_EQ(bytes, read_file(tmp.host("big.bin")));
  EXPECT_EQ(bytes, read_all("d:\\big.bin", "rb"));

  ASSERT_EQ(0, f.open("d:\\big.bin", "rb"));
  std::string got(bytes.size() + 10, '\0');
  EXPECT_EQ(10u, f.read(got.data(), 10));
  EXPECT_EQ(bytes.size() - 10, f.read(got.data() + 10, got.size()));  // past the buffer
  got.resize(bytes.size());
  EXPECT_EQ(bytes, got);
  EXPECT_TRUE(f.eof());
}

TEST_F(PlatformFile, ReadLineAndGetc) {
  write_file(tmp.host("lines.txt"), "one\r\ntwo\nthree");
  dos_file f;
  ASSERT_EQ(0, f.open("d:\\lines.txt", "r"));
  std::string line;
  ASSERT_TRUE(f.read_line(line));
  EXPECT_EQ("one\n", line);
  // getc and read_line share one position: the 't' taken here is missing from the next line.
  EXPECT_EQ('t', f.getc());
  ASSERT_TRUE(f.read_line(line));
  EXPECT_EQ("wo\n", line);
  // A last line without a line feed still counts as a line; only the call after it returns false,
  // and that call also empties the string.
  ASSERT_TRUE(f.read_line(line));
  EXPECT_EQ("three", line);
  EXPECT_FALSE(f.read_line(line));
  EXPECT_EQ("", line);
  EXPECT_EQ(-1, f.getc());
  EXPECT_TRUE(f.eof());
  f.clear_error();
  EXPECT_FALSE(f.eof());

  write_file(tmp.host("empty.txt"), "");
  // f is still open on lines.txt here; this open closes it first and starts with fresh flags and
  // an empty buffer.
  ASSERT_EQ(0, f.open("d:\\empty.txt", "r"));
  EXPECT_FALSE(f.read_line(line));
}

TEST_F(PlatformFile, AppendWritesAtTheEnd) {
  write_file(tmp.host("log.txt"), "abc");
  dos_file f;
  ASSERT_EQ(0, f.open("d:\\log.txt", "ab"));
  EXPECT_EQ(2u, f.write("de"));
  ASSERT_EQ(0, f.close());
  EXPECT_EQ("abcde", read_file(tmp.host("log.txt")));

  ASSERT_EQ(0, f.open("d:\\log.txt", "a+b"));
  // The seek moves only the reader: getc delivers the byte at 0, yet the write after it lands at
  // the end, at offset 5.
  ASSERT_EQ(0, f.seek(0, SEEK_SET));
  EXPECT_EQ('a', f.getc());
  EXPECT_EQ(1u, f.write("Z"));
  ASSERT_EQ(0, f.close());
  EXPECT_EQ("abcdeZ", read_file(tmp.host("log.txt")));

  ASSERT_EQ(0, f.open("d:\\new.log", "at"));  // created when missing
  EXPECT_EQ(2u, f.write("x\n"));
  ASSERT_EQ(0, f.close());
  EXPECT_EQ("x\r\n", read_file(tmp.host("new.log")));
}

TEST_F(PlatformFile, SeekTellSizeTruncate) {
  dos_file f;
  ASSERT_EQ(0, f.open("d:\\data.bin", "w+b"));
  EXPECT_EQ(10u, f.write("0123456789"));
  EXPECT_EQ(10, f.tell());
  EXPECT_EQ(10, f.size());  // pending bytes count
  // The ten bytes may still be in the write buffer; they must reach the file before the reader can
  // find '2' there.
  ASSERT_EQ(0, f.seek(2, SEEK_SET));
  EXPECT_EQ('2', f.getc());
  EXPECT_EQ(3, f.tell());
  // Counts from the reader's position, 3, and gives 5. The host's own offset may be further on,
  // since reading fetches bytes ahead.
  ASSERT_EQ(0, f.seek(2, SEEK_CUR));
  EXPECT_EQ('5', f.getc());
  ASSERT_EQ(0, f.seek(-1, SEEK_END));
  EXPECT_EQ('9', f.getc());
  ASSERT_EQ(0, f.truncate(4));
  EXPECT_EQ(4, f.size());
  // Reading '9' left the position at 10, beyond the new end. This seek brings it to 4, so that
  // "ab" follows "0123" directly.
  ASSERT_EQ(0, f.seek(0, SEEK_END));
  EXPECT_EQ(2u, f.write("ab"));
  ASSERT_EQ(0, f.close());
  EXPECT_EQ("0123ab", read_file(tmp.host("data.bin")));
  EXPECT_EQ(-1, f.seek(0, SEEK_SET));
  EXPECT_EQ(DOS_EBADF, sys_errno);
}

TEST_F(PlatformFile, WriteAfterReadLandsAtTheReadersPosition) {
  write_file(tmp.host("rw.bin"), "abcdef");
  dos_file f;
  ASSERT_EQ(0, f.open("d:\\rw.bin", "r+b"));
  EXPECT_EQ('a', f.getc());
  EXPECT_EQ('b', f.getc());
  // The two getc calls may have read the whole file ahead. The write must drop those bytes and go
  // back to offset 2, or "XY" would land behind 'f'.
  EXPECT_EQ(2u, f.write("XY"));
  EXPECT_EQ(4, f.tell());
  EXPECT_EQ('e', f.getc());
  ASSERT_EQ(0, f.close());
  EXPECT_EQ("abXYef", read_file(tmp.host("rw.bin")));

  // And a read after a write goes on behind the written bytes.
  ASSERT_EQ(0, f.open("d:\\rw.bin", "r+b"));
  EXPECT_EQ(1u, f.write("1"));
  EXPECT_EQ('b', f.getc());
  ASSERT_EQ(0, f.close());
  EXPECT_EQ("1bXYef", read_file(tmp.host("rw.bin")));
}

TEST_F(PlatformFile, PrintfFormatsIntoTheFile) {
  dos_file f;
  ASSERT_EQ(0, f.open("d:\\p.txt", "w"));
  // The result counts the formatted characters before translation: 5 here, for 6 bytes in the
  // file.
  EXPECT_EQ(5, f.printf("%s=%d\n", "a", 42));
  ASSERT_EQ(0, f.close());
  EXPECT_EQ("a=42\r\n", read_file(tmp.host("p.txt")));
}

TEST_F(PlatformFile, OpenFailures) {
  make_dirs(tmp.host("dir"));
  write_file(tmp.host("there.txt"), "keep");
  struct open_case {
    std::string path;
    std::string mode;
    // The value expected in the global of the same name.
    int sys_errno;
  };
  // "rx" fails although new.txt does not exist, because x needs a mode that creates. A directory
  // is refused for reading too, although POSIX lets one be opened read-only.
  const open_case cases[] = {
      {"d:\\missing.txt", "r", DOS_ENOENT},
      {"d:\\nodir\\x.txt", "w", DOS_ENOENT},
      {"d:\\there.txt", "wx", DOS_EEXIST},
      {"d:\\there.txt", "q", DOS_EINVAL},
      {"d:\\there.txt", "rz", DOS_EINVAL},
      {"d:\\there.txt", "", DOS_EINVAL},
      {"d:\\new.txt", "rx", DOS_EINVAL},
      {"d:\\dir", "r", DOS_EISDIR},
      {"d:\\dir", "w", DOS_EISDIR},
  };
  for (const open_case& c : cases) {
    dos_file f;
    // Cleared so that a code left by the case before cannot pass for this one's.
    sys_errno = 0;
    EXPECT_EQ(-1, f.open(c.path, c.mode)) << c.path << " " << c.mode;
    EXPECT_EQ(c.sys_errno, sys_errno) << c.path << " " << c.mode;
    EXPECT_FALSE(f.is_open());
  }
  // None of the refused opens, "wx" included, may have emptied the file.
  EXPECT_EQ("keep", read_file(tmp.host("there.txt")));

  dos_file f;
  ASSERT_EQ(0, f.open("d:\\fresh.txt", "wx"));
  // path() gives back the DOS path as the caller wrote it, not the host path it resolved to.
  EXPECT_EQ("d:\\fresh.txt", f.path());
}

TEST_F(PlatformFile, WrongDirectionIsAnError) {
  write_file(tmp.host("r.txt"), "abc");
  dos_file f;
  ASSERT_EQ(0, f.open("d:\\r.txt", "rb"));
  EXPECT_EQ(0u, f.write("x"));
  EXPECT_EQ(DOS_EBADF, sys_errno);
  EXPECT_TRUE(f.error());
  // The refused write left nothing in the buffer, so close succeeds although error() was set.
  ASSERT_EQ(0, f.close());
  EXPECT_EQ("abc", read_file(tmp.host("r.txt")));

  ASSERT_EQ(0, f.open("d:\\w.txt", "wb"));
  char c;
  EXPECT_EQ(0u, f.read(&c, 1));
  EXPECT_EQ(DOS_EBADF, sys_errno);
  EXPECT_EQ(0, f.close());
  EXPECT_EQ(-1, f.close());  // not open any more
  EXPECT_EQ(DOS_EBADF, sys_errno);
}

// Runs a child that holds d:\log.txt open with the given sharing mode until
// release() is called.
class lock_holder {
 public:
  // Of the two pipes, ready_ carries the child's report to the parent and go_ the parent's signal
  // to end. The file is opened after the fork, so the lock belongs to the child alone. The
  // constructor returns only once the child has reported, so the lock is held from then on.
  lock_holder(share_mode share, std::string_view mode) {
    EXPECT_EQ(0, pipe(ready_));
    EXPECT_EQ(0, pipe(go_));
    pid_ = fork();
    if (pid_ == 0) {
      dos_file f;
      char status = f.open("d:\\log.txt", mode, share) == 0 ? 'y' : 'n';
      if (status == 'y' && mode[0] != 'r') {
        f.write("keep");
        // Without the flush "keep" would stay in the child's buffer: the parent would not see it,
        // and _exit would lose it.
        f.flush();
      }
      (void)!::write(ready_[1], &status, 1);
      char c;
      (void)!::read(go_[0], &c, 1);
      // _exit skips destructors and exit handlers, so the copied test program does not run its own
      // cleanup. The system closes the descriptors, and the lock goes with them.
      _exit(0);
    }
    char status = 0;
    EXPECT_EQ(1, ::read(ready_[0], &status, 1));
    EXPECT_EQ('y', status);
  }
  ~lock_holder() { release(); }
  // May be called more than once: pid_ becomes 0 after the first time, and the destructor then
  // does nothing. Waiting for the child to end makes sure that the lock is gone on return.
  void release() {
    if (pid_ <= 0) return;
    EXPECT_EQ(1, ::write(go_[1], "x", 1));
    int st;
    waitpid(pid_, &st, 0);
    for (int fd : {ready_[0], ready_[1], go_[0], go_[1]}) ::close(fd);
    pid_ = 0;
  }

 private:
  pid_t pid_ = 0;
  int ready_[2];
  int go_[2];
};

TEST_F(PlatformFile, DenyWriteHeldByAnotherProcessRefusesLockedOpens) {
  lock_holder child(share_mode::deny_write, "ab");
  struct lock_case {
    std::string mode;
    share_mode share;
    bool opens;
  };
  // The lock is advisory: it stops only opens that ask for a lock themselves, so both deny_none
  // cases succeed, even the one that appends.
  const lock_case cases[] = {
      {"at", share_mode::deny_write, false},
      {"rb", share_mode::deny_write, false},  // a read lock against a write lock
      {"r+b", share_mode::exclusive, false},
      {"w", share_mode::exclusive, false},
      {"rb", share_mode::deny_none, true},
      {"ab", share_mode::deny_none, true},
  };
  for (const lock_case& c : cases) {
    dos_file f;
    // The cases that open expect sys_errno to be still 0 afterwards.
    sys_errno = 0;
    int r = f.open("d:\\log.txt", c.mode, c.share);
    EXPECT_EQ(c.opens ? 0 : -1, r) << c.mode << " share " << static_cast<int>(c.share);
    EXPECT_EQ(c.opens ? 0 : DOS_EACCES, sys_errno) << c.mode;
    EXPECT_EQ(c.opens, f.is_open()) << c.mode;
  }
  // The refused "w" left the holder's file as it was.
  EXPECT_EQ("keep", read_file(tmp.host("log.txt")));

  child.release();
  dos_file f;
  // With the lock free the same kind of open succeeds, and now it does empty the file.
  EXPECT_EQ(0, f.open("d:\\log.txt", "w", share_mode::deny_write));
  ASSERT_EQ(0, f.close());
  EXPECT_EQ("", read_file(tmp.host("log.txt")));
}

TEST_F(PlatformFile, ReadersWithDenyWriteShareButKeepWritersOut) {
  write_file(tmp.host("log.txt"), "data");
  lock_holder child(share_mode::deny_write, "rb");
  dos_file reader;
  // Reading with deny_write takes a shared lock, so two readers get along; appending needs the
  // lock for itself and is refused.
  EXPECT_EQ(0, reader.open("d:\\log.txt", "rb", share_mode::deny_write));
  dos_file writer;
  EXPECT_EQ(-1, writer.open("d:\\log.txt", "ab", share_mode::deny_write));
  EXPECT_EQ(DOS_EACCES, sys_errno);
}

TEST_F(PlatformFile, LocksConflictWithinOneProcessToo) {
  dos_file first;
  ASSERT_EQ(0, first.open("d:\\x.msg", "wb", share_mode::exclusive));
  dos_file second;
  // The lock must belong to the open file, as with flock. Classic fcntl record locks belong to the
  // process and would let this second open through.
  EXPECT_EQ(-1, second.open("d:\\x.msg", "rb", share_mode::deny_write));
  EXPECT_EQ(DOS_EACCES, sys_errno);
  ASSERT_EQ(0, first.close());
  EXPECT_EQ(0, second.open("d:\\x.msg", "rb", share_mode::deny_write));
}

TEST_F(PlatformFile, AFileCreatedExclusivelyTakesNoLock) {
  // Only this program knows the new name: the lock would protect nothing.
  dos_file created;
  // The x in the mode outweighs share_mode::exclusive, which is why the locked open below succeeds
  // while this file is still open.
  ASSERT_EQ(0, created.open("d:\\new.msg", "wbx", share_mode::exclusive));
  dos_file other;
  EXPECT_EQ(0, other.open("d:\\new.msg", "rb", share_mode::deny_write));
  // An existing file opened with a lock keeps taking it.
  dos_file existing;
  // Nothing in this test made old.msg before, so what decides about the lock is the missing x in
  // the mode.
  ASSERT_EQ(0, existing.open("d:\\old.msg", "wb", share_mode::exclusive));
  dos_file refused;
  EXPECT_EQ(-1, refused.open("d:\\old.msg", "rb", share_mode::deny_write));
  EXPECT_EQ(DOS_EACCES, sys_errno);
}

TEST_F(PlatformFile, CloseAllFilesClosesAndFlushesEveryFile) {
  dos_file a;
  dos_file b;
  ASSERT_EQ(0, a.open("d:\\a.txt", "w"));
  ASSERT_EQ(0, b.open("d:\\b.txt", "wb", share_mode::exclusive));
  a.write("A\n");
  b.write("B");
  // The files are closed behind their owners' backs: a and b stay valid objects, and their
  // destructors later find nothing to close.
  close_all_files();
  EXPECT_FALSE(a.is_open());
  EXPECT_FALSE(b.is_open());
  EXPECT_EQ("A\r\n", read_file(tmp.host("a.txt")));
  EXPECT_EQ("B", read_file(tmp.host("b.txt")));
  dos_file c;
  EXPECT_EQ(0, c.open("d:\\b.txt", "rb", share_mode::exclusive));  // the lock went with it
}

// The list of open files refers to the objects themselves. Each move must therefore enter the new
// address in place of the old one and take the unwritten bytes along, or close_all_files would
// miss the file or reach a dead object.
TEST_F(PlatformFile, MovedFilesStayKnownToTheRegistry) {
  dos_file a;
  ASSERT_EQ(0, a.open("d:\\m.txt", "wb"));
  a.write("moved");
  dos_file b(std::move(a));
  EXPECT_FALSE(a.is_open());
  EXPECT_TRUE(b.is_open());
  std::vector<dos_file> files;
  files.push_back(std::move(b));
  files.emplace_back();
  ASSERT_EQ(0, files.back().open("d:\\n.txt", "wb"));
  files.back().write("second");
  // Growing the capacity puts both elements at new addresses while their writes are still in the
  // buffers.
  files.reserve(100);  // the vector moves its files again
  dos_file c;
  ASSERT_EQ(0, c.open("d:\\o.txt", "wb"));
  // files[0] is left closed, so only c and files[1] remain for close_all_files.
  c = std::move(files[0]);  // closes o.txt first
  close_all_files();
  EXPECT_FALSE(c.is_open());
  EXPECT_FALSE(files[1].is_open());
  EXPECT_EQ("moved", read_file(tmp.host("m.txt")));
  EXPECT_EQ("second", read_file(tmp.host("n.txt")));
  EXPECT_TRUE(file_exists(tmp.host("o.txt")));
}

TEST_F(PlatformFile, DestructorClosesTheFile) {
  {
    dos_file f;
    ASSERT_EQ(0, f.open("d:\\d.txt", "w"));
    f.write("x\n");
  }
  EXPECT_EQ("x\r\n", read_file(tmp.host("d.txt")));
  // The destructor must have taken f off the list, or this call would use an object that no longer
  // exists.
  close_all_files();  // nothing left that points to the destroyed file
}

// The permission bits of a host file.
int mode_of(const std::string& host_path) {
  // Zeroed, so that a failed stat yields mode 0 and not leftover memory.
  struct stat st {};
  EXPECT_EQ(::stat(host_path.c_str(), &st), 0) << host_path;
  return static_cast<int>(st.st_mode & 07777);
}

// Files that hold passwords are the owner's alone from the moment they are
// created, also when an open for writing empties an old file; other files
// get the host's defaults; appending never changes a mode.
TEST_F(PlatformFile, OwnerOnlyFilesAreCreatedForTheOwnerAlone) {
  // A fixed umask makes the default mode predictable: 0666 less 022 is 0644, whatever the caller's
  // setting. The old mask is put back at the end because it holds for the whole process.
  mode_t mask = ::umask(022);
  dos_file f;
  ASSERT_EQ(0, f.open("d:\\secret.kv", "wb", share_mode::deny_none, file_access::owner_only));
  EXPECT_EQ(mode_of(tmp.host("secret.kv")), 0600) << "before anything is written";
  f.close();

  write_file(tmp.host("stale.$$$"), "old");
  ::chmod(tmp.host("stale.$$$").c_str(), 0644);
  // The file exists with 0644, and a creation mode has no effect on an existing file, so the open
  // has to change the mode itself.
  ASSERT_EQ(0, f.open("d:\\stale.$$$", "wb", share_mode::exclusive, file_access::owner_only));
  EXPECT_EQ(mode_of(tmp.host("stale.$$$")), 0600);
  f.close();

  ASSERT_EQ(0, f.open("d:\\plain.txt", "wb"));
  f.close();
  EXPECT_EQ(mode_of(tmp.host("plain.txt")), 0644);

  write_file(tmp.host("log.txt"), "old");
  ::chmod(tmp.host("log.txt").c_str(), 0640);
  ASSERT_EQ(0, f.open("d:\\log.txt", "ab", share_mode::deny_none, file_access::owner_only));
  f.close();
  EXPECT_EQ(mode_of(tmp.host("log.txt")), 0640);
  ::umask(mask);
}

// A host whose writes fail the way a full disk makes them fail.
class failing_host : public host_env_wrapper {
 public:
  using host_env_wrapper::host_env_wrapper;
  // Host calls report failure as minus errno. With the field at 0 the call goes through to the
  // wrapped host.
  long write(int fd, const void* b, size_t n) override {
    if (write_error) return -write_error;
    return target_.write(fd, b, n);
  }
  int open(const std::string& p, int f, int m) override {
    if (open_error) return -open_error;
    return target_.open(p, f, m);
  }
  // Closes the descriptor for real before reporting the failure, so that an injected error leaks
  // nothing.
  int close(int fd) override {
    int r = target_.close(fd);
    return close_error ? -close_error : r;
  }
  int write_error = 0;
  int open_error = 0;
  int close_error = 0;
};

TEST_F(PlatformFile, FailedFinalFlushIsReportedByClose) {
  failing_host faulty(host_);
  set_host(&faulty);
  faulty.write_error = ENOSPC;
  dos_file f;
  ASSERT_EQ(0, f.open("d:\\full.txt", "w"));
  EXPECT_EQ(6u, f.write("buffer"));  // taken into the buffer
  sys_errno = 0;
  EXPECT_EQ(-1, f.close());
  EXPECT_EQ(DOS_ENOSPC, sys_errno);
  // A failed close still closes: the caller cannot try again on the same object.
  EXPECT_FALSE(f.is_open());
  // faulty is a local object, so the global host must not point to it after the test.
  set_host(&host_);
}

TEST_F(PlatformFile, FailedWriteOfAFullBufferIsReportedAtOnce) {
  failing_host faulty(host_);
  set_host(&faulty);
  faulty.write_error = ENOSPC;
  dos_file f;
  ASSERT_EQ(0, f.open("d:\\full.bin", "wb"));
  // More than the buffer holds, so write itself has to call the host and meets the error before
  // close.
  std::string big(200000, 'x');
  EXPECT_LT(f.write(big), big.size());
  EXPECT_EQ(DOS_ENOSPC, sys_errno);
  EXPECT_TRUE(f.error());
  EXPECT_EQ(-1, f.flush());
  // With a different error from here on, DOS_EIO below can only come from a new attempt that close
  // makes, not from the old ENOSPC.
  faulty.write_error = EIO;
  EXPECT_EQ(-1, f.close());
  EXPECT_EQ(DOS_EIO, sys_errno);
  set_host(&host_);
}

TEST_F(PlatformFile, HostErrorsReachSysErrno) {
  failing_host faulty(host_);
  set_host(&faulty);
  struct fault_case {
    int host_errno;
    int dos;
  };
  // Plain numbers and not DOS_ names for the expected codes, so that the values themselves are
  // checked.
  const fault_case cases[] = {{EACCES, 6}, {EMFILE, 11}, {EROFS, 30}, {ENAMETOOLONG, 35}};
  for (const fault_case& c : cases) {
    faulty.open_error = c.host_errno;
    dos_file f;
    EXPECT_EQ(-1, f.open("d:\\x.txt", "w")) << c.host_errno;
    EXPECT_EQ(c.dos, sys_errno) << c.host_errno;
  }
  faulty.open_error = 0;
  // Nothing is written below, so the failure comes from the host's close and not from a flush.
  faulty.close_error = EIO;
  dos_file f;
  ASSERT_EQ(0, f.open("d:\\x.txt", "w"));
  EXPECT_EQ(-1, f.close());
  EXPECT_EQ(DOS_EIO, sys_errno);
  set_host(&host_);
}

TEST_F(PlatformFile, SyncWritesThrough) {
  dos_file f;
  ASSERT_EQ(0, f.open("d:\\s.txt", "wb"));
  f.write("sync");
  ASSERT_EQ(0, f.sync());
  // f is still open, so the bytes must have left the buffer through sync and not through close.
  EXPECT_EQ("sync", read_file(tmp.host("s.txt")));
}

}  // namespace
}  // namespace kestov

namespace kestov {
namespace {

// Counts truncations; everything else goes to the recording test host.
class truncate_counting_host : public testing::test_host {
 public:
  int truncate(int fd, int64_t size) override {
    ++truncations;
    return testing::test_host::truncate(fd, size);
  }
  int truncations = 0;
};

// An open that takes a lock cannot let the host empty the file while opening it, since that would
// come before the lock. It truncates in a separate call afterwards, and saves that call when there
// is nothing to remove.
TEST_F(PlatformFile, LockedWriteOpenEmptiesOnlyAFileThatHoldsBytes) {
  truncate_counting_host counting;
  set_host(&counting);
  struct open_case {
    const char* name;
    const char* before;  // nullptr: the file does not exist
    int truncations;
  };
  const open_case cases[] = {
      {"new.tic", nullptr, 0},
      {"empty.tic", "", 0},
      {"full.tic", "old contents", 1},
  };
  for (const open_case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.before) write_file(host(c.name), c.before);
    // The counter outlives each case and has to start from 0 again.
    counting.truncations = 0;
    dos_file f;
    ASSERT_EQ(0, f.open(std::string("d:\\") + c.name, "wb", share_mode::exclusive));
    f.write("new");
    ASSERT_EQ(0, f.close());
    EXPECT_EQ(c.truncations, counting.truncations);
    EXPECT_EQ("new", read_file(host(c.name)));
  }
  set_host(&host_);
}

}  // namespace
}  // namespace kestov
