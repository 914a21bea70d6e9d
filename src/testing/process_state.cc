// Every piece of process-wide state lives in the run state (or in the
// platform, which the run state resets with it): one call resets it all.
#include "testing/fixture.h"
#include "util/run_state.h"

namespace kestov::testing {

void reset_process_state() { the_run().reset(); }

}  // namespace kestov::testing
