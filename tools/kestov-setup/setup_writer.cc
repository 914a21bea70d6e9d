/*
 * Turns the in-memory tables of a node into TOML text. write_text makes one text_out and passes it
 * to a writer for each section; they append to its single string, so the order of the calls is the
 * order of the text, and each key belongs to the last table header written before it. Record texts
 * are held in code page 437 and are converted to UTF-8 before toml_string quotes them. Slot lists
 * lose only their unused tail, so entries keep their positions. Values without a name, or whose
 * name would be ambiguous, are written as numbers.
 */
#include "setup_writer.h"

#include <cstdio>

#include "platform/cp437.h"
#include "setup_names.h"
#include "setup_paths.h"
#include "util/text.h"

namespace kestov::setup {

// The literal '...' form is taken only when it saves escaping: the text has a backslash, no
// apostrophe and no control character. C:\NODE becomes 'C:\NODE', while C:\IT'S becomes
// "C:\\IT'S", because a literal string has no way to escape an apostrophe. A text without a
// backslash, the empty one included, gets double quotes.
std::string toml_string(const std::string& utf8) {
  bool literal_ok = utf8.find('\\') != std::string::npos && utf8.find('\'') == std::string::npos;
  // The bytes must be unsigned: where char is signed, the bytes of a multi-byte UTF-8 character
  // would be negative and count as below 0x20.
  for (unsigned char c : utf8)
    if (c < 0x20 || c == 0x7F) literal_ok = false;
  if (literal_ok) return "'" + utf8 + "'";
  std::string out = "\"";
  for (unsigned char c : utf8) {
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\b': out += "\\b"; break;
      case '\t': out += "\\t"; break;
      case '\n': out += "\\n"; break;
      case '\f': out += "\\f"; break;
      case '\r': out += "\\r"; break;
      default:
        if (c < 0x20 || c == 0x7F) {
          char buf[8];
          std::snprintf(buf, sizeof buf, "\\u%04X", c);
          out += buf;
        } else {
          out += static_cast<char>(c);
        }
    }
  }
  return out + "\"";
}

// An empty key must be quoted, as must one with any character outside letters, digits, _ and -.
// The dot matters most: a bare NEW.FILES would be read as key FILES inside a table NEW.
std::string toml_key(const std::string& utf8) {
  bool bare = !utf8.empty();
  for (char c : utf8)
    if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '-'))
      bare = false;
  return bare ? utf8 : toml_string(utf8);
}

namespace {

std::string text_value(const std::string& cp437) { return toml_string(cp437_to_utf8(cp437)); }

// A zero character becomes "", not a string holding one zero byte.
std::string char_value(char c) { return text_value(c ? std::string(1, c) : std::string()); }

std::string path_value(const std::string& dos, path_kind kind) { return text_value(path_text(dos, kind)); }

// Bits that flag_names finds no name for are added as hex numbers after the names, so an unknown
// bit is not lost. A size above 1 means something already follows the opening bracket, so a comma
// is due.
std::string flags_value(const flag_set& set, uint32_t value) {
  std::vector<uint32_t> unnamed;
  std::vector<std::string> names = flag_names(set, value, unnamed);
  std::string out = "[";
  for (const std::string& n : names) out += (out.size() > 1 ? ", " : "") + toml_string(n);
  for (uint32_t bit : unnamed) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "0x%X", bit);
    out += (out.size() > 1 ? ", " : "") + std::string(buf);
  }
  return out + "]";
}

std::string addr_value(const ftn_addr& a) { return toml_string(full_addr_text(a)); }

// Only all-zero addresses at the end are dropped. With slots A, zero, B, zero the list has three
// entries; the zero one in the middle stays, or B would move to another slot.
std::string addr_list_value(const ftn_addr* list, size_t count) {
  size_t used = count;
  while (used > 0 && list[used - 1] == ftn_addr{}) --used;
  std::string out = "[";
  for (size_t i = 0; i < used; ++i) out += (i ? ", " : "") + addr_value(list[i]);
  return out + "]";
}

std::string time_value(uint32_t t) { return iso_time_text(t); }

// Collects the output. Values given to kv must already be valid TOML, while the key is plain UTF-8
// that kv quotes when needed.
class text_out {
 public:
  void line(const std::string& text = "") { s_ += text + "\n"; }
  void kv(const std::string& key, const std::string& value) { s_ += toml_key(key) + " = " + value + "\n"; }
  void num(const std::string& key, int64_t v) { kv(key, std::to_string(v)); }
  // Written only when not zero / empty: the defaults need no line.
  void num_nz(const std::string& key, int64_t v) {
    if (v) num(key, v);
  }
  // Takes the raw code page 437 text and converts it itself, unlike kv, which would write it
  // unquoted.
  void text_nz(const std::string& key, const std::string& cp437) {
    if (!cp437.empty()) kv(key, text_value(cp437));
  }
  void time_nz(const std::string& key, uint32_t t) {
    if (t) kv(key, time_value(t));
  }
  std::string& str() { return s_; }

 private:
  std::string s_;
};

// An own address by its text when that names exactly this slot, else by index.
std::string aka_value(const cfg_rec& cfg, uint16_t index) {
  // The range test must come first, since it guards the array access. Only lower slots are
  // searched for the same address: if slots 1 and 3 are equal, index 1 is written as the address
  // and index 3 as the number 3. A slot with zone 0 is also written by its index.
  if (index < MAX_AKA && cfg.aka[index].zone != 0) {
    for (int i = 0; i < index; ++i)
      if (cfg.aka[i] == cfg.aka[index]) return std::to_string(index);
    return addr_value(cfg.aka[index]);
  }
  return std::to_string(index);
}

// A group by its name when exactly one group has that number and no other
// group shares its name, else by number.
std::string group_value(const node_tables& node, uint16_t number) {
  const group_rec* found = nullptr;
  int count = 0;
  for (const group_rec& g : node.groups)
    if (g.number == number) found = &g, ++count;
  // The count is tested first because found is null when no group has the number.
  if (count != 1 || found->name.empty()) return std::to_string(number);
  // Case is ignored here, so two groups named Games and GAMES are both written by number. A name
  // is quoted and a number is not, so a group named 12 still differs from group number 12.
  for (const group_rec& g : node.groups)
    if (&g != found && equal_nocase(g.name, found->name)) return std::to_string(number);
  return text_value(found->name);
}

// Looks up the low 15 bits only. The callers write AREA_LIST_REPLACE under a key of its own, so
// that it isn't lost with the masked bit.
std::string desc_list_value(uint16_t kind) {
  uint16_t low = kind & 0x7FFF;
  const char* name = desc_list_name(low);
  return name ? toml_string(name) : std::to_string(low);
}

void write_system(text_out& o, const cfg_rec& c) {
  o.line("[system]");
  o.line("# The node's own addresses; the first is the main address.");
  o.kv("addresses", addr_list_value(c.aka.data(), MAX_AKA));
  // An entry counts as unused only when both zones are 0 and the domain is empty. Counting down
  // from the end keeps empty entries that stand before a used one.
  int used = MAX_ZONE_DOMAIN;
  while (used > 0 && c.zone_domain[used - 1].low_zone == 0 && c.zone_domain[used - 1].high_zone == 0 &&
         c.zone_domain[used - 1].domain.empty())
    --used;
  if (used == 0) {
    o.kv("domains", "[]");
  } else {
    // The comma after the last entry is allowed in a TOML array. Each inline table stays on one
    // line.
    o.line("domains = [");
    for (int i = 0; i < used; ++i) {
      const zone_domain_rec& d = c.zone_domain[i];
      o.line("  { zones = [" + std::to_string(d.low_zone) + ", " + std::to_string(d.high_zone) +
             "], domain = " + text_value(d.domain) + " },");
    }
    o.line("]");
  }
  o.kv("options", flags_value(option_flags(), c.options));
  o.kv("log_file", path_value(c.log_file, path_kind::file));
  o.num("log_level", c.log_level);
  o.kv("area_action_log", path_value(c.area_action_log, path_kind::file));
  o.num("netmail_split_size", c.split_size);
  o.num("dupe_limit", c.dupe_limit);
  o.num("tic_bundle_limit", c.bundle_limit);
  o.line();
  o.line("[directories]");
  o.kv("netmail", path_value(c.netmail_dir, path_kind::directory));
  o.kv("inbound", path_value(c.inbound_dir, path_kind::directory));
  o.kv("secure_inbound", path_value(c.secure_inbound_dir, path_kind::directory));
  o.kv("outbound", path_value(c.outbound_dir, path_kind::directory));
  o.kv("bad", path_value(c.bad_dir, path_kind::directory));
  o.kv("passthru_hold", path_value(c.passthru_dir, path_kind::directory));
  o.kv("accounts", path_value(c.accounts_dir, path_kind::directory));
  o.line();
  o.line("[lists]");
  o.kv("magic", path_value(c.magic_list, path_kind::file));
  o.kv("freq", path_value(c.freq_list, path_kind::file));
  o.kv("secure_freq", path_value(c.secure_freq_list, path_kind::file));
  o.line();
  o.line("[descriptions]");
  o.kv("missing", text_value(c.missing_desc));
  o.kv("continuation", char_value(c.desc_continuation));
  o.kv("counter_open", char_value(c.counter_open));
  o.kv("counter_close", char_value(c.counter_close));
  o.num("counter_width", c.counter_width);
  o.kv("counter_fill", char_value(c.counter_fill));
}

void write_repack(text_out& o, const cfg_rec& c) {
  o.line();
  o.line("[repack]");
  o.kv("flags", flags_value(repack_flags(), c.repack_flags));
  o.kv("command", text_value(c.repack_command));
  o.kv("packer", text_value(c.repack_packer));
  // Finds the last entry with a text, code or action; empty ones before it are written too, so the
  // order of the table is kept.
  int used = MAX_ERRORLEVEL;
  while (used > 0 && c.errorlevels[used - 1].text.empty() && c.errorlevels[used - 1].code == 0 &&
         c.errorlevels[used - 1].action == 0)
    --used;
  if (used == 0) {
    o.kv("errorlevels", "[]");
  } else {
    o.line("errorlevels = [");
    for (int i = 0; i < used; ++i) {
      const errorlevel_rec& e = c.errorlevels[i];
      // An action without a name is written as its bare number.
      const char* action = repack_action_name(e.action);
      o.line("  { code = " + std::to_string(e.code) + ", text = " + text_value(e.text) +
             ", action = " + (action ? toml_string(action) : std::to_string(e.action)) + " },");
    }
    o.line("]");
  }
  // An unused packer slot before a used one still gets its own [[packer]], which keeps the later
  // packers in their slots. These tables must follow the last [repack] key, as a key written after
  // them would belong to a packer.
  int packers = MAX_PACKER;
  while (packers > 0 && c.packers[packers - 1].name.empty() && c.packers[packers - 1].unpack.empty() &&
         c.packers[packers - 1].pack.empty() && c.packers[packers - 1].letter == 0)
    --packers;
  for (int i = 0; i < packers; ++i) {
    const packer_rec& p = c.packers[i];
    o.line();
    o.line("[[packer]]");
    o.kv("name", text_value(p.name));
    o.kv("letter", char_value(p.letter));
    o.kv("unpack", text_value(p.unpack));
    o.kv("pack", text_value(p.pack));
  }
}

void write_state(text_out& o, const cfg_rec& c) {
  o.line();
  o.line("# Kept by the program. A compile takes these values only when kestov.cfg");
  o.line("# does not exist yet; otherwise the program's own values stay.");
  o.line("[state]");
  // Written only when it differs from the signature of a fresh record.
  if (c.signature != new_cfg_rec().signature) o.kv("signature", text_value(c.signature));
  o.num_nz("save_word", c.save_word);
  o.num("tic_counter", c.tic_counter);
  o.time_nz("save_time", c.save_time);
  o.time_nz("first_send", c.first_send);
  o.time_nz("last_send", c.last_send);
  o.num("total_imported", c.total_imported);
  o.num("total_exported", c.total_exported);
  o.num("total_passthru", c.total_passthru);
  o.num("total_in_bytes", c.total_in_bytes);
  o.num("total_out_bytes", c.total_out_bytes);
}

// The section appears when either value is set, and then holds only what is set: with an empty
// outbound and zone 2 it is just zone = 2.
void write_bso(text_out& o, const bso_settings& b) {
  if (b.outbound.empty() && b.zone == 0) return;
  o.line();
  o.line("# kestov-bso: the outbound binkd sends from (its domain line names it) and");
  o.line("# its default zone.");
  o.line("[bso]");
  if (!b.outbound.empty()) o.kv("outbound", path_value(b.outbound, path_kind::directory));
  o.num_nz("zone", b.zone);
}

// Apart from number and name, a key is written only when its value is set, so a missing line
// stands for zero or empty.
void write_group(text_out& o, const node_tables& node, const group_rec& g) {
  o.line();
  o.line("[[group]]");
  o.num("number", g.number);
  o.kv("name", text_value(g.name));
  o.num_nz("level", g.level);
  if (g.flags) o.kv("flags", flags_value(group_flags(), g.flags));
  o.text_nz("repack_packer", g.repack_packer);
  o.text_nz("new_area_description", g.new_area_desc);
  if (!g.new_area_base.empty()) o.kv("new_area_directory", path_value(g.new_area_base, path_kind::directory));
  // Index 0 is left out like any other zero, so the first own address is never written here.
  if (g.new_area_aka) o.kv("new_area_address", aka_value(node.cfg, g.new_area_aka));
  if (g.new_area_flags) o.kv("new_area_flags", flags_value(area_flags(), g.new_area_flags));
  if (g.new_area_desc_kind & 0x7FFF) o.kv("new_area_description_list", desc_list_value(g.new_area_desc_kind));
  if (g.new_area_desc_kind & AREA_LIST_REPLACE) o.kv("new_area_description_replace", "true");
  o.text_nz("new_area_replace_area", g.new_area_replace_area);
  o.text_nz("new_area_replace_extension", g.new_area_replace_ext);
  if (!(g.uplink == ftn_addr{})) o.kv("uplink", addr_value(g.uplink));
  o.text_nz("uplink_area_list", g.uplink_list);
  o.text_nz("uplink_password", g.uplink_password);
  if (g.forward_flags) o.kv("forward", flags_value(forward_flags(), g.forward_flags));
}

void write_area(text_out& o, const node_tables& node, const area_rec& a) {
  o.line();
  o.line("[[area]]");
  o.kv("tag", text_value(a.tag));
  o.kv("description", text_value(a.desc));
  o.kv("group", group_value(node, a.group));
  o.num_nz("level", a.level);
  // An empty directory is left out only for a passthru area; any other area shows the key even
  // when it is empty.
  if (!a.dir.empty() || !(a.flags & AREA_PASSTHRU)) o.kv("directory", path_value(a.dir, path_kind::directory));
  if (a.aka) o.kv("address", aka_value(node.cfg, a.aka));
  // area_flags covers both fields as one value, with flags2 above the low 8 bits: flags 0x01 and
  // flags2 0x02 give 0x201.
  uint32_t flags = a.flags | (static_cast<uint32_t>(a.flags2) << 8);
  o.kv("flags", flags_value(area_flags(), flags));
  if (a.desc_kind & 0x7FFF) o.kv("description_list", desc_list_value(a.desc_kind));
  if (a.desc_kind & AREA_LIST_REPLACE) o.kv("description_replace", "true");
  o.text_nz("replace_area", a.replace_area);
  o.text_nz("replace_extension", a.replace_ext);
  o.time_nz("last_newfile_hatch", a.last_newfile_hatch);
  // One value that isn't zero is enough to write the table. The times are then left out when zero
  // but the four counters are not: with only files_sent = 3, the other three appear as 0.
  if (a.stats_since || a.last_activity || a.bytes_received || a.files_received || a.bytes_sent || a.files_sent) {
    std::string s = "{ ";
    // s starts as two characters, so a longer s already holds a part and needs a comma.
    auto add = [&s](const std::string& part) { s += (s.size() > 2 ? ", " : "") + part; };
    if (a.stats_since) add("since = " + time_value(a.stats_since));
    if (a.last_activity) add("last_activity = " + time_value(a.last_activity));
    add("bytes_received = " + std::to_string(a.bytes_received));
    add("files_received = " + std::to_string(a.files_received));
    add("bytes_sent = " + std::to_string(a.bytes_sent));
    add("files_sent = " + std::to_string(a.files_sent));
    o.kv("statistics", s + " }");
  }
  o.num_nz("creation_flags", a.creation_flags);
}

void write_link(text_out& o, const node_tables& node, const link_entry& l) {
  const user_rec& u = l.rec;
  o.line();
  o.line("[[link]]");
  o.kv("name", text_value(u.name));
  o.kv("addresses", addr_list_value(u.addr.data(), MAX_USER_ADDR));
  o.kv("password", text_value(u.password));
  // The packet password isn't in the user record; it is looked up in the bso settings by the
  // link's first address.
  o.text_nz("packet_password", packet_password_of(node.bso, u.addr[0]));
  o.text_nz("account_log", u.account_name);
  o.num_nz("level", u.level);
  o.kv("default_mode", flags_value(mode_flags(), u.default_mode));
  o.kv("flags", flags_value(link_state_flags(), u.state));
  o.kv("netmail", flags_value(link_netmail_flags(), u.netmail_flags));
  o.kv("rights", flags_value(link_rights(), u.rights));
  // u.groups is a bitmap of 256 groups, lowest bit first: group 10 is bit 2 of byte 1. Group 0 can
  // be in this list, whereas a creation_group of 0 is left out below.
  std::string groups = "[";
  for (unsigned g = 0; g < 256; ++g)
    if (u.groups[g / 8] >> (g % 8) & 1) groups += (groups.size() > 1 ? ", " : "") + group_value(node, g);
  o.kv("groups", groups + "]");
  if (u.creation_group) o.kv("creation_group", group_value(node, u.creation_group));
  o.text_nz("packer", u.packer);
  if (u.compression) {
    const char* name = compression_name(u.compression);
    o.kv("compression", name ? toml_string(name) : std::to_string(u.compression));
  }
  o.text_nz("robot", u.robot_name);
  o.time_nz("last_notify", u.last_notify);
  // Follows the same rule as the area statistics: zero times are dropped, the counters are written
  // in full.
  if (u.stats_since || u.last_transfer || u.bytes_to || u.files_to || u.bytes_from || u.files_from) {
    std::string s = "{ ";
    auto add = [&s](const std::string& part) { s += (s.size() > 2 ? ", " : "") + part; };
    if (u.stats_since) add("since = " + time_value(u.stats_since));
    if (u.last_transfer) add("last_transfer = " + time_value(u.last_transfer));
    add("bytes_to = " + std::to_string(u.bytes_to));
    add("files_to = " + std::to_string(u.files_to));
    add("bytes_from = " + std::to_string(u.bytes_from));
    add("files_from = " + std::to_string(u.files_from));
    o.kv("statistics", s + " }");
  }
  if (l.subs.empty()) return;
  // In TOML this header belongs to the latest [[link]], so it must come after all other keys of
  // the link; a key written later would be read as an area tag.
  o.line("[link.areas]");
  // The tag is used as a key, so it is converted to UTF-8 here; kv then quotes it if it holds a
  // dot, for example.
  for (const userarea_rec& e : l.subs) o.kv(cp437_to_utf8(e.tag), flags_value(mode_flags(), e.mode));
}

}  // namespace

// home_text is put into a comment line as it is, so it must be a single line. Groups, areas and
// links keep the order of their tables.
std::string write_text(const node_tables& node, const std::string& home_text) {
  text_out o;
  o.line("# The configuration of the Kestovar node in " + home_text + ",");
  o.line("# written by kestov-setup dump. After changes: kestov-setup compile.");
  o.line();
  write_system(o, node.cfg);
  write_repack(o, node.cfg);
  write_state(o, node.cfg);
  write_bso(o, node.bso);
  for (const group_rec& g : node.groups) write_group(o, node, g);
  for (const area_rec& a : node.areas) write_area(o, node, a);
  for (const link_entry& l : node.links) write_link(o, node, l);
  return o.str();
}

}  // namespace kestov::setup
