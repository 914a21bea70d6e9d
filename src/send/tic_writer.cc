#include "send/tic_writer.h"

#include "send/send_state.h"

#include <algorithm>
#include <charconv>
#include <array>
#include <ctime>
#include <new>
#include <vector>

#include "config/config_file.h"
#include "config/ftn_addr.h"
#include "config/tables.h"
#include "log/messages.h"
#include "platform/dos_error.h"
#include "platform/dos_file.h"
#include "platform/dos_fs.h"
#include "platform/dos_process.h"
#include "util/calendar_names.h"
#include "util/program_id.h"
#include "util/text.h"
#include "util/wildcard.h"

namespace kestov {

namespace {

constexpr size_t MAX_SEENBY_WORD = 40;

const char* day_name(const std::tm& tm) { return day_of(tm.tm_wday) ? day_of(tm.tm_wday)->english : "???"; }
const char* month_name(const std::tm& tm) { return month_of(tm.tm_mon) ? month_of(tm.tm_mon)->english : "???"; }

// "Mon Jul  4 10:04:16 1994": the fixed 24-character form of the Date line.
std::string date_text(int64_t t) {
  std::tm tm = local_time(t);
  return str_printf("%s %s %2d %02d:%02d:%02d %d", day_name(tm), month_name(tm), tm.tm_mday, tm.tm_hour, tm.tm_min,
                    tm.tm_sec, tm.tm_year + 1900);
}

// "Mon Jul 04 10:04:16 1994 UTC": the time of the Path line, zone name last.
std::string path_time_text(int64_t t) {
  std::tm tm = local_time(t);
  char zone[64] = "";
  if (std::strftime(zone, sizeof zone, "%Z", &tm) == 0) zone[0] = '\0';
  return str_printf("%s %s %02d %02d:%02d:%02d %d %s", day_name(tm), month_name(tm), tm.tm_mday, tm.tm_hour,
                    tm.tm_min, tm.tm_sec, tm.tm_year + 1900, zone);
}

// The text of a TIC as far as it goes: up to its first zero byte.
std::string_view text_part(std::string_view text) { return text.substr(0, text.find('\0')); }

bool starts_with_keyword(std::string_view text, size_t line_start, std::string_view keyword) {
  if (text.size() - line_start < keyword.size()) return false;
  return equal_nocase(text.substr(line_start, keyword.size()), keyword);
}

size_t value_position(std::string_view text, size_t line_start, std::string_view keyword) {
  size_t v = line_start + keyword.size();
  // The separator is skipped, but never the line end: "Desc" alone has an
  // empty value, not the next line.
  if (v < text.size() && text[v] != '\n') ++v;
  return v;
}

size_t line_after(std::string_view text, size_t pos) {
  size_t lf = text.find('\n', pos);
  return lf == std::string_view::npos ? text.size() : lf + 1;
}

std::string_view value_at(std::string_view text, size_t pos) {
  if (pos >= text.size()) return {};
  size_t lf = text.find('\n', pos);
  return text.substr(pos, lf == std::string_view::npos ? std::string_view::npos : lf - pos);
}

// Searches a text already cut at its zero byte.
size_t find_line_in(int keyword, std::string_view text, size_t from) {
  std::string_view kw = tic_keywords[keyword];
  for (size_t pos = from; pos < text.size(); pos = line_after(text, pos))
    if (starts_with_keyword(text, pos, kw)) return value_position(text, pos, kw);
  return std::string_view::npos;
}

bool zone_in(const zone_domain_rec& d, uint16_t zone) {
  return d.low_zone != 0 && d.high_zone != 0 && zone >= d.low_zone && zone <= d.high_zone;
}

// The own addresses that join the SeenBy list: every configured address in the
// zone range of the first domain entry that covers the area's own address.
void own_seenby_addresses(const area_rec& area, std::vector<ftn_addr>& out) {
  out.clear();
  ftn_addr own = area_own_address(area);
  for (const zone_domain_rec& d : cfg().zone_domain) {
    if (!zone_in(d, own.zone)) continue;
    for (const ftn_addr& a : cfg().aka)
      if (zone_in(d, a.zone)) out.push_back(a);
    return;
  }
}

// The main addresses of the links, in table order, that receive the area's
// files and do not hold the address the file came from. The index of the
// area's subscribers answers without looking at the other links; an area tag
// with wildcard characters is matched against every link's list instead, as a
// subscription lookup does. The user table must be loaded.
void receiving_links(const area_rec& area, const ftn_addr& from, std::vector<ftn_addr>& out) {
  out.clear();
  user_rec link;
  auto take = [&](const user_rec& u) {
    if (!addr_in_list(from, u.addr.data(), MAX_USER_ADDR)) out.push_back(u.addr[0]);
  };
  if (has_wildcards(area.tag)) {
    for (int i = 0; get_user_at(i, link); ++i) {
      std::string pattern = area.tag;
      userarea_rec sub;
      int index = 0;
      if (find_subscription(link, pattern, sub, index) && (sub.mode & USERAREA_RECEIVE)) take(link);
    }
    return;
  }
  const std::vector<area_subscriber>* subscribers = links_of_area(area.tag);
  if (!subscribers) return;
  for (const area_subscriber& s : *subscribers)
    if ((s.mode & USERAREA_RECEIVE) && get_user_at(s.link, link)) take(link);
}

void report_too_many(const tic_entry& entry) {
  error_msg("TIC %-12s: Zu viele SeenBy's!", entry.tic_name.c_str());
}

bool same_subscribers(const std::vector<area_subscriber>& a, const std::vector<area_subscriber>& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (a[i].link != b[i].link || a[i].mode != b[i].mode) return false;
  return true;
}

bool address_less(const ftn_addr& a, const ftn_addr& b) { return compare_addr(a, b) < 0; }

}  // namespace

// One address of a file's merged SeenBy list; `listed` when it came from the
// received lines or the own addresses (it then stays even when it is the
// receiving link's address).
struct seenby_item {
  ftn_addr addr;
  bool listed;
};

class seenby_buffer {
 public:
  // The received SeenBy addresses of the file (text, from).
  bool received_valid = false;
  std::string text;
  ftn_addr from;
  std::vector<ftn_addr> received;
  bool received_too_many = false;
  unsigned received_generation = 0;

  // The links receiving the area (file, tag, from, subscribers, link count);
  // not kept for an area tag with wildcard characters.
  bool links_valid = false;
  unsigned links_file = 0;
  std::string tag;
  ftn_addr links_from;
  bool subscribers_known = false;
  std::vector<area_subscriber> subscribers;
  int users = 0;
  std::vector<ftn_addr> links;  // sorted
  unsigned links_generation = 0;

  // The union of the three, sorted, without duplicates.
  bool merged_valid = false;
  unsigned merged_received = 0;
  unsigned merged_links = 0;
  std::vector<ftn_addr> merged_own;
  std::vector<seenby_item> merged;

  std::vector<ftn_addr> own;  // scratch
};

seenby_buffer* allocate_seenby_buffer() { return new (std::nothrow) seenby_buffer(); }

void free_seenby_buffer(seenby_buffer* buffer) { delete buffer; }

const char* send_kind_word(int kind) {
  switch (kind) {
    case FORWARD:
      return "FORWARD";
    case LOCALHATCH:
      return "LOCALHATCH";
    case NEWFILEHATCH:
      return "NEWFILEHATCH";
    case RESCAN:
      return "RESCAN";
    default:
      return "???";
  }
}

void init_tic_entry(tic_entry& entry, std::string_view area_tag, std::string_view file_name, std::string_view text,
                    std::string_view tic_name) {
  entry = tic_entry{};
  entry.tic_name = std::string(tic_name.substr(0, MAX_TIC_NAME));
  entry.area_tag = std::string(area_tag.substr(0, MAX_TIC_AREA_TAG));
  entry.file_name = std::string(file_name.substr(0, MAX_FILE_NAME));
  entry.text = std::string(text);
}

std::string next_tic_name(const std::string& directory) {
  std::string path;
  the_send_run().tic_writer.last_free_tic = free_tic_name();
  // Asked once for all the names tried: the outbound's listing answers them.
  uint64_t generation = dos_dir_generation(directory);
  // Every name taken: after one full round the last one is reused.
  for (uint32_t tries = 0; tries <= MAX_TIC_COUNTER; ++tries) {
    // A counter beyond six digits (a damaged record) starts again at 0, so the
    // name stays an 8.3 name.
    uint32_t n = cfg().tic_counter > MAX_TIC_COUNTER ? 0 : cfg().tic_counter;
    cfg().tic_counter = n + 1 > MAX_TIC_COUNTER ? 0 : n + 1;
    path = lower_copy(directory + str_printf("kv%06x.tic", static_cast<unsigned>(n)));
    int listed = generation != 0 ? dos_listed_at_generation(path, generation) : -1;
    if (listed < 0 ? !dos_exists(path) : listed == 0) {
      the_send_run().tic_writer.last_free_tic = free_tic_name{path, generation};
      break;
    }
  }
  return path;
}

size_t find_tic_line(int keyword, std::string_view text, size_t from) {
  if (keyword < 0 || keyword >= TIC_KEYWORD_COUNT) return std::string_view::npos;
  return find_line_in(keyword, text_part(text), from);
}

std::string_view tic_line_value(std::string_view text, size_t value_pos) { return value_at(text_part(text), value_pos); }

size_t next_tic_line(std::string_view text, size_t pos) {
  text = text_part(text);
  if (pos >= text.size()) return text.size();
  return line_after(text, pos);
}

bool is_keyword_line(std::string_view text, size_t line_start) {
  for (const char* kw : tic_keywords)
    if (starts_with_keyword(text, line_start, kw)) return true;
  return false;
}

ftn_addr area_own_address(const area_rec& area) { return cfg().aka[area.aka < MAX_AKA ? area.aka : 0]; }

// ---------------------------------------------------------------------------
// SeenBy lists

namespace {

// Calls visit with every received SeenBy address of the text, in text order:
// each word read relative to the address before it, the first to the zone and
// net of `from`; a line may hold one word or several. Stops early, giving
// false, when visit does.
template <class Visit>
bool for_each_received(std::string_view text, const ftn_addr& from, Visit visit) {
  ftn_addr previous{from.zone, from.net, 0, 0};
  for (size_t v = find_line_in(TIC_SEENBY, text, 0); v != std::string_view::npos;
       v = find_line_in(TIC_SEENBY, text, line_after(text, v))) {
    std::string_view value = value_at(text, v);
    size_t pos = 0;
    while (pos < value.size()) {
      size_t end = value.find(' ', pos);
      if (end == std::string_view::npos) end = value.size();
      if (end > pos) {
        ftn_addr a = previous;
        parse_addr(value.substr(pos, std::min(end - pos, MAX_SEENBY_WORD)), a);
        if (!visit(a)) return false;
        previous = a;
      }
      pos = end + 1;
    }
  }
  return true;
}

// The received SeenBy addresses of the text; stops when the 2,500th address
// would be stored.
void parse_received(std::string_view text, const ftn_addr& from, std::vector<ftn_addr>& out, bool& too_many) {
  out.clear();
  too_many = !for_each_received(text, from, [&](const ftn_addr& a) {
    if (out.size() + 1 >= static_cast<size_t>(MAX_SEENBY)) return false;
    out.push_back(a);
    return true;
  });
}

void refresh_received(seenby_buffer& b, std::string_view text, const ftn_addr& from) {
  if (b.received_valid && b.from == from && b.text == text) return;
  b.text.assign(text);
  b.from = from;
  parse_received(text, from, b.received, b.received_too_many);
  b.received_valid = true;
  ++b.received_generation;
}

void refresh_links(seenby_buffer& b, const area_rec& area, const ftn_addr& from) {
  if (has_wildcards(area.tag)) {
    receiving_links(area, from, b.links);
    std::sort(b.links.begin(), b.links.end(), address_less);
    b.links_valid = false;
    ++b.links_generation;
    return;
  }
  const std::vector<area_subscriber>* subscribers = links_of_area(area.tag);
  int users = user_count();
  if (b.links_valid && b.links_file == b.received_generation && b.tag == area.tag && b.links_from == from &&
      b.users == users &&
      b.subscribers_known == (subscribers != nullptr) &&
      (!subscribers || same_subscribers(b.subscribers, *subscribers)))
    return;
  receiving_links(area, from, b.links);
  std::sort(b.links.begin(), b.links.end(), address_less);
  b.links_file = b.received_generation;
  b.tag = area.tag;
  b.links_from = from;
  b.users = users;
  b.subscribers_known = subscribers != nullptr;
  if (subscribers)
    b.subscribers = *subscribers;
  else
    b.subscribers.clear();
  b.links_valid = true;
  ++b.links_generation;
}

void refresh_merged(seenby_buffer& b) {
  if (b.merged_valid && b.merged_received == b.received_generation && b.merged_links == b.links_generation &&
      b.merged_own == b.own)
    return;
  std::vector<seenby_item> all;
  all.reserve(b.received.size() + b.own.size() + b.links.size());
  for (const ftn_addr& a : b.received) all.push_back({a, true});
  for (const ftn_addr& a : b.own) all.push_back({a, true});
  for (const ftn_addr& a : b.links) all.push_back({a, false});
  std::sort(all.begin(), all.end(), [](const seenby_item& x, const seenby_item& y) { return address_less(x.addr, y.addr); });
  b.merged.clear();
  for (const seenby_item& item : all) {
    if (!b.merged.empty() && b.merged.back().addr == item.addr)
      b.merged.back().listed = b.merged.back().listed || item.listed;
    else
      b.merged.push_back(item);
  }
  b.merged_received = b.received_generation;
  b.merged_links = b.links_generation;
  b.merged_own = b.own;
  b.merged_valid = true;
}

// One SeenBy line with the address in full: zone, net and node, and the
// point when it is not 0. A line never holds a second address: a receiving
// program may read only the first address of each line.
void append_number(std::string& out, uint16_t value) {
  char digits[8];
  out.append(digits, static_cast<size_t>(std::to_chars(digits, digits + sizeof digits, value).ptr - digits));
}

void seenby_line(std::string& out, const ftn_addr& a) {
  out += "SeenBy ";
  append_number(out, a.zone);
  out += ':';
  append_number(out, a.net);
  out += '/';
  append_number(out, a.node);
  if (a.point != 0) {
    out += '.';
    append_number(out, a.point);
  }
  out += '\n';
}

}  // namespace

int write_seenby(const tic_entry& entry, const area_rec& area, const user_rec& link, std::string& out,
                 seenby_buffer* seenby) {
  if (!seenby) return 1;
  seenby_buffer& b = *seenby;
  std::string_view text = text_part(entry.text);

  refresh_received(b, text, entry.from);
  if (b.received_too_many) {
    report_too_many(entry);
    return 1;
  }
  own_seenby_addresses(area, b.own);
  size_t count = b.received.size() + b.own.size();
  if (count >= static_cast<size_t>(MAX_SEENBY)) {
    report_too_many(entry);
    return 1;
  }
  if (load_users()) return 1;
  refresh_links(b, area, entry.from);
  const ftn_addr& receiver = link.addr[0];
  auto same_as_receiver = std::equal_range(b.links.begin(), b.links.end(), receiver, address_less);
  count += b.links.size() - static_cast<size_t>(same_as_receiver.second - same_as_receiver.first);
  if (count >= static_cast<size_t>(MAX_SEENBY)) {
    report_too_many(entry);
    return 1;
  }
  if (count == 0) return 0;

  refresh_merged(b);
  for (const seenby_item& item : b.merged)
    if (item.listed || item.addr != receiver) seenby_line(out, item.addr);
  return 0;
}

void write_seenby_plain(const tic_entry& entry, const area_rec& area, const user_rec& link, std::string& out) {
  for_each_received(text_part(entry.text), entry.from, [&](const ftn_addr& a) {
    seenby_line(out, a);
    return true;
  });
  std::vector<ftn_addr> addresses;
  own_seenby_addresses(area, addresses);
  for (const ftn_addr& a : addresses) seenby_line(out, a);
  if (load_users()) return;
  receiving_links(area, entry.from, addresses);
  for (const ftn_addr& a : addresses)
    if (a != link.addr[0]) seenby_line(out, a);
}

// ---------------------------------------------------------------------------
// The TIC file

namespace {

void sort_lines(std::string_view text, tic_lines& lines) {
  for (size_t pos = 0; pos < text.size(); pos = line_after(text, pos)) {
    bool keyword = false;
    for (int k = 0; k < TIC_KEYWORD_COUNT; ++k) {
      if (!starts_with_keyword(text, pos, tic_keywords[k])) continue;
      lines.values[k].push_back(value_position(text, pos, tic_keywords[k]));
      keyword = true;
    }
    if (!keyword) lines.others.push_back(pos);
  }
}

void copy_line(std::string& out, int keyword, std::string_view text, size_t value_pos) {
  out += tic_keywords[keyword];
  out += ' ';
  out += value_at(text, value_pos);
  out += '\n';
}

void copy_first(std::string& out, int keyword, std::string_view text, const tic_lines& lines) {
  if (!lines.values[keyword].empty()) copy_line(out, keyword, text, lines.values[keyword].front());
}

void copy_every(std::string& out, int keyword, std::string_view text, const tic_lines& lines) {
  for (size_t v : lines.values[keyword]) copy_line(out, keyword, text, v);
}

// The lines of the TIC text last sorted: a file goes to many links in a row,
// each getting a TIC made from the same text.
const tic_lines& sorted_lines(std::string_view text) {
  tic_writer_cache& cache = the_send_run().tic_writer;
  std::string& last_text = cache.sorted_text;
  tic_lines& last_lines = cache.sorted;
  bool& valid = cache.sorted_valid;
  if (!valid || text != last_text) {
    valid = false;
    last_text.assign(text);
    last_lines = tic_lines();
    sort_lines(text, last_lines);
    valid = true;
  }
  return last_lines;
}

void add_line(std::string& out, std::string_view keyword, std::string_view value) {
  out += keyword;
  out += ' ';
  out += value;
  out += '\n';
}

void add_addr(std::string& out, const ftn_addr& a) {
  char text[MAX_ADDR_TEXT + 1];
  out.append(text, format_addr_to(text, a));
}

void add_addr_line(std::string& out, std::string_view keyword, const ftn_addr& a) {
  out += keyword;
  out += ' ';
  add_addr(out, a);
  out += '\n';
}

const std::string& path_line(const ftn_addr& own, int64_t now) {
  own_path_line& last = the_send_run().tic_writer.last_path_line;
  if (last.line.empty() || last.now != now || last.own != own) {
    ftn_addr_domain with_domain;
    addr_with_domain(with_domain, own);
    last.line = str_printf("Path %s %lld %s %s\n", format_addr_domain(with_domain).c_str(),
                           static_cast<long long>(now), path_time_text(now).c_str(), PROGRAM_PATH_TAG);
    last.own = own;
    last.now = now;
  }
  return last.line;
}

void tic_content(const tic_entry& entry, const user_rec& link, const area_rec& area, send_kind kind,
                 seenby_buffer* seenby, std::string& out) {
  std::string_view text = text_part(entry.text);
  const tic_lines& lines = sorted_lines(text);
  ftn_addr own = area_own_address(area);
  out.clear();
  for (int k = 0; k < TIC_KEYWORD_COUNT; ++k) {
    switch (k) {
      case TIC_CREATED:
        out += "Created by ";
        out += PROGRAM_PRODUCT;
        out += '\n';
        break;
      case TIC_AREA:
        add_line(out, "Area", entry.area_tag);
        break;
      case TIC_AREADESC:
        if (!area.desc.empty())
          add_line(out, "Areadesc", area.desc);
        else
          copy_first(out, k, text, lines);
        break;
      case TIC_FROM:
        add_addr_line(out, "From", own);
        break;
      case TIC_TO:
        out += "To ";
        out += link.name;
        out += ", ";
        add_addr(out, link.addr[0]);
        out += '\n';
        break;
      case TIC_BY:
        if (entry.from.zone != 0) add_addr_line(out, "By", entry.from);
        break;
      case TIC_DEST:
        if (entry.dest.zone != 0 && !addr_in_list(entry.dest, cfg().aka.data(), MAX_AKA))
          add_addr_line(out, "Dest", entry.dest);
        break;
      case TIC_RTRCPT:
        if (entry.rtrcpt.zone != 0) add_addr_line(out, "RtRcpt", entry.rtrcpt);
        break;
      case TIC_FILE:
        add_line(out, "File", entry.file_name);
        break;
      case TIC_SIZE:
        if (entry.size != 0) add_line(out, "Size", std::to_string(entry.size));
        break;
      case TIC_DATE:
        if (entry.date != 0) add_line(out, "Date", std::to_string(entry.date) + " " + date_text(entry.date));
        break;
      case TIC_CRC:
        if (entry.crc != 0) out += str_printf("CRC %X\n", static_cast<unsigned>(entry.crc));
        break;
      case TIC_ORIGIN:
      case TIC_MAGIC:
      case TIC_AUTHOR:
      case TIC_RELEASE:
        copy_first(out, k, text, lines);
        break;
      case TIC_PATH:
        copy_every(out, k, text, lines);
        out += path_line(own, time_now());
        break;
      case TIC_SEENBY:
        if (kind != RESCAN && write_seenby(entry, area, link, out, seenby) != 0)
          write_seenby_plain(entry, area, link, out);
        break;
      case TIC_PW:
        add_line(out, "Pw", link.password);
        break;
      default:  // Route, Log, Replaces, Desc, LDesc, App: every line travels on
        copy_every(out, k, text, lines);
        break;
    }
  }
  for (size_t start : lines.others) {
    out += value_at(text, start);
    out += '\n';
  }
}

}  // namespace

int write_tic(const std::string& path, const tic_entry& entry, const user_rec& link, const area_rec& area,
              send_kind kind, seenby_buffer* seenby) {
  dos_file file;
  // A name next_tic_name has just found free is created exclusively: a TIC
  // that another program put there meanwhile is never overwritten.
  int opened = -1;
  if (!the_send_run().tic_writer.last_free_tic.path.empty() && the_send_run().tic_writer.last_free_tic.path == path)
    opened = file.open_new(path, "wtx", share_mode::exclusive, the_send_run().tic_writer.last_free_tic.generation);
  else
    opened = file.open(path, "wt", share_mode::exclusive);
  the_send_run().tic_writer.last_free_tic = free_tic_name();
  if (opened != 0) {
    report_open_error(path);
    return 1;
  }
  // One buffer for every TIC of the run: its room is kept.
  std::string& content = the_send_run().tic_writer.content;
  tic_content(entry, link, area, kind, seenby, content);
  bool written = file.write(content) == content.size() && !file.error();
  int error = sys_errno;
  if (file.close() != 0) {
    if (written) error = sys_errno;
    written = false;
  }
  if (written) return 0;
  // A TIC cut short by a full disk must not be sent as if it were complete.
  sys_errno = error;
  report_write_error(path);
  dos_remove(path);
  return 1;
}

}  // namespace kestov
