#include "util/run_state.h"

#include "platform/dos_error.h"
#include "platform/dos_file.h"
#include "platform/dos_fs.h"
#include "platform/host_env.h"

namespace kestov {

void run_state::reset() {
  close_all_files();
  send.reset();
  netmail.reset();
  config.reset();
  log.reset();
  util.reset();
  reset_dos_state();
  forget_console_charset();
  sys_errno = 0;
}

run_state& the_run() {
  // Never destroyed: the process ends through process_exit with the log and
  // files already closed, and no part may be torn down behind its back.
  static run_state* state = new run_state();
  return *state;
}

}  // namespace kestov
