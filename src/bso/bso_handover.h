// The hand-over of one destination's messages to the outbound, in steps that
// a kill at any point cannot tear (bso_journal.h says how), and the recovery
// of a run that was killed.
#pragma once

#include <cstdint>
#include <string>
#include <unordered_set>
#include <vector>

#include "bso/bso_names.h"
#include "bso/bso_node.h"
#include "config/ftn_addr.h"
#include "netmail/netmail_reader.h"

namespace kestov {

// A file a message attaches, checked to travel.
struct attachment {
  std::string dos;   // as the subject names it
  std::string host;  // the host path the flow line names
  after_send action = after_send::keep;
};

// A message to hand over.
struct outgoing_msg {
  int32_t number = 0;
  netmail_header_info info;
  std::string text;         // after the header, up to the zero byte
  uint16_t kludges = 0;     // of its FLAGS line
  std::vector<attachment> files;
};

// A message handed over before that waits until the mailer has sent its lines
// (Kill/Sent): then it is deleted.
struct handed_msg {
  int32_t number = 0;
  std::vector<std::string> files;  // host paths of the files its subject names
};

struct handover_totals {
  long messages = 0;      // handed over
  long destinations = 0;  // with messages handed over
  long finished = 0;      // deleted after sending
  bool failed = false;    // something was reported and left for the next run
};

// What a run keeps while it hands over: the names taken in the outbound.
struct handover_state {
  explicit handover_state(const bso_node& n) : node(n) {}
  const bso_node& node;
  bool listed = false;
  std::unordered_set<std::string> taken;  // lower-case names of the outbound directory
};

// Finishes what the journal of a killed run names, then removes the busy
// files killed runs left behind. 0, or 1 when that failed (reported; the
// journal stays).
int recover_handover(const bso_node& node);

// Hands the destination's messages over and finishes its sent ones. A
// destination whose busy file another program holds is left for the next run
// (said so). False when the run must stop: a step after the hand-over failed,
// and the journal and the busy file stay for the next run to finish.
bool hand_over_destination(handover_state& state, const ftn_addr& dest, std::vector<outgoing_msg>& out,
                           const std::vector<handed_msg>& finish, handover_totals& totals);

}  // namespace kestov
