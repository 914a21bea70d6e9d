/*
 * Sends the robot's answers to a link as netmails in German: area lists, help, settings and
 * statistics. A sender logs a level 0 line, opens the netmail with its first text, appends further
 * blocks and closes it. The reply_msg pointer goes to the appending functions by address, because
 * a long text can be continued in another part; what is closed at the end must be the pointer as
 * they left it. Apart from send_help, the senders return 1 for a netmail that could not be begun,
 * and what happens later does not change their 0.
 */
#include "robot/reports.h"

#include <cstdarg>
#include <cstdio>

#include "config/config_file.h"
#include "config/tables.h"
#include "log/messages.h"
#include "netmail/msg_header.h"
#include "platform/dos_error.h"
#include "util/home.h"
#include "util/program_id.h"

namespace kestov {

namespace {

const char* yes_no(bool on) { return on ? "Ja" : "Nein"; }

// Describes the direction from the link's side, so USERAREA_SEND reads as "Du sendest". Other bits
// are ignored: 0x8000 has neither flag and gives the empty text.
const char* direction_text(uint16_t mode) {
  bool sends = mode & USERAREA_SEND;
  bool receives = mode & USERAREA_RECEIVE;
  if (sends && receives) return "Du sendest und empfaengst Dateien";
  if (sends) return "Du sendest Dateien";
  if (receives) return "Du empfaengst Dateien";
  return "";
}

// Type 0 is a real name and not "none", so a zeroed field reads as Kestovar. Numbers from 3 up
// give "none".
const char* compression_name(uint16_t type) {
  switch (type) {
    case 0:
      return "Kestovar";
    case 1:
      return "FileScan";
    case 2:
      return "Allfix";
    default:
      return "none";
  }
}

// Creates the robot's netmail towards `to`; nullptr when the writer could not
// make it (the writer has said why). `failed_object` names what the caller's
// own report blames.
reply_msg* open_robot_netmail(std::string_view recipient, std::string_view subject, const ftn_addr& to,
                              uint16_t attribute, uint16_t kludge_flags, const std::string& failed_object) {
  ftn_addr_domain origin;
  // Fills origin to suit the destination, so it has to run before open_netmail takes origin.
  select_aka(origin, to);
  reply_msg* msg = open_netmail(cfg().netmail_dir, PROGRAM_SENDER, recipient, subject, origin, to, attribute,
                                kludge_flags, cfg().split_size);
  // robot_mail has the netmail directory blamed here, robot_mail_file the word "message".
  if (!msg) report_open_error(failed_object);
  return msg;
}

// A closed netmail's pointer only tells success: nullptr when the close failed.
reply_msg* finish(reply_msg* msg, bool close) {
  // An open message passes to the caller, who must end it with close_netmail.
  if (!close) return msg;
  return close_netmail(msg) == 0 ? msg : nullptr;
}

// The help file's bytes go out in pieces of at most a line (and at most
// this many bytes), so that parts are split where a line ends.
constexpr size_t MAX_FILE_PIECE = 255;

// Appends every byte of the open file; false when the message could not take
// them (reported by the writer).
bool append_file(dos_file& file, reply_msg** msg) {
  char block[4096];
  // Lives across the reads, so a line that straddles two blocks still goes out in one piece.
  std::string piece;
  for (;;) {
    size_t n = file.read(block, sizeof block);
    for (size_t i = 0; i < n; ++i) {
      piece += block[i];
      // The line end belongs to the piece it closes. A last line of 700 bytes without one goes out
      // as 255, 255 and 190 bytes.
      if (block[i] == '\n' || piece.size() >= MAX_FILE_PIECE) {
        // Written as bytes and not as a format, so "%s" or a null byte in the file stays as it is.
        if (netmail_write(msg, piece) < 0) return false;
        piece.clear();
      }
    }
    // A short read marks the end of the file. A file of exactly 4096 bytes takes a second read,
    // which returns 0.
    if (n < sizeof block) break;
  }
  // The rest after the last line end is still waiting here. For an empty file there is none, and
  // that counts as success.
  return piece.empty() || netmail_write(msg, piece) >= 0;
}

// The level 0 line that names the report and the link.
void log_report(const char* fmt, const user_rec& link) {
  // The format must take two strings, first the name and then the link's first address, which is
  // also where the reports go.
  msg_out(0, fmt, link.name.c_str(), format_addr(link.addr[0]).c_str());
}

// Leaves the netmail open for the caller to extend. The first text passes through "%s", so percent
// signs in it are not read as conversions.
reply_msg* open_report(const user_rec& link, const char* subject, const char* first_text) {
  return robot_mail(link.name, subject, link.addr[0], robot_attribute(link), robot_kludges(link), false, "%s",
                    first_text);
}

int send_area_list(const user_rec& link, const char* log_fmt, const char* subject, const char* first_text, int mode) {
  log_report(log_fmt, link);
  reply_msg* msg = open_report(link, subject, first_text);
  if (!msg) return 1;
  // The result is not passed on: when the area table cannot be loaded, the link still gets the
  // list as far as it was written, and the sender returns 0.
  list_areas(link, &msg, mode);
  close_netmail(msg);
  return 0;
}

// The part of the info that only a detailed request gets; send_info puts it between the overview
// and the groups.
void write_settings(const user_rec& link, reply_msg** msg) {
  netmail_printf(msg, "Passwort          : %s\r\n", link.password.c_str());
  netmail_printf(msg, "\r\n");
  if (link.rights & USER_ALL_GROUPS) netmail_printf(msg, "Du hast freien Zugriff auf alle Gruppen.\r\n");
  if (link.rights & USER_UPLINK) netmail_printf(msg, "Du bist ein Uplink.\r\n");
  if (link.rights & USER_FORWARD)
    netmail_printf(msg, "Deine Arealink Requests werden geforwardet wenn nicht hier verfuegbar.\r\n");
  netmail_printf(msg, "\r\n");
  // The heading depends on the first entry, so a configuration without packers shows no empty
  // list.
  if (!cfg().packers[0].name.empty()) {
    netmail_printf(msg, "Verfuegbare Packer:\r\n\r\n");
    for (const packer_rec& p : cfg().packers) {
      // The first entry without a name ends the list. With ZIP, ARJ, an empty entry and LZH, the
      // link sees ZIP and ARJ.
      if (p.name.empty()) break;
      netmail_printf(msg, " - %s\r\n", p.name.c_str());
    }
  }
  print_stats(link_stats(link), msg, LINK_STATS_TEXT);
}

void write_groups(const user_rec& link, reply_msg** msg) {
  netmail_printf(msg, "\r\nDu hast Zugriff auf diese Gruppen:\r\n\r\n");
  // Covers the same numbers, 0 to 254, as the per-group lists in report_lists.cc; keep both limits
  // equal.
  for (unsigned number = 0; number <= 254; ++number) {
    group_rec group;
    // Access alone is not enough: a number the link may use but that has no group record is left
    // out.
    if (has_group_access(link, number) && find_group(number, group))
      netmail_printf(msg, " - %s\r\n", group.name.c_str());
  }
}

}  // namespace

// The bits add up, and Crash and Hold do not exclude each other. Private and Local give 0x0101;
// Hold (0x0200) and Kill/Sent (0x0080) make that 0x0381. Kill/Sent comes from the configuration
// and so applies to all links alike.
uint16_t robot_attribute(const user_rec& link) {
  uint16_t attribute = MSG_PRIVATE | MSG_LOCAL;
  if (link.netmail_flags & USER_CRASH) attribute |= MSG_CRASH;
  if (link.netmail_flags & USER_HOLD) attribute |= MSG_HOLD;
  if (cfg().options & ROBOT_KILL_SENT) attribute |= MSG_KILL_SENT;
  return attribute;
}

uint16_t robot_kludges(const user_rec& link) { return (link.netmail_flags & USER_DIR) ? KLUDGE_DIR : 0; }

reply_msg* robot_mail(std::string_view recipient, std::string_view subject, const ftn_addr& to, uint16_t attribute,
                      uint16_t kludge_flags, bool close, const char* fmt, ...) {
  reply_msg* msg = open_robot_netmail(recipient, subject, to, attribute, kludge_flags, cfg().netmail_dir);
  if (!msg) return nullptr;
  // The first text goes straight into the file: it never starts a new part.
  va_list ap;
  va_start(ap, fmt);
  int written = msg->file.vprintf(fmt, ap);
  va_end(ap);
  // An empty text gives 0 and passes. On an error the message is closed here, so a caller that
  // gets nullptr has nothing left to close.
  if (written < 0) {
    close_netmail(msg);
    return nullptr;
  }
  return finish(msg, close);
}

reply_msg* robot_mail_file(std::string_view recipient, std::string_view subject, const ftn_addr& to, uint16_t attribute,
                           uint16_t kludge_flags, bool close, const std::string& file_name) {
  // The netmail is opened before the file, so a missing file still leaves a netmail behind
  // although the result is nullptr.
  reply_msg* msg = open_robot_netmail(recipient, subject, to, attribute, kludge_flags, "message");
  if (!msg) return nullptr;
  dos_file file;
  if (file.open(file_name, "rb", share_mode::deny_none) != 0) {
    // Closing the netmail can change sys_errno, but the report below is about the failed open of
    // the file.
    int saved_errno = sys_errno;
    close_netmail(msg);  // the link still gets the (empty) netmail
    sys_errno = saved_errno;
    report_open_error(file_name);
    return nullptr;
  }
  // May move msg on to a later part; finish has to get that one.
  append_file(file, &msg);
  file.close();
  return finish(msg, close);
}

// LIST_QUERY goes by subscription: an area whose group the link can no longer see is still listed
// in the alphabetical part.
int send_query(const user_rec& link) {
  return send_area_list(link, "Sende Query Info an %s (%s).", "Ergebnis des Query Request",
                        "Dies ist eine Liste aller fuer Dich aktiven Areas auf meinem System:\r\n", LIST_QUERY);
}

int send_list(const user_rec& link) {
  return send_area_list(link, "Sende Arealiste an %s (%s).", "Ergebnis des List Requests",
                        "Dies ist eine Liste aller fuer Dich verfuegbaren Areas auf meinem System.\r\n"
                        "Areas, die mit einem '*' markiert sind, sind ausserdem aktiv:\r\n",
                        LIST_ALL);
}

int send_unlinked(const user_rec& link) {
  return send_area_list(link, "Sende Liste der abbestellten Areas an %s (%s).", "Ergebnis des Unlinked Requests",
                        "Dies ist eine Liste aller ungelinkten Areas auf meinem System:\r\n", LIST_UNLINKED);
}

int send_help(const user_rec& link) {
  log_report("Sende Hilfen an %s (%s).", link);
  std::string help = "help.txt";
  // Completes the bare name in place to the path in the home directory.
  home_path(help);
  return robot_mail_file(link.name, "Hilfen wie man KESTOV auf meinem System verwendet", link.addr[0],
                         robot_attribute(link), robot_kludges(link), true, help)
             ? 0
             : 1;
}

int send_info(const user_rec& link, bool detailed) {
  log_report("Sende Statusinfo an %s (%s).", link);
  // The yes/no lines draw on three flag bytes: state, rights and netmail_flags. A flag tested
  // against the wrong byte compiles and gives a wrong answer, so check a new line's byte. The
  // arguments must also keep the order of the text, where "%%" stands for one percent sign.
  const uint8_t state = link.state;
  const uint8_t rights = link.rights;
  reply_msg* msg = robot_mail(
      link.name, "Infos ueber Dein System", link.addr[0], robot_attribute(link), robot_kludges(link), false,
      "\r\nEine kurze Uebersicht ueber Dein System:\r\n\r\n"
      "Aktiv             : %s\r\n"
      "Security Level    : %u\r\n"
      "Richtung          : %s\r\n"
      "Bekommt TICs      : %s\r\n"
      "Bekommt Notifys   : %s\r\n"
      "Areas erzeugen    : %s\r\n"
      "Areas bestellen   : %s\r\n"
      "Areas abbestellen : %s\r\n"
      "%%PAUSE Kommando   : %s\r\n"
      "%%PWD Kommando     : %s\r\n"
      "%%COMPRESS Kommando: %s\r\n"
      "%%TIC Kommando     : %s\r\n"
      "%%NOTIFY Kommando  : %s\r\n"
      "%%RESCAN Kommando  : %s\r\n"
      "Komprimiere TICs  : %s\r\n"
      "Komprimiere Files : n/a\r\n"
      "Komprimierungstyp : %s\r\n"
      "Dein Linker       : %s\r\n",
      yes_no(state & USER_ACTIVE), unsigned{link.level}, direction_text(link.default_mode), yes_no(state & USER_TICS),
      yes_no(state & USER_NOTIFY), yes_no(state & USER_MAY_CREATE), yes_no(state & USER_MAY_LINK),
      yes_no(state & USER_MAY_UNLINK), yes_no(state & USER_MAY_PAUSE), yes_no(state & USER_MAY_PWD),
      yes_no(rights & USER_MAY_COMPRESS), yes_no(rights & USER_MAY_TIC), yes_no(rights & USER_MAY_NOTIFY),
      yes_no(rights & USER_MAY_RESCAN), yes_no(link.netmail_flags & USER_PACK_TICS), compression_name(link.compression),
      link.robot_name.c_str());
  if (!msg) return 1;
  if (detailed) write_settings(link, &msg);
  write_groups(link, &msg);
  close_netmail(msg);
  return 0;
}

int send_statement(const user_rec& link) {
  log_report("Sende Kontoauszug an %s (%s).", link);
  // The empty first text still makes a netmail, which the next write fills.
  reply_msg* msg = open_report(link, "Ein Kontoauszug", "");
  if (!msg) return 1;
  netmail_printf(&msg, "Statements are not yet available\r\n");
  close_netmail(msg);
  return 0;
}

int send_statistics(const user_rec& link) {
  log_report("Sende Areastatistiken an %s (%s).", link);
  reply_msg* msg = open_report(link, "Statistiken ueber die Areas, die Du hier bestellen kannst", "");
  if (!msg) return 1;
  // Writes nothing for a link without a last transfer; the mail then starts with the heading of
  // the areas.
  print_stats(link_stats(link), &msg, LINK_STATS_TEXT);
  netmail_printf(&msg, "\r\nHier sind einige Statistiken ueber die Areas auf meinem System:\r\n\r\n");
  // In this mode list_areas leaves out the per-group part and the totals, so each area appears
  // once.
  list_areas(link, &msg, LIST_STATISTICS);
  close_netmail(msg);
  return 0;
}

}  // namespace kestov
