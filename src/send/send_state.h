// The send layer's part of the run state: the counters and the SeenBy buffer
// of the open send run, the dupe database, the toss journal, the refused TICs
// counted, and what the TIC writer keeps from one copy to the next.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "config/ftn_addr.h"
#include "platform/dos_file.h"
#include "send/dupe_db.h"
#include "send/import.h"
#include "send/send_frame.h"
#include "send/tic_writer.h"
#include "util/run_state.h"

namespace kestov {

struct dupe_header {
  std::string signature;
  int16_t compatibility = 0;
  int32_t count = 0;
};


// The open database: one per process.
struct dupe_state {
  dos_file file;
  std::string path;
  dupe_header header;
  std::vector<duperec> records;  // the records the file held at open
  int32_t count_at_open = 0;
  bool records_read = false;
  bool records_sorted = false;
  // Records added during this run, kept sorted by key: a file that arrives
  // twice in one run is a duplicate the second time.
  std::vector<duperec> added;
};

// The toss journal (see import.cc for its lines).
struct journal_entry {
  journal_record record;
  std::string from;
  std::string repacked;
  bool move_started = false;
  bool done = false;
};


struct journal_state {
  bool active = false;
  dos_file file;
  // The unfinished records of the earlier run, by TIC path.
  std::map<std::string, journal_entry> earlier;
  // This run's records, by TIC path.
  std::map<std::string, journal_entry> current;
  // The record of current that journal_note found last; cleared with current.
  std::pair<const std::string, journal_entry>* last_noted = nullptr;
};

// The name next_tic_name found free last, and the generation of its directory
// it was found free in: write_tic, called right after for that name, creates
// it exclusively without looking the name up again.
struct free_tic_name {
  std::string path;
  uint64_t generation = 0;
};

// The Path line this system adds. Every copy sent within one second from one
// address gets the same line, so it is made once for them.
struct own_path_line {
  ftn_addr own{};
  int64_t now = 0;
  std::string line;
};

// The lines of a TIC text by keyword: the value positions of the lines that
// begin with each keyword, and the starts of the lines that begin with none.
struct tic_lines {
  std::array<std::vector<size_t>, TIC_KEYWORD_COUNT> values;
  std::vector<size_t> others;
};

struct tic_writer_cache {
  free_tic_name last_free_tic;
  own_path_line last_path_line;
  // The lines of the TIC text last sorted: a file goes to many links in a row,
  // each getting a TIC made from the same text.
  std::string sorted_text;
  tic_lines sorted;
  bool sorted_valid = false;
  // One buffer for the content of every TIC of the run.
  std::string content;
};

struct send_state {
  send_state() = default;
  send_state(const send_state&) = delete;
  send_state& operator=(const send_state&) = delete;
  ~send_state() { free_seenby_buffer(seenby); }

  send_counters counters;
  seenby_buffer* seenby = nullptr;  // of the open send run; owned
  uint32_t bad_tics = 0;            // TICs refused in this run
  dupe_state dupe;                  // the open dupe database: one per run
  journal_state journal;
  std::string journal_line;         // one buffer for every journal line
  tic_writer_cache tic_writer;
  // The files.bbs of the area a rescan sends from, read once for all its
  // files while the send run lasts (empty tag: none read).
  std::string rescan_bbs_area;
  std::string rescan_bbs_text;
};

inline send_state& the_send_run() { return the_run().send.get(); }

}  // namespace kestov
