// The run state: everything one run of the program keeps from call to call
// (the home directory, the log, the configuration record and the tables, the
// netmail writer's caches, the send run with its counters, SeenBy buffer, dupe
// records and toss journal) hangs from one object, the_run(). Each layer owns
// the type of its own part and reaches it through its accessor (the_log(),
// the_config(), the_send_run() ...); a part is built on first use, so that a
// run, a tool or a test starts from a fresh state, and reset() drops every part
// at once. New state of a subsystem goes into its part, never into a global or
// a function static.
#pragma once

namespace kestov {

// Defined by the layers that own them, from the bottom up.
struct util_state;     // util/: home directory, the copy in progress
struct log_state;      // log/: the run's log and its settings
struct config_state;   // config/: KESTOV.CFG, the tables, account logs
struct netmail_state;  // netmail/: MSGID serials, directories checked, date
struct send_state;     // send/: counters, SeenBy buffer, dupe records, journal, TIC writer

// One part of the run state. The part is built where its type is complete (by
// the owning layer's accessor), and dropped from anywhere.
template <class T>
class run_part {
 public:
  run_part() = default;
  run_part(const run_part&) = delete;
  run_part& operator=(const run_part&) = delete;
  ~run_part() { reset(); }

  T& get() {
    if (!part_) {
      part_ = new T();
      drop_ = [](void* p) { delete static_cast<T*>(p); };
    }
    return *part_;
  }
  bool built() const { return part_ != nullptr; }
  void reset() {
    if (!part_) return;
    T* part = part_;
    part_ = nullptr;
    drop_(part);
  }

 private:
  T* part_ = nullptr;
  void (*drop_)(void*) = nullptr;
};

struct run_state {
  run_part<util_state> util;
  run_part<log_state> log;
  run_part<config_state> config;
  run_part<netmail_state> netmail;
  run_part<send_state> send;

  // Closes every open file, drops every part (the highest layer first) and
  // resets the platform's caches, current directories and error number: what
  // follows starts as a new run would.
  void reset();
};

// The one run state of the process.
run_state& the_run();

}  // namespace kestov
