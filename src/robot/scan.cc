#include "robot/scan.h"

#include <algorithm>
#include <cctype>
#include <string>
#include <vector>

#include "config/config_file.h"
#include "config/ftn_addr.h"
#include "config/tables.h"
#include "log/messages.h"
#include "netmail/msg_header.h"
#include "netmail/netmail_reader.h"
#include "netmail/netmail_writer.h"
#include "platform/dos_error.h"
#include "platform/dos_file.h"
#include "platform/dos_fs.h"
#include "robot/meta_commands.h"
#include "robot/reports.h"
#include "robot/requests.h"
#include "util/text.h"

namespace kestov {

namespace {

constexpr const char* SCAN_TIME_FILE = "kestov.tim";
constexpr const char* RULE = "      -------------------------------------------------------------\r\n";
constexpr const char* REFUSAL_SUBJECT = "Dein Arealinkrequest auf meinem System";

bool is_robot_name(const std::string& name) {
  for (const char* robot : robot_names)
    if (equal_nocase(name, robot)) return true;
  return false;
}

// A sender that is no link has no netmail flags of its own.
uint16_t refusal_attribute() { return robot_attribute(user_rec{}); }

// The meta command code of a subject option's first letter.
int option_code(char first) {
  switch (std::toupper(static_cast<unsigned char>(first))) {
    case 'Q': return META_QUERY;
    case 'L': return META_LIST;
    case 'U': return META_UNLINKED;
    case 'H': return META_HELP;
    case 'I': return META_INFO;
    case 'S': return META_STATEMENT;
    case 'R': return META_RESCAN;
    case 'P': return META_PAUSE;
    default: return META_INVALID;
  }
}

// The subject options split at "-", empty pieces left out.
std::vector<std::string> option_pieces(const std::string& options) {
  std::vector<std::string> pieces;
  size_t from = 0;
  while (from <= options.size()) {
    size_t dash = options.find('-', from);
    if (dash == std::string::npos) dash = options.size();
    if (dash > from) pieces.push_back(options.substr(from, dash - from));
    from = dash + 1;
  }
  return pieces;
}

// true when the message is gone.
bool delete_reported(const std::string& directory, int32_t number) {
  std::string name = std::to_string(number) + ".msg";
  msg_out(1, "Lösche %s"_cp, name.c_str());
  if (delete_netmail(directory, number) == 0) return true;
  report_delete_error(name);
  return false;
}

// The body's lines up to the tear line, kludges left out. false when the
// message could not be read to its end (reported).
bool read_body_lines(dos_file& message, std::vector<std::string>& lines) {
  char buffer[MSG_LINE_BUFFER];
  while (read_msg_line(buffer, sizeof buffer, message)) {
    std::string line = buffer;
    if (!line.empty() && line[0] == 1) continue;
    if (line.compare(0, 3, "---") == 0) break;
    lines.push_back(std::move(line));
  }
  if (!message.error()) return true;
  report_read_error(message.path());
  return false;
}

// Hands every request of the body to its handler. 0, or 1 when a handler's
// table cannot be loaded (the rest is not carried out).
int carry_out_body(user_rec& link, const std::vector<std::string>& lines, robot_request& request) {
  for (std::string line : lines) {
    trim_spaces(line);
    if (line.empty()) continue;
    int result = 0;
    if (line[0] == '%') {
      int code = parse_meta(line);
      result = meta_command(link, line, code, request);
    } else {
      char op = '+';
      if (line[0] == '+' || line[0] == '-' || line[0] == '=') {
        op = line[0];
        line.erase(0, 1);
      }
      result = area_request(link, line, op, request);
    }
    if (result != 0) return 1;
  }
  return 0;
}

// Marks the request as taken (Received), or deletes it when the
// configuration asks for that. Left unmarked, the next scan would answer it
// again: a request that cannot be marked is deleted instead, one that cannot
// be deleted is marked.
void mark_taken(const std::string& directory, int32_t number, dos_file& message) {
  if (cfg().options & ROBOT_DELETE) {
    message.close();
    if (!delete_reported(directory, number)) set_msg_attribute(directory, number, MSG_RECEIVED, true);
    return;
  }
  if (set_msg_attribute(directory, number, MSG_RECEIVED, true) == 0) return;
  message.close();
  delete_reported(directory, number);
}

void finish_reply(robot_request& request) {
  if (!request.reply_needed) {
    std::string directory = request.reply->directory;
    close_netmail(request.reply);
    request.reply = nullptr;
    delete_reported(directory, request.reply_number);
    return;
  }
  netmail_printf(&request.reply, "\r\n");
  netmail_printf(&request.reply, "%s", RULE);
  close_netmail(request.reply);
  request.reply = nullptr;
}

// One message of the listing: 0 to go on, 1 when the link table cannot be
// loaded (the scan ends). found is set when it was addressed to the robot.
int scan_message(const std::string& directory, int32_t number, int64_t last_scan, bool& found) {
  netmail_header_info info;
  dos_file message;
  // A netmail directory holds mostly other mail: what the header alone rules
  // out is never read further.
  if (!read_netmail_header_since(directory, number, last_scan, info, message)) return 0;
  if ((info.attribute & MSG_RECEIVED) || !is_robot_name(info.recipient)) return 0;
  if (!read_control_lines(directory, number, info, message)) return 0;
  if (!addr_in_list(info.destination, cfg().aka.data(), MAX_AKA)) return 0;

  ftn_addr_domain sender;
  addr_with_domain(sender, info.origin.addr);

  found = true;
  const std::string address = addr_domain_text(sender);
  msg_out(1, "Message von       : %s (%s)\n", info.sender.c_str(), address.c_str());

  // A request is marked as taken only once it is carried out and its changes
  // are on the disk: a run stopped before answers it again, never forgets it.
  user_rec link;
  lookup known = lookup_user(info.origin.addr, link);
  if (known == lookup::unreadable) return 1;
  if (known == lookup::absent) {
    msg_out(0, "Security Verletzung: %s (%s) darf hier keine Arealink Requests machen.", info.sender.c_str(),
            address.c_str());
    robot_mail(info.sender, REFUSAL_SUBJECT, info.origin.addr, refusal_attribute(), 0, true, "%s",
               "Du bist nicht autorisiert auf meinem System Fileareas zu bestellen. Wenn Du meinst, dass dies "
               "nicht korrekt ist, informiere bitte Deinen Sysop.");
    set_msg_attribute(directory, number, MSG_RECEIVED, true);
    return 0;
  }

  size_t blank = info.subject.find(' ');
  std::string password = info.subject.substr(0, blank);
  std::string options = blank == std::string::npos ? std::string() : info.subject.substr(blank + 1);
  if (!equal_nocase(password, link.password)) {
    msg_out(0, "Security Verletzung: %s (%s) verwendete falsches Passwort.", info.sender.c_str(), address.c_str());
    robot_mail(info.sender, REFUSAL_SUBJECT, info.origin.addr, refusal_attribute(), 0, true,
               "Dein Request wurde ignoriert, da Du nicht das richtige Passwort angegeben hast.\r\n\r\n"
               "Absender Name       : %s\r\nAbsender Adresse    : %.39s\r\nVerwendetes Passwort: \"%s\"\r\n\r\n"
               "Wenn Du denkst, dass dies nicht korrekt ist, informiere bitte Deinen Sysop.",
               info.sender.c_str(), address.c_str(), password.c_str());
    set_msg_attribute(directory, number, MSG_RECEIVED, true);
    return 0;
  }

  // Read whole before any of it is carried out; an unreadable request waits,
  // unmarked, for the next scan.
  std::vector<std::string> lines;
  if (!read_body_lines(message, lines)) return 0;

  // A request is carried out whole or not at all: one during which a failure
  // was reported, or whose changes cannot be saved, is taken back (the
  // messages it made deleted, its changes forgotten) and waits, unmarked, for
  // the next scan.
  unsigned failures = failures_reported();
  record_messages_made(true);
  user_rec copy = link;
  int result = process_request(copy, options, lines);
  if (result == 0) update_user(copy);
  bool done = result == 0 && failures_reported() == failures;
  bool saved = done && save_tables() == 0;
  if (saved) {
    record_messages_made(false);
    mark_taken(directory, number, message);
    return 0;
  }
  take_back_messages_made();
  forget_tables();
  // No reply, a table that cannot be read, or changes that cannot be saved:
  // the next request would fare no better.
  return result != 0 || (done && !saved) ? 1 : 0;
}

}  // namespace

int scan_netmail(const scan_options& options) {
  const std::string directory = cfg().netmail_dir;
  // The names alone: what the scan needs of a message (its time, whether it
  // is a file at all) the open tells, so the directory's entries are not
  // examined one by one before.
  std::vector<std::string> names;
  uint64_t generation = 0;
  if (dos_dir_names(directory, names, generation) != 0) {
    report_open_error(directory);
    return 1;
  }
  std::vector<std::pair<int32_t, const std::string*>> messages;
  for (std::string& name : names) {
    str_lower(name);
    if (name.find(".msg") == std::string::npos) continue;
    int64_t name_number = msg_name_number(name);
    int32_t number = name_number > INT32_MAX ? 0 : static_cast<int32_t>(name_number);
    if (number != 0) messages.emplace_back(number, &name);
  }
  std::stable_sort(messages.begin(), messages.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  msg_out(2, "Scanne Inbound nach Messages");
  int64_t last_scan = options.force ? 0 : read_scan_time(directory);

  bool found = false;
  int result = 0;
  for (const auto& [number, name] : messages) {
    msg_out(LEVEL_CONSOLE, "Scanne  : %12s\r", name->c_str());
    if (scan_message(directory, number, last_scan, found) != 0) {
      result = 1;
      break;
    }
  }
  if (result != 0) return result;
  write_scan_time(directory);
  if (!found)
    msg_out(1, "Keine Messages gefunden - nichts zu tun!");
  else
    save_all();
  return 0;
}

const char* const robot_names[ROBOT_NAME_COUNT] = {"Kestovar", "KESTOV", "FileScan", "FileMgr",
                                                    "FileFix",  "Raid",   "AllFix",   "TICK"};

int scan_command(const command_args& args) {
  scan_options options;
  if (!parse_scan_options(args, options)) return 1;
  return scan_netmail(options);
}

bool parse_scan_options(const command_args& args, scan_options& options) {
  for (const std::string& arg : args) {
    if (arg.size() >= 2 && (arg[0] == '-' || arg[0] == '/') && (arg[1] == 'f' || arg[1] == 'F')) {
      options.force = true;
      continue;
    }
    msg_out(0, "Ungültige Option: \"%s\"!\n"_cp, arg.c_str());
    return false;
  }
  return true;
}

int64_t read_scan_time(const std::string& netmail_dir) {
  dos_stat_info st;
  if (dos_stat(netmail_dir + SCAN_TIME_FILE, st) != 0) return 0;
  return st.mtime;
}

void write_scan_time(const std::string& netmail_dir) {
  std::string path = netmail_dir + SCAN_TIME_FILE;
  int err = sys_errno;
  dos_remove(path);
  dos_file file;
  if (file.open(path, "wb") == 0) file.close();
  sys_errno = err;
}

reply_msg* open_reply(const user_rec& link, int32_t& number) {
  reply_msg* reply = robot_mail(link.name, "Antwort auf Deinen Aenderungsrequest auf meinem System", link.addr[0],
                                robot_attribute(link), robot_kludges(link), false,
                                "%s         %s\r\n%s\r\n", RULE,
                                "Dies ist das Ergebnis eines Aenderungsrequests auf meinem System", RULE);
  number = reply ? reply->number : 0;
  return reply;
}

int process_request(user_rec& link, const std::string& options, const std::vector<std::string>& lines) {
  robot_request request;
  request.reply = open_reply(link, request.reply_number);
  if (!request.reply) return 1;

  std::vector<std::string> pieces = option_pieces(options);
  for (const std::string& piece : pieces)
    if (piece[0] == 'R' || piece[0] == 'r') request.rescan_wanted = true;

  int result = carry_out_body(link, lines, request);

  // Subject options act after the body: a list asked for in the subject
  // shows the state after the body's changes.
  if (result == 0)
    for (std::string piece : pieces) meta_command(link, piece, option_code(piece[0]), request);

  finish_reply(request);
  return result;
}

}  // namespace kestov
