// The netmail packet reader of kestov-bso on any bytes: a packet comes from
// another system through the mailer. The input is the whole packet; it is
// read, and a packet read whole is written again from what was read and must
// read back the same. The stored date of a message is turned into a packed
// one as `out` does it.
#include <cctype>
#include <string>
#include <vector>

#include "bso/pkt_codec.h"
#include "fuzz_support.h"

using namespace kestov;

namespace {

bool same_header(const pkt_header& a, const pkt_header& b) {
  return a.orig.zone == b.orig.zone && a.orig.net == b.orig.net && a.orig.node == b.orig.node &&
         a.orig.point == b.orig.point && a.dest.zone == b.dest.zone && a.dest.net == b.dest.net &&
         a.dest.node == b.dest.node && a.dest.point == b.dest.point && a.year == b.year && a.month == b.month &&
         a.day == b.day && a.hour == b.hour && a.minute == b.minute && a.second == b.second &&
         a.password == b.password;
}

bool same_message(const packed_msg& a, const packed_msg& b) {
  return a.orig_node == b.orig_node && a.dest_node == b.dest_node && a.orig_net == b.orig_net &&
         a.dest_net == b.dest_net && a.attribute == b.attribute && a.cost == b.cost && a.date == b.date &&
         a.to == b.to && a.from == b.from && a.subject == b.subject && a.text == b.text;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view input = fuzz::input_bytes(data, size);
  pkt_header header;
  std::vector<packed_msg> messages;
  std::string problem;
  bool whole = parse_packet(input, header, messages, problem);
  fuzz::expect(whole == problem.empty(), "a damaged packet says why, a whole one says nothing");
  fuzz::expect(header.password.size() <= 8, "the packet password is at most 8 characters");
  for (const packed_msg& m : messages) {
    fuzz::expect(m.date.size() <= 19, "a date is at most 19 characters");
    fuzz::expect(m.to.size() <= 35 && m.from.size() <= 35, "names are at most 35 characters");
    fuzz::expect(m.subject.size() <= 71, "a subject is at most 71 characters");
    fuzz::expect(m.text.find('\0') == std::string::npos, "a text holds no zero byte");
  }

  // A point of net 65535 cannot be written so that it reads back: in a
  // point's header, a net field of -1 says the net stands in auxNet.
  bool writable = !(header.orig.net == 0xFFFF && header.orig.point != 0);
  if (whole && writable) {
    std::string again(PKT_HEADER_SIZE, '\0');
    encode_pkt_header(header, reinterpret_cast<uint8_t*>(again.data()));
    for (const packed_msg& m : messages) append_packed_msg(m, again);
    append_pkt_end(again);
    pkt_header header2;
    std::vector<packed_msg> messages2;
    std::string problem2;
    fuzz::expect(parse_packet(again, header2, messages2, problem2), "a packet written from a read one is whole");
    fuzz::expect(same_header(header, header2), "the header reads back the same");
    fuzz::expect(messages.size() == messages2.size(), "every message reads back");
    for (size_t i = 0; i < messages.size() && i < messages2.size(); ++i)
      fuzz::expect(same_message(messages[i], messages2[i]), "a message reads back the same");
  }

  // A stored date: nothing, or the same 19 characters with the month
  // capitalised.
  std::string_view stored = input.substr(0, std::min<size_t>(input.size(), 19));
  std::optional<std::string> date = packed_date(stored);
  if (date) {
    fuzz::expect(date->size() == 19, "a packed date has 19 characters");
    for (size_t i = 0; i < 19; ++i) {
      bool month = i >= 3 && i <= 5;
      if (!month) fuzz::expect((*date)[i] == stored[i], "only the month changes");
    }
    fuzz::expect(std::isupper(static_cast<unsigned char>((*date)[3])) != 0, "the month is capitalised");
  }
  return 0;
}
