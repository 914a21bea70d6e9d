// A host that stops a run at a chosen change of the disk, for the tests that
// stop a run at every write and check what the next run makes of it.
#pragma once

#include <fcntl.h>

#include <cerrno>
#include <string>

#include "platform/host_env.h"
#include "testing/fixture.h"

namespace kestov::testing {

// Changes of the disk counted one by one: creating or opening a file for
// writing, a write, a rename, a delete, a truncation, a new directory. At the
// chosen one the host either ends the process, as a kill would (the change
// does not happen, and no later change reaches the disk), or refuses that
// one change as a full disk would and lets the run go on. The stopped run has
// a process id of its own, which is gone afterwards, as the next run (a new
// process) would find it.
class stopping_host : public host_env_wrapper {
 public:
  static constexpr int KILLED_PID = 4000001;

  using host_env_wrapper::host_env_wrapper;
  enum class mode { none, kill, refuse };

  void arm(mode m, int at) {
    mode_ = m;
    at_ = at;
    count_ = 0;
    fired_ = false;
    dead_ = false;
  }
  bool fired() const { return fired_; }
  int changes() const { return count_; }

  int open(const std::string& p, int f, int m) override {
    if ((f & (O_WRONLY | O_RDWR | O_CREAT | O_TRUNC | O_APPEND)) && stop_here()) return -ENOSPC;
    return target_.open(p, f, m);
  }
  long write(int fd, const void* b, size_t n) override { return stop_here() ? -ENOSPC : target_.write(fd, b, n); }
  int rename(const std::string& a, const std::string& b) override { return stop_here() ? -EIO : target_.rename(a, b); }
  int rename_new(const std::string& a, const std::string& b) override {
    return stop_here() ? -EIO : target_.rename_new(a, b);
  }
  int unlink(const std::string& p) override { return stop_here() ? -EIO : target_.unlink(p); }
  int truncate(int fd, int64_t s) override { return stop_here() ? -EIO : target_.truncate(fd, s); }
  int mkdir(const std::string& p) override { return stop_here() ? -ENOSPC : target_.mkdir(p); }
  int process_id() override { return mode_ != mode::none ? KILLED_PID : target_.process_id(); }
  bool process_exists(int pid) override { return pid != KILLED_PID && target_.process_exists(pid); }

 private:
  // True when this change must not happen.
  bool stop_here() {
    if (dead_) return true;
    if (mode_ == mode::none || fired_) return false;
    if (++count_ != at_) return false;
    fired_ = true;
    if (mode_ == mode::kill) {
      dead_ = true;
      throw process_exit_called{137};
    }
    return true;
  }

  mode mode_ = mode::none;
  int at_ = 0;
  int count_ = 0;
  bool fired_ = false;
  bool dead_ = false;
};

}  // namespace kestov::testing
