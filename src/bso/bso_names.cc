/*
 * Builds outbound paths by joining a zone directory, a point directory where needed, a base name
 * and an extension. The flow and busy file names share the first three steps, so both land side by
 * side for one destination. The second half writes flow lines and takes them apart again. The
 * directories built here end in a backslash, and later steps append to them without adding one.
 */
#include "bso/bso_names.h"

#include <cstdio>

namespace kestov {

char flavour_letter(flavour f) {
  switch (f) {
    case flavour::crash: return 'c';
    case flavour::hold: return 'h';
    case flavour::direct: return 'd';
    case flavour::normal: break;
  }
  return 'f';
}

std::string zone_dir(const bso_layout& layout, uint16_t zone) {
  if (zone == layout.default_zone) return layout.outbound;
  // The parent of the outbound: everything before its last component.
  std::string parent = layout.outbound;
  // The trailing backslash must go first, or the search below would find it and keep the whole
  // outbound as its own parent. "d:\ftn\Outbound\" becomes "d:\ftn\Outbound", then "d:\ftn\".
  if (!parent.empty() && parent.back() == '\\') parent.pop_back();
  size_t cut = parent.rfind('\\');
  parent = cut == std::string::npos ? std::string() : parent.substr(0, cut + 1);
  char ext[8];
  // %03x sets a least width, not a limit: zone 21 gives ".015", and the largest 16-bit zone gives
  // ".ffff", which still fits the buffer.
  std::snprintf(ext, sizeof ext, ".%03x", static_cast<unsigned>(zone));
  return parent + layout.outbound_name + ext + "\\";
}

std::string destination_base(const ftn_addr& dest) {
  char base[16];
  if (dest.point)
    std::snprintf(base, sizeof base, "0000%04x", static_cast<unsigned>(dest.point));
  else
    std::snprintf(base, sizeof base, "%04x%04x", static_cast<unsigned>(dest.net), static_cast<unsigned>(dest.node));
  return base;
}

std::string destination_dir(const bso_layout& layout, const ftn_addr& dest) {
  std::string dir = zone_dir(layout, dest.zone);
  if (dest.point == 0) return dir;
  // With the point cleared, destination_base gives the node's name: 2:240/5.3 lies in
  // "00f00005.pnt\", while its own base is "00000003".
  ftn_addr boss = dest;
  boss.point = 0;
  return dir + destination_base(boss) + ".pnt\\";
}

std::string flow_file_path(const bso_layout& layout, const ftn_addr& dest, flavour f) {
  return destination_dir(layout, dest) + destination_base(dest) + "." + flavour_letter(f) + "lo";
}

std::string busy_file_path(const bso_layout& layout, const ftn_addr& dest) {
  return destination_dir(layout, dest) + destination_base(dest) + ".bsy";
}

std::string flow_line(after_send action, std::string_view host_path) {
  std::string line;
  if (action == after_send::kill) line += '^';
  if (action == after_send::truncate) line += '#';
  line += host_path;
  line += '\n';
  return line;
}

std::vector<std::string> flow_lines(std::string_view text) {
  std::vector<std::string> lines;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(start, end - start);
    // Without this a CR LF file would give paths ending in a carriage return, and its blank lines
    // would not count as empty.
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (!line.empty()) lines.emplace_back(line);
    start = end + 1;
  }
  return lines;
}

bool flow_line_pending(std::string_view line) { return !line.empty() && line[0] != '~'; }

std::string_view flow_line_path(std::string_view line) {
  // At most one character is removed, so a second marker would stay in the path. The result points
  // into the given line.
  if (!line.empty() && std::string_view("^#-~@").find(line[0]) != std::string_view::npos) line.remove_prefix(1);
  return line;
}

}  // namespace kestov
