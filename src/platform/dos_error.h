// The program-wide system error number, numbered like the DOS run-time library's
// error table (0-39), so that every "Fehler Nr.%i: %s" shows the number a sysop
// knows. Host errno values are translated in one place, map_host_error.
#pragma once

namespace kestov {

// The current system error number (0-39); set by every failing platform call
// and by helpers that report their own reasons.
extern int sys_errno;

// Numbers of the error table that the program sets or tests by name.
enum : int {
  DOS_ENOERR = 0,
  DOS_ENOENT = 1,
  DOS_E2BIG = 2,
  DOS_ENOEXEC = 3,
  DOS_EBADF = 4,
  DOS_ENOMEM = 5,
  DOS_EACCES = 6,
  DOS_EEXIST = 7,
  DOS_EXDEV = 8,
  DOS_EINVAL = 9,
  DOS_ENFILE = 10,
  DOS_EMFILE = 11,
  DOS_ENOSPC = 12,
  DOS_EDOM = 13,
  DOS_ERANGE = 14,
  DOS_EDEADLK = 15,
  DOS_EINTR = 16,
  DOS_ECHILD = 17,
  DOS_EAGAIN = 18,
  DOS_EBUSY = 19,
  DOS_EFBIG = 20,
  DOS_EIO = 21,
  DOS_EISDIR = 22,
  DOS_ENOTDIR = 23,
  DOS_EMLINK = 24,
  DOS_ENOTBLK = 25,
  DOS_ENOTTY = 26,
  DOS_ENXIO = 27,
  DOS_EPERM = 28,
  DOS_EPIPE = 29,
  DOS_EROFS = 30,
  DOS_ESPIPE = 31,
  DOS_ESRCH = 32,
  DOS_ETXTBSY = 33,
  DOS_EFAULT = 34,
  DOS_ENAMETOOLONG = 35,
  DOS_ENODEV = 36,
  DOS_ENOLCK = 37,
  DOS_ENOSYS = 38,
  DOS_ENOTEMPTY = 39,
};

// Host errno (positive) to the table's number by meaning; an errno without a
// DOS meaning gives DOS_EIO.
int map_host_error(int host_errno);

// Sets sys_errno from a failed host call's result (minus errno); returns -1.
int fail_with_host_error(int negative_errno);

}  // namespace kestov
