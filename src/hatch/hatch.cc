#include "hatch/hatch.h"

#include "config/tables.h"
#include "hatch/hatch_text.h"
#include "log/messages.h"
#include "platform/dos_fs.h"
#include "send/file_desc.h"
#include "send/import.h"
#include "send/send_frame.h"
#include "send/tic_writer.h"
#include "util/dir_list.h"
#include "util/file_ops.h"
#include "util/home.h"
#include "util/text.h"
#include "util/wildcard.h"

namespace kestov {

namespace {

// Where the file to hatch was found.
struct hatch_source {
  std::string dir;   // with its backslash
  std::string name;  // lower case, 12 characters at most
  bool in_area = false;
};

// The area named by the first word: 0 with area filled, else 1 (reported).
int find_hatch_area(const std::string& word, area_rec& area) {
  if (has_wildcards(word)) {
    msg_out(0, "Hier mag ich keine Wildcards in den Areanamen...!");
    return 1;
  }
  std::string tag = upper_copy(word);
  int index = 0;
  lookup found = lookup_area(tag, area, index);
  if (found == lookup::found) return 0;
  // A table that cannot be read has been reported by its loader.
  if (found == lookup::absent) msg_out(0, "Area \"%s\" haben wir hier nicht!", tag.c_str());
  return 1;
}

// The file the second word names: a path searches only its own directory
// (the file then counts as not in the area), a bare name or pattern the
// current and the area's directory. A name is never cut to fit: a longer one
// than a listing can hold would find another file. True when found;
// otherwise reported.
bool find_hatch_source(const std::string& word, const area_rec& area, hatch_source& source) {
  std::string file = lower_copy(host_to_dos(word));
  size_t split = file.rfind('\\');
  if (split == std::string::npos) split = file.find(':');
  std::string pattern = split == std::string::npos ? file : file.substr(split + 1);
  bool found = false;
  if (file.size() <= MAX_PATH && pattern.size() <= MAX_FILE_NAME) {
    if (split == std::string::npos) {
      found = find_file2hatch(pattern, source.dir, area, source.in_area);
    } else {
      source.dir = file.substr(0, split + 1);
      source.in_area = false;
      int32_t newest = 0;
      found = find_in_dir(pattern, source.dir, newest);
    }
  }
  if (!found) {
    msg_out(0, "Keine passenden Dateien für \"%s\" gefunden!"_cp, pattern.c_str());
    return false;
  }
  source.name = pattern;
  return true;
}

// Builds the file's TIC text and hands it to the import in a send run of its
// own. A file that already lies where the import puts it (found in the area,
// or named in the area's directory by a path or as the current directory)
// stays there; a file found in the area is kept. A duplicate is refused (the
// file moved to the bad-files directory) only when HATCH would move the file
// anyway: a file the sysop keeps, or one in the area, stays where it is.
int hatch_file(area_rec& area, const hatch_source& source, const command_args& args) {
  std::string text;
  bool keep = false;
  bool described = false;
  if (make_hatch_text(area, source.name, args, text, keep, described) != 0) return 1;
  bool in_place = same_file(source.dir, import_dir(area));
  if (source.in_area || in_place) keep = true;

  tic_entry entry;
  init_tic_entry(entry, area.tag, source.name, text, "LOCALHATCH");
  if (!described) desc_from_files_bbs(entry, area);

  open_toss(LOCALHATCH);
  int result = import_tic(entry, area, source.dir, keep, in_place, !keep, LOCALHATCH);
  close_toss(LOCALHATCH);
  save_all();
  return result;
}

}  // namespace

int hatch_command(const command_args& args) {
  // Fewer words have made the dispatcher show the help.
  if (args.size() < 2) return 0;
  area_rec area;
  if (find_hatch_area(args[0], area) != 0) return 1;
  hatch_source source;
  if (!find_hatch_source(args[1], area, source)) return 1;
  msg_out(0, "Hatche Datei: %s", source.name.c_str());
  return hatch_file(area, source, args);
}

bool find_file2hatch(std::string& pattern, std::string& dir, const area_rec& area, bool& in_area) {
  std::string current = get_current_dir(get_drive());
  if (current.empty()) {
    report_object_error("find_file2hatch()");
    return false;
  }
  add_backslash(current);
  const std::string wanted = pattern;
  int32_t newest = 0;
  bool found = find_in_dir(pattern, current, newest);
  dir = current;
  in_area = false;
  if (found && !has_wildcards(wanted)) return true;

  // The area's file wins only when it is strictly newer than the one found
  // here; a passthrough area may have no directory of its own.
  if (area.dir.empty()) return found;
  std::string in_area_name = wanted;
  if (!find_in_dir(in_area_name, area.dir, newest)) return found;
  pattern = in_area_name;
  dir = area.dir;
  in_area = true;
  return true;
}

bool find_in_dir(std::string& pattern, const std::string& dir, int32_t& newest) {
  dir_list* listing = open_dir_list(dir);
  if (!listing) {
    report_open_error(dir);
    return false;
  }
  const std::string wanted = lower_copy(pattern);
  const bool wild = has_wildcards(wanted);
  const dir_entry* taken = nullptr;
  while (const dir_entry* e = read_dir_entry(listing)) {
    if (e->name.empty() || e->name[0] == '.' || (e->mode & DIR_MODE_DIRECTORY)) continue;
    if (!match_pattern(wanted, e->name)) continue;
    if (!wild) {
      taken = e;
      newest = 0;
      break;
    }
    if (e->time > newest) {
      newest = e->time;
      taken = e;
    }
  }
  if (taken) pattern = taken->name;
  close_dir_list(listing);
  return taken != nullptr;
}

}  // namespace kestov
