// SCAN: the area manager robot. It looks through the netmail directory for
// requests that links addressed to one of the robot names, checks the sender
// and its password, carries out the request's area lines and meta commands,
// and answers with one reply netmail (reports go out as netmails of their own).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "config/records.h"
#include "netmail/netmail_writer.h"
#include "platform/dos_file.h"
#include "util/command_args.h"

namespace kestov {

// The addressee names a request to the robot may use (case ignored).
inline constexpr int ROBOT_NAME_COUNT = 8;
extern const char* const robot_names[ROBOT_NAME_COUNT];

struct scan_options {
  bool force = false;  // /f: open every message, however old
};

// The SCAN command: 0 for success, 1 for failure.
int scan_command(const command_args& args);
// "/f" (or any word beginning "-f", "/F" ...) sets force; any other word is
// reported and makes SCAN fail: false.
bool parse_scan_options(const command_args& args, scan_options& options);
// Scans the netmail directory: 0, or 1 when it cannot be listed or the link
// table cannot be loaded (reported).
int scan_netmail(const scan_options& options);

// The time of the last scan's end: the time stamp of kestov.tim in the
// netmail directory, 0 when there is none.
int64_t read_scan_time(const std::string& netmail_dir);
// Makes kestov.tim anew, so that its time stamp is now. A failure is not
// reported: the next scan then only opens more messages.
void write_scan_time(const std::string& netmail_dir);

// Carries out one accepted request: the body's lines (up to the tear line,
// kludges left out), then the subject options, and finishes the reply
// (deleted again when nothing in it reports a change). The link is changed in
// place. 0, or 1 when no reply could be made (nothing is carried out then) or
// a table could not be loaded (the rest is not carried out).
int process_request(user_rec& link, const std::string& options, const std::vector<std::string>& lines);
// The reply netmail to the link with its headline, kept open; number gets its
// message number. nullptr when it cannot be made (reported).
reply_msg* open_reply(const user_rec& link, int32_t& number);

}  // namespace kestov
