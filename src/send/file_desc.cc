#include "send/file_desc.h"

#include <vector>

#include "config/config_file.h"
#include "log/messages.h"
#include "platform/dos_file.h"
#include "platform/dos_fs.h"
#include "util/file_ops.h"
#include "config/safe_write.h"
#include "util/text.h"

namespace kestov {

namespace {

constexpr char CTRL_Z = 26;
constexpr size_t MAX_ENTRY_NAME = 12;

// One line of a text: its characters without the line feed, and the line as it
// stands in the text (with the line feed when it has one).
struct text_line {
  std::string_view body;
  std::string_view whole;
};

std::vector<text_line> split_lines(std::string_view text) {
  std::vector<text_line> lines;
  size_t pos = 0;
  while (pos < text.size()) {
    size_t lf = text.find('\n', pos);
    size_t end = lf == std::string_view::npos ? text.size() : lf;
    size_t next = lf == std::string_view::npos ? text.size() : lf + 1;
    lines.push_back({text.substr(pos, end - pos), text.substr(pos, next - pos)});
    pos = next;
  }
  return lines;
}

// A first character that continues the entry above.
bool is_continuation_start(char c) {
  return c == ' ' || c == '>' || c == '|' || c == '+' || (cfg().desc_continuation != 0 && c == cfg().desc_continuation);
}

// The mark that a read continuation line loses.
bool is_continuation_mark(char c) { return c != ' ' && is_continuation_start(c); }

bool is_comment_start(char c) { return c == '-' || !is_filename_char(static_cast<unsigned char>(c)); }

std::string_view first_word(std::string_view line) { return line.substr(0, line.find(' ')); }

bool names_file(std::string_view line, const std::string& file_name) {
  std::string_view name = first_word(line);
  return name.size() <= MAX_ENTRY_NAME && equal_nocase(name, file_name);
}

// Walks the lines of files.bbs and tells which are entries: a line whose first
// character can begin a file name, unless it continues the entry above.
class line_kinds {
 public:
  // True when the line is an entry line; call once per line in order.
  bool entry(std::string_view body) {
    if (body.empty()) return in_entry_ = false;
    if (in_entry_ && is_continuation_start(body[0])) return false;
    return in_entry_ = !is_comment_start(body[0]);
  }
  bool in_entry() const { return in_entry_; }

 private:
  bool in_entry_ = false;
};

// A description line for files.bbs: a carriage return, a Ctrl-Z or a zero
// byte inside it would end the line or the file for the readers of files.bbs.
std::string bbs_safe(std::string_view text) {
  std::string s(text);
  for (char& c : s)
    if (c == '\r' || c == CTRL_Z || c == '\0') c = ' ';
  return s;
}

// A files.bbs line taken into a TIC text: a carriage return or zero byte
// inside it would end the line or the text there.
std::string& tic_safe(std::string& s) {
  for (char& c : s)
    if (c == '\r' || c == '\0') c = ' ';
  return s;
}

// files.bbs as text-mode lines, up to a Ctrl-Z. 0, or 1 after reporting.
int read_bbs(const std::string& path, std::string& content, bool open_failure_counts = true) {
  content.clear();
  dos_file file;
  if (file.open(path, "rt", share_mode::deny_none) != 0) {
    if (open_failure_counts)
      report_open_error(path);
    else
      msg_text(0, failure_text(MSG_OPEN_FAILED, path));
    return 1;
  }
  char buffer[8192];
  size_t n;
  while ((n = file.read(buffer, sizeof buffer)) > 0) content.append(buffer, n);
  if (file.error()) {
    report_read_error(path);
    return 1;
  }
  file.close();
  size_t eof = content.find(CTRL_Z);
  if (eof != std::string::npos) content.erase(eof);
  return 0;
}

// Replaces files.bbs with the text (carriage return and line feed line ends)
// through a temporary file. 0, or 1 after reporting.
int save_bbs(const std::string& path, std::string_view text) {
  std::string bytes;
  bytes.reserve(text.size() + text.size() / 16);
  for (char c : text) {
    if (c == '\n') bytes += '\r';
    bytes += c;
  }
  return save_file_safely(
      path, [&](dos_file& file) { return file.write(bytes) == bytes.size() ? 0 : 1; }, safe_write_sync::unflushed);
}

// The values of the entry's LDesc lines, else its Desc lines, else the
// configured default description.
std::vector<std::string_view> description_lines(const tic_entry& entry) {
  std::vector<std::string_view> lines;
  for (int keyword : {TIC_LDESC, TIC_DESC}) {
    for (size_t v = find_tic_line(keyword, entry.text); v != std::string_view::npos;
         v = find_tic_line(keyword, entry.text, next_tic_line(entry.text, v)))
      lines.push_back(tic_line_value(entry.text, v));
    if (!lines.empty()) return lines;
  }
  lines.push_back(cfg().missing_desc);
  return lines;
}

// The first description line of an entry: the text behind the name, trimmed,
// without its download counter.
std::string first_description_line(std::string_view line) {
  size_t blank = line.find(' ');
  std::string rest(line.substr(blank + 1));
  trim_spaces(rest);
  if (cfg().counter_open == 0 || rest.empty() || rest[0] != cfg().counter_open) return rest;
  size_t i = 1;
  while (i < rest.size() &&
         ((rest[i] >= '0' && rest[i] <= '9') || (cfg().counter_fill != 0 && rest[i] == cfg().counter_fill)))
    ++i;
  bool closed = cfg().counter_close != 0 && i < rest.size() && rest[i] == cfg().counter_close;
  rest.erase(0, closed ? i + 1 : i);
  // Without a closing character the counter is written without one too.
  if (closed || cfg().counter_close == 0) trim_spaces(rest);
  return rest;
}

// Splits the lines of a files.bbs text: the entries of the named files (case
// ignored), each with its continuation lines, go to taken, one string per
// entry; every other line goes to kept. kept ends with a line feed unless it
// is empty.
void split_out_entries(std::string_view in, const std::vector<std::string>& names, std::string& kept,
                       std::vector<std::string>* taken) {
  auto named = [&](std::string_view body) {
    for (const std::string& n : names)
      if (names_file(body, n)) return true;
    return false;
  };
  bool taking = false;
  line_kinds kinds;
  for (const text_line& line : split_lines(in)) {
    if (taking) {
      if (!line.body.empty() && is_continuation_start(line.body[0])) {
        if (taken) {
          taken->back() += line.body;
          taken->back() += '\n';
        }
        continue;
      }
      taking = false;
    }
    if (kinds.entry(line.body) && named(line.body)) {
      taking = true;
      if (taken) taken->push_back(std::string(line.body) + "\n");
      continue;
    }
    kept += line.whole;
  }
  if (!kept.empty() && kept.back() != '\n') kept += '\n';
}

// Places an entry (its lines, each ending in a line feed) into a files.bbs
// text that holds no entry of its name, as the description kind asks: in
// name order, first, or last.
std::string place_entry(std::string_view in, std::string_view entry, uint16_t desc_kind) {
  std::string out;
  switch (desc_kind & ~AREA_LIST_REPLACE) {
    case AREA_LIST_SORTED: {
      std::string_view name = first_word(entry.substr(0, entry.find('\n')));
      bool inserted = false;
      line_kinds kinds;
      for (const text_line& line : split_lines(in)) {
        if (kinds.entry(line.body) && !inserted && compare_nocase(first_word(line.body), name) > 0) {
          out += entry;
          inserted = true;
        }
        out += line.whole;
      }
      if (!inserted) out += entry;
      return out;
    }
    case AREA_LIST_FIRST:
      out += entry;
      out += in;
      return out;
    default:
      out += in;
      out += entry;
      return out;
  }
}

}  // namespace

std::string files_bbs_dir(const area_rec& area) { return (area.flags & AREA_PASSTHRU) ? cfg().passthru_dir : area.dir; }

void write_bbs_entry(std::string& out, const tic_entry& entry) {
  out += str_printf("%-12s ", upper_copy(entry.file_name).c_str());
  if (cfg().counter_open != 0 && cfg().counter_width != 0) {
    // An unset fill or closing character would put a zero byte into the file.
    out += cfg().counter_open;
    out.append(cfg().counter_width - 1u, cfg().counter_fill != 0 ? cfg().counter_fill : '0');
    out += '0';
    if (cfg().counter_close != 0) out += cfg().counter_close;
    out += ' ';
  }
  char continuation = cfg().desc_continuation != 0 ? cfg().desc_continuation : ' ';
  bool first = true;
  for (std::string_view line : description_lines(entry)) {
    if (!first) out += continuation;
    out += bbs_safe(line);
    out += '\n';
    first = false;
  }
}

void copy_bbs(std::string_view in, std::string& out, const tic_entry& entry, const area_rec& area,
              bool& entry_written, bool remove_old) {
  bool removing = false;
  line_kinds kinds;
  for (const text_line& line : split_lines(in)) {
    if (removing) {
      if (!line.body.empty() && is_continuation_start(line.body[0])) continue;
      removing = false;
    }
    if (kinds.entry(line.body) && names_file(line.body, entry.file_name)) {
      if (!entry_written && (area.desc_kind & AREA_LIST_REPLACE)) {
        write_bbs_entry(out, entry);
        entry_written = true;
      }
      if (remove_old) {
        removing = true;
        continue;
      }
    }
    out += line.whole;
  }
  if (!out.empty() && out.back() != '\n') out += '\n';
}

void insert_bbs_sorted(std::string_view in, std::string& out, const tic_entry& entry) {
  bool inserted = false;
  line_kinds kinds;
  for (const text_line& line : split_lines(in)) {
    if (kinds.entry(line.body) && !inserted && compare_nocase(first_word(line.body), entry.file_name) > 0) {
      write_bbs_entry(out, entry);
      inserted = true;
    }
    out += line.whole;
  }
  if (inserted) return;
  if (!out.empty() && out.back() != '\n') out += '\n';
  write_bbs_entry(out, entry);
}

int update_files_bbs(const tic_entry& entry, const area_rec& area, send_kind kind, bool& entry_written,
                     bool remove_old) {
  if (kind != FORWARD && kind != LOCALHATCH) return 0;
  if (entry.file_name.empty() || entry.file_name_unsafe) return 1;
  std::string path = files_bbs_dir(area) + "files.bbs";

  if (!dos_exists(path)) {
    if (entry_written) return 1;
    std::string text;
    write_bbs_entry(text, entry);
    if (save_bbs(path, text) == 0) entry_written = true;
    return 1;
  }

  std::string old_text;
  if (read_bbs(path, old_text)) return 1;
  bool written = entry_written;
  std::string copied;
  copy_bbs(old_text, copied, entry, area, written, remove_old);
  std::string new_text;
  if (written) {
    new_text = std::move(copied);
  } else {
    written = true;
    switch (area.desc_kind & ~AREA_LIST_REPLACE) {
      case AREA_LIST_SORTED:
        insert_bbs_sorted(copied, new_text, entry);
        break;
      case AREA_LIST_FIRST:
        write_bbs_entry(new_text, entry);
        new_text += copied;
        break;
      default:
        new_text = std::move(copied);
        write_bbs_entry(new_text, entry);
        break;
    }
  }
  if (new_text != old_text && save_bbs(path, new_text)) return 1;
  entry_written = written;
  return 0;
}

int take_bbs_entries(const std::string& dir, const std::vector<std::string>& names, std::vector<std::string>* taken) {
  std::string path = dir + "files.bbs";
  if (names.empty() || !dos_exists(path)) return 0;
  std::string old_text;
  if (read_bbs(path, old_text)) return 1;
  std::string kept;
  split_out_entries(old_text, names, kept, taken);
  if (kept == old_text) return 0;
  return save_bbs(path, kept);
}

int put_bbs_entries(const std::string& dir, const std::vector<std::string>& entries, uint16_t desc_kind) {
  if (entries.empty() || (desc_kind & ~AREA_LIST_REPLACE) == AREA_LIST_NONE) return 0;
  std::string path = dir + "files.bbs";
  std::string text;
  if (dos_exists(path) && read_bbs(path, text)) return 1;
  for (const std::string& entry : entries) {
    std::string name(first_word(entry.substr(0, entry.find('\n'))));
    std::string kept;
    // The file the entry describes has just taken the place of any file of
    // its name there: an older entry of that name goes.
    split_out_entries(text, {name}, kept, nullptr);
    text = place_entry(kept, entry, desc_kind);
  }
  return save_bbs(path, text);
}

int desc_from_files_bbs(tic_entry& entry, const area_rec& area) {
  msg_out(LEVEL_CONSOLE, "Getting file description from FILES.BBS\n");
  std::string content;
  if (read_files_bbs(area, content) == 0) desc_from_bbs_text(entry, content);
  return 0;
}

bool is_area_housekeeping(const std::string& name) {
  return name == "files.bbs" || name == "descript.ion" || name.find(".bak") != std::string::npos ||
         name.find("tempfile.") != std::string::npos;
}

int read_files_bbs(const area_rec& area, std::string& content) {
  // A description is only looked up: an area without a files.bbs (a new
  // one) is shown, and the file goes out all the same, so the command has
  // not failed for it.
  return read_bbs(files_bbs_dir(area) + "files.bbs", content, false);
}

void desc_from_bbs_text(tic_entry& entry, const std::string& content) {
  // Lines behind a zero byte would not be part of the text.
  size_t end = entry.text.find('\0');
  if (end != std::string::npos) entry.text.erase(end);
  std::string& text = entry.text;

  bool found = false;
  size_t single_line_ldesc = std::string::npos;
  for (const text_line& whole : split_lines(content)) {
    std::string_view line = whole.body.substr(0, MAX_BBS_LINE);
    if (!found) {
      if (line.empty() || line[0] == ' ' || line[0] == '-' || line.find(' ') == std::string_view::npos) continue;
      if (!equal_nocase(first_word(line), entry.file_name)) continue;
      std::string first = first_description_line(line);
      tic_safe(first);
      if (text.size() + first.size() + 10 > MAX_DESC_TEXT) break;
      text += "Desc " + first + "\n";
      if (text.size() + first.size() + 11 > MAX_DESC_TEXT) break;
      single_line_ldesc = text.size();
      text += "LDesc " + first + "\n";
      found = true;
      continue;
    }
    if (line.empty() || !is_continuation_start(line[0])) break;
    std::string more(line);
    trim_spaces(more);
    if (!more.empty() && is_continuation_mark(more[0])) more.erase(0, 1);
    tic_safe(more);
    if (text.size() + more.size() + 11 > MAX_DESC_TEXT) break;
    text += "LDesc " + more + "\n";
    single_line_ldesc = std::string::npos;
  }
  // A one-line description travels as a Desc line alone.
  if (single_line_ldesc != std::string::npos) text.erase(single_line_ldesc);
}

}  // namespace kestov
