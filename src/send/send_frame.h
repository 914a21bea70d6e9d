// The send frame: every command that sends files (TOSS, HATCH, NEWFILEHATCH
// and the robot's rescan) opens a send run with open_toss, calls
// forward_to_link once for each link that is to get a file, and closes the run
// with close_toss. forward_to_link books the statistics, writes the link's TIC
// and queues file and TIC for the mailer as file-attach netmails; close_toss
// packs the TICs waiting for links with TIC archives and adds the run's totals
// to the configuration.
#pragma once

#include <cstdint>
#include <string>

#include "config/records.h"
#include "send/tic_writer.h"
#include "send/tic_entry.h"

namespace kestov {

// The counters of one send run (one command): set to 0 by open_toss, filled by
// the toss and by forward_to_link (exported files, outbound bytes), printed in
// the toss summary, and added to the configuration's run totals by close_toss.
struct send_counters {
  uint32_t imported = 0;
  uint32_t exported = 0;
  uint32_t passthru = 0;
  uint32_t dupes = 0;
  uint32_t bad_tics = 0;
  uint32_t in_bytes = 0;
  uint32_t out_bytes = 0;
};
// The counters of the open send run (part of the run state).
send_counters& run_counters();

// The longest name of a file that an attach message names behind its
// directory: an 8.3 name, a TIC name ("kv%06x.tic") or a TIC archive's name
// ("%08lx.xxx"). A directory that files are sent from leaves room for it in a
// message's subject (MAX_MSG_SUBJECT, 71 characters).
inline constexpr size_t MAX_ATTACHED_NAME = 12;

// The sender name of every attach message: "Kestovar V0.76.ß 286/DOSX"
// (code page 437).
std::string attach_sender_name();

// Starts a send run: the counters go to 0; unless the kind is RESCAN the dupe
// records are opened and the SeenBy buffer is allocated. 0, or 1 when the dupe
// records cannot be opened (reported): the caller must then not import
// anything that the dupe records would have to check. A missing SeenBy buffer
// (no memory, reported) is no failure: TICs then get plain SeenBy lines.
int open_toss(send_kind kind);

// Sends the file of the entry to one link: logs the route, fills size and date
// (from the file, when either is 0), writes the link's TIC when it gets TICs
// (the CRC computed first when it is 0; into the link's TIC directory when it
// gets TIC archives, where it waits for close_toss), makes the attach
// messages, then books the statistics (the link always, the area once per
// entry: area_counted) and collects the account log line. The file must lie
// in its final place (the Passthru Hold directory for a passthrough area,
// else the area's directory). link and area are stored back into their tables
// and stay current for the caller. 0 when the copy went out; 1 when it did
// not: a copy whose file path, or whose TIC path in the outbound, does not
// fit an attach message's subject (71 characters) is not made at all
// (reported with the path, nothing written, booked or counted); the TIC, the
// link's TIC directory or an attach message that could not be made is
// reported, and what was made of the copy is taken back, so that the link
// gets nothing of it and may be sent it again.
int forward_to_link(tic_entry& entry, area_rec& area, user_rec& link, const std::string& sender, send_kind kind);

// Ends the send run: packs the waiting TICs into the links' archives, sets the
// first and last send times, adds the counters to the run totals and marks the
// configuration for saving; unless the kind is RESCAN it closes the dupe
// records and frees the SeenBy buffer; then writes out the run's log and
// account logs. Call it also when nothing was sent.
void close_toss(send_kind kind);

// One line in the link's account log: "Sent" with file name, size, area tag
// and the kind word, or (sent false) "Received" with file name, size and area
// tag; addr_index (0-5) picks the link's address shown. 0 when collected or
// the link keeps no account log, 1 when the line cannot be formatted. Lines
// reach the file when the run's logs are written out (flush_run_logs), where
// a file that cannot be written is reported.
int log_file_transfer(const tic_entry& entry, const area_rec& area, const user_rec& link, int kind, bool sent,
                      int addr_index);

// Creates and closes at once an attach message without text for the path(s)
// in subject, from the origin to the link, with the attribute word and kludge
// flags that the link's netmail flags and the configuration ask for (KFS when
// kfs). A subject longer than a message header holds is not cut (the mailer
// would send a different file or none): it is reported and no message is
// made. 0, or 1 when no message was made (reported; one that could not be
// closed is deleted again). *number, when given, gets the number of the
// message made.
int make_attach(const std::string& subject, const ftn_addr_domain& origin, const user_rec& link,
                const std::string& sender, bool kfs, int32_t* number = nullptr);

// The SeenBy buffer of the open send run (nullptr without one).
seenby_buffer* send_seenby_buffer();

}  // namespace kestov
