#include "netmail/netmail_writer.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <ctime>
#include <new>
#include <unordered_map>
#include <vector>

#include "log/messages.h"
#include "netmail/msg_header.h"
#include "netmail/netmail_state.h"
#include "platform/cp437.h"
#include "platform/dos_error.h"
#include "platform/dos_fs.h"
#include "platform/dos_process.h"
#include "util/calendar_names.h"
#include "util/program_id.h"
#include "util/text.h"

namespace kestov {

namespace {

constexpr int MAX_CREATE_TRIES = 1000;

// A name's number, held below the largest number a message may take.
int32_t leading_number(const std::string& name) {
  int64_t n = msg_name_number(name);
  return n > INT32_MAX - 1 ? INT32_MAX - 1 : static_cast<int32_t>(n);
}

// Lists the directory and remembers its highest message number; gives that
// number plus 1, or 0 (reported) when the directory cannot be listed.
int32_t list_numbers(const std::string& directory) {
  std::vector<std::string> names;
  known_dir known;
  if (dos_dir_names(directory, names, known.generation) != 0) {
    the_netmail().known_dirs.erase(directory);
    report_open_error(directory);
    return 0;
  }
  known.numbers.reserve(names.size());
  for (std::string& name : names) {
    name = lower_copy(name);
    if (name.empty() || name[0] == '.' || name.find(".msg") == std::string::npos) continue;
    int32_t n = leading_number(name);
    if (n > known.highest) known.highest = n;
    if (n > 0) known.numbers.push_back(n);
  }
  std::sort(known.numbers.begin(), known.numbers.end());
  int32_t next = known.highest + 1;
  the_netmail().known_dirs[directory] = std::move(known);
  return next;
}

// The number a listing files a message number's name under.
int32_t listed_number(int32_t number) { return number > INT32_MAX - 1 ? INT32_MAX - 1 : number; }

// Books a message we have just created. The generation stays as it was: a
// change by another program since the listing must still show.
void note_created(const std::string& directory, int32_t number) {
  auto [it, fresh] = the_netmail().known_dirs.try_emplace(directory);
  known_dir& known = it->second;
  if (fresh) known.numbers_known = false;  // never listed: numbers holds only ours
  if (number > known.highest) known.highest = number;
  int32_t n = listed_number(number);
  known.numbers.insert(std::upper_bound(known.numbers.begin(), known.numbers.end(), n), n);
}

// Takes one name of number out of the remembered numbers; false when none was
// there (the directory changed in a way we did not see).
bool drop_number(known_dir& known, int32_t number) {
  int32_t n = listed_number(number);
  auto at = std::lower_bound(known.numbers.begin(), known.numbers.end(), n);
  if (at == known.numbers.end() || *at != n) return false;
  known.numbers.erase(at);
  return true;
}

// A message of ours removed again (it never became complete): it is no longer
// there for a later lowering of the highest number, which stays as it was.
void note_removed(const std::string& directory, int32_t number) {
  auto it = the_netmail().known_dirs.find(directory);
  if (it != the_netmail().known_dirs.end() && !drop_number(it->second, number)) it->second.numbers_known = false;
}

void forget_dir(const std::string& directory) { the_netmail().known_dirs.erase(directory); }

const std::string& message_date(int64_t now) {
  if (the_netmail().last_date.text.empty() || the_netmail().last_date.now != now) {
    std::tm tm = local_time(now);
    // The stored message writes the month in lower case ("16 dec 26").
    char month[4] = {};
    const char* english = (month_of(tm.tm_mon) ? month_of(tm.tm_mon) : month_of(0))->english;
    for (int i = 0; i < 3; ++i) month[i] = static_cast<char>(english[i] | 0x20);
    the_netmail().last_date.text = str_printf("%02d %s %02d  %02d:%02d:%02d", tm.tm_mday, month, tm.tm_year % 100,
                                 tm.tm_hour, tm.tm_min, tm.tm_sec);
    the_netmail().last_date.now = now;
  }
  return the_netmail().last_date.text;
}

void build_header(const reply_msg& m, int64_t now, uint8_t* bytes) {
  msg_header h;
  h.from = m.sender;
  h.to = m.recipient;
  h.subject = m.subject;
  h.date = message_date(now);
  h.orig_zone = m.origin.addr.zone;
  h.orig_net = m.origin.addr.net;
  h.orig_node = m.origin.addr.node;
  h.dest_zone = m.destination.zone;
  h.dest_net = m.destination.net;
  h.dest_node = m.destination.node;
  h.attribute = m.attribute;
  encode_msg_header(h, bytes);
}

void add_number(std::string& k, unsigned n) {
  char digits[16];
  k.append(digits, static_cast<size_t>(std::to_chars(digits, digits + sizeof digits, n).ptr - digits));
}

void add_node(std::string& k, const ftn_addr& a) {
  add_number(k, a.zone);
  k += ':';
  add_number(k, a.net);
  k += '/';
  add_number(k, a.node);
}

void control_lines(const reply_msg& m, int64_t now, std::string& k) {
  const ftn_addr& o = m.origin.addr;
  const ftn_addr& d = m.destination;
  k.clear();
  k += "\x01INTL ";
  add_node(k, d);
  k += ' ';
  add_node(k, o);
  k += '\r';
  if (d.point) {
    k += "\x01TOPT ";
    add_number(k, d.point);
    k += '\r';
  }
  if (o.point) {
    k += "\x01" "FMPT ";
    add_number(k, o.point);
    k += '\r';
  }
  char serial[16];
  std::snprintf(serial, sizeof serial, "%08lx", static_cast<unsigned long>(next_serial(now)));
  k += "\x01MSGID: ";
  k += format_addr_domain(m.origin);
  k += ' ';
  k += serial;
  k += '\r';
  k += "\x01PID: ";
  k += PROGRAM_PRODUCT;
  k += '\r';
  if (m.kludge_flags) {
    k += "\x01" "FLAGS ";
    if (m.kludge_flags & KLUDGE_IMM) k += "IMM ";
    if (m.kludge_flags & KLUDGE_DIR) k += "DIR ";
    if (m.kludge_flags & KLUDGE_KFS) k += "KFS ";
    if (m.kludge_flags & KLUDGE_TFS) k += "TFS ";
    k.back() = '\r';
  }
}

// Creates the message file exclusively under the next free number. Gives 0,
// or -1 with sys_errno set; m.number is the number created or last tried (0
// when the directory could not be listed, already reported).
int create_message_file(reply_msg& m) {
  m.number = next_msg_number(m.directory);
  if (m.number == 0) return -1;
  bool relisted = false;
  for (int tries = 1;; ++tries) {
    // The directory was checked (or listed) for this number just now.
    auto known = the_netmail().known_dirs.find(m.directory);
    uint64_t generation = known != the_netmail().known_dirs.end() ? known->second.generation : 0;
    if (m.file.open_new(netmail_path(m.directory, m.number), "wbx", share_mode::exclusive, generation) == 0) {
      note_created(m.directory, m.number);
      return 0;
    }
    if (sys_errno != DOS_EEXIST || tries >= MAX_CREATE_TRIES || m.number == INT32_MAX) return -1;
    // Another program has written messages since we listed the directory.
    int32_t taken = m.number;
    if (!relisted) {
      relisted = true;
      forget_dir(m.directory);
      int32_t fresh = next_msg_number(m.directory);
      if (fresh == 0) {
        m.number = 0;
        return -1;
      }
      m.number = fresh > taken ? fresh : taken + 1;
    } else {
      m.number = taken + 1;
    }
  }
}

// Closes and deletes a message that must not reach the mailer.
void discard_message(reply_msg* m) {
  int saved_errno = sys_errno;
  m->file.close();
  if (dos_remove(netmail_path(m->directory, m->number)) == 0) note_removed(m->directory, m->number);
  sys_errno = saved_errno;
  delete m;
}

// A message that another part of the text should follow in.
bool split_due(reply_msg& m) { return m.file.tell() > m.split_size - SPLIT_MARGIN; }

// Replaces *pm by its next part. Gives 0, or -1 when the next part cannot be
// created: then *pm stays current and announces no part.
int split_message(reply_msg** pm) {
  reply_msg* cur = *pm;
  int part = cur->part + 1;
  reply_msg* next = open_netmail(cur->directory, cur->sender, cur->recipient, cur->subject, cur->origin,
                                 cur->destination, cur->attribute, cur->kludge_flags, cur->split_size);
  if (!next) return -1;
  // The part announced must exist: its header goes to the disk first.
  if (next->file.flush() != 0) {
    report_write_error(netmail_path(next->directory, next->number));
    discard_message(next);
    return -1;
  }
  cur->file.printf("\r\n  *** Message aufgeteilt - Teil (%i) folgt ***\r\n", part);
  close_netmail(cur);
  *pm = next;
  next->file.printf("\r\n  *** Message aufgeteilt - Teil (%i) ***\r\n\r\n", part);
  next->part = part;
  return 0;
}

int after_text(reply_msg** pm, int count) {
  if (split_due(**pm) && split_message(pm) != 0) return -1;
  return count;
}

}  // namespace

int64_t msg_name_number(std::string_view name) {
  int64_t n = 0;
  for (char c : name) {
    if (c < '0' || c > '9') break;
    n = n * 10 + (c - '0');
    if (n > INT32_MAX) return static_cast<int64_t>(INT32_MAX) + 1;
  }
  return n;
}

std::string netmail_path(const std::string& directory, int32_t number) {
  return directory + std::to_string(number) + ".msg";
}

int32_t next_msg_number(const std::string& directory) {
  auto it = the_netmail().known_dirs.find(directory);
  if (it != the_netmail().known_dirs.end() && it->second.generation != 0 && dos_dir_generation(directory) == it->second.generation)
    return it->second.highest + 1;
  return list_numbers(directory);
}

void note_msg_deleted(const std::string& directory, int32_t number) {
  auto it = the_netmail().known_dirs.find(directory);
  if (it == the_netmail().known_dirs.end()) return;
  known_dir& known = it->second;
  if (!drop_number(known, number)) known.numbers_known = false;
  if (number < known.highest) return;
  // The highest gone: the next below is what a listing would find now, and
  // listing a hub's netmail directory anew for every deleted reply costs more
  // than the scan that deletes it.
  if (!known.numbers_known) {
    forget_dir(directory);
    return;
  }
  known.highest = known.numbers.empty() ? 0 : known.numbers.back();
}

reply_msg* open_netmail(const std::string& directory, std::string_view sender, std::string_view recipient,
                        std::string_view subject, const ftn_addr_domain& origin, const ftn_addr& destination,
                        uint16_t attribute, uint16_t kludge_flags, int32_t split_size) {
  reply_msg* m = new (std::nothrow) reply_msg;
  if (!m) return nullptr;
  m->directory = directory;
  m->sender = sender.substr(0, MAX_MSG_NAME);
  m->recipient = recipient.substr(0, MAX_MSG_NAME);
  m->subject = subject.substr(0, MAX_MSG_SUBJECT);
  m->origin = origin;
  m->destination = destination;
  m->attribute = attribute;
  m->kludge_flags = kludge_flags;
  m->part = 1;
  m->split_size = split_size > MIN_SPLIT_SIZE ? split_size : MIN_SPLIT_SIZE;

  int64_t now = time_now();
  uint8_t header[MSG_HEADER_SIZE];
  build_header(*m, now, header);
  // One buffer for the control lines of every message of the run.
  std::string& kludges = the_netmail().kludges;
  control_lines(*m, now, kludges);

  int created = create_message_file(*m);
  if (m->number == 0) {  // the directory could not be listed; reported
    delete m;
    return nullptr;
  }
  if (created == 0 && the_netmail().recording) {
    the_netmail().recorded.emplace_back(m->directory, m->number);
    if (the_netmail().made_hook) the_netmail().made_hook(m->directory, m->number);
  }
  int saved_errno = sys_errno;
  msg_out(1, "Poste Netmail Message Nr.%li an %s", static_cast<long>(m->number), m->recipient.c_str());
  sys_errno = saved_errno;
  if (created != 0) {
    report_open_error(netmail_path(m->directory, m->number));
    delete m;
    return nullptr;
  }
  // Header and control lines wait in the file's buffer: a message without
  // text reaches the disk in one write when it is closed.
  m->header_size = MSG_HEADER_SIZE + static_cast<int64_t>(kludges.size());
  if (m->file.write(header, MSG_HEADER_SIZE) != MSG_HEADER_SIZE || m->file.write(kludges) != kludges.size()) {
    report_write_error(netmail_path(m->directory, m->number));
    discard_message(m);
    return nullptr;
  }
  return m;
}

int vnetmail_printf(reply_msg** pm, const char* fmt, va_list ap) {
  if (!pm || !*pm) return -1;
  return after_text(pm, (*pm)->file.vprintf(fmt, ap));
}

int netmail_printf(reply_msg** pm, const char* fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  int n = vnetmail_printf(pm, fmt, ap);
  va_end(ap);
  return n;
}

int netmail_write(reply_msg** pm, std::string_view bytes) {
  if (!pm || !*pm) return -1;
  size_t n = (*pm)->file.write(bytes);
  return after_text(pm, n == bytes.size() ? static_cast<int>(n) : -1);
}

int32_t store_netmail(const std::string& directory, const msg_header& header, std::string_view text) {
  reply_msg* m = new (std::nothrow) reply_msg;
  if (!m) {
    report_no_memory("store_netmail()");
    return 0;
  }
  m->directory = directory;
  int created = create_message_file(*m);
  if (m->number == 0) {  // the directory could not be listed; reported
    delete m;
    return 0;
  }
  std::string path = netmail_path(m->directory, m->number);
  if (created != 0) {
    report_open_error(path);
    delete m;
    return 0;
  }
  uint8_t bytes[MSG_HEADER_SIZE];
  encode_msg_header(header, bytes);
  text = text.substr(0, text.find('\0'));
  const char zero = 0;
  bool written = m->file.write(bytes, MSG_HEADER_SIZE) == MSG_HEADER_SIZE && m->file.write(text) == text.size() &&
                 m->file.write(&zero, 1) == 1 && !m->file.error() && m->file.close() == 0;
  if (!written) {
    report_write_error(path);
    // Half a message must not reach the robot.
    discard_message(m);
    return 0;
  }
  int32_t number = m->number;
  delete m;
  return number;
}

int close_netmail(reply_msg* m) {
  if (!m) return 0;
  const char zero = 0;
  bool failed = m->file.write(&zero, 1) != 1 || m->file.error();
  if (m->file.close() != 0) failed = true;
  if (!failed) {
    delete m;
    return 0;
  }
  std::string path = netmail_path(m->directory, m->number);
  report_write_error(path);
  // A message without its complete header and control lines must not reach
  // the mailer; one whose text was cut short still tells something.
  int saved_errno = sys_errno;
  dos_stat_info st;
  if (dos_stat(path, st) == 0 && st.size < m->header_size && dos_remove(path) == 0) note_removed(m->directory, m->number);
  sys_errno = saved_errno;
  delete m;
  return 1;
}

void record_messages_made(bool on, std::function<void(const std::string&, int32_t)> made) {
  the_netmail().recording = on;
  the_netmail().recorded.clear();
  the_netmail().made_hook = on ? std::move(made) : nullptr;
}

int take_back_messages_made() {
  int result = 0;
  for (const auto& [directory, number] : the_netmail().recorded) {
    std::string path = netmail_path(directory, number);
    // One the writer discarded already is gone.
    if (!dos_exists(path)) continue;
    if (dos_remove(path) != 0) {
      report_delete_error(path);
      result = 1;
      continue;
    }
    note_msg_deleted(directory, number);
  }
  record_messages_made(false);
  return result;
}

void reset_netmail_state() { the_run().netmail.reset(); }

}  // namespace kestov
