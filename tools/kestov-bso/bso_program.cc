/*
 * Turns the words of the command line into runs of bso_out and bso_in on one shared bso_node. The
 * words are checked as a whole first; then home directory, configuration, node data and log follow
 * in that order, and a failing step ends the process. The log path is built from the home
 * directory, so the log can only be opened once that is set. The results of the commands are
 * combined into one exit code at the end.
 */
#include "bso_program.h"

#include <string>
#include <vector>

#include "bso/bso_in.h"
#include "bso/bso_node.h"
#include "bso/bso_out.h"
#include "config/config_file.h"
#include "log/log_file.h"
#include "log/messages.h"
#include "platform/cp437.h"
#include "platform/dos_error.h"
#include "platform/dos_process.h"
#include "util/home.h"
#include "util/program_id.h"
#include "util/text.h"

namespace kestov {

namespace {

constexpr const char* LOG_FILE = "bso.log";

constexpr const char* HELP =
    "kestov-bso: Netmail und Dateien zwischen Kestovar und dem Binkley-Outbound\n"
    "\n"
    "  kestov-bso out     übergibt die Netmails, die Kestovar für andere Systeme\n"
    "                     geschrieben hat, mit ihren Dateien an den Outbound\n"
    "  kestov-bso in      entpackt die Netmail-Pakete des Inbounds und des Secure\n"
    "                     Inbounds in das Netmail-Verzeichnis\n"
    "  kestov-bso in out  beides, von links nach rechts\n"
    "  kestov-bso -h      diese Hilfe\n"
    "\n"
    "Das Home-Verzeichnis ist KESTOV, sonst das Verzeichnis des Programms. Der\n"
    "Outbound und die Paketpasswörter kommen aus [bso] und packet_password in\n"
    "kestov.toml (kestov-setup compile schreibt sie nach bso.cfg). Das Log ist\n"
    "bso.log im Home-Verzeichnis.\n"
    "\n"
    "Exit-Codes: 0 fertig, 1 falsche Parameter, 2 Konfiguration unbrauchbar oder\n"
    "Arbeit für den nächsten Lauf übrig, 3 Home-Verzeichnis oder Logdatei\n"
    "unbrauchbar (läuft kestov-bso schon?).\n"_cp;

enum class bso_command { none, out, in };

// Ignores case, so bso_program_main can still look up a word after it has been upper-cased for the
// message. An unknown word gives none.
bso_command command_of(const std::string& word) {
  if (equal_nocase(word, "out")) return bso_command::out;
  if (equal_nocase(word, "in")) return bso_command::in;
  return bso_command::none;
}

bool asks_for_help(const std::string& word) {
  return word == "-h" || word == "--help" || word == "-?" || word == "/?" || equal_nocase(word, "help");
}

[[noreturn]] void home_failed() {
  const char* text = error_text();
  console_printf(1, "\"%s\": Fehler Nr.%i: %s.\n", MSG_HOME_LABEL, sys_errno, text);
  process_exit(3);
}

}  // namespace

int bso_program_main(int argc, const char* const* argv) {
  // With argc 0 there is no program name to skip, and the range is empty.
  std::vector<std::string> words(argv + (argc > 0 ? 1 : 0), argv + argc);
  if (!words.empty() && asks_for_help(words[0])) {
    console_write(1, HELP);
    process_exit(0);
  }
  console_printf(2, "%s %s/%s --- kestov-bso\n\n", PROGRAM_NAME, PROGRAM_BANNER_CPU, PROGRAM_PLATFORM);
  if (words.empty()) {
    console_write(1, HELP);
    process_exit(1);
  }
  // The whole list is checked before the first command runs: "out foo" ends with code 1 and hands
  // nothing over.
  for (const std::string& word : words) {
    if (command_of(word) != bso_command::none) continue;
    msg_out(0, "Ungültiges Kommando: \"%s\"!\n"_cp, word.c_str());
    console_write(1, "\n");
    console_write(1, HELP);
    process_exit(1);
  }

  if (set_home_path(program_path(argc > 0 ? argv[0] : nullptr), "KESTOV") != 0) home_failed();
  if (load_config() != 0 || check_config() != 0) fatal_exit(2);
  bso_node node;
  if (load_bso_node(node) != 0) fatal_exit(2);
  std::string log = home_dir() + LOG_FILE;
  if (open_log(log) != 0) {
    report_open_error(log);
    fatal_exit(3);
  }

  int result = 0;
  for (std::string word : words) {
    str_upper(word);
    console_write(1, "\n");
    msg_out(0, "Führe Kommando \"%s\" aus"_cp, word.c_str());
    console_write(1, "\n");
    // The call stands on the right of |=, so a command runs even when an earlier one returned
    // non-zero. Results 1 and 0 combine to 1, which ends as exit code 2.
    result |= command_of(word) == bso_command::out ? bso_out(node) : bso_in(node);
    flush_run_logs(true);
  }
  fatal_exit(result != 0 ? 2 : 0);
}

}  // namespace kestov
