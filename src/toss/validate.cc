#include "toss/validate.h"

#include <string>

#include "config/config_file.h"
#include "config/ftn_addr.h"
#include "config/tables.h"
#include "log/log_file.h"
#include "log/messages.h"
#include "platform/dos_fs.h"
#include "platform/dos_process.h"
#include "send/area_create.h"
#include "send/send_frame.h"
#include "send/tic_writer.h"
#include "send/dupe_db.h"
#include "send/import.h"
#include "toss/inbound_scan.h"
#include "toss/tic_parser.h"
#include "send/refuse.h"
#include "util/crc32.h"
#include "util/text.h"
#include "util/wildcard.h"

namespace kestov {

namespace {

// Neither password is ever shown: each stands as eight asterisks.
constexpr const char* HIDDEN_PASSWORD = "********";

enum class loop_step { next, stop };

void refuse(const tic_entry& entry, refusal code) { refuse_tic(entry, code, entry.inbound_dir, false); }

std::string sender_text(const tic_entry& entry) { return format_addr(entry.from); }

// The TIC is done with: deleted after its file was sent on.
void delete_tic(const tic_entry& entry) {
  std::string path = entry.inbound_dir + entry.tic_name;
  if (dos_remove(path) != 0) report_delete_error(path);
  journal_tic_done(entry);
}

// A TIC whose file an earlier, stopped run had already moved into its area
// is finished instead of being checked again. True when handled here.
bool resume_earlier_import(tic_entry& entry) {
  journal_record record;
  if (!unfinished_import(entry, record)) return false;
  // A file still in the inbound (repacked, or stopped before its move) is
  // imported again from there, under the name the earlier run gave it.
  if (!record.moved || dos_exists(entry.inbound_dir + record.file_name)) {
    if (record.file_name != entry.file_name) {
      msg_out(0, "TIC %-12s: %s wurde schon nach %s umgepackt.", entry.tic_name.c_str(), entry.file_name.c_str(),
              record.file_name.c_str());
      entry.file_name = record.file_name;
      entry.crc = 0;
      entry.size = 0;
      entry.date = 0;
    }
    return false;
  }
  std::string tag = record.area_tag;
  area_rec area;
  int index = 0;
  if (!find_area(tag, area, index)) return false;
  dos_stat_info st;
  if (dos_stat(import_dir(area) + record.file_name, st) != 0 || st.is_dir) return false;

  msg_out(0, "TIC %-12s: Setze den abgebrochenen Import von %s fort.", entry.tic_name.c_str(),
          record.file_name.c_str());
  if (record.file_name != entry.file_name) entry.crc = 0;
  entry.file_name = record.file_name;
  entry.size = static_cast<int32_t>(st.size);
  entry.date = static_cast<int32_t>(st.mtime);
  if (resume_import(entry, area, record) == 0)
    delete_tic(entry);
  else
    journal_tic_done(entry);
  return true;
}

// The receipt in the link's account log and statistics.
void book_receipt(const tic_entry& entry, const area_rec& area, user_rec& link) {
  log_file_transfer(entry, area, link, FORWARD, false, 0);
  link.last_transfer = static_cast<uint32_t>(time_now());
  link.bytes_from += static_cast<uint32_t>(entry.size);
  link.files_from += 1;
  update_user(link);
}

bool may_set_description(const user_rec& link, const area_rec& area) {
  if (!(link.rights & USER_MAY_DESC)) return false;
  if (cfg().options & DESC_ALWAYS) return true;
  return (cfg().options & DESC_IF_EMPTY) && area.desc.empty();
}

loop_step toss_one(const tic_table& table, unsigned index) {
  tic_entry entry;
  if (get_ticdata(table, index, entry) != 0) {
    report_object_error("TIC");
    return loop_step::next;
  }
  if (entry.tic_name.empty()) return loop_step::next;

  msg_out(LEVEL_CONSOLE, "\n");
  msg_out(1, "Area  : %-25s TIC : %s", entry.area_tag.c_str(), entry.tic_name.c_str());
  // A File value refused as no valid file name is shown as it came, so that
  // the sysop sees what was refused.
  std::string shown_file = entry.file_name_unsafe ? received_file_value(entry.text) : entry.file_name;
  msg_out(1, "Sender: %-25s Datei: %s", sender_text(entry).c_str(), shown_file.c_str());

  if (resume_earlier_import(entry)) return loop_step::next;

  user_rec link;
  if (lookup found = lookup_user(entry.from, link); found != lookup::found) {
    if (found == lookup::unreadable) return loop_step::stop;
    error_msg("TIC %-12s: %s gibt es hier nicht!", entry.tic_name.c_str(), sender_text(entry).c_str());
    refuse(entry, refusal::NOU);
    return loop_step::next;
  }
  if (!check_addressee(entry, link)) return loop_step::next;

  // Nothing outside the inbound is touched for a TIC that names no plain file
  // (nor for one that names itself).
  if (entry.file_name_unsafe || entry.file_name.empty() || equal_nocase(entry.file_name, entry.tic_name)) {
    error_msg("TIC %-12s: Kein gültiger Dateiname im TIC!"_cp, entry.tic_name.c_str());
    refuse(entry, REFUSAL_UNSAFE_FILE);
    return loop_step::next;
  }
  // A TIC without area tag names no area that could exist or be created.
  if (entry.area_tag.empty() || has_wildcards(entry.area_tag)) {
    error_msg("TIC %-12s: Wir haben keine Area \"%s\"!", entry.tic_name.c_str(), entry.area_tag.c_str());
    refuse(entry, refusal::UNK);
    return loop_step::next;
  }

  area_rec area;
  std::string tag = entry.area_tag;
  int area_index = 0;
  bool created = false;
  if (lookup found = lookup_area(tag, area, area_index); found != lookup::found) {
    if (found == lookup::unreadable) return loop_step::stop;
    if (!(link.state & USER_MAY_CREATE)) {
      error_msg("TIC %-12s: %s darf keine Areas erzeugen!", entry.tic_name.c_str(), sender_text(entry).c_str());
      refuse(entry, refusal::NOC);
      return loop_step::next;
    }
    if (!create_area_on_arrival(entry, area, link)) {
      refuse(entry, refusal::NOC);
      return loop_step::next;
    }
    created = true;
    // The new area reaches the disk before any file goes into its directory:
    // a run that stops later leaves no file in an area nobody knows.
    save_all();
  }

  if (!check_file(entry, link, area)) return loop_step::next;

  book_receipt(entry, area, link);
  if (created || may_set_description(link, area)) update_area_desc(entry, area);

  if (import_tic(entry, area, entry.inbound_dir, false, false, true, FORWARD) != IMPORT_DONE) {
    journal_tic_done(entry);
    return loop_step::next;
  }
  delete_tic(entry);
  return loop_step::next;
}

}  // namespace

void toss_tics(tic_table& table, unsigned count) {
  if (count == 0) return;
  if (open_toss(FORWARD) != 0) {
    // Without the dupe records neither the dupe check nor the record of an
    // import can be made: nothing is imported, nothing is refused.
    error_msg("Ohne Dupe-Records wird nicht getosst: %u TICs bleiben im Inbound.", count);
    close_toss(FORWARD);
    return;
  }
  open_toss_journal();
  for (unsigned i = 0; i < count; ++i) {
    loop_step step = toss_one(table, i);
    flush_run_logs(false);
    if (step == loop_step::stop) break;
  }
  close_toss_journal();
  close_toss(FORWARD);
}

bool check_addressee(const tic_entry& entry, const user_rec& link) {
  if (entry.to.node != 0 && !addr_in_list(entry.to, cfg().aka.data(), MAX_AKA)) {
    error_msg("TIC %-12s ist für %s, nicht für uns!"_cp, entry.tic_name.c_str(), format_addr(entry.to).c_str());
    refuse(entry, refusal::N4U);
    return false;
  }
  if (!equal_nocase(entry.pw, link.password)) {
    error_msg("TIC %-12s: Falsches Passwort im TIC! Habe \"%s\" erwartet, aber \"%s\" bekommen.",
              entry.tic_name.c_str(), HIDDEN_PASSWORD, HIDDEN_PASSWORD);
    refuse(entry, refusal::PWD);
    return false;
  }
  return true;
}

bool check_file(tic_entry& entry, user_rec& link, const area_rec& area) {
  const char* tic = entry.tic_name.c_str();
  const char* file = entry.file_name.c_str();
  dos_stat_info st;
  std::string path = entry.inbound_dir + entry.file_name;
  if (entry.file_name_unsafe || entry.file_name.empty() || dos_stat(path, st) != 0 || st.is_dir) {
    error_msg("TIC %-12s: Datei %s fehlt!", tic, file);
    refuse(entry, refusal::MIS);
    return false;
  }
  if (entry.size != 0 && (area.flags & AREA_CHECK_SIZE) && static_cast<int64_t>(entry.size) != st.size) {
    error_msg("TIC %-12s: Datei %s hat falsche Größe!"_cp, tic, file);
    refuse(entry, refusal::SIZ);
    return false;
  }
  if (entry.date != 0 && (area.flags & AREA_CHECK_DATE) &&
      static_cast<uint32_t>(entry.date) / 10 != static_cast<uint32_t>(st.mtime) / 10) {
    error_msg("TIC %-12s: Datei %s hat falsches Datum!", tic, file);
    refuse(entry, refusal::DAT);
    return false;
  }
  entry.size = static_cast<int32_t>(st.size);
  entry.date = static_cast<int32_t>(st.mtime);

  std::string tag = area.tag;
  userarea_rec subscription;
  int index = 0;
  if (lookup found = lookup_subscription(link, tag, subscription, index); found != lookup::found) {
    if (found == lookup::unreadable) return false;
    error_msg("TIC %-12s: %s ist nicht aktiv für Area \"%s\"!"_cp, tic, sender_text(entry).c_str(), area.tag.c_str());
    refuse(entry, refusal::NOA);
    return false;
  }
  if (!(subscription.mode & USERAREA_SEND)) {
    group_rec group;
    lookup found = lookup_group(area.group, group);
    bool all_send = found == lookup::found && (group.flags & GROUP_ALL_SEND);
    if (!all_send) {
      if (found == lookup::unreadable) return false;
      error_msg("TIC %-12s: %s darf in \"%s\" nicht senden!", tic, sender_text(entry).c_str(), area.tag.c_str());
      refuse(entry, refusal::NOS);
      return false;
    }
  }
  if (is_dupe(area, entry.file_name)) {
    run_counters().dupes += 1;
    error_msg("TIC %-12s: %s ist ein Dupe!", tic, file);
    refuse(entry, refusal::DUP);
    return false;
  }
  if (area.flags & AREA_CHECK_CRC) {
    if (entry.crc == 0) {
      error_msg("TIC %-12s: TIC enthält keine CRC Summe!"_cp, tic);
    } else {
      msg_out(2, "Berechne CRC 32 für \"%s\".\r"_cp, file);
      if (crc32_file(path, 0xFFFFFFFFu, 0) != entry.crc) {
        error_msg("TIC %-12s: Datei hat falschen CRC!", tic);
        refuse(entry, refusal::CRC);
        return false;
      }
    }
  }
  return true;
}

bool update_area_desc(const tic_entry& entry, area_rec& area) {
  size_t pos = find_tic_line(TIC_AREADESC, entry.text);
  if (pos == std::string::npos) return false;
  std::string value(tic_line_value(entry.text, pos).substr(0, MAX_AREA_DESC));
  if (equal_nocase(value, area.desc)) return false;
  area.desc = value;
  msg_out(1, "Beschreibung für Area \"%s\" eingefügt: \"%s\"."_cp, area.tag.c_str(), value.c_str());
  return true;
}

}  // namespace kestov
