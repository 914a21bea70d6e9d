// The robot's netmails: the one-call netmail maker robot_mail (and its
// variant with a file's contents as text), the seven report senders, and the
// area lists and statistics blocks they write.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "config/ftn_addr.h"
#include "config/records.h"
#include "netmail/netmail_writer.h"

namespace kestov {

// List modes of list_areas and area_line.
inline constexpr int LIST_QUERY = 0;
inline constexpr int LIST_ALL = 1;
inline constexpr int LIST_UNLINKED = 2;
inline constexpr int LIST_STATISTICS = 6;

// The attribute word and FLAGS kludges of every netmail the robot sends a
// link: Private and Local, Crash with USER_CRASH, Hold with USER_HOLD,
// Kill/Sent with ROBOT_KILL_SENT; the kludge DIR with USER_DIR.
uint16_t robot_attribute(const user_rec& link);
uint16_t robot_kludges(const user_rec& link);

// Makes a netmail in the netmail directory from the robot (origin chosen with
// select_aka for the recipient), with the formatted first text. With close
// set the netmail is finished before returning: the result then only tells
// success (never dereference it). nullptr on failure (reported).
reply_msg* robot_mail(std::string_view recipient, std::string_view subject, const ftn_addr& to, uint16_t attribute,
                      uint16_t kludge_flags, bool close, const char* fmt, ...) __attribute__((format(printf, 7, 8)));
// The same with the bytes of a file (help.txt) as text.
reply_msg* robot_mail_file(std::string_view recipient, std::string_view subject, const ftn_addr& to, uint16_t attribute,
                           uint16_t kludge_flags, bool close, const std::string& file_name);

// The report senders: 0, or 1 when the netmail cannot be made.
int send_query(const user_rec& link);
int send_list(const user_rec& link);
int send_unlinked(const user_rec& link);
int send_help(const user_rec& link);
int send_info(const user_rec& link, bool detailed);
int send_statement(const user_rec& link);
int send_statistics(const user_rec& link);

// A statistics record as the reports read it: the times of the first and the
// last transfer (0: never), then the counters. An area counts what came into
// it and went out of it; a link counts from its own side (what it received
// from us first, then what it sent us).
struct transfer_stats {
  uint32_t since = 0;
  uint32_t last = 0;
  uint32_t bytes_received = 0;
  uint32_t files_received = 0;
  uint32_t bytes_sent = 0;
  uint32_t files_sent = 0;
};
transfer_stats link_stats(const user_rec& link);
transfer_stats area_stats(const area_rec& area);

// The texts of a statistics block: the link's (addressed to the link) and an
// area's (a table of values).
extern const char* const LINK_STATS_TEXT;
extern const char* const AREA_STATS_TEXT;
// Writes the statistics block with text into the message; nothing when the
// record has no last transfer.
void print_stats(const transfer_stats& stats, reply_msg** msg, const char* text);

// Writes the link's area list of the mode into the message: 0, or 1 when the
// area table cannot be loaded.
int list_areas(const user_rec& link, reply_msg** msg, int mode);
// 1 when the link is subscribed to the area, else 0; writes the area's line
// when the mode asks for it.
int area_line(const user_rec& link, const area_rec& area, reply_msg** msg, int mode);

}  // namespace kestov
