// The tables of the text: [[group]], [[area]] and [[link]] with the links'
// subscriptions, and the references between them.
#include <map>

#include "setup_reader.h"
#include "setup_toml_access.h"
#include "util/text.h"

namespace kestov::setup {

namespace {

constexpr size_t AREA_DIR_CHARS = 79;
// New area directories are made below the group's base cut to 68 characters.
constexpr size_t GROUP_BASE_CHARS = 68;
// Highest number a [[group]] may carry. References are checked against wider limits of their own,
// 65535 or 255, so they can name a number that no group may have.
constexpr unsigned MAX_GROUP = 254;

// A null result means that there is nothing to read, either because the key is absent or because
// its form was wrong and has been reported. Otherwise the entries are tables, which is why the
// callers use as_table() without a test.
const toml::array* tables_of(const toml::table& root, diagnostics& diag, const char* key) {
  const toml::node* n = root.get(key);
  if (!n) return nullptr;
  if (!n->is_array_of_tables()) {
    diag.error(line_of(*n), std::string(key) + ": write each entry as a [[" + key + "]] table");
    return nullptr;
  }
  return n->as_array();
}

// An own address by its text (one of [system] addresses) or by its index.
uint16_t aka_ref(section& s, const char* key, const cfg_rec& cfg) {
  const toml::node* n = s.take(key);
  // Index 0 is the main address and the default. The error paths below return it too, so the
  // caller cannot tell them apart from the result.
  if (!n) return 0;
  if (n->is_integer()) {
    int64_t v = n->as_integer()->get();
    // Keeps cfg.aka[v] below within its bounds. MAX_AKA itself is already one too high, since the
    // slots count from 0.
    if (v < 0 || v >= MAX_AKA) {
      s.error(key, "an address index must be a number from 0 to 40");
      return 0;
    }
    // An empty slot is allowed with a warning, and the index is kept as written.
    if (cfg.aka[v].zone == 0) s.warning(key, "own address number " + std::to_string(v) + " is an empty slot");
    return static_cast<uint16_t>(v);
  }
  ftn_addr a;
  if (!n->is_string() || !parse_full_addr(n->as_string()->get(), a)) {
    s.error(key, "must be one of the node's own addresses (\"2:240/5\") or its index in [system] addresses");
    return 0;
  }
  // Gives the lowest matching slot, so an address listed twice resolves to its first position.
  // With addresses 2:240/5 and 2:240/6, the text "2:240/6" gives 1. Empty slots are passed over
  // and cannot match.
  for (int i = 0; i < MAX_AKA; ++i)
    if (cfg.aka[i].zone != 0 && cfg.aka[i] == a) return static_cast<uint16_t>(i);
  s.error(key, "\"" + n->as_string()->get() + "\" is none of the node's own addresses ([system] addresses)");
  return 0;
}

// Ignores case and takes the first match in text order. The result points into the vector, so it
// must not be kept across a change to it.
const group_rec* group_by_name(const std::vector<group_rec>& groups, const std::string& name) {
  for (const group_rec& g : groups)
    if (equal_nocase(g.name, name)) return &g;
  return nullptr;
}

bool group_exists(const std::vector<group_rec>& groups, unsigned number) {
  for (const group_rec& g : groups)
    if (g.number == number) return true;
  return false;
}

// A group by its name (which must exist) or by its number (a number without
// group is allowed: the program keeps such references, but it is reported).
std::optional<uint16_t> group_ref_node(section& s, const char* key, const toml::node& n,
                                       const std::vector<group_rec>& groups, unsigned max, diagnostics& diag) {
  // The line comes from the node and not from the key, so an error in a long groups array points
  // at the entry concerned. This is why the function reports through diag directly.
  int line = line_of(n);
  if (n.is_integer()) {
    int64_t v = n.as_integer()->get();
    // The limit depends on the use: 65535 for a single reference, 255 for the access bits of a
    // link.
    if (v < 0 || v > static_cast<int64_t>(max)) {
      diag.error(line, s.where() + ": " + key + ": a group number must be from 0 to " + std::to_string(max));
      return std::nullopt;
    }
    if (!group_exists(groups, static_cast<unsigned>(v)))
      diag.warning(line, s.where() + ": " + key + ": no group has the number " + std::to_string(v));
    return static_cast<uint16_t>(v);
  }
  if (n.is_string()) {
    // Group names are compared in code page 437. A name that cannot be converted can match no
    // group, so it gets the same error as an unknown one.
    std::optional<std::string> name = to_cp437(n.as_string()->get());
    if (const group_rec* g = name ? group_by_name(groups, *name) : nullptr) return g->number;
    diag.error(line, s.where() + ": " + key + ": the group \"" + n.as_string()->get() + "\" does not exist");
    return std::nullopt;
  }
  diag.error(line, s.where() + ": " + key + ": must be a group name in quotes or a group number");
  return std::nullopt;
}

// Returns 0 both when the key is absent and when the reference is refused; in the second case an
// error has been reported. Where a group is required, as in read_area(), the caller tests for the
// key itself.
uint16_t group_ref(section& s, const char* key, const std::vector<group_rec>& groups, diagnostics& diag) {
  const toml::node* n = s.take(key);
  if (!n) return 0;
  return group_ref_node(s, key, *n, groups, 65535, diag).value_or(0);
}

// Combines two keys in one field: the kind of list as a number and AREA_LIST_REPLACE as a flag on
// top. Without either key the result is 0.
uint16_t desc_kind(section& s, const char* list_key, const char* replace_key) {
  uint16_t kind = 0;
  if (const toml::node* n = s.take(list_key)) {
    if (n->is_string()) {
      std::optional<uint16_t> v = find_desc_list(n->as_string()->get());
      if (v)
        kind = *v;
      else
        s.error(list_key, "unknown kind \"" + n->as_string()->get() + "\" (known: append, sorted, first, none)");
    } else if (n->is_integer() && n->as_integer()->get() >= 0 && n->as_integer()->get() <= 0x7FFF) {
      kind = static_cast<uint16_t>(n->as_integer()->get());
    } else {
      s.error(list_key, "must be append, sorted, first, none or a number from 0 to 32767");
    }
  }
  // Added last, so the flag also applies when the list key is absent or given as a number.
  if (s.boolean(replace_key)) kind |= AREA_LIST_REPLACE;
  return kind;
}

// Reads one [[group]] table into g. The own addresses in cfg must be filled, because
// new_area_address is resolved here. Clashes with other groups are left to read_groups(), which
// sees them together.
void read_group(section& s, const cfg_rec& cfg, group_rec& g) {
  // An absent key has no line of its own, so the error is placed on the line of the table.
  if (!s.has("number")) s.error_at(s.line(), "number is missing");
  g.number = static_cast<uint16_t>(s.number("number", MAX_GROUP));
  g.name = s.text("name", 50);
  if (g.name.empty()) s.error_at(s.line(), "name is missing");
  g.level = static_cast<uint16_t>(s.number("level", 65535));
  g.flags = static_cast<uint16_t>(s.flags("flags", group_flags()));
  g.repack_packer = s.text("repack_packer", 4);
  g.new_area_desc = s.text("new_area_description", 60);
  g.new_area_base = s.path("new_area_directory", path_kind::directory, GROUP_BASE_CHARS, false);
  g.new_area_aka = aka_ref(s, "new_area_address", cfg);
  g.new_area_flags = static_cast<uint16_t>(s.flags("new_area_flags", area_flags()));
  g.new_area_desc_kind = desc_kind(s, "new_area_description_list", "new_area_description_replace");
  g.new_area_replace_area = s.text("new_area_replace_area", 50);
  g.new_area_replace_ext = s.text("new_area_replace_extension", 4);
  g.uplink = s.address("uplink");
  g.uplink_list = s.text("uplink_area_list", 33);
  g.uplink_password = s.text("uplink_password", 9);
  g.forward_flags = static_cast<uint16_t>(s.flags("forward", forward_flags()));
  s.finish();
}

// The statistics table is optional, and without it the record keeps its initial values. It gets a
// section of its own, whose name starts with that of the area, so messages show which area is
// meant.
void read_area_statistics(section& s, diagnostics& diag, area_rec& a) {
  const toml::table* t = s.table("statistics");
  if (!t) return;
  section st(diag, t, s.where() + ": statistics", line_of(*t));
  a.stats_since = st.time("since");
  a.last_activity = st.time("last_activity");
  a.bytes_received = st.number("bytes_received", 0xFFFFFFFFu);
  a.files_received = st.number("files_received", 0xFFFFFFFFu);
  a.bytes_sent = st.number("bytes_sent", 0xFFFFFFFFu);
  a.files_sent = st.number("files_sent", 0xFFFFFFFFu);
  st.finish();
}

void read_area(section& s, diagnostics& diag, const cfg_rec& cfg, const std::vector<group_rec>& groups, area_rec& a) {
  a.tag = s.text("tag", 50);
  if (a.tag.empty()) s.error_at(s.line(), "tag is missing");
  if (a.tag.find_first_of(" \t,") != std::string::npos)
    s.error("tag", "an area tag must not hold blanks or commas (robot requests split at them)");
  a.desc = s.text("description", 60);
  // Tested here because group_ref() would quietly return 0 for an absent key, while an area must
  // name its group.
  if (!s.has("group"))
    s.error_at(s.line(), "group is missing");
  else
    a.group = group_ref(s, "group", groups, diag);
  a.level = static_cast<uint16_t>(s.number("level", 65535));
  // The text has one list of flags, the record two bytes. A value of 0x0102 is stored as 0x02 in
  // flags and 0x01 in flags2.
  uint32_t flags = s.flags("flags", area_flags());
  a.flags = static_cast<uint8_t>(flags);
  a.flags2 = static_cast<uint8_t>(flags >> 8);
  // Tests the low byte, so AREA_PASSTHRU has to be one of its eight bits. It must be known before
  // the directory is judged.
  bool passthru = a.flags & AREA_PASSTHRU;
  a.dir = s.path("directory", path_kind::directory, AREA_DIR_CHARS, false);
  require_attach_room(s, "directory", a.dir);
  // Whether the directory may be left out depends on the flags, so the check is made here. The
  // room check above lets the empty directory of a passthrough area pass.
  if (!s.has("directory") && !passthru)
    s.error_at(s.line(), "directory is missing (only an AREA_PASSTHRU area may go without)");
  a.aka = aka_ref(s, "address", cfg);
  a.desc_kind = desc_kind(s, "description_list", "description_replace");
  a.replace_area = s.text("replace_area", 50);
  a.replace_ext = s.text("replace_extension", 4);
  a.last_newfile_hatch = s.time("last_newfile_hatch");
  read_area_statistics(s, diag, a);
  a.creation_flags = static_cast<uint16_t>(s.number("creation_flags", 65535));
  s.finish();
}

void read_link_statistics(section& s, diagnostics& diag, user_rec& u) {
  const toml::table* t = s.table("statistics");
  if (!t) return;
  section st(diag, t, s.where() + ": statistics", line_of(*t));
  u.stats_since = st.time("since");
  u.last_transfer = st.time("last_transfer");
  u.bytes_to = st.number("bytes_to", 0xFFFFFFFFu);
  u.files_to = st.number("files_to", 0xFFFFFFFFu);
  u.bytes_from = st.number("bytes_from", 0xFFFFFFFFu);
  u.files_from = st.number("files_from", 0xFFFFFFFFu);
  st.finish();
}

// Turns the groups array into a bit map with one bit for each group number. A refused entry sets
// no bit, and the rest of the array is still read.
void read_group_access(section& s, diagnostics& diag, const std::vector<group_rec>& groups, user_rec& u) {
  const toml::array* arr = s.array("groups");
  if (!arr) return;
  for (const toml::node& item : *arr)
    if (std::optional<uint16_t> g = group_ref_node(s, "groups", item, groups, 255, diag))
      u.groups[*g / 8] |= static_cast<uint8_t>(1u << (*g % 8));
}

// The keys of the areas table are area tags and the values are modes. The main address of the link
// must have been read before, since it is part of the key under which each line number is stored.
void read_subscriptions(section& s, diagnostics& diag, link_entry& link, text_node& out) {
  const toml::table* t = s.table("areas");
  if (!t) return;
  section subs(diag, t, s.where() + ": areas", line_of(*t));
  // TOML itself refuses a key written twice, so this finds tags that differ in case, such as Files
  // and FILES. toml++ keeps a table sorted by key, so the entries come in that order, and the line
  // named as the other one may be the later one in the text.
  std::map<std::string, int> seen;
  for (auto&& [k, v] : *t) {
    std::string key(k.str());
    int line = line_of(v);
    std::optional<std::string> tag = to_cp437(key);
    // The length is measured after conversion, where a character takes one byte. In UTF-8 an
    // umlaut would count twice.
    if (!tag || tag->empty() || tag->size() > MAX_AREA_TAG) {
      diag.error(line, subs.where() + ": \"" + key + "\" is no area tag (1 to 49 characters of code page 437)");
      // Takes the key although its value is not used, so that subs.finish() below finds it dealt
      // with and the tag gets one message instead of two.
      subs.take(key.c_str());
      continue;
    }
    auto [it, fresh] = seen.emplace(upper_copy(*tag), line);
    if (!fresh) {
      diag.error(line, subs.where() + ": " + key + " is listed twice (also on line " + std::to_string(it->second) + ")");
      subs.take(key.c_str());
      continue;
    }
    userarea_rec e;
    e.tag = *tag;
    e.mode = static_cast<uint16_t>(subs.flags(key.c_str(), mode_flags()));
    link.subs.push_back(e);
    // The record keeps the tag as written; subscription_key() folds its case for the line map.
    out.subscription_lines[subscription_key(link.rec.addr[0], e.tag)] = line;
  }
  subs.finish();
}

// Reads one [[link]] table. Most of it goes into link, but the packet password and the lines of
// the subscriptions go into out, so this function changes both.
void read_link(section& s, diagnostics& diag, const std::vector<group_rec>& groups, link_entry& link,
               text_node& out) {
  user_rec& u = link.rec;
  u.name = s.text("name", 36);
  if (u.name.empty()) s.error_at(s.line(), "name is missing");
  bool valid = true;
  std::vector<ftn_addr> addrs = s.address_list("addresses", MAX_USER_ADDR, valid);
  for (size_t i = 0; i < addrs.size(); ++i) u.addr[i] = addrs[i];
  if (!s.has("addresses"))
    s.error_at(s.line(), "addresses is missing");
  else if (valid && u.addr[0].zone == 0)
    s.error("addresses", "the first address (the link's main address) must not be empty");
  u.password = s.text("password", 9);
  // The added 1 is for the terminator, which the widths given to text() include.
  std::string packet_password = s.text("packet_password", MAX_PACKET_PASSWORD + 1);
  // A valid packet password is kept in the bso settings together with the main address, not in the
  // link record. Without a main address there is nothing to file it under, so it is not stored.
  if (!packet_password.empty() && !valid_packet_password(packet_password))
    s.error("packet_password", "must be 1 to 8 printable ASCII characters without blanks");
  else if (!packet_password.empty() && u.addr[0].zone != 0)
    out.tables.bso.packet_passwords.emplace_back(u.addr[0], packet_password);
  u.account_name = s.text("account_log", 9);
  u.level = static_cast<uint16_t>(s.number("level", 65535));
  u.default_mode = static_cast<uint16_t>(s.flags("default_mode", mode_flags()));
  // A flag may be written under any of the three keys and still lands in the field it belongs to.
  // The values therefore start at 0, pass through all three calls and are stored after the last.
  // In a call the pointers must stand in the same order as the flag tables.
  uint32_t netmail = 0, state = 0, rights = 0;
  s.flags_any("flags", {&link_state_flags(), &link_netmail_flags(), &link_rights()}, {&state, &netmail, &rights});
  s.flags_any("netmail", {&link_netmail_flags(), &link_state_flags(), &link_rights()}, {&netmail, &state, &rights});
  s.flags_any("rights", {&link_rights(), &link_state_flags(), &link_netmail_flags()}, {&rights, &state, &netmail});
  u.netmail_flags = static_cast<uint8_t>(netmail);
  u.state = static_cast<uint8_t>(state);
  u.rights = static_cast<uint8_t>(rights);
  read_group_access(s, diag, groups, u);
  u.creation_group = group_ref(s, "creation_group", groups, diag);
  u.packer = s.text("packer", 4);
  // An unknown name and a wrong type both leave v empty and share one error. Without the key the
  // record keeps its initial value.
  if (const toml::node* n = s.take("compression")) {
    std::optional<uint16_t> v;
    if (n->is_string()) v = find_compression(n->as_string()->get());
    if (n->is_integer() && n->as_integer()->get() >= 0 && n->as_integer()->get() <= 65535)
      v = static_cast<uint16_t>(n->as_integer()->get());
    if (v)
      u.compression = *v;
    else
      s.error("compression", "must be Kestovar, FileScan, Allfix, none or a number from 0 to 65535");
  }
  u.robot_name = s.text("robot", 20);
  u.last_notify = s.time("last_notify");
  read_link_statistics(s, diag, u);
  // Must come after the addresses, because the line map uses u.addr[0].
  read_subscriptions(s, diag, link, out);
  s.finish();
  // Looks at the node again to tell the cases apart: an absent password and an empty one count as
  // none, while a value of the wrong type does not. has() comes first, so take() is called just
  // for a key that is there.
  const toml::node* pw = s.has("password") ? s.take("password") : nullptr;
  bool no_password = !pw || (pw->is_string() && pw->as_string()->get().empty());
  if (no_password && u.addr[0].zone != 0)
    s.warning("password", "the link has no password: TICs and requests without password are taken from its addresses");
}

}  // namespace

// Reads the [[group]] tables in text order and finds numbers and names used twice. It must run
// before read_areas() and read_links(), which resolve their references in the vector filled here.
void read_groups(const toml::table& root, diagnostics& diag, const cfg_rec& cfg, std::vector<group_rec>& groups) {
  const toml::array* arr = tables_of(root, diag, "group");
  if (!arr) return;
  std::map<unsigned, int> numbers;
  std::map<std::string, int> names;
  for (const toml::node& item : *arr) {
    int line = line_of(item);
    // Looked up directly in the table, since the section that would read it needs the finished
    // name for its messages. read_group() reads and checks it again.
    const toml::node* name = item.as_table()->get("name");
    std::string where = "group";
    if (name && name->is_string()) where += " " + name->as_string()->get();
    section s(diag, item.as_table(), where, line);
    group_rec g;
    read_group(s, cfg, g);
    // The map keeps the line of the first group with this number. A group that has no number was
    // reported already, so has() keeps it from being called a duplicate as well.
    if (auto [it, fresh] = numbers.emplace(g.number, line); !fresh && s.has("number"))
      s.error("number", "group number " + std::to_string(g.number) + " is used twice (also on line " +
                            std::to_string(it->second) + ")");
    // Upper case makes names that differ only in case clash, which matches the lookup in
    // group_by_name().
    if (auto [it, fresh] = names.emplace(upper_copy(g.name), line); !fresh && !g.name.empty())
      s.error("name", "the group name is used twice (also on line " + std::to_string(it->second) + ")");
    // A group with errors is added too, so that references to it do not lead to further errors.
    groups.push_back(std::move(g));
  }
}

void read_areas(const toml::table& root, diagnostics& diag, const cfg_rec& cfg, const std::vector<group_rec>& groups,
                text_node& out) {
  const toml::array* arr = tables_of(root, diag, "area");
  if (!arr) return;
  for (const toml::node& item : *arr) {
    int line = line_of(item);
    const toml::node* tag = item.as_table()->get("tag");
    std::string where = "area";
    if (tag && tag->is_string()) where += " " + tag->as_string()->get();
    section s(diag, item.as_table(), where, line);
    area_rec a;
    read_area(s, diag, cfg, groups, a);
    // Areas without a tag were reported by read_area() and must not count as duplicates of each
    // other. For the others the map keeps the first line, which is the one named in the message.
    if (!a.tag.empty()) {
      auto [it, fresh] = out.area_lines.emplace(upper_copy(a.tag), line);
      if (!fresh)
        s.error("tag", "the area is defined twice (also on line " + std::to_string(it->second) + ")");
    }
    out.tables.areas.push_back(std::move(a));
  }
}

// Reads the [[link]] tables and checks that no two links share an address. The secondary addresses
// count as well as the main one.
void read_links(const toml::table& root, diagnostics& diag, const std::vector<group_rec>& groups, text_node& out) {
  const toml::array* arr = tables_of(root, diag, "link");
  if (!arr) return;
  std::map<std::string, std::pair<std::string, int>> owners;  // address -> link where, line
  for (const toml::node& item : *arr) {
    int line = line_of(item);
    const toml::table& t = *item.as_table();
    std::string where = "link";
    // A link is named by its first address in messages. The list has not been checked at this
    // point, so its type, its size and the type of the first entry are tested before use.
    if (const toml::node* a = t.get("addresses"); a && a->is_array() && !a->as_array()->empty() &&
                                                  (*a->as_array())[0].is_string())
      where += " " + (*a->as_array())[0].as_string()->get();
    section s(diag, &t, where, line);
    link_entry link;
    read_link(s, diag, groups, link, out);
    for (const ftn_addr& a : link.rec.addr) {
      // The address array has a fixed size, and zone 0 marks a slot that is not filled.
      if (a.zone == 0) continue;
      auto [it, fresh] = owners.emplace(full_addr_text(a), std::make_pair(where, line));
      // An address that comes twice within one link has the same line and is passed over here; the
      // error is for a second link.
      if (!fresh && it->second.second != line)
        s.error("addresses", full_addr_text(a) + " is also an address of " + it->second.first + " (line " +
                                 std::to_string(it->second.second) + ")");
    }
    out.tables.links.push_back(std::move(link));
  }
}

}  // namespace kestov::setup
