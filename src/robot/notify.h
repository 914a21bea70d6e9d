// NOTIFY: the robot's reports sent to chosen links without a request from
// them: always the info about the link's settings, on demand the area lists,
// the help file, the statement and the statistics. Links are chosen by their
// main address (/t:pattern) or their name (/n:"pattern"); with /a only links
// that asked for notifies, each at most once per calendar month.
#pragma once

#include "config/records.h"
#include "util/command_args.h"

namespace kestov {

// The NOTIFY command: 0 when every netmail could be made and the tables were
// saved, 1 otherwise or on an invalid option (nothing is sent then).
int notify_command(const command_args& args);

// The reports for one link as the option bits ask: the OR of the senders'
// results (0 success). With /a nothing is sent unless notify_due says so.
int notify_one(user_rec& link, unsigned bits);

// 1 when an automatic notify is due for the link (it has USER_NOTIFY and was
// not notified so in this calendar month): the time is recorded in the link
// (and the table) before anything is sent. Else 0.
int notify_due(user_rec& link);

}  // namespace kestov
