#include "bso/bso_out.h"

#include <algorithm>
#include <map>
#include <set>
#include <string>
#include <unordered_set>
#include <vector>

#include "bso/bso_handover.h"
#include "bso/bso_message.h"
#include "config/config_file.h"
#include "config/tables.h"
#include "log/messages.h"
#include "netmail/msg_header.h"
#include "netmail/netmail_reader.h"
#include "netmail/netmail_writer.h"
#include "platform/dos_error.h"
#include "platform/dos_fs.h"
#include "util/text.h"

namespace kestov {

namespace {

struct addr_order {
  bool operator()(const ftn_addr& a, const ftn_addr& b) const { return compare_addr(a, b) < 0; }
};

// What one destination has waiting: messages to hand over and handed-over
// messages to finish, each in the netmail directory's order.
struct destination_work {
  std::vector<outgoing_msg> out;
  std::vector<handed_msg> finish;
};

struct out_run {
  explicit out_run(const bso_node& n) : node(n) {}
  const bso_node& node;
  std::unordered_set<std::string> senders;  // host directories files may be sent from
  std::map<ftn_addr, destination_work, addr_order> work;
  handover_totals totals;
};

// The host directory of a DOS directory, without its trailing slash.
std::string host_dir(const std::string& dos_dir) {
  std::string host = resolve_path(dos_dir);
  while (host.size() > 1 && host.back() == '/') host.pop_back();
  return host;
}

// The directories Kestovar sends files from: the outbound (TICs and TIC
// archives), the Passthru Hold directory and every area's directory. 0, or 1
// when the areas cannot be loaded (reported).
int find_senders(out_run& run) {
  for (const std::string* dir : {&cfg().outbound_dir, &cfg().passthru_dir})
    if (!dir->empty()) run.senders.insert(host_dir(*dir));
  if (load_areas() != 0) return 1;
  area_rec area;
  for (int i = 0; get_area_at(i, area); ++i)
    if (!area.dir.empty()) run.senders.insert(host_dir(area.dir));
  return 0;
}

// Bytes of outside text shown in the log: control characters become "?".
std::string shown(std::string_view text) {
  std::string out(text);
  for (char& c : out)
    if (static_cast<unsigned char>(c) < ' ') c = '?';
  return out;
}

enum class attach_verdict { ok, missing, outside };

// Whether a file a subject names may go into a flow file: a plain path (no
// blank, control character or "." and ".." parts, which would change what
// the line or the path says) directly in one of the sending directories, of
// a file that exists.
attach_verdict check_attachment(const out_run& run, const std::string& dos, std::string& host) {
  for (unsigned char c : dos)
    if (c <= ' ' || c >= 0x7F) return attach_verdict::outside;
  size_t start = 0;
  while (start <= dos.size()) {
    size_t end = dos.find_first_of("\\/", start);
    if (end == std::string::npos) end = dos.size();
    std::string_view part(dos.data() + start, end - start);
    if (part == "." || part == "..") return attach_verdict::outside;
    start = end + 1;
  }
  host = resolve_path(dos);
  size_t cut = host.rfind('/');
  if (cut == std::string::npos || !run.senders.count(cut == 0 ? std::string("/") : host.substr(0, cut)))
    return attach_verdict::outside;
  dos_stat_info st;
  if (dos_stat(dos, st) != 0 || st.is_dir) return attach_verdict::missing;
  return attach_verdict::ok;
}

// The files of a file-attach message that may travel; the others are
// reported and left out.
void check_attachments(const out_run& run, outgoing_msg& m) {
  if (!(m.info.attribute & MSG_FILE_ATTACHED)) return;
  after_send action = after_send_of(m.kludges);
  for (const std::string& dos : attached_paths(m.info.subject)) {
    std::string host;
    switch (check_attachment(run, dos, host)) {
      case attach_verdict::ok:
        m.files.push_back({dos, host, action});
        break;
      case attach_verdict::missing:
        msg_out(0, "Datei \"%s\" aus %li.msg nicht gefunden - wird nicht verschickt.", shown(dos).c_str(),
                static_cast<long>(m.number));
        break;
      case attach_verdict::outside:
        msg_out(0, "Datei \"%s\" aus %li.msg liegt nicht in Outbound, Areas oder Passthru Hold - wird nicht verschickt.",
                shown(dos).c_str(), static_cast<long>(m.number));
        break;
    }
  }
}

// The rest of the file: the message's text up to its zero byte.
bool read_text(dos_file& file, const std::string& path, std::string& text) {
  char buf[8192];
  for (;;) {
    size_t n = file.read(buf, sizeof buf);
    text.append(buf, n);
    if (n < sizeof buf) break;  // the end (or an error): asking again costs a read
  }
  if (file.error()) {
    report_read_error(path);
    return false;
  }
  text.resize(std::min(text.size(), text.find('\0')));
  return true;
}

bool own_address(const ftn_addr& a) { return addr_in_list(a, cfg().aka.data(), MAX_AKA) != 0; }

// Looks at one message: queued for handing over, or for finishing, or left
// alone (not written here for another system). The file is read once: its
// header, then its text, whose control lines complete the addresses.
void sort_message(out_run& run, int32_t number) {
  const std::string& dir = cfg().netmail_dir;
  netmail_header_info info;
  dos_file file;
  // A message that cannot be read is reported and skipped, as the robot
  // skips it.
  if (!read_netmail_header(dir, number, info, file)) return;
  if (!(info.attribute & MSG_LOCAL)) return;
  std::string text;
  if (!read_text(file, netmail_path(dir, number), text)) return;
  file.close();
  apply_control_text(text, info);
  if (own_address(info.destination)) return;
  if (info.attribute & MSG_SENT) {
    if (!(info.attribute & MSG_KILL_SENT)) return;  // kept with Sent for good
    handed_msg h;
    h.number = number;
    if (info.attribute & MSG_FILE_ATTACHED)
      for (const std::string& dos : attached_paths(info.subject)) h.files.push_back(resolve_path(dos));
    run.work[info.destination].finish.push_back(std::move(h));
    return;
  }
  outgoing_msg m;
  m.number = number;
  m.text = std::move(text);
  m.info = std::move(info);
  m.kludges = flags_kludge(m.text);
  check_attachments(run, m);
  run.work[m.info.destination].out.push_back(std::move(m));
}

// Reads the netmail directory once, in the order of the message numbers:
// its names alone, as a hub's directory holds many messages.
int sort_messages(out_run& run) {
  const std::string& dir = cfg().netmail_dir;
  std::vector<std::string> names;
  uint64_t generation = 0;
  if (dos_dir_names(dir, names, generation) != 0) {
    report_open_error(dir);
    return 1;
  }
  std::vector<int32_t> numbers;
  numbers.reserve(names.size());
  for (const std::string& name : names) {
    if (lower_copy(name).find(".msg") == std::string::npos) continue;
    int64_t number = msg_name_number(name);
    if (number > 0 && number <= INT32_MAX) numbers.push_back(static_cast<int32_t>(number));
  }
  std::sort(numbers.begin(), numbers.end());
  numbers.erase(std::unique(numbers.begin(), numbers.end()), numbers.end());
  for (int32_t number : numbers) sort_message(run, number);
  return 0;
}

}  // namespace

int bso_out(const bso_node& node) {
  out_run run(node);
  if (recover_handover(node) != 0) return 1;
  if (find_senders(run) != 0 || sort_messages(run) != 0) return 1;
  handover_state state(node);
  for (auto& [dest, work] : run.work) {
    if (!hand_over_destination(state, dest, work.out, work.finish, run.totals)) {
      // A hand-over left half done: its journal stays for the next run.
      return 1;
    }
  }
  if (run.totals.messages == 0 && run.totals.finished == 0) {
    msg_out(1, "%s", "Keine Netmails zu übergeben - nichts zu tun!"_cp);
  } else {
    msg_out(0, "%li Netmail(s) an %li Ziel(e) übergeben, %li verschickte gelöscht."_cp, run.totals.messages,
            run.totals.destinations, run.totals.finished);
  }
  return run.totals.failed ? 1 : 0;
}

}  // namespace kestov
