#include "bso/bso_handover.h"

#include <algorithm>
#include <cstdio>
#include <map>

#include "bso/bso_busy.h"
#include "bso/bso_files.h"
#include "bso/bso_journal.h"
#include "bso/bso_message.h"
#include "bso/pkt_codec.h"
#include "config/config_file.h"
#include "config/safe_write.h"
#include "log/messages.h"
#include "netmail/msg_header.h"
#include "netmail/netmail_writer.h"
#include "platform/dos_error.h"
#include "platform/dos_file.h"
#include "platform/dos_fs.h"
#include "platform/dos_process.h"
#include "util/program_id.h"
#include "util/text.h"

namespace kestov {

namespace {

// Flow lines reach the file in whole lines of at most this many bytes per
// write, so that a kill never leaves half a line.
constexpr size_t FLOW_CHUNK = 32 * 1024;

std::string journal_path() { return home_file(OUT_JOURNAL_FILE); }

int write_journal(const handover_journal& j) { return replace_file(journal_path(), format_handover_journal(j)); }

// One flow file of the destination as it stands before the run adds to it.
struct flow_file {
  std::string path;
  std::string text;  // empty when it does not exist
};

bool packet_line_pending(std::string_view path) {
  return path.size() > 4 && equal_nocase(path.substr(path.size() - 4), ".pkt");
}

// Whether a handed-over message still waits: one of its files, or any
// packet, still pending in the destination's flow files.
bool still_waiting(const handed_msg& m, const std::vector<std::string>& pending, bool packet_pending) {
  if (packet_pending) return true;
  for (const std::string& f : m.files)
    if (std::find(pending.begin(), pending.end(), f) != pending.end()) return true;
  return false;
}

// Deletes the Kill/Sent messages whose lines the mailer has sent.
void finish_sent(const std::map<flavour, flow_file>& flows, const std::vector<handed_msg>& finish,
                 handover_totals& totals) {
  if (finish.empty()) return;
  std::vector<std::string> pending;
  bool packet_pending = false;
  for (const auto& [f, flow] : flows) {
    for (const std::string& line : flow_lines(flow.text)) {
      if (!flow_line_pending(line)) continue;
      std::string_view path = flow_line_path(line);
      if (packet_line_pending(path)) packet_pending = true;
      pending.emplace_back(path);
    }
  }
  for (const handed_msg& m : finish) {
    if (still_waiting(m, pending, packet_pending)) continue;
    std::string name = std::to_string(m.number) + ".msg";
    msg_out(1, "Lösche %s"_cp, name.c_str());
    if (delete_netmail(cfg().netmail_dir, m.number) != 0) {
      report_delete_error(name);
      totals.failed = true;
      continue;
    }
    ++totals.finished;
  }
}

// A new packet name in the outbound: never one that is there or that this
// run gave out.
std::string new_packet_name(handover_state& state) {
  if (!state.listed) {
    std::vector<std::string> names;
    uint64_t generation = 0;
    if (dos_dir_names(state.node.layout.outbound, names, generation) == 0)
      for (const std::string& n : names) state.taken.insert(lower_copy(n));
    state.listed = true;
  }
  for (;;) {
    char base[16];
    std::snprintf(base, sizeof base, "%08lx", static_cast<unsigned long>(next_serial(time_now())));
    std::string pkt = std::string(base) + ".pkt";
    std::string temp = std::string(base) + ".$$$";
    if (state.taken.count(pkt) || state.taken.count(temp)) continue;
    state.taken.insert(pkt);
    state.taken.insert(temp);
    return pkt;
  }
}

// The packet of a batch: our address towards the destination, the link's
// packet password, the messages with their dates in the FTS-0001 form.
std::string build_packet(const bso_node& node, const ftn_addr& dest, const std::vector<outgoing_msg*>& msgs) {
  ftn_addr_domain own;
  select_aka(own, dest);
  int64_t now = time_now();
  std::tm tm = local_time(now);
  pkt_header h;
  h.orig = own.addr;
  h.dest = dest;
  h.year = static_cast<uint16_t>(tm.tm_year + 1900);
  h.month = static_cast<uint16_t>(tm.tm_mon);
  h.day = static_cast<uint16_t>(tm.tm_mday);
  h.hour = static_cast<uint16_t>(tm.tm_hour);
  h.minute = static_cast<uint16_t>(tm.tm_min);
  h.second = static_cast<uint16_t>(tm.tm_sec);
  h.password = link_packet_password(node, dest);
  h.product_lo = PKT_PRODUCT_CODE;
  h.revision_major = PROGRAM_VERSION_MAJOR;
  h.revision_minor = PROGRAM_VERSION_MINOR;
  std::string bytes(PKT_HEADER_SIZE, '\0');
  encode_pkt_header(h, reinterpret_cast<uint8_t*>(bytes.data()));
  std::string now_date = packed_date(tm);
  for (const outgoing_msg* m : msgs) {
    packed_msg p;
    p.orig_node = m->info.origin.addr.node;
    p.orig_net = m->info.origin.addr.net;
    p.dest_node = m->info.destination.node;
    p.dest_net = m->info.destination.net;
    p.attribute = packed_attribute(m->info.attribute);
    p.date = packed_date(m->info.date).value_or(now_date);
    p.to = m->info.recipient;
    p.from = m->info.sender;
    p.subject = m->info.subject;
    if (m->info.attribute & MSG_FILE_ATTACHED) {
      // The receiver finds the files in its inbound: their names, not our paths.
      p.subject.clear();
      for (const attachment& a : m->files) {
        std::string_view name = path_file_name(a.dos);
        if (p.subject.size() + 1 + name.size() > MAX_MSG_SUBJECT) break;
        if (!p.subject.empty()) p.subject += ' ';
        p.subject += name;
      }
      if (m->files.empty()) p.attribute &= static_cast<uint16_t>(~MSG_FILE_ATTACHED);
    }
    p.text = m->text;
    append_packed_msg(p, bytes);
  }
  append_pkt_end(bytes);
  return bytes;
}

// The batch's flow lines: the files in the messages' order, each once, the
// TICs after the files they describe, the packet last (its line is the
// moment of the hand-over).
std::vector<std::string> batch_lines(const std::vector<outgoing_msg*>& msgs, const std::string& packet_line) {
  std::vector<std::string> files;
  std::vector<std::string> tics;
  for (const outgoing_msg* m : msgs) {
    for (const attachment& a : m->files) {
      std::string line = flow_line(a.action, a.host);
      std::vector<std::string>& into = names_tic(a.host) ? tics : files;
      if (std::find(files.begin(), files.end(), line) == files.end() &&
          std::find(tics.begin(), tics.end(), line) == tics.end())
        into.push_back(line);
    }
  }
  files.insert(files.end(), tics.begin(), tics.end());
  files.push_back(packet_line + "\n");
  return files;
}

// Appends whole lines, each write flushed before the next. 0, or 1 (not
// reported).
int append_lines(const std::string& path, const std::vector<std::string>& lines) {
  dos_file file;
  if (file.open(path, "ab", share_mode::deny_none) != 0) return 1;
  std::string chunk;
  for (size_t i = 0; i < lines.size(); ++i) {
    chunk += lines[i];
    if (i + 1 < lines.size() && chunk.size() + lines[i + 1].size() <= FLOW_CHUNK) continue;
    if (file.write(chunk) != chunk.size() || file.flush() != 0) {
      int error = sys_errno;
      file.close();
      sys_errno = error;
      return 1;
    }
    chunk.clear();
  }
  return file.close();
}

enum class batch_result { handed, rolled_back, stop };

// Takes back a batch whose packet line did not reach the flow file: the flow
// file cut to its old size, the packet removed.
batch_result roll_back(const handover_journal& j) {
  if (cut_file(j.flow, j.flow_size) != 0 || remove_file(j.packet) != 0 ||
      remove_file(safe_write_temp_name(j.packet)) != 0 || remove_file(journal_path()) != 0)
    return batch_result::stop;
  return batch_result::rolled_back;
}

void log_handed(const outgoing_msg& m, const std::string& flow) {
  msg_out(1, "Netmail %li.msg an %s (%s) -> %s", static_cast<long>(m.number), m.info.recipient.c_str(),
          addr_text(m.info.destination), std::string(path_file_name(flow)).c_str());
  for (const attachment& a : m.files) msg_out(2, "   Datei: %s", a.host.c_str());
}

// Hands over the destination's messages of one flavour.
batch_result hand_over_batch(handover_state& state, const ftn_addr& dest, const flow_file& flow,
                             const std::vector<outgoing_msg*>& msgs) {
  const bso_node& node = state.node;
  handover_journal j;
  j.flow = flow.path;
  j.flow_size = static_cast<int64_t>(flow.text.size());
  j.packet = node.layout.outbound + new_packet_name(state);
  j.packet_line = flow_line(after_send::kill, resolve_path(j.packet));
  j.packet_line.pop_back();
  for (const outgoing_msg* m : msgs) j.messages.push_back(m->number);
  if (write_journal(j) != 0) return remove_file(journal_path()) == 0 ? batch_result::rolled_back : batch_result::stop;

  std::string packet = build_packet(node, dest, msgs);
  if (replace_file(j.packet, packet) != 0) return roll_back(j);
  if (append_lines(j.flow, batch_lines(msgs, j.packet_line)) != 0) {
    report_write_error(j.flow);
    return roll_back(j);
  }
  // Handed over: what follows only records it, and the journal finishes it
  // should the run end before.
  for (const outgoing_msg* m : msgs) {
    uint16_t sent = static_cast<uint16_t>(m->info.attribute | MSG_SENT);
    if (write_msg_attribute(cfg().netmail_dir, m->number, sent) != 0) return batch_result::stop;
    log_handed(*m, j.flow);
  }
  return remove_file(journal_path()) == 0 ? batch_result::handed : batch_result::stop;
}

// Finishes the batch a killed run's journal names: handed over when its
// packet line is in the flow file (the messages then get Sent), else taken
// back. 0, or 1 (reported; the journal stays).
int finish_batch(const handover_journal& j) {
  std::string flow;
  if (load_whole_file(j.flow, flow) == read_status::failed) return 1;
  bool handed = flow.size() > static_cast<size_t>(j.flow_size) &&
                flow.find(j.packet_line + "\n", static_cast<size_t>(j.flow_size)) != std::string::npos;
  if (!handed) return roll_back(j) == batch_result::stop ? 1 : 0;
  for (int32_t n : j.messages) {
    if (!dos_exists(netmail_path(cfg().netmail_dir, n))) continue;
    if (set_msg_attribute(cfg().netmail_dir, n, MSG_SENT, true) != 0) return 1;
    msg_out(1, "Übergabe von %li.msg abgeschlossen."_cp, static_cast<long>(n));
  }
  return remove_file(journal_path());
}

// The destination's flow files as they stand. False when one cannot be read
// (reported).
bool read_flows(const bso_node& node, const ftn_addr& dest, std::map<flavour, flow_file>& flows) {
  for (flavour f : ALL_FLAVOURS) {
    flow_file& flow = flows[f];
    flow.path = flow_file_path(node.layout, dest, f);
    if (load_whole_file(flow.path, flow.text) == read_status::failed) return false;
  }
  return true;
}

}  // namespace

int recover_handover(const bso_node& node) {
  std::string path = journal_path();
  std::string text;
  read_status read = load_whole_file(path, text);
  if (read == read_status::failed) return 1;
  if (read == read_status::read) {
    handover_journal j;
    if (!parse_handover_journal(text, j)) {
      error_msg("\"%s\" ist unlesbar und wird gelöscht."_cp, path.c_str());
      if (remove_file(path) != 0) return 1;
    } else if (finish_batch(j) != 0) {
      return 1;
    }
  }
  // Busy files of killed runs go only now: the one of the destination the
  // journal named kept the mailer away from its flow file until here.
  remove_stale_busy_files(node.layout);
  return 0;
}

bool hand_over_destination(handover_state& state, const ftn_addr& dest, std::vector<outgoing_msg>& out,
                           const std::vector<handed_msg>& finish, handover_totals& totals) {
  const bso_node& node = state.node;
  const std::string busy = busy_file_path(node.layout, dest);
  switch (take_busy(busy)) {
    case busy_status::busy:
      msg_out(0, "%s ist belegt - bleibt für den nächsten Lauf."_cp, addr_text(dest));
      return true;
    case busy_status::failed:
      totals.failed = true;
      return true;
    case busy_status::taken:
      break;
  }
  std::map<flavour, flow_file> flows;
  if (!read_flows(node, dest, flows)) {
    totals.failed = true;
    return release_busy(busy) == 0;
  }
  finish_sent(flows, finish, totals);

  bool handed = false;
  for (flavour f : ALL_FLAVOURS) {
    std::vector<outgoing_msg*> msgs;
    for (outgoing_msg& m : out)
      if (flavour_of(m.info.attribute, m.kludges) == f) msgs.push_back(&m);
    if (msgs.empty()) continue;
    switch (hand_over_batch(state, dest, flows[f], msgs)) {
      case batch_result::handed:
        totals.messages += static_cast<long>(msgs.size());
        handed = true;
        break;
      case batch_result::rolled_back:
        totals.failed = true;
        break;
      case batch_result::stop:
        // The busy file stays: the mailer must not touch the flow file
        // before the next run has finished what the journal names.
        return false;
    }
  }
  if (handed) ++totals.destinations;
  return release_busy(busy) == 0;
}

}  // namespace kestov
