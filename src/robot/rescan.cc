#include "robot/rescan.h"

#include <algorithm>
#include <cstdint>
#include <new>
#include <string>
#include <vector>

#include "config/ftn_addr.h"
#include "log/log_file.h"
#include "log/messages.h"
#include "log/time_format.h"
#include "platform/dos_process.h"
#include "send/file_desc.h"
#include "send/send_frame.h"
#include "send/tic_writer.h"
#include "util/dir_list.h"
#include "util/text.h"

namespace kestov {

namespace {

constexpr const char* RESCAN_NOT_POSSIBLE = "Rescan nicht möglich: %s (%s)\r\n"_cp;
constexpr const char* REASON_NO_MEMORY =
    "Nicht genug Speicher, um Deinen Request auszuführen. Bitte wähle weniger Dateien mit \"R=n\""_cp;

constexpr int64_t SECONDS_PER_DAY = 86400;
// The count table is given this much room at once; a larger count grows it
// only as files are chosen, so that a count asked for in a request line never
// claims memory the area's files do not need.
constexpr size_t COUNT_TABLE_START = 1024;

// One file chosen by a rescan with a count limit.
struct rescan_file {
  std::string name;
  int32_t time = 0;
  int32_t size = 0;
};

// Whole days since the file's day; 0 for a file dated after today.
int64_t age_in_days(int64_t today, int32_t time) {
  int64_t age = today - static_cast<int64_t>(time) / SECONDS_PER_DAY;
  return age < 0 ? 0 : age;
}

bool is_chosen(const dir_entry& e, int64_t today, int max_days) {
  if (e.name.empty() || e.name[0] == '.') return false;
  if (max_days != 0 && age_in_days(today, e.time) > max_days) return false;
  if (e.mode & DIR_MODE_DIRECTORY) return false;
  return !is_area_housekeeping(e.name);
}

// The table keeps the newest files: a full table gives up its oldest entry
// (the last of equally old ones) for a strictly newer file, in place.
void keep_newest(std::vector<rescan_file>& table, size_t max_count, const dir_entry& e) {
  if (table.size() < max_count) {
    table.push_back({e.name, e.time, e.size});
    return;
  }
  size_t oldest = 0;
  for (size_t i = 1; i < table.size(); ++i)
    if (table[i].time <= table[oldest].time) oldest = i;
  if (e.time > table[oldest].time) table[oldest] = {e.name, e.time, e.size};
}

// What one rescan sends or shows, and its totals.
struct rescan_run {
  user_rec& link;
  area_rec area;  // the caller's copy, kept current by the sends (statistics)
  robot_request& request;
  bool show;
  std::string origin_line;  // the text of every TIC: "Origin <area address>\n"
  unsigned files = 0;
  unsigned long bytes = 0;

  void handle(const std::string& name, int32_t time, int32_t size) {
    ++files;
    bytes += static_cast<unsigned long>(static_cast<uint32_t>(size));
    if (show) {
      std::string when = format_local_time("%d.%m.%y  %H:%M:%S", time);
      netmail_printf(&request.reply, " > %-12s  %6liK  %s\r\n", name.c_str(), static_cast<long>(size) / 1024,
                     when.c_str());
      return;
    }
    tic_entry entry;
    init_tic_entry(entry, area.tag, name, origin_line, "RESCAN");
    entry.dest = link.addr[0];
    // A file that cannot be sent is reported by the send frame; the others go on.
    forward_to_link(entry, area, link, attach_sender_name(), RESCAN);
  }
};

int refuse(robot_request& request, const area_rec& area, const char* reason) {
  netmail_printf(&request.reply, RESCAN_NOT_POSSIBLE, area.tag.c_str(), reason);
  return 1;
}

}  // namespace

int rescan_area(user_rec& link, const area_rec& area, robot_request& request, int max_days, int max_count,
                bool show) {
  request.reply_needed = true;
  if (area.flags & AREA_PASSTHRU) return refuse(request, area, "Area ist passthrough.");
  if (!(link.default_mode & USERAREA_RECEIVE)) return refuse(request, area, "Du empfängst diese Area nicht."_cp);

  std::vector<rescan_file> table;
  if (max_count != 0) {
    // A negative count cannot size a table.
    bool sized = max_count > 0;
    if (sized) {
      try {
        table.reserve(std::min(static_cast<size_t>(max_count), COUNT_TABLE_START));
      } catch (const std::bad_alloc&) {
        sized = false;
      }
    }
    if (!sized) {
      report_no_memory("rescan_area(): rescan_data");
      return refuse(request, area, REASON_NO_MEMORY);
    }
  }
  if (!show) open_toss(RESCAN);

  dir_list* list = open_dir_list(area.dir);
  if (!list) {
    std::string reason = error_text();
    report_open_error(area.dir);
    return refuse(request, area, reason.c_str());
  }
  sort_dir_list(list, compare_entry_names);

  std::string count_text = max_count != 0 ? str_printf("  Max. Anzahl: %i", max_count) : std::string();
  std::string days_text = max_days != 0 ? str_printf("  Max. Tage  : %i", max_days) : std::string();
  msg_out(1, "Rescanne Area: %s%s%s", area.tag.c_str(), count_text.c_str(), days_text.c_str());
  netmail_printf(&request.reply, "Area rescannt       : %s%s%s\r\n", area.tag.c_str(), count_text.c_str(),
                 days_text.c_str());
  action_log("RESCANNED %-19s %s", format_addr(link.addr[0]).c_str(), area.tag.c_str());

  rescan_run run{link, area, request, show, std::string()};
  if (!show) {
    ftn_addr_domain origin;
    addr_with_domain(origin, area_own_address(area));
    run.origin_line = "Origin " + format_addr_domain(origin) + "\n";
  }

  const int64_t today = time_now() / SECONDS_PER_DAY;
  while (const dir_entry* e = read_dir_entry(list)) {
    if (!is_chosen(*e, today, max_days)) continue;
    if (max_count == 0)
      run.handle(e->name, e->time, e->size);
    else
      keep_newest(table, static_cast<size_t>(max_count), *e);
  }
  close_dir_list(list);
  for (const rescan_file& f : table) run.handle(f.name, f.time, f.size);

  if (max_count == 0 || max_days != 0)
    netmail_printf(&request.reply, " >   %u Dateien/%lu KByte gefunden.\r\n", run.files, run.bytes / 1024);
  if (!show) close_toss(RESCAN);
  return 0;
}

}  // namespace kestov
