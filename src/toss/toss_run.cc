/*
 * Runs the toss as one pass over a single table: the scan fills it, reading and tossing work
 * through its entries, and the cleanup releases it. The summary comes last because it prints the
 * run counters and the bad TIC count, which the earlier phases raise. If the scan finds nothing,
 * the run ends early, with no save and no summary.
 */
#include "toss/toss_run.h"

#include "config/tables.h"
#include "log/messages.h"
#include "util/home.h"
#include "platform/dos_process.h"
#include "send/send_frame.h"
#include "send/tic_archive.h"
#include "toss/inbound_scan.h"
#include "send/refuse.h"
#include "toss/tic_parser.h"
#include "toss/validate.h"

namespace kestov {

int toss_command(const command_args&) {
  msg_out(2, "Scanne Inbound nach TICs \b");
  int64_t start = time_now();
  // check_file adds to the dupe count during the toss, so it must be zero before the first TIC is
  // handled.
  run_counters().dupes = 0;
  set_bad_tic_count(0);

  tic_table table;
  unsigned found = 0;
  unsigned counted = 0;
  if (scan_inbound(table, found, counted) == 0) {
    free_tic_memory(table);
    msg_out(1, "Keine TICs gefunden - nichts zu tun!");
    // TICs that earlier commands left for the links' archives are packed.
    pack_tic_dirs();
    return 0;
  }
  msg_out(2, "%u TICs gefunden.", found);
  read_tics(table, found);
  if (unsigned long free = free_memory(); free != 0) msg_out(2, "Verbleibender Speicher: %lu bytes\n", free);

  msg_out(2, "Tosse eingehende Dateien:");
  toss_tics(table, found);

  msg_out(LEVEL_CONSOLE, "\n");
  msg_out(2, "%s", "Räume auf."_cp);
  free_tic_texts(table, counted);
  save_all();
  // The clock is read after save_all, so time spent saving also lowers the rates.
  toss_summary(time_now() - start, found);
  return 0;
}

void free_tic_texts(tic_table& table, unsigned count) {
  for (unsigned i = 0; i < count && i < table.size(); ++i) {
    tic_entry entry;
    if (get_ticdata(table, i, entry) != 0) {
      report_object_error("TIC");
      continue;
    }
    if (entry.text.empty()) continue;
    entry.text = std::string();
    // get_ticdata filled a local entry, so the emptied text reaches the table only by this write.
    put_ticdata(table, i, entry);
  }
  free_tic_memory(table);
}

void toss_summary(int64_t seconds, unsigned tic_count) {
  const send_counters& c = run_counters();
  msg_out(0, "TICs    : %7u     Import  : %7u  Export  : %7u", tic_count, c.imported, c.exported);
  msg_out(0, "Passthru: %7u     Dupe    : %7u  Bad     : %7u", c.passthru, c.dupes, bad_tic_count());
  // The rates of a run that took less than a second are those of one second.
  double rate_seconds = seconds > 0 ? static_cast<double>(seconds) : 1.0;
  // 3725 seconds print as 1:02:05: 3725 / 3600 is 1, the remaining 125 / 60 is 2, and 5 are left.
  msg_out(0, "Tosszeit: %3i:%02i:%02i   TICs/Sek:  In: %.2f  Out: %.2f", static_cast<int>(seconds / 3600),
          static_cast<int>(seconds % 3600 / 60), static_cast<int>(seconds % 60), c.imported / rate_seconds,
          c.exported / rate_seconds);
  msg_out(0, "Inbound : %9lu b Outbound: %9lu b", static_cast<unsigned long>(c.in_bytes),
          static_cast<unsigned long>(c.out_bytes));
}

}  // namespace kestov
