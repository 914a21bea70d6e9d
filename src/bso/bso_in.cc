#include "bso/bso_in.h"

#include <cstdio>
#include <string>
#include <vector>

#include "bso/bso_files.h"
#include "bso/bso_journal.h"
#include "bso/bso_message.h"
#include "bso/pkt_codec.h"
#include "config/config_file.h"
#include "config/tables.h"
#include "log/messages.h"
#include "netmail/msg_header.h"
#include "netmail/netmail_reader.h"
#include "netmail/netmail_writer.h"
#include "platform/dos_error.h"
#include "platform/dos_file.h"
#include "platform/dos_fs.h"
#include "util/crc32.h"
#include "util/dir_list.h"
#include "util/text.h"
#include "util/wildcard.h"

namespace kestov {

namespace {

struct in_run {
  explicit in_run(const bso_node& n) : node(n) {}
  const bso_node& node;
  unpack_journal journal;  // of a killed run; its packet is unpacked first
  bool resuming = false;
  long packets = 0;
  long messages = 0;
  bool failed = false;  // reported; the rest goes on
  bool stop = false;    // reported; the journal stays for the next run
};

std::string journal_path() { return home_file(IN_JOURNAL_FILE); }

// The directory part of a DOS path and its name.
std::string dir_of(const std::string& path) { return path.substr(0, path.rfind('\\') + 1); }
std::string name_of(const std::string& path) { return path.substr(path.rfind('\\') + 1); }

// Renames a packet aside in its directory: "<base>.bad", or "<base>.b00" to
// "<base>.b99" when that is taken. The new name, or "" (reported).
std::string rename_aside(const std::string& path) {
  std::string name = name_of(path);
  std::string base = dir_of(path) + name.substr(0, name.find('.'));
  for (int i = -1; i < 100; ++i) {
    char ext[8];
    std::snprintf(ext, sizeof ext, i < 0 ? ".bad" : ".b%02d", i);
    std::string aside = base + ext;
    if (dos_exists(aside)) continue;
    if (dos_rename(path, aside) == 0) return aside;
    report_move_error(path);
    return "";
  }
  sys_errno = DOS_EEXIST;
  report_move_error(path);
  return "";
}

bool own_address(const ftn_addr& a) { return addr_in_list(a, cfg().aka.data(), MAX_AKA) != 0; }

// A packed message's addresses: its nets and nodes in the packet's zones,
// completed by its INTL, TOPT and FMPT lines.
netmail_header_info addresses_of(const pkt_header& h, const packed_msg& m) {
  netmail_header_info info;
  info.origin.addr = ftn_addr{h.orig.zone, m.orig_net, m.orig_node, 0};
  info.destination = ftn_addr{h.dest.zone, m.dest_net, m.dest_node, 0};
  apply_control_text(m.text, info);
  return info;
}

msg_header stored_header(const packed_msg& m, const netmail_header_info& a) {
  msg_header s;
  s.from = m.from;
  s.to = m.to;
  s.subject = m.subject;
  s.date = m.date;
  s.orig_zone = a.origin.addr.zone;
  s.orig_net = m.orig_net;
  s.orig_node = m.orig_node;
  s.orig_point = a.origin.addr.point;
  s.dest_zone = a.destination.zone;
  s.dest_net = m.dest_net;
  s.dest_node = m.dest_node;
  s.dest_point = a.destination.point;
  s.cost = m.cost;
  s.attribute = imported_attribute(m.attribute);
  return s;
}

// Why a packet is left for the echomail tosser; nullptr when it is ours.
const char* not_ours(const pkt_header& h, const std::vector<packed_msg>& msgs) {
  for (const packed_msg& m : msgs)
    if (is_echomail(m.text)) return "Echomail";
  for (const packed_msg& m : msgs)
    if (!own_address(addresses_of(h, m).destination)) return "Netmail an andere Systeme";
  return nullptr;
}

// Whether the packet's password is the one its link has; a packet from no
// link, or from one without packet password, passes.
bool password_matches(in_run& run, const pkt_header& h, bool& unreadable) {
  user_rec link;
  switch (lookup_user(h.orig, link)) {
    case lookup::unreadable:
      unreadable = true;
      return false;
    case lookup::absent:
      return true;
    case lookup::found:
      break;
  }
  const std::string& wanted = packet_password_of(run.node.settings, link.addr[0]);
  return wanted.empty() || equal_nocase(wanted, h.password);
}

// Stores the packet's messages from the first one not yet stored, then
// deletes the packet. False when the run must stop (reported).
bool unpack(in_run& run, const std::string& path, const std::string& bytes, const pkt_header& h,
            const std::vector<packed_msg>& msgs) {
  unpack_journal j;
  j.packet = path;
  j.size = static_cast<int64_t>(bytes.size());
  j.crc = crc32_buffer(bytes.data(), 0xFFFFFFFF, bytes.size());
  size_t first = 0;
  if (run.resuming && run.journal.packet == j.packet && run.journal.size == j.size && run.journal.crc == j.crc) {
    first = run.journal.stored.size();
    j.stored = run.journal.stored;
  } else if (replace_file(journal_path(), format_unpack_journal(j)) != 0) {
    return false;
  }
  run.resuming = false;
  msg_out(1, "Entpacke %s von %s", path.c_str(), addr_text(h.orig));
  for (size_t i = first; i < msgs.size(); ++i) {
    const packed_msg& m = msgs[i];
    netmail_header_info a = addresses_of(h, m);
    int32_t number = store_netmail(cfg().netmail_dir, stored_header(m, a), m.text);
    if (number == 0) return false;
    dos_file journal;
    std::string line = unpack_journal_line(number);
    if (journal.open(journal_path(), "ab", share_mode::deny_none) != 0 || journal.write(line) != line.size() ||
        journal.close() != 0) {
      int error = sys_errno;
      journal.close();
      sys_errno = error;
      report_write_error(journal_path());
      return false;
    }
    msg_out(1, "Netmail von %s (%s) an %s -> %li.msg", m.from.c_str(), addr_text(a.origin.addr), m.to.c_str(),
            static_cast<long>(number));
    ++run.messages;
  }
  if (remove_file(path) != 0) return false;
  ++run.packets;
  return remove_file(journal_path()) == 0;
}

void process_packet(in_run& run, const std::string& path) {
  std::string bytes;
  switch (load_whole_file(path, bytes, MAX_PACKET_SIZE)) {
    case read_status::missing:
      return;
    case read_status::failed:
      if (sys_errno != DOS_EFBIG) {
        run.failed = true;  // reported
        return;
      }
      msg_out(0, "%s ist größer als %li Bytes - bleibt liegen."_cp, path.c_str(), static_cast<long>(MAX_PACKET_SIZE));
      return;
    case read_status::read:
      break;
  }
  pkt_header h;
  std::vector<packed_msg> msgs;
  std::string problem;
  if (!parse_packet(bytes, h, msgs, problem)) {
    std::string aside = rename_aside(path);
    if (aside.empty()) {
      run.failed = true;  // reported
      return;
    }
    msg_out(0, "%s ist beschädigt (%s) - umbenannt in \"%s\"."_cp, path.c_str(), problem.c_str(),
            name_of(aside).c_str());
    return;
  }
  bool unreadable = false;
  if (!password_matches(run, h, unreadable)) {
    if (unreadable) {
      run.stop = true;
      return;
    }
    std::string aside = rename_aside(path);
    if (aside.empty()) {
      run.failed = true;  // reported
      return;
    }
    msg_out(0, "%s hat nicht das Paketpasswort von %s - umbenannt in \"%s\".", path.c_str(), addr_text(h.orig),
            name_of(aside).c_str());
    return;
  }
  if (const char* why = not_ours(h, msgs)) {
    msg_out(0, "%s enthält %s - bleibt für den Echomail-Tosser liegen."_cp, path.c_str(), why);
    return;
  }
  if (!unpack(run, path, bytes, h, msgs)) run.stop = true;
}

// The packets of one inbound directory, in the order of their names.
void process_directory(in_run& run, const std::string& dir) {
  dir_list* list = open_dir_list(dir);
  if (!list) {
    report_open_error(dir);
    run.failed = true;
    return;
  }
  sort_dir_list(list, compare_entry_names);
  while (const dir_entry* e = read_dir_entry(list)) {
    if (run.stop) break;
    if ((e->mode & DIR_MODE_DIRECTORY) || !match_pattern("*.pkt", e->name)) continue;
    process_packet(run, dir + e->name);
  }
  close_dir_list(list);
}

// The journal of a killed run: its packet, when it is still there, is
// unpacked first from the message after the last one stored.
bool load_journal(in_run& run) {
  std::string text;
  switch (load_whole_file(journal_path(), text)) {
    case read_status::missing:
      return true;
    case read_status::failed:
      return false;
    case read_status::read:
      break;
  }
  if (!parse_unpack_journal(text, run.journal) || !dos_exists(run.journal.packet))
    return remove_file(journal_path()) == 0;
  run.resuming = true;
  return true;
}

}  // namespace

int bso_in(const bso_node& node) {
  in_run run(node);
  if (!load_journal(run)) return 1;
  if (run.resuming) process_packet(run, run.journal.packet);
  std::vector<std::string> dirs;
  for (const std::string* dir : {&cfg().secure_inbound_dir, &cfg().inbound_dir})
    if (!dir->empty() && (dirs.empty() || !equal_nocase(dirs[0], *dir))) dirs.push_back(*dir);
  for (const std::string& dir : dirs) {
    if (run.stop) break;
    process_directory(run, dir);
  }
  if (run.packets == 0 && !run.failed && !run.stop) {
    msg_out(1, "Keine Netmail-Pakete gefunden - nichts zu tun!");
  } else if (run.packets > 0) {
    msg_out(0, "%li Netmail(s) aus %li Paket(en) entpackt.", run.messages, run.packets);
  }
  return run.failed || run.stop ? 1 : 0;
}

}  // namespace kestov
