// The util layer's part of the run state.
#pragma once

#include <cstdint>
#include <string>

#include "util/run_state.h"

namespace kestov {

struct util_state {
  std::string home;        // the home directory, lower case, ending in a backslash
  int64_t copy_size = 0;   // size of the file being copied, for the percentage shown
};

inline util_state& the_util() { return the_run().util.get(); }

}  // namespace kestov
