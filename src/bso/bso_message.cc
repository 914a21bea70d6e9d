/*
 * Derives from a netmail's text, subject and attribute word how it is to be sent. One line walker
 * serves both the search for control lines and the echomail test, and one word splitter serves the
 * FLAGS words and the attached paths. The flag bits gathered from the text then feed the choice of
 * flavour and of the action after sending. Nothing here keeps state, and the views handed about
 * point into the caller's text.
 */
#include "bso/bso_message.h"

#include "netmail/msg_header.h"
#include "netmail/netmail_writer.h"
#include "util/text.h"
#include "util/wildcard.h"

namespace kestov {

namespace {

// The bits a receiver may see.
constexpr uint16_t TRAVELLING_BITS = MSG_PRIVATE | MSG_FILE_ATTACHED | MSG_FILE_REQUEST |
                                     MSG_RETURN_RECEIPT_REQUEST | MSG_IS_RETURN_RECEIPT | MSG_AUDIT_REQUEST |
                                     MSG_FILE_UPDATE_REQUEST;

// Calls each(line) for every line of text (ended by a carriage return or a
// line feed), until each gives false.
template <typename F>
void each_line(std::string_view text, F each) {
  // A CR LF pair counts as two line ends: "a\r\nb" gives "a", "" and "b", so callers must cope
  // with empty lines.
  size_t pos = 0;
  while (pos < text.size()) {
    size_t end = text.find_first_of("\r\n", pos);
    if (end == std::string_view::npos) end = text.size();
    if (!each(text.substr(pos, end - pos))) return;
    // After a last line without an end this is one past the size, which ends the loop.
    pos = end + 1;
  }
}

std::vector<std::string_view> words_of(std::string_view text) {
  std::vector<std::string_view> words;
  size_t pos = 0;
  while (pos < text.size()) {
    while (pos < text.size() && is_white(static_cast<unsigned char>(text[pos]))) ++pos;
    size_t end = pos;
    while (end < text.size() && !is_white(static_cast<unsigned char>(text[end]))) ++end;
    // Blanks at the end of the text leave end equal to pos; without this test they would add an
    // empty word.
    if (end > pos) words.push_back(text.substr(pos, end - pos));
    pos = end;
  }
  return words;
}

}  // namespace

uint16_t flags_kludge(std::string_view text) {
  uint16_t flags = 0;
  each_line(text, [&](std::string_view line) {
    // Six characters are the least: the 0x01 byte and the five letters. Returning true goes on to
    // the next line, so the bits of several FLAGS lines add up.
    if (line.size() < 6 || line[0] != '\x01' || !equal_nocase(line.substr(1, 5), "FLAGS")) return true;
    if (line.size() > 6 && !is_white(static_cast<unsigned char>(line[6]))) return true;  // another word
    for (std::string_view word : words_of(line.substr(6))) {
      if (equal_nocase(word, "DIR")) flags |= KLUDGE_DIR;
      if (equal_nocase(word, "IMM")) flags |= KLUDGE_IMM;
      if (equal_nocase(word, "KFS")) flags |= KLUDGE_KFS;
      if (equal_nocase(word, "TFS")) flags |= KLUDGE_TFS;
    }
    return true;
  });
  return flags;
}

std::vector<std::string> attached_paths(std::string_view subject) {
  std::vector<std::string> paths;
  for (std::string_view word : words_of(subject)) paths.emplace_back(word);
  return paths;
}

flavour flavour_of(uint16_t attribute, uint16_t kludge_flags) {
  // The order of the tests is the ranking: a message with both Crash and Hold goes out as crash,
  // whatever its FLAGS words say.
  if (attribute & MSG_CRASH) return flavour::crash;
  if (attribute & MSG_HOLD) return flavour::hold;
  if (kludge_flags & KLUDGE_DIR) return flavour::direct;
  return flavour::normal;
}

after_send after_send_of(uint16_t kludge_flags) {
  // KFS wins when both words are given.
  if (kludge_flags & KLUDGE_KFS) return after_send::kill;
  if (kludge_flags & KLUDGE_TFS) return after_send::truncate;
  return after_send::keep;
}

uint16_t packed_attribute(uint16_t stored_attribute) { return stored_attribute & TRAVELLING_BITS; }

uint16_t imported_attribute(uint16_t packed) { return packed & TRAVELLING_BITS; }

bool is_echomail(std::string_view text) {
  bool echo = false;
  each_line(text, [&](std::string_view line) {
    // Control lines and empty lines decide nothing; the first other line settles the answer and
    // ends the walk, so an "AREA:" further down does not count.
    if (line.empty() || line[0] == '\x01') return true;
    echo = line.size() >= 5 && equal_nocase(line.substr(0, 5), "AREA:");
    return false;
  });
  return echo;
}

bool names_tic(std::string_view path) {
  // The directory is dropped and the name lowered before matching: "KV000001.TIC" fits as t, i, c
  // and "00a1b2c3.a0c" as a, 0, c, while "/srv/tic/readme.txt" does not.
  return match_pattern("*.[a-z][0-9i]c", lower_copy(path_file_name(path)));
}

std::string_view path_file_name(std::string_view path) {
  // The colon counts as a separator for drive-relative names: "c:name" gives "name". A path ending
  // in a separator gives an empty name.
  size_t cut = path.find_last_of("\\/:");
  return cut == std::string_view::npos ? path : path.substr(cut + 1);
}

}  // namespace kestov
