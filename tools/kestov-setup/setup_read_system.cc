// The system-wide part of the text: everything of KESTOV.CFG.
#include <set>

#include "netmail/msg_header.h"
#include "send/send_frame.h"
#include "setup_reader.h"
#include "setup_toml_access.h"
#include "util/text.h"

namespace kestov::setup {

namespace {

// Widths of the record's fields, terminator included.
constexpr size_t DIR_CHARS = 65;   // 66-byte directory fields
constexpr size_t FILE_CHARS = 79;  // 80-byte path fields

// Top-level keys that read_system() accepts. It includes bso, group, area and link, which other
// functions read, so a new top-level table has to be entered here or its use is reported as an
// unknown key.
const std::set<std::string> TOP_KEYS = {"system", "directories", "lists", "descriptions", "repack", "packer",
                                        "state",  "bso",         "group", "area",         "link"};

int table_line(const toml::table* t) { return t ? line_of(*t) : 0; }

void read_addresses(section& s, cfg_rec& cfg) {
  bool valid = true;
  std::vector<ftn_addr> akas = s.address_list("addresses", MAX_AKA, valid);
  // The position in the text becomes the slot number. aka_ref() returns these numbers for groups
  // and areas, so reordering the addresses changes what a numeric reference means.
  for (size_t i = 0; i < akas.size(); ++i) cfg.aka[i] = akas[i];
  if (!s.has("addresses"))
    s.error_at(s.line(), "addresses is missing: the node needs at least its main address");
  else if (valid && cfg.aka[0].zone == 0)
    s.error("addresses", "the first address (the node's main address) must not be empty");
}

void read_domains(section& s, diagnostics& diag, cfg_rec& cfg) {
  const toml::array* arr = s.array("domains");
  if (!arr) return;
  // Checked before the loop, which indexes the fixed zone_domain array without a further test. A
  // list that is too long is refused as a whole and not cut.
  if (arr->size() > MAX_ZONE_DOMAIN) {
    s.error("domains", "holds " + std::to_string(arr->size()) + " entries, at most 15 fit");
    return;
  }
  int i = 0;
  for (const toml::node& item : *arr) {
    // The slot is used up even when the entry turns out not to be a table, so later entries keep
    // their place. After the increment i counts from 1 for the messages: the third entry fills
    // zone_domain[2] and is reported as entry 3.
    zone_domain_rec& d = cfg.zone_domain[i++];
    if (!item.is_table()) {
      diag.error(line_of(item), s.where() + ": domains: each entry must be { zones = [1, 6], domain = \"fidonet\" }");
      continue;
    }
    section e(diag, item.as_table(), s.where() + ": domains entry " + std::to_string(i), line_of(item));
    if (const toml::array* zones = e.array("zones")) {
      // The size and both types must be settled here, because as_integer() below gives a null
      // pointer for a node of another type.
      if (zones->size() != 2 || !(*zones)[0].is_integer() || !(*zones)[1].is_integer()) {
        e.error("zones", "must be the lowest and the highest zone: [1, 6]");
      } else {
        int64_t lo = (*zones)[0].as_integer()->get(), hi = (*zones)[1].as_integer()->get();
        if (lo < 0 || lo > 65535 || hi < 0 || hi > 65535)
          e.error("zones", "zones must be numbers from 0 to 65535");
        d.low_zone = static_cast<uint16_t>(lo);
        d.high_zone = static_cast<uint16_t>(hi);
      }
    }
    d.domain = e.text("domain", 64);
    e.finish();
  }
}

void read_system_table(section& s, diagnostics& diag, cfg_rec& cfg) {
  read_addresses(s, cfg);
  read_domains(s, diag, cfg);
  // The field is one byte, so the table from option_flags() must keep to the low eight bits;
  // higher ones would be lost in the cast.
  cfg.options = static_cast<uint8_t>(s.flags("options", option_flags()));
  cfg.log_file = s.path("log_file", path_kind::file, FILE_CHARS, true);
  cfg.log_level = static_cast<int16_t>(s.signed_number("log_level", -32768, 32767));
  cfg.area_action_log = s.path("area_action_log", path_kind::file, FILE_CHARS, false);
  cfg.split_size = static_cast<uint16_t>(s.number("netmail_split_size", 65535));
  cfg.dupe_limit = static_cast<uint16_t>(s.number("dupe_limit", 65535));
  cfg.bundle_limit = static_cast<uint16_t>(s.number("tic_bundle_limit", 65535));
  s.finish();
}

void read_directories(section& s, cfg_rec& cfg) {
  cfg.netmail_dir = s.path("netmail", path_kind::directory, DIR_CHARS, true);
  cfg.inbound_dir = s.path("inbound", path_kind::directory, DIR_CHARS, true);
  cfg.secure_inbound_dir = s.path("secure_inbound", path_kind::directory, DIR_CHARS, false);
  cfg.outbound_dir = s.path("outbound", path_kind::directory, DIR_CHARS, true);
  // Tests the stored DOS form, not the text, since that is what goes into the subject of an attach
  // message. The same holds for passthru_hold below; the other directories are not held to this
  // limit.
  require_attach_room(s, "outbound", cfg.outbound_dir);
  cfg.bad_dir = s.path("bad", path_kind::directory, DIR_CHARS, true);
  cfg.passthru_dir = s.path("passthru_hold", path_kind::directory, DIR_CHARS, true);
  require_attach_room(s, "passthru_hold", cfg.passthru_dir);
  cfg.accounts_dir = s.path("accounts", path_kind::directory, DIR_CHARS, true);
  s.finish();
}

void read_lists(section& s, cfg_rec& cfg) {
  cfg.magic_list = s.path("magic", path_kind::file, FILE_CHARS, false);
  cfg.freq_list = s.path("freq", path_kind::file, FILE_CHARS, false);
  cfg.secure_freq_list = s.path("secure_freq", path_kind::file, FILE_CHARS, false);
  s.finish();
}

void read_descriptions(section& s, cfg_rec& cfg) {
  cfg.missing_desc = s.text("missing", 40);
  cfg.desc_continuation = s.character("continuation");
  cfg.counter_open = s.character("counter_open");
  cfg.counter_close = s.character("counter_close");
  cfg.counter_width = static_cast<uint8_t>(s.number("counter_width", 255));
  cfg.counter_fill = s.character("counter_fill");
  s.finish();
}

// Fills cfg.errorlevels in text order. It works on the caller's [repack] section, so read_repack()
// has to call it before finishing that section.
void read_errorlevels(section& s, diagnostics& diag, cfg_rec& cfg) {
  const toml::array* arr = s.array("errorlevels");
  if (!arr) return;
  if (arr->size() > MAX_ERRORLEVEL) {
    s.error("errorlevels", "holds " + std::to_string(arr->size()) + " entries, at most 20 fit");
    return;
  }
  int i = 0;
  for (const toml::node& item : *arr) {
    errorlevel_rec& e = cfg.errorlevels[i++];
    if (!item.is_table()) {
      diag.error(line_of(item), s.where() + ": errorlevels: each entry must be { code = 1, text = \"...\", action = \"leave\" }");
      continue;
    }
    section es(diag, item.as_table(), s.where() + ": errorlevels entry " + std::to_string(i), line_of(item));
    e.code = static_cast<int16_t>(es.signed_number("code", -32768, 32767));
    e.text = es.text("text", 30);
    // The action may be a known name or any number that fits 16 signed bits. Without the key, or
    // after an error, the record keeps the action it already had.
    if (const toml::node* a = es.take("action")) {
      if (a->is_string()) {
        std::optional<int16_t> v = find_repack_action(a->as_string()->get());
        if (v)
          e.action = *v;
        else
          es.error("action", "unknown action \"" + a->as_string()->get() + "\" (known: keep, leave, repacked)");
      } else if (a->is_integer() && a->as_integer()->get() >= -32768 && a->as_integer()->get() <= 32767) {
        e.action = static_cast<int16_t>(a->as_integer()->get());
      } else {
        es.error("action", "must be keep, leave, repacked or a number");
      }
    }
    es.finish();
  }
}

void read_repack(section& s, diagnostics& diag, cfg_rec& cfg) {
  cfg.repack_flags = static_cast<uint8_t>(s.flags("flags", repack_flags()));
  cfg.repack_command = s.text("command", 200);
  cfg.repack_packer = s.text("packer", 4);
  read_errorlevels(s, diag, cfg);
  s.finish();
}

void read_packers(const toml::table& root, diagnostics& diag, cfg_rec& cfg) {
  const toml::node* n = root.get("packer");
  if (!n) return;
  // Passing this test also guarantees that as_table() in the loop below is not null.
  if (!n->is_array_of_tables()) {
    diag.error(line_of(*n), "packer: write each archiver as a [[packer]] table");
    return;
  }
  const toml::array& arr = *n->as_array();
  if (arr.size() > MAX_PACKER) {
    // Index MAX_PACKER is the first archiver that does not fit, so the message points at the place
    // where the list grows too long.
    diag.error(line_of(arr[MAX_PACKER]), "[[packer]]: at most 20 archivers fit");
    return;
  }
  int i = 0;
  for (const toml::node& item : arr) {
    packer_rec& p = cfg.packers[i++];
    section s(diag, item.as_table(), "packer " + std::to_string(i), line_of(item));
    p.name = s.text("name", 4);
    p.letter = s.character("letter");
    p.unpack = s.text("unpack", 80);
    p.pack = s.text("pack", 80);
    s.finish();
    // A slot that is empty throughout passes silently. One with commands but no name is probably a
    // slip, yet it gets just a warning, so the text is still accepted.
    if (p.name.empty() && (!p.unpack.empty() || !p.pack.empty()))
      s.warning("name", "an archiver without name ends the list: the program ignores it and every archiver after it");
  }
}

void read_state(section& s, cfg_rec& cfg) {
  // The present signature is handed over as the default, so leaving the key out keeps the one that
  // new_cfg_rec() set.
  cfg.signature = s.text("signature", 20, cfg.signature);
  cfg.save_word = static_cast<uint16_t>(s.number("save_word", 65535));
  cfg.tic_counter = s.number("tic_counter", 0xFFFFFFFFu);
  cfg.save_time = s.time("save_time");
  cfg.first_send = s.time("first_send");
  cfg.last_send = s.time("last_send");
  cfg.total_imported = static_cast<uint16_t>(s.number("total_imported", 65535));
  cfg.total_exported = static_cast<uint16_t>(s.number("total_exported", 65535));
  cfg.total_passthru = static_cast<uint16_t>(s.number("total_passthru", 65535));
  cfg.total_in_bytes = s.number("total_in_bytes", 0xFFFFFFFFu);
  cfg.total_out_bytes = s.number("total_out_bytes", 0xFFFFFFFFu);
  s.finish();
}

// A null result means either that the key is absent or that it is no table; the second case has
// been reported here. Callers treat both as absent, so "system = 5" gives this error and then the
// one about the missing [system] table.
const toml::table* sub_table(const toml::table& root, diagnostics& diag, const char* key) {
  const toml::node* n = root.get(key);
  if (!n) return nullptr;
  if (!n->is_table()) {
    diag.error(line_of(*n), std::string(key) + ": must be a table [" + key + "]");
    return nullptr;
  }
  return n->as_table();
}

}  // namespace

// Also used for area directories. A directory passes when its length plus MAX_ATTACHED_NAME is at
// most MAX_MSG_SUBJECT, so one that leaves exactly that much room is accepted.
void require_attach_room(section& s, const char* key, const std::string& dos_dir) {
  if (dos_dir.size() + MAX_ATTACHED_NAME <= MAX_MSG_SUBJECT) return;
  s.error(key, "as the program names it, " + dos_dir + " is " + std::to_string(dos_dir.size()) +
                   " characters long; an attach message's subject holds " + std::to_string(MAX_MSG_SUBJECT) +
                   ", which leaves no room for a file name of " + std::to_string(MAX_ATTACHED_NAME) + " (at most " +
                   std::to_string(MAX_MSG_SUBJECT - MAX_ATTACHED_NAME) + " characters)");
}

// Fills cfg from the tables of KESTOV.CFG. Unknown keys are reported first, and reading goes on
// after an error so that one run shows as many problems as possible. [system] and [directories]
// must be present; the others may be left out.
void read_system(const toml::table& root, diagnostics& diag, cfg_rec& cfg) {
  for (auto&& [k, v] : root)
    if (!TOP_KEYS.count(std::string(k.str())))
      diag.error(line_of(v), "unknown key \"" + std::string(k.str()) + "\"");

  const toml::table* system = sub_table(root, diag, "system");
  if (!system) {
    diag.error(0, "the table [system] is missing");
  } else {
    section s(diag, system, "[system]", table_line(system));
    read_system_table(s, diag, cfg);
  }

  const toml::table* dirs = sub_table(root, diag, "directories");
  if (!dirs) {
    diag.error(0, "the table [directories] is missing");
  } else {
    section d(diag, dirs, "[directories]", table_line(dirs));
    read_directories(d, cfg);
  }

  const toml::table* lists = sub_table(root, diag, "lists");
  section l(diag, lists, "[lists]", table_line(lists));
  read_lists(l, cfg);

  const toml::table* desc = sub_table(root, diag, "descriptions");
  section de(diag, desc, "[descriptions]", table_line(desc));
  read_descriptions(de, cfg);

  const toml::table* repack = sub_table(root, diag, "repack");
  section r(diag, repack, "[repack]", table_line(repack));
  read_repack(r, diag, cfg);

  read_packers(root, diag, cfg);

  const toml::table* state = sub_table(root, diag, "state");
  section st(diag, state, "[state]", table_line(state));
  read_state(st, cfg);
}

void read_bso(const toml::table& root, diagnostics& diag, bso_settings& bso) {
  const toml::table* t = sub_table(root, diag, "bso");
  // Without [bso] the settings stay as they were.
  if (!t) return;
  section s(diag, t, "[bso]", table_line(t));
  bso.outbound = s.path("outbound", path_kind::directory, DIR_CHARS, true);
  bso.zone = static_cast<uint16_t>(s.number("zone", 65535));
  // A zone of 0 stands for the zone of the main address. That is expressed by leaving the key out,
  // so a 0 written in the text is refused; has() tells the two apart.
  if (s.has("zone") && bso.zone == 0) s.error("zone", "must be a zone from 1 to 65535 (leave it out for the zone of the main address)");
  s.finish();
}

// Parses the text and fills out, returning true when diag holds no error at the end. Errors that
// were in diag before the call count as well. Warnings do not make it fail, and after a failure
// out may be partly filled.
bool read_text(const std::string& utf8, diagnostics& diag, text_node& out) {
  toml::table root;
  try {
    root = toml::parse(utf8, diag.file());
  } catch (const toml::parse_error& e) {
    // A syntax error leaves no tree to read, so it is the one problem reported, and out is left
    // untouched.
    diag.error(static_cast<int>(e.source().begin.line), std::string(e.description()));
    return false;
  }
  // Drops earlier contents. Otherwise the line maps of a previous text would make its areas look
  // like duplicates.
  out = text_node{};
  out.tables.has_cfg = true;
  out.tables.cfg = new_cfg_rec();
  // The order matters from here: groups and areas look up own addresses in cfg, and areas and
  // links look up groups. read_bso() can come last, since it leaves the packet passwords that
  // read_links() added alone.
  read_system(root, diag, out.tables.cfg);
  read_groups(root, diag, out.tables.cfg, out.tables.groups);
  read_areas(root, diag, out.tables.cfg, out.tables.groups, out);
  read_links(root, diag, out.tables.groups, out);
  read_bso(root, diag, out.tables.bso);
  return diag.error_count() == 0;
}

// Key of text_node's subscription_lines. The tag's case is folded, so Files and FILES of one link
// share a key; a lookup must use the same main address that read_subscriptions() used.
std::string subscription_key(const ftn_addr& link, const std::string& tag) {
  return full_addr_text(link) + " " + upper_copy(tag);
}

}  // namespace kestov::setup
