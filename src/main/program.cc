#include "main/program.h"

#include <string>
#include <vector>

#include "config/config_file.h"
#include "log/log_file.h"
#include "log/messages.h"
#include "main/commands.h"
#include "util/home.h"
#include "platform/dos_error.h"
#include "platform/dos_process.h"
#include "util/program_id.h"

namespace kestov {

namespace {

void print_banner() {
  console_printf(2, "%s %s/%s --- Beta Version\n\n", PROGRAM_NAME, PROGRAM_BANNER_CPU, PROGRAM_PLATFORM);
  console_printf(2, "Erstellt am %s um %s (Linux, C++20)\n\n", __DATE__, __TIME__);
}

// The home directory is needed before anything else; without it there is no
// configuration and no log, so the reason goes to the console alone.
[[noreturn]] void home_failed() {
  const char* text = error_text();
  console_printf(1, "\"%s\": Fehler Nr.%i: %s.\n", MSG_HOME_LABEL, sys_errno, text);
  process_exit(3);
}

}  // namespace

int program_main(int argc, const char* const* argv) {
  print_banner();

  if (unsigned long memory = free_memory(); memory != 0) msg_out(2, "Freier Speicher: %lu bytes\n", memory);

  if (set_home_path(program_path(argc > 0 ? argv[0] : nullptr), "KESTOV") != 0) home_failed();

  command_args words = split_command_line(rebuild_command_line(argc, argv));
  if (words.empty()) {
    print_help(6);
    fatal_exit(1);
  }

  if (load_config() != 0) fatal_exit(2);
  if (check_config() != 0) fatal_exit(2);

  if (open_log(cfg().log_file) != 0) {
    report_open_error(cfg().log_file);
    fatal_exit(3);
  }

  fatal_exit(run_commands(words) != 0 ? 2 : 0);
}

}  // namespace kestov
