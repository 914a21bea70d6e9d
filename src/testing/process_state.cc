// Resets every piece of process-wide state between tests. A subsystem that adds
// process-wide state adds its reset here.
#include "platform/dos_error.h"
#include "platform/dos_file.h"
#include "platform/dos_fs.h"
#include "platform/host_env.h"
#include "testing/fixture.h"

namespace kestov {
void reset_log_state();
void reset_home_state();
void reset_config_state();
void reset_netmail_state();
void reset_dupe_state();
void reset_file_ops_state();
void reset_tic_table_state();
void reset_refuse_state();
void reset_send_frame_state();
void reset_import_state();
void reset_account_log_state();
void reset_tic_writer_state();
}  // namespace kestov

namespace kestov::testing {

void reset_process_state() {
  close_all_files();
  reset_log_state();
  reset_home_state();
  reset_config_state();
  reset_netmail_state();
  reset_dupe_state();
  reset_file_ops_state();
  reset_tic_table_state();
  reset_refuse_state();
  reset_send_frame_state();
  reset_import_state();
  reset_account_log_state();
  reset_tic_writer_state();
  reset_dos_state();
  forget_console_charset();
  sys_errno = 0;
}

}  // namespace kestov::testing
