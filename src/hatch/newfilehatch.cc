#include "hatch/newfilehatch.h"

#include "config/ftn_addr.h"
#include "config/tables.h"
#include "log/messages.h"
#include "log/time_format.h"
#include "platform/dos_process.h"
#include "send/file_desc.h"
#include "send/import.h"
#include "send/send_frame.h"
#include "send/tic_writer.h"
#include "util/dir_list.h"

namespace kestov {

namespace {

// The area's time of its last new-file hatch, as the record keeps it: a
// signed count of seconds.
int64_t last_hatch_time(const area_rec& area) { return static_cast<int32_t>(area.last_newfile_hatch); }

bool is_new_file(const dir_entry& e, int64_t since) {
  if (e.name.empty() || e.name[0] == '.' || (e.mode & DIR_MODE_DIRECTORY)) return false;
  if (is_area_housekeeping(e.name)) return false;
  // A file of exactly the last time is taken: it may have come in that second.
  return e.time >= since;
}

// Sends one file of the area as it lies; import_tic's result.
int send_new_file(area_rec& area, const std::string& name, std::string& text) {
  ftn_addr_domain origin;
  addr_with_domain(origin, area_own_address(area));
  text = "Origin " + format_addr_domain(origin) + "\n";
  tic_entry entry;
  init_tic_entry(entry, area.tag, name, text, "NEWFILEHATCH");
  return import_tic(entry, area, area.dir, true, true, false, NEWFILEHATCH);
}

// Every area that matches the pattern and takes part in new-file hatches,
// in table order. 0, or 1 when the area table cannot be loaded (reported).
template <class F>
int for_each_newfiles_area(const std::string& word, F visit) {
  if (load_areas() != 0) return 1;
  std::string pattern = word;
  area_rec area;
  for (int index = 0; find_area(pattern, area, index); ++index)
    if (area.flags & AREA_NEWFILES) visit(area);
  return 0;
}

}  // namespace

int newfilehatch_command(const command_args& args) {
  // Without an area the dispatcher has shown the help.
  if (args.empty()) return 0;
  int64_t date = 0;
  int options = parse_newfilehatch_args(date, args);
  if (options == NEWFILEHATCH_INVALID) return 1;
  const bool info = (options & NEWFILEHATCH_INFO) != 0;
  const bool simulate = (options & NEWFILEHATCH_SIMULATE) != 0;
  const bool sending = !info && !simulate;

  std::string text;
  if (sending) open_toss(NEWFILEHATCH);
  int result = 0;
  int loaded = for_each_newfiles_area(args[0], [&](area_rec& area) {
    if (info) {
      msg_out(0, "Area : %-23s  Letzter: %s", area.tag.c_str(),
              format_local_time("%A, %d.%m.%y %H:%M:%S", last_hatch_time(area)).c_str());
      return;
    }
    // A date given is this run's threshold only; it is never stored.
    int done = newfilehatch_area(area, simulate, text, date != 0 ? date : last_hatch_time(area));
    if (done == 0 && !simulate) {
      area.last_newfile_hatch = static_cast<uint32_t>(time_now());
      update_area(area);
    }
    result |= done;
  });
  if (sending) close_toss(NEWFILEHATCH);
  save_all();
  return result | loaded;
}

int newfilehatch_area(area_rec& area, bool simulate, std::string& text, int64_t since) {
  msg_out(0, "Area : %-23s  Letzter: %s", area.tag.c_str(), format_local_time("%d.%m.%y %H:%M:%S", since).c_str());
  dir_list* listing = open_dir_list(area.dir);
  if (!listing) {
    report_open_error(area.dir);
    return 1;
  }
  sort_dir_list(listing, compare_entry_names);

  unsigned count = 0;
  unsigned long total = 0;
  bool failed = false;
  while (const dir_entry* e = read_dir_entry(listing)) {
    if (!is_new_file(*e, since)) continue;
    msg_out(0, "-> Newfilehatch : %-12s  Datum: %17s  Größe: %8li"_cp, e->name.c_str(),
            format_local_time("%d.%m.%y  %H:%M:%S", e->time).c_str(), static_cast<long>(e->size));
    int sent = simulate ? IMPORT_DONE : send_new_file(area, e->name, text);
    if (sent == IMPORT_DONE) {
      ++count;
      total += static_cast<uint32_t>(e->size);
    } else if (sent != IMPORT_DUPE) {
      // The area's time stays, so that the file is offered again next time.
      failed = true;
    }
  }
  close_dir_list(listing);
  msg_out(1, "Gesamt:    Dateien : %12u\t\t\t   Größe: %8lu"_cp, count, total);
  console_write(1, "\n");
  return failed ? 1 : 0;
}

}  // namespace kestov
