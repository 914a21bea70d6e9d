// The journals that let a killed kestov-bso finish its work on the next run
// exactly once. Pure codecs of their text; the commands write and read them.
//
// `out` hands a destination's messages over in one step that a kill cannot
// tear: before its packet is written, the journal names the flow file with
// its size before, the packet, the packet's flow line and the messages; it
// is removed once the messages have their Sent attribute. The line reaching
// the flow file is the moment of the hand-over: the next run finds it there
// (then the messages get their Sent attribute) or not (then the flow file is
// cut back to its old size and the packet removed). The destination's busy
// file, which the killed run still holds, keeps the mailer away until then.
//
// `in` names the packet it unpacks (with its size and CRC, so that another
// packet of the same name is never taken for it) and then appends the number
// of each message stored: the next run stores only the messages after them.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace kestov {

inline constexpr const char* OUT_JOURNAL_FILE = "bsoout.jnl";
inline constexpr const char* IN_JOURNAL_FILE = "bsoin.jnl";

struct handover_journal {
  std::string flow;         // DOS path of the flow file
  int64_t flow_size = 0;    // the flow file's size before the batch
  std::string packet;       // DOS path of the packet
  std::string packet_line;  // its flow line, without the line end
  std::vector<int32_t> messages;
};

std::string format_handover_journal(const handover_journal& j);
// False when the text is not such a journal.
bool parse_handover_journal(std::string_view text, handover_journal& j);

struct unpack_journal {
  std::string packet;  // DOS path
  int64_t size = 0;
  uint32_t crc = 0;
  std::vector<int32_t> stored;  // the numbers of the messages stored, in order
};

// The first line; then one unpack_journal_line per message stored.
std::string format_unpack_journal(const unpack_journal& j);
std::string unpack_journal_line(int32_t number);
// False when the first line is not such a journal's. A last line without its
// line end (cut by a kill) is not counted.
bool parse_unpack_journal(std::string_view text, unpack_journal& j);

}  // namespace kestov
