#include "send/send_frame.h"

#include "config/account_log.h"
#include "config/config_file.h"
#include "config/ftn_addr.h"
#include "config/tables.h"
#include "log/log_file.h"
#include "log/messages.h"
#include "util/home.h"
#include "netmail/msg_header.h"
#include "netmail/netmail_reader.h"
#include "netmail/netmail_writer.h"
#include "platform/dos_error.h"
#include "platform/dos_fs.h"
#include "platform/dos_process.h"
#include "send/send_state.h"
#include "send/tic_archive.h"
#include "send/dupe_db.h"
#include "send/import.h"
#include "send/file_desc.h"
#include "util/crc32.h"
#include "util/file_ops.h"
#include "util/program_id.h"
#include "util/text.h"

namespace kestov {

namespace {

// A subject of two paths is made only while both fit the header's subject
// field together with the blank between them.
constexpr size_t MAX_ATTACH_TOGETHER = 70;

std::string file_path_of(const tic_entry& entry, const area_rec& area) {
  return lower_copy(import_dir(area) + entry.file_name);
}

// Size and date from the file when the entry lacks either; both 0 when the
// file cannot be examined.
void fill_size_and_date(tic_entry& entry, const std::string& path) {
  if (entry.size != 0 && entry.date != 0) return;
  dos_stat_info st;
  if (dos_stat(path, st) != 0 || st.is_dir) {
    entry.size = 0;
    entry.date = 0;
    return;
  }
  entry.size = static_cast<int32_t>(st.size);
  entry.date = static_cast<int32_t>(st.mtime);
}

void book_statistics(tic_entry& entry, area_rec& area, user_rec& link) {
  uint32_t size = static_cast<uint32_t>(entry.size);
  the_send_run().counters.out_bytes += size;
  the_send_run().counters.exported += 1;
  uint32_t now = static_cast<uint32_t>(time_now());

  link.last_transfer = now;
  link.bytes_to += size;
  link.files_to += 1;
  // A copy taken before the subscriptions were loaded carries none; storing
  // it as it is would drop the link's subscriptions from the table.
  if (!link.subs && subscriptions_available()) {
    user_rec current;
    if (find_user_by_hash(addr_hash(link.addr[0]), current) && current.addr[0] == link.addr[0])
      link.subs = current.subs;
  }
  update_user(link);

  if (entry.area_counted) return;
  entry.area_counted = 1;
  area.last_activity = now;
  area.bytes_sent += size;
  area.files_sent += 1;
  update_area(area);
}

// A rescan sends many files of one area: its files.bbs is read once for them
// all while the send run lasts. A files.bbs that cannot be read is tried (and
// reported) again for the next file.
void rescan_description(tic_entry& entry, const area_rec& area) {
  msg_out(LEVEL_CONSOLE, "Getting file description from FILES.BBS\n");
  send_state& run = the_send_run();
  if (run.rescan_bbs_area.empty() || run.rescan_bbs_area != area.tag) {
    run.rescan_bbs_area.clear();
    if (read_files_bbs(area, run.rescan_bbs_text) != 0) return;
    run.rescan_bbs_area = area.tag;
  }
  desc_from_bbs_text(entry, run.rescan_bbs_text);
}

// Whether every path that the copy's attach messages would name fits a
// message's subject: the file's path, and for a link that gets TICs the TIC's
// (or its TIC archive's) path in the outbound. A path that does not fit is
// reported; the copy must then not be made at all: a TIC without its file, or
// a copy counted as sent that the mailer never sends, would be worse than
// none.
bool attach_paths_fit(const std::string& file_path, const user_rec& link) {
  if (file_path.size() > MAX_MSG_SUBJECT) {
    sys_errno = DOS_ENAMETOOLONG;
    report_object_error(file_path);
    return false;
  }
  if ((link.state & USER_TICS) && cfg().outbound_dir.size() + MAX_ATTACHED_NAME > MAX_MSG_SUBJECT) {
    sys_errno = DOS_ENAMETOOLONG;
    report_object_error(cfg().outbound_dir);
    return false;
  }
  return true;
}

// Writes the link's TIC into the outbound, or into the link's TIC directory
// when the link gets TIC archives (where it waits for close_toss). 0 with
// tic_path set, or 1 when the directory or the TIC cannot be made.
int write_link_tic(tic_entry& entry, area_rec& area, const user_rec& link, const std::string& file_path,
                   send_kind kind, std::string& tic_path) {
  tic_path.clear();
  if (kind == RESCAN) rescan_description(entry, area);
  if (entry.crc == 0) {
    msg_out(2, "Berechne CRC 32 für \"%s\".\r"_cp, entry.file_name.c_str());
    entry.crc = crc32_file(file_path, 0xFFFFFFFFu, 0);
    msg_out(LEVEL_CONSOLE, "\t\t\t\t\t\t\t\r");
  }

  bool packed = (link.netmail_flags & USER_PACK_TICS) != 0;
  std::string dir = packed ? link_tic_dir(link.addr[0]) : cfg().outbound_dir;
  if (packed && dir_missing(dir) && make_path(dir) != 0) {
    report_create_error(dir);
    return 1;
  }
  std::string path = next_tic_name(dir);
  if (kind != RESCAN) msg_out(2, "   TIC: %s", path.substr(dir.size()).c_str());
  if (write_tic(path, entry, link, area, kind, the_send_run().seenby) != 0) return 1;
  tic_path = path;
  return 0;
}

// Takes back what was made of a copy that could not go out whole: its TIC
// attach message and its TIC, so that nothing of it reaches the link.
void take_back(const std::string& tic_path, int32_t tic_message) {
  int error = sys_errno;
  if (tic_message != 0 && delete_netmail(cfg().netmail_dir, tic_message) != 0)
    report_delete_error(netmail_path(cfg().netmail_dir, tic_message));
  if (!tic_path.empty() && dos_remove(tic_path) != 0) report_delete_error(tic_path);
  sys_errno = error;
}

}  // namespace

send_counters& run_counters() { return the_send_run().counters; }

std::string attach_sender_name() { return PROGRAM_SENDER; }

seenby_buffer* send_seenby_buffer() { return the_send_run().seenby; }

int open_toss(send_kind kind) {
  the_send_run().counters = send_counters{};
  the_send_run().rescan_bbs_area.clear();
  if (kind == RESCAN) return 0;
  if (open_duperecs() != 0) {
    report_open_error("duperecs");
    return 1;
  }
  free_seenby_buffer(the_send_run().seenby);
  the_send_run().seenby = allocate_seenby_buffer();
  if (!the_send_run().seenby) report_no_memory("open_toss(): Seenby buffer");
  return 0;
}

int make_attach(const std::string& subject, const ftn_addr_domain& origin, const user_rec& link,
                const std::string& sender, bool kfs, int32_t* number) {
  if (subject.size() > MAX_MSG_SUBJECT) {
    sys_errno = DOS_ENAMETOOLONG;
    report_object_error(subject);
    return 1;
  }
  uint16_t attribute = MSG_PRIVATE | MSG_FILE_ATTACHED | MSG_LOCAL;
  if (cfg().options & ROBOT_KILL_SENT) attribute |= MSG_KILL_SENT;
  if (link.netmail_flags & USER_CRASH) attribute |= MSG_CRASH;
  if (link.netmail_flags & USER_HOLD) attribute |= MSG_HOLD;
  uint16_t kludges = 0;
  if (link.netmail_flags & USER_DIR) kludges |= KLUDGE_DIR;
  if (kfs) kludges |= KLUDGE_KFS;
  reply_msg* m = open_netmail(cfg().netmail_dir, sender, link.name, subject, origin, link.addr[0], attribute, kludges,
                              cfg().split_size);
  if (!m) return 1;
  int32_t made = m->number;
  if (close_netmail(m) != 0) {
    // An attach that may not be whole on the disk is no attach: the copy is
    // sent again rather than half.
    delete_netmail(cfg().netmail_dir, made);
    return 1;
  }
  if (number) *number = made;
  return 0;
}

int forward_to_link(tic_entry& entry, area_rec& area, user_rec& link, const std::string& sender, send_kind kind) {
  if (kind == RESCAN)
    msg_out(1, "Sende  : %s", entry.file_name.c_str());
  else
    msg_out(1, "-> route an: %s (%s)\n", link.name.c_str(), format_addr(link.addr[0]).c_str());

  std::string file_path = file_path_of(entry, area);
  if (!attach_paths_fit(file_path, link)) return 1;
  fill_size_and_date(entry, file_path);

  std::string tic_path;
  if ((link.state & USER_TICS) && write_link_tic(entry, area, link, file_path, kind, tic_path) != 0) return 1;

  ftn_addr_domain origin;
  addr_with_domain(origin, area_own_address(area));
  std::string subject = file_path;
  int32_t tic_message = 0;
  bool packed = (link.netmail_flags & USER_PACK_TICS) != 0;
  if (!tic_path.empty() && !packed) {
    if ((cfg().options & ATTACH_TOGETHER) && file_path.size() + tic_path.size() <= MAX_ATTACH_TOGETHER) {
      subject += " " + tic_path;
    } else if (make_attach(tic_path, origin, link, sender, true, &tic_message) != 0) {
      take_back(tic_path, 0);
      return 1;
    }
  }
  if (make_attach(subject, origin, link, sender, false) != 0) {
    take_back(tic_path, tic_message);
    return 1;
  }
  book_statistics(entry, area, link);
  log_file_transfer(entry, area, link, kind, true, 0);
  return 0;
}

void close_toss(send_kind kind) {
  the_send_run().rescan_bbs_area.clear();
  the_send_run().rescan_bbs_text.clear();
  pack_tic_dirs();
  uint32_t now = static_cast<uint32_t>(time_now());
  if (cfg().first_send == 0) cfg().first_send = now;
  cfg().last_send = now;
  cfg().total_imported = static_cast<uint16_t>(cfg().total_imported + the_send_run().counters.imported);
  cfg().total_exported = static_cast<uint16_t>(cfg().total_exported + the_send_run().counters.exported);
  cfg().total_passthru = static_cast<uint16_t>(cfg().total_passthru + the_send_run().counters.passthru);
  cfg().total_in_bytes += the_send_run().counters.in_bytes;
  cfg().total_out_bytes += the_send_run().counters.out_bytes;
  mark_config_changed();
  if (kind != RESCAN) {
    close_duperecs();
    free_seenby_buffer(the_send_run().seenby);
    the_send_run().seenby = nullptr;
  }
  // The account lines of the copies sent, and the log, reach the disk when
  // the files they tell of have left.
  flush_run_logs(true);
}

int log_file_transfer(const tic_entry& entry, const area_rec& area, const user_rec& link, int kind, bool sent,
                      int addr_index) {
  long size = static_cast<long>(entry.size);
  if (sent)
    return account_log(link, addr_index, "Sent", "%s, %li, %s, %s", entry.file_name.c_str(), size,
                       area.tag.c_str(), send_kind_word(kind));
  return account_log(link, addr_index, "Received", "%s, %li, %s", entry.file_name.c_str(), size, area.tag.c_str());
}


}  // namespace kestov
