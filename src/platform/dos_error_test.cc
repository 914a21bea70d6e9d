/*
 * Tests the errno translation in three ways: chosen host values against their table numbers, a
 * sweep showing that the results stay within 0-39 and reach each of them, and the helper that
 * stores the number and returns -1.
 */
#include "platform/dos_error.h"

#include <gtest/gtest.h>

#include <cerrno>

namespace kestov {
namespace {

TEST(PlatformErrorMap, HostErrorsMapByMeaning) {
  struct map_case {
    int host;
    int dos;
  };
  // The expected numbers are written out instead of using the DOS_ names, so renumbering the enum
  // fails here.
  const map_case cases[] = {
      {0, 0},              {ENOENT, 1},        {E2BIG, 2},   {ENOEXEC, 3},       {EBADF, 4},
      {ENOMEM, 5},         {EACCES, 6},        {EEXIST, 7},  {EXDEV, 8},         {EINVAL, 9},
      {ENFILE, 10},        {EMFILE, 11},       {ENOSPC, 12}, {EDOM, 13},         {ERANGE, 14},
      {EDEADLK, 15},       {EINTR, 16},        {ECHILD, 17}, {EAGAIN, 18},       {EWOULDBLOCK, 18},
      {EBUSY, 19},         {EFBIG, 20},        {EIO, 21},    {EISDIR, 22},       {ENOTDIR, 23},
      {EMLINK, 24},        {ENOTBLK, 25},      {ENOTTY, 26}, {ENXIO, 27},        {EPERM, 28},
      {EPIPE, 29},         {EROFS, 30},        {ESPIPE, 31}, {ESRCH, 32},        {ETXTBSY, 33},
      {EFAULT, 34},        {ENAMETOOLONG, 35}, {ENODEV, 36}, {ENOLCK, 37},       {ENOSYS, 38},
      {ENOTEMPTY, 39},
      // Host errors without a DOS number of their own, by the nearest meaning.
      {EDQUOT, 12},        {ELOOP, 24},        {EOVERFLOW, 20}, {ENOBUFS, 5},   {ENOTSUP, 38},
      {EILSEQ, 9},
      // No DOS meaning at all: an I/O error.
      {ETIMEDOUT, 21},     {ECONNREFUSED, 21}, {ESTALE, 21}, {12345, 21},
  };
  for (const map_case& c : cases)
    EXPECT_EQ(c.dos, map_host_error(c.host)) << "errno " << c.host;
}

TEST(PlatformErrorMap, EveryTableNumberIsReachable) {
  bool seen[40] = {};
  for (int e = 0; e < 200; ++e) {
    int d = map_host_error(e);
    // These two must stop the test, because d indexes seen right after.
    ASSERT_GE(d, 0) << "errno " << e;
    ASSERT_LT(d, 40) << "errno " << e;
    seen[d] = true;
  }
  for (int d = 0; d < 40; ++d) EXPECT_TRUE(seen[d]) << "table number " << d;
}

TEST(PlatformErrorMap, FailWithHostErrorSetsNumberAndReturnsMinusOne) {
  // Starting from 0 rules out a leftover number. The second failure shows that a new error
  // replaces the old one.
  sys_errno = 0;
  EXPECT_EQ(-1, fail_with_host_error(-ENOSPC));
  EXPECT_EQ(DOS_ENOSPC, sys_errno);
  EXPECT_EQ(-1, fail_with_host_error(-EACCES));
  EXPECT_EQ(DOS_EACCES, sys_errno);
  // The variable outlives the test, so it is cleared for whatever runs next in this process.
  sys_errno = 0;
}

}  // namespace
}  // namespace kestov
