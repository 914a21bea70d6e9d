// Host errno values onto the DOS run-time library's error table, by meaning.
#include "platform/dos_error.h"

#include <cerrno>

namespace kestov {

// One plain variable for the whole process. Nothing here resets it on success, so read it only
// after a call has reported failure.
int sys_errno = 0;

// Several host values share a number, so the result cannot be turned back into an errno.
int map_host_error(int host_errno) {
  switch (host_errno) {
    case 0: return DOS_ENOERR;
    case ENOENT: return DOS_ENOENT;
    case E2BIG: return DOS_E2BIG;
    case ENOEXEC: return DOS_ENOEXEC;
    case EBADF: return DOS_EBADF;
    case ENOMEM:
    case ENOBUFS: return DOS_ENOMEM;
    case EACCES: return DOS_EACCES;
    case EEXIST: return DOS_EEXIST;
    case EXDEV: return DOS_EXDEV;
    case EINVAL:
    case EILSEQ: return DOS_EINVAL;
    case ENFILE: return DOS_ENFILE;
    case EMFILE: return DOS_EMFILE;
    // A used-up quota counts as a full disk: either way there is no room to write.
    case ENOSPC:
    case EDQUOT: return DOS_ENOSPC;
    case EDOM: return DOS_EDOM;
    case ERANGE: return DOS_ERANGE;
    case EDEADLK: return DOS_EDEADLK;
    case EINTR: return DOS_EINTR;
    case ECHILD: return DOS_ECHILD;
    case EAGAIN: return DOS_EAGAIN;  // EWOULDBLOCK is the same number here
    case EBUSY: return DOS_EBUSY;
    case EFBIG:
    case EOVERFLOW: return DOS_EFBIG;  // a size the file cannot take
    case EIO: return DOS_EIO;
    case EISDIR: return DOS_EISDIR;
    case ENOTDIR: return DOS_ENOTDIR;
    case EMLINK:
    case ELOOP: return DOS_EMLINK;  // too many (symbolic) links
    case ENOTBLK: return DOS_ENOTBLK;
    case ENOTTY: return DOS_ENOTTY;
    case ENXIO: return DOS_ENXIO;
    case EPERM: return DOS_EPERM;
    case EPIPE: return DOS_EPIPE;
    case EROFS: return DOS_EROFS;
    case ESPIPE: return DOS_ESPIPE;
    case ESRCH: return DOS_ESRCH;
    case ETXTBSY: return DOS_ETXTBSY;
    case EFAULT: return DOS_EFAULT;
    case ENAMETOOLONG: return DOS_ENAMETOOLONG;
    case ENODEV: return DOS_ENODEV;
    case ENOLCK: return DOS_ENOLCK;
    case ENOSYS:
    case EOPNOTSUPP: return DOS_ENOSYS;  // ENOTSUP is the same number here
    case ENOTEMPTY: return DOS_ENOTEMPTY;
    // Also catches negative values: passing -ENOENT without turning its sign gives DOS_EIO, not
    // DOS_ENOENT.
    default: return DOS_EIO;
  }
}

// Call it only after a failure, since 0 would set DOS_ENOERR and still return -1. For -ENOSPC the
// sign is turned, sys_errno becomes 12, and the caller can return the -1 directly.
int fail_with_host_error(int negative_errno) {
  sys_errno = map_host_error(-negative_errno);
  return -1;
}

}  // namespace kestov
