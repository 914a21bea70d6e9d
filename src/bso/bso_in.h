// `kestov-bso in`: unpacks the netmail packets (*.pkt) that the mailer left
// in the secure inbound and the inbound into stored messages of the netmail
// directory, so that SCAN finds a link's requests.
//
// A packet is outside input and is never lost: one whose every message is
// netmail to one of this system's addresses is unpacked (the messages get the
// next free numbers, without the Local attribute) and then deleted; one that
// also holds echomail or netmail for others stays where it is for an echomail
// tosser; one whose packet password differs from the one configured for its
// link, and one that is damaged, is renamed aside in its directory
// ("*.bad"). Every such packet is reported. Compressed mail bundles are not
// touched.
#pragma once

#include "bso/bso_node.h"

namespace kestov {

// The largest packet read; a larger one stays where it is (reported).
inline constexpr int64_t MAX_PACKET_SIZE = 64 * 1024 * 1024;

// 0, or 1 when a failure left work for the next run (reported).
int bso_in(const bso_node& node);

}  // namespace kestov
