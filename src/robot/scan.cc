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
#include "robot/scan_journal.h"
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
void mark_taken(const std::string& directory, int32_t number) {
  if (cfg().options & ROBOT_DELETE) {
    if (!delete_reported(directory, number)) set_msg_attribute(directory, number, MSG_RECEIVED, true);
    return;
  }
  if (set_msg_attribute(directory, number, MSG_RECEIVED, true) == 0) return;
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

// A message to the robot, read whole before any of it is carried out.
struct robot_message {
  int32_t number = 0;
  netmail_header_info info;
  std::vector<std::string> lines;
};

// One message of the listing: kept in `found` when it is addressed to the
// robot and could be read whole. An unreadable one waits, unmarked, for the
// next scan.
void read_robot_message(const std::string& directory, int32_t number, int64_t last_scan,
                        std::vector<robot_message>& found) {
  robot_message m;
  m.number = number;
  dos_file message;
  // A netmail directory holds mostly other mail: what the header alone rules
  // out is never read further.
  if (!read_netmail_header_since(directory, number, last_scan, m.info, message)) return;
  if ((m.info.attribute & MSG_RECEIVED) || !is_robot_name(m.info.recipient)) return;
  if (!read_control_lines(directory, number, m.info, message)) return;
  if (!addr_in_list(m.info.destination, cfg().aka.data(), MAX_AKA)) return;
  if (!read_body_lines(message, m.lines)) return;
  found.push_back(std::move(m));
}

// Answers one message to the robot: a refusal for a stranger or a wrong
// password (refused set), else the request carried out (tables changed in
// memory). 0, or 1 when the link table cannot be read or no reply can be made.
int answer_message(const robot_message& m, bool& refused) {
  refused = false;
  const netmail_header_info& info = m.info;
  ftn_addr_domain sender;
  addr_with_domain(sender, info.origin.addr);
  const std::string address = addr_domain_text(sender);
  msg_out(1, "Message von       : %s (%s)\n", info.sender.c_str(), address.c_str());

  user_rec link;
  lookup known = lookup_user(info.origin.addr, link);
  if (known == lookup::unreadable) return 1;
  if (known == lookup::absent) {
    msg_out(0, "Security Verletzung: %s (%s) darf hier keine Arealink Requests machen.", info.sender.c_str(),
            address.c_str());
    robot_mail(info.sender, REFUSAL_SUBJECT, info.origin.addr, refusal_attribute(), 0, true, "%s",
               "Du bist nicht autorisiert auf meinem System Fileareas zu bestellen. Wenn Du meinst, dass dies "
               "nicht korrekt ist, informiere bitte Deinen Sysop.");
    refused = true;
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
    refused = true;
    return 0;
  }

  int result = process_request(link, options, m.lines);
  if (result == 0) update_user(link);
  return result;
}

// Finishes what a stopped scan's journal names: before its commit, the
// messages it made are deleted (no table changed, the requests wait);
// after, the tables it left prepared take their places and its requests are
// marked. 0, or 1 (reported; the journal stays).
int recover_scan(const std::string& directory) {
  std::string path = scan_journal_path();
  if (!dos_exists(path)) return 0;
  std::string text;
  dos_file file;
  if (file.open(path, "rb") != 0) {
    report_open_error(path);
    return 1;
  }
  char buffer[4096];
  size_t n;
  while ((n = file.read(buffer, sizeof buffer)) > 0) text.append(buffer, n);
  if (file.error()) {
    report_read_error(path);
    return 1;
  }
  file.close();
  scan_journal_record record = parse_scan_journal(text);
  if (record.saving) {
    msg_out(0, "Beende die Sicherung des abgebrochenen Scans.");
    if (finish_prepared_tables() != 0) return 1;
    for (int32_t number : record.requests) {
      // Only a message to the robot: a number given back could name another.
      netmail_header_info info;
      dos_file message;
      if (!dos_exists(netmail_path(directory, number))) continue;
      if (!read_netmail_header(directory, number, info, message)) continue;
      message.close();
      if (is_robot_name(info.recipient)) mark_taken(directory, number);
    }
    for (int32_t number : record.refused) {
      if (!dos_exists(netmail_path(directory, number))) continue;
      set_msg_attribute(directory, number, MSG_RECEIVED, true);
    }
  } else {
    msg_out(0, "%s", "Nehme die Antworten des abgebrochenen Scans zurück."_cp);
    for (const auto& [dir, number] : record.made) {
      if (!dos_exists(netmail_path(dir, number))) continue;
      if (delete_netmail(dir, number) != 0) {
        report_delete_error(netmail_path(dir, number));
        return 1;
      }
    }
  }
  scan_journal journal;
  return journal.end();
}

// Answers the messages to the robot in memory, then saves the tables once
// and marks the messages. A message during which a failure was reported is
// left for the next scan: everything made so far is taken back and the
// others are answered again without it, so that none is carried out in part.
// 0, or 1 (reported).
int answer_all(const std::string& directory, const std::vector<robot_message>& found) {
  std::vector<bool> waits(found.size(), false);
  scan_journal journal;
  for (;;) {
    if (journal.begin() != 0) return 1;
    record_messages_made(true, [&](const std::string& dir, int32_t number) { journal.made(dir, number); });
    std::vector<int32_t> answered;
    std::vector<int32_t> refused;
    int result = 0;
    bool again = false;
    for (size_t i = 0; i < found.size(); ++i) {
      if (waits[i]) continue;
      unsigned failures = failures_reported();
      bool refusal = false;
      result = answer_message(found[i], refusal);
      if (result != 0) break;
      if (failures_reported() != failures) {
        waits[i] = true;
        again = true;
        break;
      }
      (refusal ? refused : answered).push_back(found[i].number);
    }
    if (result == 0 && !again) {
      if (save_config() != 0) {
        result = 1;
      } else {
        switch (save_tables_journaled([&] { return journal.saving(answered, refused); })) {
          case 0:
            record_messages_made(false);
            for (int32_t number : answered) mark_taken(directory, number);
            // A refused message stays, marked, for the sysop to see.
            for (int32_t number : refused) set_msg_attribute(directory, number, MSG_RECEIVED, true);
            return journal.end();
          case 2:
            // Halfway through the commit: the journal finishes it.
            record_messages_made(false);
            return 1;
          default:
            result = 1;
        }
      }
    }
    take_back_messages_made();
    forget_tables();
    journal.end();
    // No reply, a table that cannot be read, or changes that cannot be
    // saved: answering again would fare no better.
    if (!again) return result;
  }
}

}  // namespace

int scan_netmail(const scan_options& options) {
  const std::string directory = cfg().netmail_dir;
  // Before the listing: a stopped scan's messages may go.
  if (recover_scan(directory) != 0) return 1;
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

  unsigned failures = failures_reported();
  std::vector<robot_message> found;
  for (const auto& [number, name] : messages) {
    msg_out(LEVEL_CONSOLE, "Scanne  : %12s\r", name->c_str());
    read_robot_message(directory, number, last_scan, found);
  }
  if (!found.empty() && answer_all(directory, found) != 0) return 1;
  // A message that waits for the next scan (unreadable this time, or
  // answered in vain) must not fall behind the time of this one: the next
  // scan would pass it over.
  if (failures_reported() == failures) write_scan_time(directory);
  if (found.empty()) msg_out(1, "Keine Messages gefunden - nichts zu tun!");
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
