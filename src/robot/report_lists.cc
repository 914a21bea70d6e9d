// The area lists and statistics blocks of the robot's reports.
#include <string>

#include "config/tables.h"
#include "log/time_format.h"
#include "platform/dos_process.h"
#include "robot/reports.h"
#include "util/text.h"

namespace kestov {

const char* const LINK_STATS_TEXT =
    "\r\nEinige Statistiken seit %s (%li Tage):\r\n\r\n"
    "Das letzte Mal, dass Du Dateien von meinem System empfangen/an mein System gesendet hast war am %s "
    "(vor %li Tagen).\r\n\r\n"
    "Bisher hast Du %lu KB/%lu Dateien empfangen und %lu KB/%lu Dateien gesendet.\r\n\r\n"
    "Das sind durchschnittlich %lu KB/%lu Dateien pro Tag.\r\n";

const char* const AREA_STATS_TEXT =
    "\r\nStatistik seit    : %s (%li Tag(e))\r\n"
    "Letzter Vorgang   : %s (%li Tag(e))\r\n"
    "KB empfangen      : %lu\r\n"
    "Dateien empfangen : %lu\r\n"
    "KB gesendet       : %lu\r\n"
    "Dateien gesendet  : %lu\r\n"
    "KB pro Tag        : %lu\r\n"
    "Dateien pro Tag   : %lu\r\n\r\n";

namespace {

constexpr int64_t SECONDS_PER_DAY = 86400;
constexpr unsigned LAST_GROUP = 254;

std::string stats_time(uint32_t t) {
  char text[40];
  format_time(text, sizeof text, "%A, %d. %B %y %H:%M:%S", local_time(t));
  return text;
}

// A link may have the area: its level reaches the area's and the area's group
// is one of its groups.
bool area_available(const user_rec& link, const area_rec& area) {
  return link.level >= area.level && has_group_access(link, area.group);
}

// Whether the link holds a subscription to exactly this tag. find_subscription
// takes the tag as a pattern, so a match is checked for the tag itself.
bool subscribed(const user_rec& link, const area_rec& area) {
  user_rec copy = link;
  userarea_rec entry;
  for (int index = 0;; ++index) {
    std::string pattern = area.tag;
    if (!find_subscription(copy, pattern, entry, index)) return false;
    if (equal_nocase(entry.tag, area.tag)) return true;
  }
}

void write_group_header(const group_rec& group, reply_msg** msg) {
  netmail_printf(msg,
                 "\r\n >      %-50.50s       KB/T  Files/T\r\n"
                 "------------------------------------------------------------------------------\r\n\r\n",
                 group.name.c_str());
}

// The per-group part of a list: 0, or 1 when the area table cannot be loaded.
int list_by_group(const user_rec& link, reply_msg** msg, int mode, unsigned& groups) {
  for (unsigned number = 0; number <= LAST_GROUP; ++number) {
    group_rec group;
    if (!has_group_access(link, number) || !find_group(number, group)) continue;
    ++groups;
    write_group_header(group, msg);
    if (load_areas()) return 1;
    area_rec area;
    for (int i = 0; get_area_at(i, area); ++i)
      if (area.group == number && link.level >= area.level) area_line(link, area, msg, mode);
  }
  netmail_printf(msg, "\r\nDies ist eine alphabetische Liste:\r\n\r\n");
  return 0;
}

}  // namespace

transfer_stats link_stats(const user_rec& link) {
  return {link.stats_since, link.last_transfer, link.bytes_to, link.files_to, link.bytes_from, link.files_from};
}

transfer_stats area_stats(const area_rec& area) {
  return {area.stats_since,    area.last_activity, area.bytes_received,
          area.files_received, area.bytes_sent,    area.files_sent};
}

void print_stats(const transfer_stats& stats, reply_msg** msg, const char* text) {
  if (stats.last == 0) return;
  std::string first = stats_time(stats.since);
  std::string last = stats_time(stats.last);
  long today = static_cast<long>(time_now() / SECONDS_PER_DAY);
  long days_first = today - static_cast<long>(stats.since / SECONDS_PER_DAY);
  long days_last = today - static_cast<long>(stats.last / SECONDS_PER_DAY);
  // A start stamped in the future (a clock set wrong) must not divide by
  // zero or by a negative count: such a record averages over one day.
  unsigned long per = days_first >= 0 ? static_cast<unsigned long>(days_first) + 1 : 1;
  netmail_printf(msg, text, first.c_str(), days_first, last.c_str(), days_last,
                 static_cast<unsigned long>(stats.bytes_received / 1024),
                 static_cast<unsigned long>(stats.files_received), static_cast<unsigned long>(stats.bytes_sent / 1024),
                 static_cast<unsigned long>(stats.files_sent), (stats.bytes_received / per) / 1024,
                 stats.files_received / per);
}

int area_line(const user_rec& link, const area_rec& area, reply_msg** msg, int mode) {
  bool is_subscribed = subscribed(link, area);
  if (!is_subscribed && !area_available(link, area)) return 0;
  // Rates per day since the area's statistics began; a start later than now
  // counts like one of today (no rates) instead of dividing by zero.
  long days = static_cast<long>((time_now() - static_cast<int64_t>(area.stats_since)) / SECONDS_PER_DAY);
  unsigned long kb_per_day = 0;
  unsigned long files_per_day = 0;
  if (days > 0) {
    kb_per_day = (area.bytes_received / static_cast<unsigned long>(days + 1)) / 1024;
    files_per_day = area.files_received / static_cast<unsigned long>(days + 1);
  }
  char mark = is_subscribed ? '*' : ' ';
  switch (mode) {
    case LIST_QUERY:
      if (is_subscribed)
        netmail_printf(msg, "%-17s %-42.42s %8lu %8lu\r\n", area.tag.c_str(), area.desc.c_str(), kb_per_day,
                       files_per_day);
      break;
    case LIST_ALL:
      netmail_printf(msg, "%c %-15s %-42.42s %8lu %8lu\r\n", mark, area.tag.c_str(), area.desc.c_str(), kb_per_day,
                     files_per_day);
      break;
    case LIST_UNLINKED:
      if (!is_subscribed)
        netmail_printf(msg, "%-17s %-42.42s %8lu %8lu\r\n", area.tag.c_str(), area.desc.c_str(), kb_per_day,
                       files_per_day);
      break;
    case LIST_STATISTICS:
      netmail_printf(msg, "%c %-15s %s\r\n", mark, area.tag.c_str(), area.desc.c_str());
      print_stats(area_stats(area), msg, AREA_STATS_TEXT);
      break;
    default:
      break;
  }
  return is_subscribed ? 1 : 0;
}

int list_areas(const user_rec& link, reply_msg** msg, int mode) {
  unsigned groups = 0;
  if (mode != LIST_STATISTICS && list_by_group(link, msg, mode, groups) != 0) return 1;
  if (load_areas()) return 1;
  unsigned available = 0;
  unsigned active = 0;
  area_rec area;
  for (int i = 0; get_area_at(i, area); ++i) {
    if (area_available(link, area)) ++available;
    if (area_line(link, area, msg, mode)) ++active;
  }
  if (mode != LIST_STATISTICS)
    netmail_printf(msg, "\r\nVerfuegbare Grupppen: %u  Verfuegbare Areas: %u  Aktive Areas: %u\r\n", groups, available,
                   active);
  return 0;
}

}  // namespace kestov
