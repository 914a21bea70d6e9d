#include "send/import.h"

#include <map>
#include <vector>

#include "config/config_file.h"
#include "config/ftn_addr.h"
#include "config/tables.h"
#include "log/messages.h"
#include "util/home.h"
#include "platform/dos_error.h"
#include "platform/dos_file.h"
#include "platform/dos_fs.h"
#include "platform/dos_process.h"
#include "send/send_frame.h"
#include "send/send_state.h"
#include "send/archivers.h"
#include "send/dupe_db.h"
#include "send/file_desc.h"
#include "send/refuse.h"
#include "util/file_ops.h"
#include "util/text.h"
#include "util/wildcard.h"

namespace kestov {

namespace {

// The repack command may be this long once its placeholders are filled in.
constexpr size_t MAX_REPACK_COMMAND = 79;
// A Replaces value counts up to this many characters.
constexpr size_t MAX_REPLACES_NAME = 13;
// The report of a repack command that did not do its work.
constexpr const char* REPACK_FAILED = "TIC %-12s: Umpacken nicht möglich! Fehler Nr.%i: %s."_cp;
// Names tried for a replaced file whose name the bad-files directory holds.
constexpr int MAX_BAD_NUMBER = 9999;

// ---------------------------------------------------------------- journal --
//
// Lines "<key>\t<TIC path>\t<value>", value to the line end:
//   TIC   from address      a TIC's import begins (starts a new record)
//   AREA  area tag          FILE  the TIC's file name
//   REPACKED  new name      the file was repacked in the inbound
//   MOVE  name              the file goes to its destination under this name
//   BOOKED                  dupe record and area statistics are done
//   SENT  main address      the file has been sent to this link
//   DONE                    the TIC is deleted or refused

journal_state& journal() { return the_send_run().journal; }

std::string journal_path() { return home_dir() + TOSS_JOURNAL_NAME; }

std::string tic_path_of(const tic_entry& entry) { return entry.inbound_dir + entry.tic_name; }

void journal_write(const std::string& key, const std::string& tic_path, const std::string& value, bool flush) {
  journal_state& j = journal();
  if (!j.active) return;
  std::string& line = the_send_run().journal_line;
  line.clear();
  line += key;
  line += '\t';
  line += tic_path;
  line += '\t';
  line += value;
  line += '\n';
  if (j.file.write(line) != line.size() || (flush && j.file.flush() != 0)) {
    report_write_error(journal_path());
    j.file.close();
    j.active = false;
  }
}

void parse_journal_line(const std::string& line, std::map<std::string, journal_entry>& records) {
  size_t tab1 = line.find('\t');
  if (tab1 == std::string::npos) return;
  size_t tab2 = line.find('\t', tab1 + 1);
  if (tab2 == std::string::npos) return;
  std::string key = line.substr(0, tab1);
  std::string path = line.substr(tab1 + 1, tab2 - tab1 - 1);
  std::string value = line.substr(tab2 + 1);
  if (key == "TIC") {
    journal_entry fresh;
    fresh.record.tic_path = path;
    fresh.from = value;
    records[path] = fresh;
    return;
  }
  auto it = records.find(path);
  if (it == records.end()) return;
  journal_entry& e = it->second;
  if (key == "AREA") {
    e.record.area_tag = value;
  } else if (key == "FILE") {
    e.record.tic_file = value;
  } else if (key == "REPACKED") {
    e.repacked = value;
  } else if (key == "MOVE") {
    e.record.file_name = value;
    e.move_started = true;
  } else if (key == "BOOKED") {
    e.record.booked = true;
  } else if (key == "SENT") {
    e.record.sent.insert(value);
  } else if (key == "DONE") {
    e.done = true;
  }
}

// Writes a carried-over record into this run's journal.
void write_record(const journal_entry& e) {
  const std::string& p = e.record.tic_path;
  journal_write("TIC", p, e.from, false);
  journal_write("AREA", p, e.record.area_tag, false);
  journal_write("FILE", p, e.record.tic_file, false);
  if (!e.repacked.empty()) journal_write("REPACKED", p, e.repacked, false);
  if (e.move_started) journal_write("MOVE", p, e.record.file_name, false);
  if (e.record.booked) journal_write("BOOKED", p, "", false);
  for (const std::string& a : e.record.sent) journal_write("SENT", p, a, false);
}

// The record of this run's journal for an import that begins now.
void journal_begin(const tic_entry& entry, const area_rec& area) {
  journal_state& j = journal();
  if (!j.active) return;
  std::string path = tic_path_of(entry);
  journal_entry e;
  e.record.tic_path = path;
  e.record.area_tag = area.tag;
  e.record.tic_file = entry.file_name;
  e.from = format_addr(entry.from);
  auto old = j.current.find(path);
  if (old != j.current.end() && !old->second.done && !old->second.repacked.empty() &&
      old->second.repacked == entry.file_name) {
    // The earlier run repacked the file and stopped: the record keeps the
    // name the TIC gives, so that the TIC is known again.
    e.record.tic_file = old->second.record.tic_file;
    e.repacked = old->second.repacked;
  }
  j.current[path] = e;
  write_record(e);
}

// This run's record of the TIC, with its path; nullptr when it has none.
// Asked once for every link a file goes to: the last one found answers while
// it is the same TIC.
std::pair<const std::string, journal_entry>* current_record(const tic_entry& entry) {
  journal_state& j = journal();
  auto* last = j.last_noted;
  const std::string& dir = entry.inbound_dir;
  const std::string& name = entry.tic_name;
  if (last && last->first.size() == dir.size() + name.size() && last->first.compare(0, dir.size(), dir) == 0 &&
      last->first.compare(dir.size(), name.size(), name) == 0)
    return last;
  auto it = j.current.find(tic_path_of(entry));
  j.last_noted = it == j.current.end() ? nullptr : &*it;
  return j.last_noted;
}

// Whether this run's record says the file the entry names is what an earlier
// run's repack made of the file the TIC names.
bool repacked_by_earlier_run(const tic_entry& entry) {
  if (!journal().active) return false;
  auto* record = current_record(entry);
  return record && !record->second.repacked.empty() && record->second.repacked == entry.file_name &&
         record->second.record.tic_file != entry.file_name;
}

void journal_note(const tic_entry& entry, const char* key, const std::string& value) {
  journal_state& j = journal();
  if (!j.active) return;
  auto* record = current_record(entry);
  if (!record) return;
  const std::string& path = record->first;
  journal_entry& e = record->second;
  std::string_view k = key;
  if (k == "REPACKED") e.repacked = value;
  if (k == "MOVE") {
    e.move_started = true;
    e.record.file_name = value;
  }
  if (k == "BOOKED") e.record.booked = true;
  // The links sent to are asked for only by the next run, which reads them
  // from the file: this run's record does not keep them.
  journal_write(key, path, value, true);
}

// ------------------------------------------------------------ the steps --

bool plain_name(const std::string& name) {
  if (name.empty() || name.size() > MAX_FILE_NAME || name == "." || name == "..") return false;
  return name.find_first_of("\\/:") == std::string::npos;
}

void report_dupe(const tic_entry& entry) {
  run_counters().dupes += 1;
  error_msg("TIC %-12s: %s ist ein Dupe!", entry.tic_name.c_str(), entry.file_name.c_str());
}

// Refuses the entry with ERR after its file left the source directory (or
// when it never had to): only the TIC moves.
void refuse_without_file(const tic_entry& entry, const std::string& source_dir, send_kind kind) {
  tic_entry tic_only = entry;
  tic_only.file_name.clear();
  refuse_tic(tic_only, refusal::ERR, source_dir, kind != FORWARD);
}

// The first name for a file in the bad-files directory that nothing there
// holds yet: the name itself, then "~1", "~2" ... at the end of its base.
int free_bad_target(const std::string& name, std::string& target) {
  target = cfg().bad_dir + name;
  size_t dot = name.find('.');
  std::string base = name.substr(0, dot);
  std::string rest = dot == std::string::npos ? std::string() : name.substr(dot);
  for (int n = 1; dos_exists(target); ++n) {
    if (n > MAX_BAD_NUMBER) {
      sys_errno = DOS_EEXIST;
      return 1;
    }
    std::string suffix(1, '~');
    suffix += std::to_string(n);
    std::string b = base.size() + suffix.size() > 8 ? base.substr(0, 8 - suffix.size()) : base;
    target = cfg().bad_dir + b + suffix + rest;
  }
  return 0;
}

// The Replaces value as a name pattern: up to the first blank, at most 13
// characters, lower case, with a dot.
std::string replaces_pattern(std::string_view value) {
  std::string name(value.substr(0, value.find(' ')));
  if (name.size() > MAX_REPLACES_NAME) name.resize(MAX_REPLACES_NAME);
  str_lower(name);
  if (name.find('.') == std::string::npos) name += '.';
  return name;
}

// Whether a Replaces line of the text names the file (by name or pattern).
bool replaces_file(std::string_view text, const std::string& name) {
  std::string compared = lower_copy(name);
  if (compared.find('.') == std::string::npos) compared += '.';
  for (size_t pos = find_tic_line(TIC_REPLACES, text); pos != std::string_view::npos;
       pos = find_tic_line(TIC_REPLACES, text, next_tic_line(text, pos)))
    if (match_pattern(replaces_pattern(tic_line_value(text, pos)), compared)) return true;
  return false;
}

// A hatched file takes the place of a file of its name in the area only when
// its Replaces lines name that file: true (reported, nothing changed) when it
// would overwrite another.
bool hatch_would_overwrite(const tic_entry& entry, const area_rec& area, const std::string& path, bool copy) {
  std::string destination = import_dir(area) + entry.file_name;
  if (!dos_exists(destination) || replaces_file(entry.text, entry.file_name)) return false;
  sys_errno = DOS_EEXIST;
  if (copy)
    report_copy_error(path, destination);
  else
    report_move_error(path);
  return true;
}

// Hands the file to every active link (every link when the area asks for
// all) that receives the area, except the links of skip and the sender.
// IMPORT_FAILED when the links cannot be loaded or a copy did not go out:
// that link is not noted as sent, so that a later run sends it the file.
int distribute(tic_entry& entry, area_rec& area, send_kind kind, const std::set<std::string>* skip) {
  std::string sender = attach_sender_name();
  if (load_users() != 0) return IMPORT_FAILED;
  const std::vector<area_subscriber>* subscribers = links_of_area(area.tag);
  if (!subscribers) return IMPORT_FAILED;
  // Sending books statistics on the links, which may renew the list.
  std::vector<area_subscriber> receivers = *subscribers;
  int result = IMPORT_DONE;
  for (const area_subscriber& s : receivers) {
    if (!(s.mode & USERAREA_RECEIVE)) continue;
    user_rec link;
    if (!get_user_at(s.link, link)) continue;
    if (!(link.state & USER_ACTIVE) && !(area.flags2 & AREA_ALL_LINKS)) continue;
    if (addr_in_list(entry.from, link.addr.data(), MAX_USER_ADDR)) continue;
    std::string main_address = format_addr(link.addr[0]);
    if (skip && skip->count(main_address)) continue;
    if (forward_to_link(entry, area, link, sender, kind) != 0) {
      result = IMPORT_FAILED;
      continue;
    }
    journal_note(entry, "SENT", main_address);
  }
  return result;
}

// The dupe record and, for a tossed file, the area's statistics.
int book_import(tic_entry& entry, area_rec& area, const std::string& source_dir, bool copy, send_kind kind,
                uint32_t received_bytes) {
  if (add_dupe(area, entry, kind == FORWARD) != 0) {
    report_write_error(DUPE_FILE_NAME);
    if (copy)
      refuse_tic(entry, refusal::ERR, source_dir, kind != FORWARD);
    else
      refuse_without_file(entry, source_dir, kind);
    return IMPORT_FAILED;
  }
  if (kind == FORWARD) {
    area.last_activity = static_cast<uint32_t>(time_now());
    area.bytes_received += received_bytes;
    area.files_received += 1;
    update_area(area);
  }
  journal_note(entry, "BOOKED", "");
  return IMPORT_DONE;
}

// Step 3 of the import: the file in the group's archive format. IMPORT_DONE to
// go on (entry and path follow a repacked file), else the import's result.
int repack_step(tic_entry& entry, const area_rec& area, std::string& path, const std::string& source_dir,
                bool refuse_dupes, send_kind kind) {
  if (cfg().repack_flags & REPACK_NEVER) return IMPORT_DONE;
  group_rec group;
  if (!find_group(area.group, group) || group.repack_packer.empty()) return IMPORT_DONE;
  // A file an earlier, stopped run already repacked is not repacked again:
  // the command would be asked to turn the archive into itself.
  if (repacked_by_earlier_run(entry)) return IMPORT_DONE;
  std::string new_name = lower_copy(entry.file_name.substr(0, entry.file_name.find('.')) + "." + group.repack_packer);
  if (is_dupe(area, new_name)) {
    report_dupe(entry);
    if (refuse_dupes) refuse_tic(entry, refusal::DUP, source_dir, kind != FORWARD);
    return IMPORT_DUPE;
  }
  // Noted before the command runs: a run stopped after the command replaced
  // the file finds the file under its new name in the journal (the note
  // alone, with the old file still there, means nothing).
  journal_note(entry, "REPACKED", new_name);
  int result = repack_file(group.repack_packer, path);
  if (result == REPACK_LEAVE) return IMPORT_FAILED;
  if (result != REPACK_DONE) return IMPORT_DONE;
  std::string new_path = source_dir + new_name;
  if (!dos_exists(new_path)) {
    // The command said it succeeded but left no file: the TIC waits.
    report_open_error(new_path);
    return IMPORT_FAILED;
  }
  entry.file_name = new_name;
  path = new_path;
  entry.crc = 0;
  entry.date = 0;
  entry.size = 0;
  return IMPORT_DONE;
}

// Step 7: the file into its destination. 0, or 1 refused with ERR.
int transfer(tic_entry& entry, const std::string& path, const std::string& destination, const std::string& source_dir,
             bool copy, send_kind kind) {
  std::string from = path;
  std::string to = destination;
  if (copy) {
    msg_out(LEVEL_CONSOLE, "Kopiere \"%s\" in Dateiarea -   0%% kopiert...\b\b\b\b\b\b\b\b\b\b\b\b\b\b\b",
            entry.file_name.c_str());
    if (copy_file(from, to) != 0) {
      report_copy_error(path, destination);
      refuse_tic(entry, refusal::ERR, source_dir, kind != FORWARD);
      return 1;
    }
    return 0;
  }
  msg_out(LEVEL_CONSOLE, "Verschiebe \"%s\" in Dateiarea -   0%% verschoben...\b\b\b\b\b\b\b\b\b\b\b\b\b",
          entry.file_name.c_str());
  journal_note(entry, "MOVE", entry.file_name);
  if (move_file(from, to) != 0) {
    int error = sys_errno;
    console_write(1, "\n");
    sys_errno = error;
    report_move_error(path);
    refuse_tic(entry, refusal::ERR, source_dir, kind != FORWARD);
    return 1;
  }
  return 0;
}

}  // namespace

std::string import_dir(const area_rec& area) { return (area.flags & AREA_PASSTHRU) ? cfg().passthru_dir : area.dir; }

int repack_file(const std::string& target, const std::string& path) {
  if (target.empty() || (cfg().repack_flags & REPACK_NEVER)) return REPACK_NOTHING;
  if (cfg().repack_flags & REPACK_NOT_SAME) {
    size_t dot = path.rfind('.');
    size_t slash = path.find_last_of("\\/:");
    if (dot != std::string::npos && (slash == std::string::npos || dot > slash)) {
      std::string ext = path.substr(dot + 1);
      if (ext.size() <= 3 && equal_nocase(ext, target)) return REPACK_NOTHING;
    }
  }
  msg_out(1, "Packe \"%s\" in %s um", path.c_str(), target.c_str());

  std::vector<command_value> values(2);
  values[0].placeholder = "$DESTEXT$";
  values[0].values = {target};
  values[1].placeholder = "$ARCHIVE$";
  values[1].values = {path};
  std::vector<std::string> words;
  int errorlevel;
  if (!expand_command(cfg().repack_command, values, words, MAX_REPACK_COMMAND)) {
    sys_errno = DOS_E2BIG;
    const char* text = error_text();
    failure_msg(REPACK_FAILED, path.c_str(), sys_errno, text);
    return REPACK_LEAVE;
  }
  errorlevel = run_program_words(words);
  if (errorlevel == 0) return REPACK_DONE;
  for (const errorlevel_rec& e : cfg().errorlevels) {
    if (e.code != errorlevel) continue;
    // An action that leaves the TIC waiting is a failure of the run; the
    // others are what the sysop chose for that errorlevel.
    if (e.action == REPACK_LEAVE)
      failure_msg(REPACK_FAILED, path.c_str(), errorlevel, e.text.c_str());
    else
      msg_out(0, REPACK_FAILED, path.c_str(), errorlevel, e.text.c_str());
    return e.action;
  }
  failure_msg(REPACK_FAILED, path.c_str(), errorlevel, "Unbekanntes Errorlevel!");
  return REPACK_LEAVE;
}

namespace {

// The files of one Replaces pattern that have left the area: their entries
// leave its files.bbs, and follow a file moved to the replace area into that
// area's files.bbs. The new file's own name is left alone: its entry is the
// new one.
class replaced_files {
 public:
  replaced_files(const area_rec& area, const std::string& new_name) : area_(area), new_name_(new_name) {}
  replaced_files(const replaced_files&) = delete;
  replaced_files& operator=(const replaced_files&) = delete;
  ~replaced_files() { finish(); }

  void deleted(const std::string& name) {
    if (!equal_nocase(name, new_name_)) deleted_.push_back(name);
  }
  void moved(const std::string& name, const area_rec& to) {
    if (equal_nocase(name, new_name_)) return;
    moved_.push_back(name);
    to_dir_ = to.dir;
    to_kind_ = to.desc_kind;
  }
  // A file moved to the bad-files directory: that directory keeps no list.
  void moved_away(const std::string& name) { deleted(name); }

 private:
  void finish() {
    std::string dir = files_bbs_dir(area_);
    take_bbs_entries(dir, deleted_, nullptr);
    std::vector<std::string> entries;
    if (take_bbs_entries(dir, moved_, &entries) == 0) put_bbs_entries(to_dir_, entries, to_kind_);
  }

  const area_rec& area_;
  const std::string& new_name_;
  std::vector<std::string> deleted_;
  std::vector<std::string> moved_;
  std::string to_dir_;
  uint16_t to_kind_ = 0;
};

}  // namespace

int replace_files(const std::string& pattern, const std::string& new_name, dir_list* listing, const area_rec& area,
                  send_kind kind) {
  if (cfg().options & NO_REPLACE) return 0;
  rewind_dir_list(listing);
  const bool wild = has_wildcards(pattern);
  const std::string dir = import_dir(area);
  replaced_files gone(area, new_name);
  while (const dir_entry* e = read_dir_entry(listing)) {
    if (e->mode & DIR_MODE_DIRECTORY) continue;
    const std::string name = e->name;
    std::string compared = name;
    if (compared.find('.') == std::string::npos) compared += '.';
    if (!match_pattern(pattern, compared)) continue;
    if (kind == LOCALHATCH && equal_nocase(name, new_name)) continue;
    // The area's list of descriptions is no file of the area.
    if (equal_nocase(name, "files.bbs")) continue;

    std::string path = dir + name;
    if (area.replace_area.empty() || has_wildcards(area.replace_area)) {
      msg_out(0, "Ersetze %s", name.c_str());
      if (dos_remove(path) != 0 && sys_errno != DOS_ENOENT) {
        report_delete_error(path);
        return 1;
      }
      gone.deleted(name);
    } else {
      std::string tag = area.replace_area;
      area_rec replace_area;
      int index = 0;
      std::string target;
      lookup found = lookup_area(tag, replace_area, index);
      if (found == lookup::found) {
        msg_out(0, "Verschiebe %s nach \"%s\"", name.c_str(), replace_area.dir.c_str());
        target = replace_area.dir + name;
      } else {
        error_msg("Replacearea \"%s\" nicht gefunden, verschiebe in Badfiles", area.replace_area.c_str());
        if (found == lookup::unreadable) return 1;
        if (free_bad_target(name, target) != 0) {
          report_move_error(path);
          return 1;
        }
      }
      std::string source = path;
      if (move_file(source, target) != 0) {
        report_move_error(path);
        return 1;
      }
      if (found == lookup::found)
        gone.moved(name, replace_area);
      else
        gone.moved_away(name);
    }
    if (!wild) break;
  }
  return 0;
}

int replace_and_describe(const tic_entry& entry, const area_rec& area, send_kind kind) {
  bool written = (area.desc_kind & ~AREA_LIST_REPLACE) == AREA_LIST_NONE;
  update_files_bbs(entry, area, kind, written, true);
  std::string_view text = entry.text;
  size_t pos = find_tic_line(TIC_REPLACES, text);
  if (pos == std::string_view::npos) return 0;
  msg_out(1, "Suche Dateien zum Ersetzen.\t\t");

  std::string dir = import_dir(area);
  dir_list* listing = open_dir_list(dir);
  if (!listing) {
    int error = sys_errno;
    console_write(2, "\n");
    sys_errno = error;
    report_open_error(dir);
    return 1;
  }
  for (; pos != std::string_view::npos; pos = find_tic_line(TIC_REPLACES, text, next_tic_line(text, pos))) {
    std::string name = replaces_pattern(tic_line_value(text, pos));
    if (replace_files(name, entry.file_name, listing, area, kind) != 0) break;
    if (!area.replace_ext.empty()) {
      std::string other = name.substr(0, name.find('.') + 1) + area.replace_ext;
      if (replace_files(other, entry.file_name, listing, area, kind) != 0) break;
    }
  }
  close_dir_list(listing);
  if (!written) update_files_bbs(entry, area, kind, written, false);
  return 0;
}

int import_tic(tic_entry& entry, area_rec& area, const std::string& source_dir, bool copy, bool no_transfer,
               bool refuse_dupes, send_kind kind) {
  if (entry.file_name_unsafe || !plain_name(entry.file_name)) {
    sys_errno = DOS_EINVAL;
    report_object_error(entry.file_name);
    return IMPORT_FAILED;
  }
  std::string path = source_dir + entry.file_name;

  if (kind != FORWARD && is_dupe(area, entry.file_name)) {
    report_dupe(entry);
    if (refuse_dupes) refuse_tic(entry, refusal::DUP, source_dir, true);
    return IMPORT_DUPE;
  }

  uint32_t received_bytes = 0;
  if (kind == FORWARD) {
    dos_stat_info st;
    if (entry.size == 0 && dos_stat(path, st) == 0 && !st.is_dir) {
      entry.size = static_cast<int32_t>(st.size);
      entry.date = static_cast<int32_t>(st.mtime);
    }
    received_bytes = static_cast<uint32_t>(entry.size);
    run_counters().in_bytes += received_bytes;
    journal_begin(entry, area);
  }

  int repacked = repack_step(entry, area, path, source_dir, refuse_dupes, kind);
  if (repacked != IMPORT_DONE) return repacked;
  if (kind == LOCALHATCH && !no_transfer && hatch_would_overwrite(entry, area, path, copy)) return IMPORT_FAILED;

  if (area.flags & AREA_SET_DATE) {
    int64_t now = time_now();
    entry.date = static_cast<int32_t>(now);
    dos_set_file_time(path, now);
  }

  replace_and_describe(entry, area, kind);

  std::string dir;
  if (area.flags & AREA_PASSTHRU) {
    run_counters().passthru += 1;
    dir = cfg().passthru_dir;
  } else {
    run_counters().imported += 1;
    dir = area.dir;
  }
  std::string destination = dir + entry.file_name;

  if (!no_transfer && transfer(entry, path, destination, source_dir, copy, kind) != 0) return IMPORT_FAILED;

  if (kind == NEWFILEHATCH) desc_from_files_bbs(entry, area);

  bool copied = copy && !no_transfer;
  if (book_import(entry, area, source_dir, copied, kind, received_bytes) != IMPORT_DONE) return IMPORT_FAILED;
  return distribute(entry, area, kind, nullptr);
}

int resume_import(tic_entry& entry, area_rec& area, const journal_record& record) {
  if (!record.booked) {
    if (area.flags & AREA_PASSTHRU)
      run_counters().passthru += 1;
    else
      run_counters().imported += 1;
    uint32_t received_bytes = static_cast<uint32_t>(entry.size);
    run_counters().in_bytes += received_bytes;
    if (book_import(entry, area, entry.inbound_dir, false, FORWARD, received_bytes) != IMPORT_DONE)
      return IMPORT_FAILED;
  }
  return distribute(entry, area, FORWARD, &record.sent);
}

void open_toss_journal() {
  journal_state& j = journal();
  j.file.close();
  j.active = false;
  j.earlier.clear();
  j.current.clear();
  j.last_noted = nullptr;

  std::string path = journal_path();
  if (dos_exists(path)) {
    dos_file old;
    if (old.open(path, "r") == 0) {
      std::map<std::string, journal_entry> records;
      std::string line;
      while (old.read_line(line)) {
        if (!line.empty() && line.back() == '\n') line.pop_back();
        parse_journal_line(line, records);
      }
      old.close();
      for (auto& [tic_path, e] : records)
        if (!e.done && (e.move_started || !e.repacked.empty())) j.earlier[tic_path] = e;
    } else {
      // The earlier run's records stay as they are; this run keeps none.
      report_open_error(path);
      return;
    }
  }

  if (j.file.open(path, "w") != 0) {
    report_create_error(path);
    return;
  }
  j.active = true;
  // Until this run has finished them, the earlier run's imports stay on record.
  for (const auto& [tic_path, e] : j.earlier) {
    j.current[tic_path] = e;
    write_record(e);
  }
  if (j.active && j.file.flush() != 0) {
    report_write_error(path);
    j.file.close();
    j.active = false;
  }
}

void close_toss_journal() {
  journal_state& j = journal();
  if (!j.active) return;
  j.file.close();
  j.active = false;
  bool unfinished = false;
  for (const auto& [tic_path, e] : j.current)
    if (!e.done && (e.move_started || !e.repacked.empty()) && dos_exists(tic_path)) unfinished = true;
  if (!unfinished) dos_remove(journal_path());
  j.earlier.clear();
  j.current.clear();
  j.last_noted = nullptr;
}

bool unfinished_import(const tic_entry& entry, journal_record& record) {
  journal_state& j = journal();
  auto it = j.earlier.find(tic_path_of(entry));
  if (it == j.earlier.end()) return false;
  const journal_entry& e = it->second;
  if (e.from != format_addr(entry.from) || !equal_nocase(e.record.area_tag, entry.area_tag) ||
      e.record.tic_file != entry.file_name)
    return false;
  record = e.record;
  if (e.move_started) {
    record.moved = true;
    return true;
  }
  // Repacked, not yet moved: the file goes on under its new name when only
  // that one is left in the inbound.
  if (!e.repacked.empty() && !dos_exists(entry.inbound_dir + entry.file_name) &&
      dos_exists(entry.inbound_dir + e.repacked)) {
    record.file_name = e.repacked;
    return true;
  }
  return false;
}

void journal_tic_done(const tic_entry& entry) {
  journal_state& j = journal();
  if (!j.active) return;
  std::string path = tic_path_of(entry);
  auto it = j.current.find(path);
  if (it == j.current.end() || it->second.done) return;
  if (dos_exists(path)) return;
  it->second.done = true;
  journal_write("DONE", path, "", true);
}


}  // namespace kestov
