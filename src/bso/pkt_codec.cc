/*
 * Turns packet headers and packed messages into bytes and back. A packet is built in one buffer by
 * encode_pkt_header, then append_packed_msg for each message, then append_pkt_end; parse_packet
 * takes the same path in reverse, starting with decode_pkt_header. The functions share no state,
 * only the offsets and widths of the header file, so writer and reader must change together. The
 * two packed_date functions supply the text for a message's date field.
 */
#include "bso/pkt_codec.h"

#include <cstdio>

#include "util/calendar_names.h"
#include "util/coding.h"
#include "util/text.h"

namespace kestov {

namespace {

// The shift is computed in int, so the cast is what drops the bits above 16: 0x0100 becomes
// 0x0001.
uint16_t swapped(uint16_t v) { return static_cast<uint16_t>((v << 8) | (v >> 8)); }

// A zero-terminated text of at most width - 1 bytes and its terminator.
void append_text(std::string& out, std::string_view text, size_t width) {
  // A zero inside the text has to end it here: written out, it would end the field early for the
  // reader and shift the texts behind it.
  size_t end = text.find('\0');
  if (end == std::string_view::npos) end = text.size();
  // Leaves room for the terminator: with a width of 36, at most 35 characters are written. Shorter
  // texts are not padded.
  if (end > width - 1) end = width - 1;
  out.append(text.data(), end);
  out += '\0';
}

// Low byte first, whatever the byte order of the machine.
void append_u16(std::string& out, uint16_t v) {
  out += static_cast<char>(v & 0xFF);
  out += static_cast<char>(v >> 8);
}

// Reads the bytes up to a zero byte that must come within width bytes.
bool read_text(std::string_view bytes, size_t& pos, size_t width, std::string& out) {
  // The search is held to the smaller of the field's width and what is left of the packet. pos
  // must not be beyond the end of bytes, or the subtraction would wrap around.
  size_t limit = bytes.size() - pos < width ? bytes.size() - pos : width;
  size_t end = bytes.substr(pos, limit).find('\0');
  // pos and out are left as they were on failure.
  if (end == std::string_view::npos) return false;
  out.assign(bytes.data() + pos, end);
  // Steps over the terminator, so that the next call starts at the next text.
  pos += end + 1;
  return true;
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

// bytes must have room for PKT_HEADER_SIZE bytes. Product code and revision are taken from h as
// they stand, so the caller has to set them.
void encode_pkt_header(const pkt_header& h, uint8_t* bytes) {
  // The fields not set below (baud, auxNet, product data) and the unused end of the password rely
  // on this zeroing.
  for (size_t i = 0; i < PKT_HEADER_SIZE; ++i) bytes[i] = 0;
  put_u16(bytes, PKT_ORIG_NODE_OFF, h.orig.node);
  put_u16(bytes, PKT_DEST_NODE_OFF, h.dest.node);
  put_u16(bytes, PKT_YEAR_OFF, h.year);
  put_u16(bytes, PKT_MONTH_OFF, h.month);
  put_u16(bytes, PKT_DAY_OFF, h.day);
  put_u16(bytes, PKT_HOUR_OFF, h.hour);
  put_u16(bytes, PKT_MINUTE_OFF, h.minute);
  put_u16(bytes, PKT_SECOND_OFF, h.second);
  put_u16(bytes, PKT_TYPE_OFF, PKT_TYPE);
  put_u16(bytes, PKT_ORIG_NET_OFF, h.orig.net);
  put_u16(bytes, PKT_DEST_NET_OFF, h.dest.net);
  put_u8(bytes, PKT_PRODUCT_LO_OFF, h.product_lo);
  put_u8(bytes, PKT_REVISION_MAJOR_OFF, h.revision_major);
  for (size_t i = 0; i < PKT_PASSWORD_WIDTH && i < h.password.size(); ++i)
    bytes[PKT_PASSWORD_OFF + i] = static_cast<uint8_t>(h.password[i]);
  // The zones are written twice, here and in the extension below, so a reader that ignores the
  // capability word still finds them.
  put_u16(bytes, PKT_Q_ORIG_ZONE_OFF, h.orig.zone);
  put_u16(bytes, PKT_Q_DEST_ZONE_OFF, h.dest.zone);
  put_u16(bytes, PKT_CAP_VALID_OFF, PKT_CAPABILITY_VALID);
  put_u8(bytes, PKT_PRODUCT_HI_OFF, h.product_hi);
  put_u8(bytes, PKT_REVISION_MINOR_OFF, h.revision_minor);
  put_u16(bytes, PKT_CAP_WORD_OFF, PKT_CAPABILITY);
  put_u16(bytes, PKT_ORIG_ZONE_OFF, h.orig.zone);
  put_u16(bytes, PKT_DEST_ZONE_OFF, h.dest.zone);
  put_u16(bytes, PKT_ORIG_POINT_OFF, h.orig.point);
  put_u16(bytes, PKT_DEST_POINT_OFF, h.dest.point);
}

bool decode_pkt_header(const uint8_t* bytes, pkt_header& h) {
  // Checked before h is touched: a header of another type leaves the caller's h unchanged.
  if (get_u16(bytes, PKT_TYPE_OFF) != PKT_TYPE) return false;
  // Clears what an earlier decode left in h; the branch without the extension relies on it for
  // points of 0.
  h = pkt_header{};
  h.orig.node = get_u16(bytes, PKT_ORIG_NODE_OFF);
  h.dest.node = get_u16(bytes, PKT_DEST_NODE_OFF);
  h.orig.net = get_u16(bytes, PKT_ORIG_NET_OFF);
  h.dest.net = get_u16(bytes, PKT_DEST_NET_OFF);
  h.year = get_u16(bytes, PKT_YEAR_OFF);
  h.month = get_u16(bytes, PKT_MONTH_OFF);
  h.day = get_u16(bytes, PKT_DAY_OFF);
  h.hour = get_u16(bytes, PKT_HOUR_OFF);
  h.minute = get_u16(bytes, PKT_MINUTE_OFF);
  h.second = get_u16(bytes, PKT_SECOND_OFF);
  // A password of eight characters has no terminator, so the width must stop the scan too.
  size_t n = 0;
  while (n < PKT_PASSWORD_WIDTH && bytes[PKT_PASSWORD_OFF + n] != 0) ++n;
  h.password.assign(reinterpret_cast<const char*>(bytes + PKT_PASSWORD_OFF), n);
  h.product_lo = get_u8(bytes, PKT_PRODUCT_LO_OFF);
  h.product_hi = get_u8(bytes, PKT_PRODUCT_HI_OFF);
  h.revision_major = get_u8(bytes, PKT_REVISION_MAJOR_OFF);
  h.revision_minor = get_u8(bytes, PKT_REVISION_MINOR_OFF);
  uint16_t cap = get_u16(bytes, PKT_CAP_WORD_OFF);
  // Both tests are needed: in a plain type 2 header both words may be 0, which match when swapped,
  // and only the bit test rejects them. With 0x0001 and a copy of 0x0100 the extension counts.
  if ((cap & PKT_CAPABILITY) && cap == swapped(get_u16(bytes, PKT_CAP_VALID_OFF))) {
    h.orig.zone = get_u16(bytes, PKT_ORIG_ZONE_OFF);
    h.dest.zone = get_u16(bytes, PKT_DEST_ZONE_OFF);
    h.orig.point = get_u16(bytes, PKT_ORIG_POINT_OFF);
    h.dest.point = get_u16(bytes, PKT_DEST_POINT_OFF);
    // A point's packet in the other form of the extension: the net field
    // says -1, the real net stands in auxNet.
    if (h.orig.net == 0xFFFF && h.orig.point != 0) h.orig.net = get_u16(bytes, PKT_AUX_NET_OFF);
  } else {
    h.orig.zone = get_u16(bytes, PKT_Q_ORIG_ZONE_OFF);
    h.dest.zone = get_u16(bytes, PKT_Q_DEST_ZONE_OFF);
  }
  return true;
}

void append_packed_msg(const packed_msg& m, std::string& out) {
  append_u16(out, PACKED_MSG_TYPE);
  append_u16(out, m.orig_node);
  append_u16(out, m.dest_node);
  append_u16(out, m.orig_net);
  append_u16(out, m.dest_net);
  append_u16(out, m.attribute);
  append_u16(out, m.cost);
  // Unlike the texts behind it, the date has a field of fixed length. A 19-character date leaves
  // one zero byte behind it, an empty date gives twenty.
  std::string date(PACKED_DATE_WIDTH, '\0');
  date.replace(0, m.date.size() < PACKED_DATE_WIDTH ? m.date.size() : PACKED_DATE_WIDTH - 1, m.date);
  date.resize(PACKED_DATE_WIDTH);
  out += date;
  append_text(out, m.to, PACKED_TO_WIDTH);
  append_text(out, m.from, PACKED_FROM_WIDTH);
  append_text(out, m.subject, PACKED_SUBJECT_WIDTH);
  // Without a zero, end is npos and append takes the whole body.
  size_t end = m.text.find('\0');
  out.append(m.text, 0, end);
  out += '\0';
}

// The zero stands where the next message would have its type, which is how parse_packet tells the
// end from another message.
void append_pkt_end(std::string& out) { append_u16(out, 0); }

bool parse_packet(std::string_view bytes, pkt_header& header, std::vector<packed_msg>& messages,
                  std::string& problem) {
  // Cleared first, so that a refused packet never leaves messages of an earlier call behind.
  messages.clear();
  if (bytes.size() < PKT_HEADER_SIZE) {
    problem = "zu kurz für einen Paketkopf"_cp;
    return false;
  }
  if (!decode_pkt_header(reinterpret_cast<const uint8_t*>(bytes.data()), header)) {
    problem = "kein Paket vom Typ 2";
    return false;
  }
  const uint8_t* p = reinterpret_cast<const uint8_t*>(bytes.data());
  size_t pos = PKT_HEADER_SIZE;
  // pos is on a message type or the end mark at the start of each pass. It only moves over bytes
  // already checked, so size - pos cannot wrap around, and each whole message moves it by at least
  // 38 bytes: 34 fixed, three terminators and the body's zero.
  for (;;) {
    if (bytes.size() - pos < 2) {
      problem = "Ende des Pakets fehlt";
      return false;
    }
    uint16_t type = get_u16(p, pos);
    // The end mark decides, not the end of the bytes: whatever follows it is ignored.
    if (type == 0) return true;
    std::string number = std::to_string(messages.size() + 1);
    if (type != PACKED_MSG_TYPE) {
      problem = "Message " + number + " hat den Typ " + std::to_string(type);
      return false;
    }
    // pos still points at the type, so the 14 + 20 bytes include it, and the offsets below count
    // from it.
    if (bytes.size() - pos < PACKED_MSG_FIXED_SIZE + PACKED_DATE_WIDTH) {
      problem = "Message " + number + " ist abgeschnitten";
      return false;
    }
    packed_msg m;
    m.orig_node = get_u16(p, pos + 2);
    m.dest_node = get_u16(p, pos + 4);
    m.orig_net = get_u16(p, pos + 6);
    m.dest_net = get_u16(p, pos + 8);
    m.attribute = get_u16(p, pos + 10);
    m.cost = get_u16(p, pos + 12);
    // Takes 19 of the 20 bytes, so a date field without a zero byte still ends within its own
    // field.
    std::string_view date = bytes.substr(pos + PACKED_MSG_FIXED_SIZE, PACKED_DATE_WIDTH - 1);
    m.date.assign(date.substr(0, date.find('\0')));
    pos += PACKED_MSG_FIXED_SIZE + PACKED_DATE_WIDTH;
    // The order is that of the bytes, and || stops at the first text without an end.
    if (!read_text(bytes, pos, PACKED_TO_WIDTH, m.to) || !read_text(bytes, pos, PACKED_FROM_WIDTH, m.from) ||
        !read_text(bytes, pos, PACKED_SUBJECT_WIDTH, m.subject)) {
      problem = "Message " + number + " hat einen Namen oder Betreff ohne Ende";
      return false;
    }
    // The body has no width of its own; only the end of the packet limits the search.
    size_t end = bytes.find('\0', pos);
    if (end == std::string_view::npos) {
      problem = "Message " + number + " hat kein Ende";
      return false;
    }
    m.text.assign(bytes.data() + pos, end - pos);
    pos = end + 1;
    // Added only once it is complete, so on damage messages holds just the whole messages before
    // it.
    messages.push_back(std::move(m));
  }
}

std::optional<std::string> packed_date(std::string_view stored) {
  // "dd mmm yy  hh:mm:ss"; a one-digit day may stand behind a blank.
  constexpr std::string_view form = "## MMM ##  ##:##:##";
  if (stored.size() != form.size()) return std::nullopt;
  for (size_t i = 0; i < form.size(); ++i) {
    char c = stored[i];
    // A blank passes for a digit only in the first place. The month's three places accept anything
    // here, because the loop below judges them.
    bool ok = form[i] == '#' ? is_digit(c) || (i == 0 && c == ' ') : form[i] == 'M' || c == form[i];
    if (!ok) return std::nullopt;
  }
  for (const month_names& m : MONTHS) {
    if (!equal_nocase(stored.substr(3, 3), m.english)) continue;
    std::string out(stored);
    // Puts in the table's spelling whatever the case was: "MAR" becomes "Mar". The other
    // characters stay, including a blank before a one-digit day.
    out.replace(3, 3, m.english);
    return out;
  }
  return std::nullopt;
}

std::string packed_date(const std::tm& tm) {
  // month_of may give null; the text then carries the first month of MONTHS.
  const month_names* m = month_of(tm.tm_mon);
  char text[32];
  // tm_year counts from 1900, so 126 is written as 26 and 100 as 00. The day is padded with a
  // zero, not a blank.
  std::snprintf(text, sizeof text, "%02d %s %02d  %02d:%02d:%02d", tm.tm_mday, m ? m->english : MONTHS[0].english,
                tm.tm_year % 100, tm.tm_hour, tm.tm_min, tm.tm_sec);
  return text;
}

}  // namespace kestov
