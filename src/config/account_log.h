// The per-link account logs: "<accounts directory><account log name>.acc", one
// line per link, unlink, sent and received file, for accounting by other
// tools. A new file starts with one AlreadyLinked line per subscription the
// link already has, so that the file alone tells the link's subscriptions.
#pragma once

#include "config/records.h"

namespace kestov {

// Appends "<word> <time>, <name>@<address>, <text>" with the text made from fmt
// and its arguments; addr_index (0-5) picks which of the link's addresses is
// shown. 0 when written or the link keeps no account log; 1 when the file
// cannot be opened (reported) or the text cannot be written.
int account_log(const user_rec& link, int addr_index, const char* word, const char* fmt, ...)
    __attribute__((format(printf, 4, 5)));

}  // namespace kestov
