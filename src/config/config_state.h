// The config layer's part of the run state: the configuration record, the
// tables with their indices, which of them are loaded and changed, and the
// account lines waiting to be written.
#pragma once

#include <string>
#include <unordered_map>
#include <vector>

#include "config/config_file.h"
#include "config/table_state.h"
#include "util/run_state.h"

namespace kestov {

// One account log file the run has written to or collected lines for.
struct account_file {
  std::string name;   // as built for the first line, used to open and report
  std::string lines;  // waiting to be written, "\n" line ends
  // Whether the run has decided if the file is new. A file whose lines could
  // not be written is decided again with its next line: when it still does
  // not exist then, its first lines are the AlreadyLinked ones once more.
  bool decided = false;
};

struct config_state {
  cfg_rec record;  // KESTOV.CFG as loaded, changed by the run
  // TABLE_* bits (config/table_flags.h): read into memory / to be written back.
  unsigned tables_loaded = 0;
  unsigned tables_changed = 0;
  table_detail::table_state tables;
  // The account log files in the order the run met them; the index is keyed
  // by the lower-cased name, since DOS names ignore case.
  std::vector<account_file> account_files;
  std::unordered_map<std::string, size_t> account_index;
  // The texts addr_text and addr_domain_text last gave.
  std::string addr_text;
  std::string addr_domain_text;
};

inline config_state& the_config() { return the_run().config.get(); }

}  // namespace kestov
