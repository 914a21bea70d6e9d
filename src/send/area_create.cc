#include "send/area_create.h"

#include <cstring>
#include <string_view>

#include "config/config_file.h"
#include "config/tables.h"
#include "log/log_file.h"
#include "log/messages.h"
#include "log/time_format.h"
#include "util/home.h"
#include "platform/dos_error.h"
#include "platform/dos_file.h"
#include "platform/dos_process.h"
#include "util/file_ops.h"
#include "util/text.h"

namespace kestov {

namespace {

constexpr const char* MSG_AREA_NOT_CREATED = "Kann Area \"%s\" nicht erzeugen%s";
constexpr const char* MSG_DESC_INSERTED = "Beschreibung für Area \"%s\" eingefügt: \"%s\"."_cp;

// The base of new area directories is cut to this length before its last
// backslash is looked for.
constexpr size_t MAX_AREA_BASE = 68;
// Lines of an uplink's area list are cut to this length.
constexpr size_t MAX_LIST_LINE = 254;
constexpr int MAX_DIR_NUMBER = 999;

// Characters a DOS file name cannot hold; in a directory name made from an
// area tag they would name another directory, another drive or nothing.
bool unfit_for_dir_name(unsigned char c) {
  return c < 0x20 || c == 0x7F || std::strchr(" \"*+,./:;<=>?[\\]|", c) != nullptr;
}

// The directory name of an area: its tag's first eight characters, lower case.
std::string area_dir_name(const std::string& tag) {
  std::string name = tag.substr(0, 8);
  for (char& c : name)
    if (unfit_for_dir_name(static_cast<unsigned char>(c))) c = '_';
  if (name.empty()) name.assign(1, '_');
  return str_lower(name);
}

// The base directory of new areas: cut to 68 characters and then after its
// last backslash, ending in a backslash, lower case.
std::string area_base(const std::string& dir) {
  std::string base = dir.empty() ? cfg().passthru_dir : dir;
  if (base.size() > MAX_AREA_BASE) base.resize(MAX_AREA_BASE);
  size_t slash = base.rfind('\\');
  if (slash != std::string::npos) base.resize(slash + 1);
  return add_backslash(base);
}

// The feeding link becomes the area's first sender. A subscription it already
// holds (left over from an area of that tag that was removed) is kept: the
// area exists, and its link needs no second entry.
int subscribe_feeding_link(user_rec& link, const std::string& tag) {
  std::string wanted = tag;
  if (link_area(link, wanted, USERAREA_SEND, false) == 0) return 0;
  if (link.subs)
    for (const userarea_rec& e : link.subs->entries)
      if (equal_nocase(e.tag, wanted)) return 0;
  return 1;
}

}  // namespace

bool split_list_line(std::string line, size_t max_length, std::string& tag, std::string& desc) {
  if (!line.empty() && line.back() == '\n') line.pop_back();
  if (line.size() > max_length) line.resize(max_length);
  trim_spaces(line);
  if (line.empty() || line[0] == '%' || line[0] == '-') return false;
  size_t blank = line.find_first_of(" \t");
  tag = line.substr(0, blank);
  desc = blank == std::string::npos ? std::string() : line.substr(blank);
  str_upper(tag);
  trim_left(desc);
  return true;
}

namespace {

// The description of tag in one group's area list; true when found.
bool find_desc_in_list(const group_rec& group, const std::string& tag, std::string& out, size_t size) {
  std::string path = group.uplink_list;
  home_path(path);
  dos_file list;
  if (list.open(path, "rt") != 0) {
    report_open_error(path);
    return false;
  }
  std::string line;
  std::string name;
  std::string desc;
  while (list.read_line(line)) {
    if (!split_list_line(line, MAX_LIST_LINE, name, desc) || !equal_nocase(name, tag) || desc.empty()) continue;
    out = desc.substr(0, size > 0 ? size - 1 : 0);
    list.close();
    return true;
  }
  list.close();
  return false;
}

}  // namespace

void expand_area_macros(const ftn_addr& creator, std::string& out, const std::string& templ) {
  out.clear();
  for (size_t i = 0; i < templ.size();) {
    if (templ[i] == '$') {
      std::string_view word = std::string_view(templ).substr(i, 6);
      std::string text;
      bool macro = true;
      if (equal_nocase(word, "$DATE$"))
        text = format_local_time("%d.%m.%y  %H:%M:%S", time_now());
      else if (equal_nocase(word, "$USER$"))
        text = addr_text(creator);
      else
        macro = false;
      if (macro) {
        if (out.size() + text.size() > MAX_AREA_DESC) return;
        out += text;
        i += 6;
        continue;
      }
    }
    if (out.size() < MAX_AREA_DESC) out += templ[i];
    ++i;
  }
}

int make_area_dir(std::string& dir, const area_rec& area) {
  const std::string base = area_base(dir);
  const std::string name = area_dir_name(area.tag);
  dir = base + name + "\\";
  for (int n = 0;; ++n) {
    // The directory must fit the area record's 79 characters.
    if (dir.size() > MAX_PATH) {
      sys_errno = DOS_ENAMETOOLONG;
      return 1;
    }
    if (path_missing(dir)) break;
    if (n > MAX_DIR_NUMBER) {
      sys_errno = DOS_EEXIST;
      return 1;
    }
    dir = str_printf("%s%.8s.%03i\\", base.c_str(), name.c_str(), n);
  }
  str_lower(dir);
  return make_path(dir);
}

int create_area(const ftn_addr& creator, const std::string& tag, const group_rec& group, area_rec& area,
                user_rec& feeding_link, uint16_t mark, const std::string& desc, const std::string& templ) {
  area = area_rec{};
  area.tag = tag.substr(0, MAX_AREA_TAG);
  expand_area_macros(creator, area.desc, desc.empty() ? templ : desc);

  area.stats_since = static_cast<uint32_t>(time_now());
  area.level = group.level;
  area.aka = group.new_area_aka;
  area.flags = static_cast<uint8_t>(group.new_area_flags & 0xFF);
  area.flags2 = static_cast<uint8_t>(group.new_area_flags >> 8);
  area.desc_kind = group.new_area_desc_kind;
  area.replace_area = group.new_area_replace_area;
  area.replace_ext = group.new_area_replace_ext;
  area.group = group.number;
  area.creation_flags = static_cast<uint16_t>(group.new_area_flags | mark);

  area.dir = group.new_area_base;
  if (make_area_dir(area.dir, area) != 0) {
    report_create_error(area.dir);
    return 1;
  }
  if (add_area(area) != 0) {
    error_msg(MSG_AREA_NOT_CREATED, area.tag.c_str(), ".");
    return 1;
  }
  if (subscribe_feeding_link(feeding_link, area.tag) != 0) {
    error_msg(MSG_AREA_NOT_CREATED, area.tag.c_str(), ".");
    return 1;
  }
  const std::string who = addr_text(creator);
  msg_out(0, "Area \"%s\" für %s erzeugt"_cp, area.tag.c_str(), who.c_str());
  action_log("CREATED   %-19s %s", who.c_str(), area.tag.c_str());
  return 0;
}

bool find_area_desc(const std::string& tag, std::string& out, size_t size) {
  if (load_groups() != 0) return false;
  group_rec group;
  user_rec uplink;
  for (int i = 0; get_group_at(i, group); ++i) {
    if (!(group.forward_flags & GROUP_FORWARD)) continue;
    if (!find_user(group.uplink, uplink)) {
      error_msg("Konfigurationsfehler: Uplink %s existiert nicht.", addr_text(group.uplink));
      continue;
    }
    if (find_desc_in_list(group, tag, out, size)) return true;
  }
  return false;
}

bool create_area_on_arrival(const tic_entry& entry, area_rec& area, user_rec& link) {
  group_rec group;
  if (lookup found = lookup_group(link.creation_group, group); found != lookup::found) {
    if (found == lookup::absent) error_msg(MSG_AREA_NOT_CREATED, entry.area_tag.c_str(), ": Gruppe nicht gefunden");
    return false;
  }
  std::string desc;
  if (find_area_desc(entry.area_tag, desc, MAX_AREA_DESC + 1))
    msg_out(1, MSG_DESC_INSERTED, entry.area_tag.c_str(), desc.c_str());
  else
    desc = group.new_area_desc;
  return create_area(entry.from, entry.area_tag, group, area, link, AREA_CREATED_BY_TIC, desc, TIC_AREA_TEMPLATE) == 0;
}

}  // namespace kestov
