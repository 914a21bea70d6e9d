#include "robot/notify.h"

#include <ctime>
#include <string>
#include <vector>

#include "config/ftn_addr.h"
#include "config/tables.h"
#include "log/messages.h"
#include "platform/dos_process.h"
#include "robot/notify_args.h"
#include "robot/reports.h"
#include "util/text.h"
#include "util/wildcard.h"

namespace kestov {

namespace {

bool chooses(const notify_selector& selector, const user_rec& link) {
  if (selector.by_name) return match_pattern(selector.pattern, upper_copy(link.name));
  return match_addr(selector.pattern, link.addr[0]) != 0;
}

}  // namespace

int notify_command(const command_args& args) {
  unsigned bits = 0;
  if (parse_notify_options(args, bits) != 0) return 1;
  if (load_users() != 0) return 1;
  std::vector<notify_selector> selectors = notify_selectors(args);

  int result = 0;
  for (int i = 0; i < user_count(); ++i) {
    user_rec link;
    if (!get_user_at(i, link)) break;
    // A link that several words choose is notified for each of them (with /a
    // only the first time).
    for (const notify_selector& selector : selectors)
      if (chooses(selector, link)) result |= notify_one(link, bits);
  }
  // The times of automatic notifies must reach users.kv, or the next run
  // notifies the same links again: a failed save fails the command.
  if (save_all() != 0) result = 1;
  return result;
}

int notify_one(user_rec& link, unsigned bits) {
  if ((bits & NOTIFY_AUTO) && !notify_due(link)) return 0;
  msg_out(1, "Erzeuge Notify für %s (%s)"_cp, link.name.c_str(), addr_text(link.addr[0]));
  int result = send_info(link, (bits & NOTIFY_DETAILED) != 0);
  if (bits & NOTIFY_LIST) result |= send_list(link);
  if (bits & NOTIFY_QUERY) result |= send_query(link);
  if (bits & NOTIFY_UNLINKED) result |= send_unlinked(link);
  if (bits & NOTIFY_HELP) result |= send_help(link);
  if (bits & NOTIFY_STATEMENT) result |= send_statement(link);
  if (bits & NOTIFY_STATS) result |= send_statistics(link);
  return result;
}

int notify_due(user_rec& link) {
  if (!(link.state & USER_NOTIFY)) return 0;
  int64_t now = time_now();
  std::tm today = local_time(now);
  std::tm last = local_time(link.last_notify);
  if (today.tm_year == last.tm_year && today.tm_mon == last.tm_mon) return 0;
  link.last_notify = static_cast<uint32_t>(now);
  update_user(link);
  return 1;
}

}  // namespace kestov
