// The netmail layer's part of the run state: what the writer remembers of
// netmail directories, the MSGID serials it gave out, and the date it wrote.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "util/run_state.h"

namespace kestov {

// What we know of one netmail directory since we last listed it. A hub's
// netmail directory can hold tens of thousands of messages, so it is listed
// once and then trusted while the file layer vouches that every change since
// was our own: its generation number stays the same (one stat of the
// directory). Another program's change (a message added or sent and removed)
// gives a new generation, and the directory is listed again. A number taken
// in the moment between our check and our create is never overwritten: every
// message file is created exclusively and moves on to the next number when
// its number is taken.
// Deleting the highest message lowers highest to the next one below without
// listing again: numbers keeps, sorted, the number of every message name
// listed or created since (one per name, so another spelling of a number
// keeps it), less those we removed.
struct known_dir {
  int32_t highest = 0;
  uint64_t generation = 0;  // 0: list again before the next message
  std::vector<int32_t> numbers;
  bool numbers_known = true;  // false: a change went by them; list again instead
};

// The MSGID serials of this run (msgid_serial.h): the next one to give out
// and how far the home directory's record covers.
struct serial_source {
  bool started = false;
  uint64_t next = 0;       // the lowest serial still free in this run
  uint64_t reserved = 0;   // serials below this one are on record
  uint64_t block = 0;      // the size of the next reservation
  bool recording = true;   // false without a home directory, or once writing failed
};

// The header's date, made once per second: a run writes many messages within one.
struct dated {
  int64_t now = 0;
  std::string text;
};

struct netmail_state {
  std::unordered_map<std::string, known_dir> known_dirs;  // by the directory as the caller spells it
  serial_source serials;
  dated last_date;
  // One buffer for the control lines of every message of the run.
  std::string kludges;
  // The messages made while a piece of work that may be taken back runs
  // (record_messages_made): directory and number.
  bool recording = false;
  std::vector<std::pair<std::string, int32_t>> recorded;
  // Told of each recorded message as soon as its file exists (a journal).
  std::function<void(const std::string&, int32_t)> made_hook;
};

inline netmail_state& the_netmail() { return the_run().netmail.get(); }

}  // namespace kestov
