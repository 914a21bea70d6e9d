// What a netmail tells kestov-bso beyond its header: the words of its FLAGS
// control line, the files its subject attaches, the flavour and the fate
// after sending that follow from them, and whether a packed message is
// echomail. Pure text work.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "bso/bso_names.h"

namespace kestov {

// The KLUDGE_* bits (netmail_writer.h) of the words of every FLAGS control
// line of the text, words in any case; other words are ignored.
uint16_t flags_kludge(std::string_view text);

// The paths a file-attach subject names: its words, split at blanks.
std::vector<std::string> attached_paths(std::string_view subject);

// Crash gives crash, else Hold hold, else the FLAGS word DIR direct, else
// normal.
flavour flavour_of(uint16_t attribute, uint16_t kludge_flags);
// KFS: delete after sending; TFS: truncate; else keep.
after_send after_send_of(uint16_t kludge_flags);

// The attribute word a packed message carries: the bits that mean something
// to the receiver (Private, File attached, the requests and receipts); what
// only this system's mailer acts on (Crash, Hold, Sent, Kill/Sent, Local, In
// transit, Orphan, Received) stays home.
uint16_t packed_attribute(uint16_t stored_attribute);
// The attribute word a message from a packet is stored with: the same bits
// (it came from outside: never Local, so it is never handed over again).
uint16_t imported_attribute(uint16_t packed_attribute);

// A packed message whose text begins (after its control lines) with an
// "AREA:" line is echomail.
bool is_echomail(std::string_view text);

// A TIC file or a TIC archive by its name ("*.tic", "*.zic", "*.a0c"): its
// flow line follows the lines of the files it describes.
bool names_tic(std::string_view path);

// The last part of a DOS or host path.
std::string_view path_file_name(std::string_view path);

}  // namespace kestov
