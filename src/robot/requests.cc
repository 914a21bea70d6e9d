#include "robot/requests.h"

#include <climits>
#include <string>
#include <string_view>

#include "config/ftn_addr.h"
#include "config/tables.h"
#include "log/log_file.h"
#include "log/messages.h"
#include "platform/dos_file.h"
#include "robot/reports.h"
#include "robot/rescan.h"
#include "send/area_create.h"
#include "util/home.h"
#include "util/text.h"
#include "util/wildcard.h"

namespace kestov {

namespace {

constexpr const char* REPLY_LINKED = "Area bestellt       : %s\r\n";
constexpr const char* REPLY_ALREADY_ACTIVE = "Area bereits aktiv  : %s\r\n";
constexpr const char* REPLY_RELINKED = "Area relinked       : %s\r\n";
constexpr const char* REPLY_UNLINKED = "Area abbstellt      : %s\r\n";
constexpr const char* REPLY_NOT_ACTIVE = "Area nicht aktiv    : %s\r\n";
constexpr const char* REPLY_MANDATORY = " >   Kann eine Pflichtarea nicht abschalten (\"%s\")!\r\n";
constexpr const char* REPLY_NOT_FOUND = "Nicht gefunden      : %s\r\n";
constexpr const char* REPLY_ORDERED = "Beim Uplink bestellt: %s\r\n";
constexpr const char* REPLY_RESCAN_NOT_POSSIBLE = "Rescan nicht möglich: %s (%s)\r\n"_cp;
constexpr const char* REPLY_NOT_AUTHORISED = " >   Du bis nicht autorisiert zum %s.\r\n";
constexpr const char* REPLY_INVALID_OPTION = " >   Ungültige Option '%c' in Arearequest für \"%s\"\r\n"_cp;

// Lines of an uplink's area list are cut to this length; the rest is dropped.
constexpr size_t MAX_LIST_LINE = 255;

// A decimal number as the C library's atoi reads it (leading white space, a
// sign, digits), but held within int instead of overflowing.
int read_number(std::string_view text) {
  size_t i = 0;
  while (i < text.size() && is_white(static_cast<unsigned char>(text[i]))) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  long long value = 0;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
    value = value * 10 + (text[i] - '0');
    if (value > INT_MAX) {
      value = INT_MAX;
      break;
    }
  }
  return static_cast<int>(negative ? -value : value);
}

// Whether an area of this name can exist here and be ordered by it: a tag
// that fits the area record whole (a cut one would name another area, and
// the next request would create it twice) and holds no control characters
// (the name becomes a line of the uplink netmail).
bool fit_for_order(const std::string& name) {
  if (name.empty() || name.size() > MAX_AREA_TAG) return false;
  for (unsigned char c : name)
    if (c < 0x20 || c == 0x7F) return false;
  return true;
}

// The request works on a copy of the link that the scan stores back when the
// request is done, while the subscription operations replace the copy with
// the table's record. The copy's own changes (a password or a pause set by a
// meta command of the same request) are therefore stored first, together
// with the subscriptions as the table holds them. 0, or 1 when the
// subscriptions cannot be loaded.
int store_link_copy(user_rec& link) {
  if (load_userareas(nullptr) != 0) return 1;
  user_rec current;
  if (find_user(link.addr[0], current) && current.addr[0] == link.addr[0]) {
    link.subs = current.subs;
    update_user(link);
  }
  return 0;
}

// Whether the link (with its subscriptions loaded) has exactly this tag; a
// tag is never taken as a pattern here.
bool has_subscription(const user_rec& link, const std::string& tag) {
  if (!link.subs) return false;
  for (const userarea_rec& e : link.subs->entries)
    if (equal_nocase(e.tag, tag)) return true;
  return false;
}

// A new subscription with the link's default mode, reported and logged.
int subscribe(robot_request& request, const area_rec& area, user_rec& link) {
  std::string tag = area.tag;
  link_area(link, tag, link.default_mode, false);
  if (!has_subscription(link, area.tag)) {
    report_no_memory("link_one_area(): link_area");
    return 1;
  }
  const std::string who = format_addr(link.addr[0]);
  reply_line(request, REPLY_LINKED, area.tag.c_str());
  msg_out(1, "Area \"%s\" für %s gelinkt"_cp, area.tag.c_str(), who.c_str());
  action_log("LINKED    %-19s %s", who.c_str(), area.tag.c_str());
  return 0;
}

int unsubscribe(robot_request& request, const area_rec& area, user_rec& link) {
  if (!has_subscription(link, area.tag)) {
    reply_line(request, REPLY_NOT_ACTIVE, area.tag.c_str());
    return 0;
  }
  std::string tag = area.tag;
  unlink_area(link, tag);
  if (has_subscription(link, area.tag)) {
    report_no_memory("link_one_area(): unlink_area");
    return 1;
  }
  const std::string who = format_addr(link.addr[0]);
  reply_line(request, REPLY_UNLINKED, area.tag.c_str());
  msg_out(1, "Area \"%s\" für %s deaktiviert"_cp, area.tag.c_str(), who.c_str());
  action_log("UNLINKED  %-19s %s", who.c_str(), area.tag.c_str());
  return 0;
}

// Whether the link may have the area: its level and its groups.
bool may_have(const user_rec& link, const area_rec& area) {
  return link.level >= area.level && has_group_access(link, area.group);
}

// Whether the group forwards the link's requests.
bool forwards_for(const group_rec& group, const user_rec& link) {
  return (group.forward_flags & GROUP_FORWARD) && link.level >= group.level && has_group_access(link, group.number);
}

// Whether an area of exactly this name is here.
lookup area_here(const std::string& name) {
  std::string pattern = name;
  area_rec area;
  int index = 0;
  return lookup_area(pattern, area, index);
}

// The first pass for one group: the areas of its uplink's list that match
// and are not here. 0, or 1 when the area table cannot be loaded.
int order_from_list(robot_request& request, const std::string& pattern, user_rec& link, const group_rec& group,
                    bool rescan, bool& found) {
  user_rec uplink;
  if (!find_user(group.uplink, uplink)) {
    error_msg("Konfigurationsfehler: Uplink %s existiert nicht.", format_addr(group.uplink).c_str());
    return 0;
  }
  std::string path = group.uplink_list;
  home_path(path);
  dos_file list;
  if (list.open(path, "rt") != 0) {
    report_open_error(path);
    return 0;
  }
  const bool single = !has_wildcards(pattern);
  reply_msg* uplink_msg = nullptr;
  int result = 0;
  std::string line;
  std::string name;
  std::string desc;
  while (list.read_line(line)) {
    if (!split_list_line(line, MAX_LIST_LINE, name, desc)) continue;
    if (has_wildcards(name) || !fit_for_order(name) || !match_pattern(pattern, name)) continue;
    lookup here = area_here(name);
    if (here == lookup::unreadable) {
      result = 1;
      break;
    }
    if (here == lookup::found) continue;
    if (!desc.empty()) msg_out(1, "Beschreibung für Area \"%s\" eingefügt: \"%s\"."_cp, name.c_str(), desc.c_str());
    area_rec area;
    if (request_from_uplink(request, &uplink_msg, uplink, link, group, area, name, desc, rescan) == 0) found = true;
    if (single) break;
  }
  // A list that could not be read to its end may hold the area after all.
  if (list.error()) report_read_error(path);
  list.close();
  if (uplink_msg) close_netmail(uplink_msg);
  return result;
}

// The second pass: the first group that forwards every request orders the
// area by the name the link asked for.
void order_unlisted(robot_request& request, const std::string& pattern, user_rec& link, bool rescan, bool& found) {
  group_rec group;
  user_rec uplink;
  for (int i = 0; get_group_at(i, group); ++i) {
    if (!forwards_for(group, link) || !(group.forward_flags & GROUP_FORWARD_ALL)) continue;
    if (!find_user(group.uplink, uplink)) continue;
    // An area that is here is never ordered, also when no group area of it
    // matched (the link may not have it).
    if (area_here(pattern) != lookup::absent) continue;
    reply_line(request, REPLY_NOT_FOUND, pattern.c_str());
    reply_msg* uplink_msg = nullptr;
    area_rec area;
    if (request_from_uplink(request, &uplink_msg, uplink, link, group, area, pattern, std::string(), rescan) == 0)
      found = true;
    if (uplink_msg) close_netmail(uplink_msg);
    return;
  }
}

}  // namespace

void parse_request_options(robot_request& request, std::string& line, request_options& options) {
  size_t comma = line.find(',');
  if (comma != std::string::npos) {
    const std::string area_part = line.substr(0, comma);
    std::string_view rest = std::string_view(line).substr(comma + 1);
    for (;;) {
      size_t next = rest.find(',');
      std::string piece(rest.substr(0, next));
      trim_spaces(piece);
      char letter = piece.empty() ? '\0' : static_cast<char>(upper_copy(piece.substr(0, 1))[0]);
      int number = piece.size() >= 3 ? read_number(std::string_view(piece).substr(2)) : 0;
      switch (letter) {
        case 'R':
          options.max_count = number;
          options.rescan = true;
          break;
        case 'D':
          options.max_days = number;
          options.rescan = true;
          break;
        case 'S':
          options.show = true;
          options.rescan = true;
          break;
        case '\0':
          options.rescan = false;
          break;
        default:
          reply_line(request, REPLY_INVALID_OPTION, letter, area_part.c_str());
          options.rescan = false;
          break;
      }
      if (next == std::string_view::npos) break;
      rest.remove_prefix(next + 1);
    }
    line.resize(comma);
  }
  size_t blank = line.find(' ');
  if (blank != std::string::npos) line.resize(blank);
  trim_spaces(line);
}

int link_one_area(robot_request& request, char op, const area_rec& area, user_rec& link, bool& already_linked) {
  already_linked = false;
  if (store_link_copy(link) != 0) return 1;
  if (op == '-') {
    if ((area.flags2 & AREA_MANDATORY) && has_subscription(link, area.tag)) {
      reply_line(request, REPLY_MANDATORY, area.tag.c_str());
      return 0;
    }
    return unsubscribe(request, area, link);
  }
  if (!has_subscription(link, area.tag)) return subscribe(request, area, link);
  already_linked = true;
  if (op == '=') {
    msg_out(1, REPLY_RELINKED, area.tag.c_str());
    reply_line(request, REPLY_RELINKED, area.tag.c_str());
  } else {
    reply_line(request, REPLY_ALREADY_ACTIVE, area.tag.c_str());
  }
  return 0;
}

int apply_request(robot_request& request, char op, std::string& pattern, user_rec& link,
                  const request_options& options, bool& found) {
  if (load_areas() != 0) return 1;
  str_upper(pattern);
  area_rec area;
  for (int index = 0; find_area(pattern, area, index); ++index) {
    if (op != '-' && !may_have(link, area)) continue;
    bool already_linked = false;
    if (link_one_area(request, op, area, link, already_linked) != 0) break;
    found = true;
    if (!options.rescan || op == '-') continue;
    if (op == '=' || !already_linked) {
      if (link.rights & USER_MAY_RESCAN)
        rescan_area(link, area, request, options.max_days, options.max_count, options.show);
      else
        refuse_command(request, "RESCAN");
    } else {
      netmail_printf(&request.reply, REPLY_RESCAN_NOT_POSSIBLE, area.tag.c_str(),
                     "Area ist bereits aktiv. Verwende '=AREA' zum Relink.");
    }
  }
  return 0;
}

int request_from_uplink(robot_request& request, reply_msg** uplink_msg, user_rec& uplink, user_rec& link,
                        const group_rec& group, area_rec& area, const std::string& name, const std::string& desc,
                        bool rescan) {
  if (create_area(uplink.addr[0], name, group, area, uplink, AREA_CREATED_BY_REQUEST, desc, REQUEST_AREA_TEMPLATE) !=
      0)
    return 1;
  std::string tag = area.tag;
  if (store_link_copy(link) == 0) link_area(link, tag, USERAREA_RECEIVE, true);

  // The reply tells of the order only once the netmail that carries it exists.
  if (!*uplink_msg) {
    *uplink_msg = robot_mail(uplink.robot_name, group.uplink_password, uplink.addr[0], robot_attribute(uplink),
                             robot_kludges(uplink), false, "%s", "");
    if (!*uplink_msg) return 1;
  }
  reply_line(request, REPLY_ORDERED, area.tag.c_str());
  if (rescan)
    netmail_printf(&request.reply, REPLY_RESCAN_NOT_POSSIBLE, area.tag.c_str(), "Area wurde beim Uplink bestellt.");
  msg_out(1, "Bei %s bestellt", format_addr(group.uplink).c_str());
  action_log("REQUESTED %-19s %s", format_addr(uplink.addr[0]).c_str(), area.tag.c_str());
  netmail_printf(uplink_msg, "%s%s\r\n", (group.forward_flags & GROUP_PLUS) ? "+" : "", area.tag.c_str());
  return 0;
}

int forward_request(robot_request& request, std::string& pattern, char op, user_rec& link, bool rescan,
                    bool& found) {
  if (op == '-') return 0;
  if (load_groups() != 0) return 1;
  const bool single = !has_wildcards(pattern);
  group_rec group;
  for (int i = 0; get_group_at(i, group); ++i) {
    if (!forwards_for(group, link)) continue;
    if (order_from_list(request, pattern, link, group, rescan, found) != 0) return 1;
    if (found && single) return 0;
  }
  // An empty name or one no tag can hold is never ordered.
  if (!found && single && fit_for_order(pattern)) order_unlisted(request, pattern, link, rescan, found);
  return 0;
}

int area_request(user_rec& link, std::string& line, char op, robot_request& request) {
  if (op != '-' && op != '=') op = '+';
  const bool allowed = (link.state & (op == '-' ? USER_MAY_UNLINK : USER_MAY_LINK)) != 0;
  if (!allowed) {
    reply_line(request, REPLY_NOT_AUTHORISED, op == '-' ? "Abbstellen von Areas" : "Bestellen von Areas");
    return 0;
  }
  request_options options;
  options.rescan = request.rescan_wanted;
  parse_request_options(request, line, options);
  bool found = false;
  if (apply_request(request, op, line, link, options, found) != 0) return 1;
  // The forwarding's result is not acted on: the line is answered either way.
  if (has_wildcards(line) || !found) forward_request(request, line, op, link, options.rescan, found);
  if (!found) reply_line(request, REPLY_NOT_FOUND, line.c_str());
  return 0;
}

}  // namespace kestov
