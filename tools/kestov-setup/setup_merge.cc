/*
 * Merges the sysop's text, the snapshot of the last compile and the program's files into one set
 * of tables. Each record starts as a copy of the files' record, and field_merge then decides field
 * by field whether the text or the files win, with the snapshot showing which side changed.
 * merge_records does this for groups, areas and links, and also decides which records stay or go.
 * Subscriptions come last, because they need the merged links and the set of deleted areas. Null
 * stands for "not known" throughout, which is different from an empty list.
 */
#include "setup_merge.h"

#include <map>
#include <set>

#include "platform/cp437.h"
#include "setup_names.h"
#include "util/text.h"

namespace kestov::setup {

namespace {

// Merges the text-owned fields of one record into `out`, which starts as the
// files' record. `kept` collects the names of fields whose value the program
// changed and that stay so.
template <typename Rec>
class field_merge {
 public:
  // Holds references to the caller's records, so they must outlive this object; out is changed in
  // place.
  field_merge(const Rec& text, const Rec* snap, Rec& out) : t_(text), s_(snap), out_(out) {}

  template <typename F>
  void value(const char* name, F Rec::*m) {
    value_of(name, t_.*m, s_ ? &(s_->*m) : nullptr, out_.*m);
  }
  template <typename F>
  void bits(const char* name, F Rec::*m) {
    bits_of(name, t_.*m, s_ ? &(s_->*m) : nullptr, out_.*m);
  }
  // Text "A", snapshot "A", files "B": the sysop changed nothing, "B" stays and is noted. Text
  // "C", snapshot "A", files "B": the sysop's change wins, and the program's "B" is dropped
  // without a note.
  template <typename F>
  void value_of(const char* name, const F& t, const F* s, F& out) {
    // Returning here leaves out as it is, which is the files' value.
    if (s && t == *s) {
      // A field the text leaves empty is the program's to fill (a default it
      // sets when it reads the record): no news for the sysop.
      if (!(out == t) && !(t == F{})) note(name);
      return;
    }
    out = t;
  }
  template <typename F>
  void bits_of(const char* name, F t, const F* s, F& out) {
    // With no snapshot there is no telling who changed a bit, so the text's bits are taken as a
    // whole.
    if (!s) {
      out = t;
      return;
    }
    // The bits the sysop changed since the last compile come from the text, the others from the
    // files. Snapshot 0011, text 0111, files 0001: changed is 0100 and the result 0101. It differs
    // from the text, because the program cleared the second bit, so the field is noted.
    F changed = static_cast<F>(t ^ *s);
    F merged = static_cast<F>((out & ~changed) | (t & changed));
    if (merged != t) note(name);
    out = merged;
  }
  const std::vector<std::string>& kept() const { return kept_; }

 private:
  // Compares with the last name only, so fields that share a name must be merged one right after
  // the other, as the array loops below do; otherwise the name would be listed twice.
  void note(const char* name) {
    if (kept_.empty() || kept_.back() != name) kept_.push_back(name);
  }
  const Rec& t_;
  const Rec* s_;
  Rec& out_;
  std::vector<std::string> kept_;
};

std::string joined(const std::vector<std::string>& names) {
  std::string out;
  for (const std::string& n : names) out += (out.empty() ? "" : ", ") + n;
  return out;
}

void report_kept(diagnostics& diag, const std::string& what, const std::vector<std::string>& kept) {
  if (!kept.empty()) diag.note(what + ": kept what the program changed since the last compile: " + joined(kept));
}

// Fields that are not listed here keep the files' value, since out starts as the files' record. A
// field added to the text must be added here too, or changes to it never reach an existing node.
void merge_cfg(const cfg_rec& t, const cfg_rec* s, cfg_rec& out, diagnostics& diag) {
  field_merge<cfg_rec> m(t, s, out);
  // Array entries are compared slot by slot. When the sysop puts a new address in front, each slot
  // whose text differs from the snapshot takes the text's value.
  for (int i = 0; i < MAX_AKA; ++i) m.value_of("addresses", t.aka[i], s ? &s->aka[i] : nullptr, out.aka[i]);
  for (int i = 0; i < MAX_ZONE_DOMAIN; ++i) {
    const zone_domain_rec* sd = s ? &s->zone_domain[i] : nullptr;
    m.value_of("domains", t.zone_domain[i].low_zone, sd ? &sd->low_zone : nullptr, out.zone_domain[i].low_zone);
    m.value_of("domains", t.zone_domain[i].high_zone, sd ? &sd->high_zone : nullptr, out.zone_domain[i].high_zone);
    m.value_of("domains", t.zone_domain[i].domain, sd ? &sd->domain : nullptr, out.zone_domain[i].domain);
  }
  m.value("netmail", &cfg_rec::netmail_dir);
  m.value("inbound", &cfg_rec::inbound_dir);
  m.value("secure_inbound", &cfg_rec::secure_inbound_dir);
  m.value("outbound", &cfg_rec::outbound_dir);
  m.value("bad", &cfg_rec::bad_dir);
  m.value("passthru_hold", &cfg_rec::passthru_dir);
  m.value("accounts", &cfg_rec::accounts_dir);
  m.value("log_file", &cfg_rec::log_file);
  m.value("log_level", &cfg_rec::log_level);
  m.value("magic", &cfg_rec::magic_list);
  m.value("freq", &cfg_rec::freq_list);
  m.value("secure_freq", &cfg_rec::secure_freq_list);
  m.bits("options", &cfg_rec::options);
  m.value("counter_open", &cfg_rec::counter_open);
  m.value("counter_close", &cfg_rec::counter_close);
  m.value("counter_width", &cfg_rec::counter_width);
  m.value("counter_fill", &cfg_rec::counter_fill);
  m.value("missing", &cfg_rec::missing_desc);
  m.bits("repack flags", &cfg_rec::repack_flags);
  m.value("repack command", &cfg_rec::repack_command);
  m.value("repack packer", &cfg_rec::repack_packer);
  // Each part of an entry is merged on its own, so a changed text does not reset an action that
  // the program holds in the same slot.
  for (int i = 0; i < MAX_ERRORLEVEL; ++i) {
    const errorlevel_rec* se = s ? &s->errorlevels[i] : nullptr;
    m.value_of("errorlevels", t.errorlevels[i].text, se ? &se->text : nullptr, out.errorlevels[i].text);
    m.value_of("errorlevels", t.errorlevels[i].code, se ? &se->code : nullptr, out.errorlevels[i].code);
    m.value_of("errorlevels", t.errorlevels[i].action, se ? &se->action : nullptr, out.errorlevels[i].action);
  }
  for (int i = 0; i < MAX_PACKER; ++i) {
    const packer_rec* sp = s ? &s->packers[i] : nullptr;
    m.value_of("packer", t.packers[i].name, sp ? &sp->name : nullptr, out.packers[i].name);
    m.value_of("packer", t.packers[i].unpack, sp ? &sp->unpack : nullptr, out.packers[i].unpack);
    m.value_of("packer", t.packers[i].pack, sp ? &sp->pack : nullptr, out.packers[i].pack);
    m.value_of("packer", t.packers[i].letter, sp ? &sp->letter : nullptr, out.packers[i].letter);
  }
  m.value("continuation", &cfg_rec::desc_continuation);
  m.value("netmail_split_size", &cfg_rec::split_size);
  m.value("dupe_limit", &cfg_rec::dupe_limit);
  m.value("tic_bundle_limit", &cfg_rec::bundle_limit);
  m.value("area_action_log", &cfg_rec::area_action_log);
  report_kept(diag, "kestov.cfg", m.kept());
}

// The number is not merged: it is the key by which the records were matched, so both sides have
// the same one.
void merge_group(const group_rec& t, const group_rec* s, group_rec& out, diagnostics& diag) {
  field_merge<group_rec> m(t, s, out);
  m.value("name", &group_rec::name);
  m.value("repack_packer", &group_rec::repack_packer);
  m.bits("flags", &group_rec::flags);
  m.value("new_area_description", &group_rec::new_area_desc);
  m.value("level", &group_rec::level);
  m.value("new_area_directory", &group_rec::new_area_base);
  m.value("new_area_address", &group_rec::new_area_aka);
  m.bits("new_area_flags", &group_rec::new_area_flags);
  m.value("new_area_description_list", &group_rec::new_area_desc_kind);
  m.value("new_area_replace_area", &group_rec::new_area_replace_area);
  m.value("new_area_replace_extension", &group_rec::new_area_replace_ext);
  m.value("uplink", &group_rec::uplink);
  m.value("uplink_area_list", &group_rec::uplink_list);
  m.value("uplink_password", &group_rec::uplink_password);
  m.bits("forward", &group_rec::forward_flags);
  report_kept(diag, "group " + std::to_string(t.number), m.kept());
}

void merge_area(const area_rec& t, const area_rec* s, area_rec& out, diagnostics& diag) {
  field_merge<area_rec> m(t, s, out);
  // Matching ignores case, so the spelling can still differ and is merged like other values.
  m.value("tag", &area_rec::tag);
  m.value("description", &area_rec::desc);
  m.value("level", &area_rec::level);
  m.value("directory", &area_rec::dir);
  m.value("address", &area_rec::aka);
  m.value("group", &area_rec::group);
  m.bits("flags", &area_rec::flags);
  // Both flag fields are reported under one name, and as they follow each other, it appears once.
  m.bits("flags", &area_rec::flags2);
  m.value("description_list", &area_rec::desc_kind);
  m.value("replace_area", &area_rec::replace_area);
  m.value("replace_extension", &area_rec::replace_ext);
  report_kept(diag, "area " + cp437_to_utf8(t.tag), m.kept());
}

void merge_link(const user_rec& t, const user_rec* s, user_rec& out, diagnostics& diag) {
  field_merge<user_rec> m(t, s, out);
  m.value("name", &user_rec::name);
  // Starts at 1 because slot 0 is the main address, the key that matched the records.
  for (int i = 1; i < MAX_USER_ADDR; ++i) m.value_of("addresses", t.addr[i], s ? &s->addr[i] : nullptr, out.addr[i]);
  m.value("password", &user_rec::password);
  m.value("account_log", &user_rec::account_name);
  m.value("level", &user_rec::level);
  m.bits("default_mode", &user_rec::default_mode);
  m.bits("netmail", &user_rec::netmail_flags);
  m.bits("flags", &user_rec::state);
  m.bits("rights", &user_rec::rights);
  // Each element is a set of bits, so a group the sysop grants leaves alone what the program
  // changed for other groups. The same index is used in all three records, so their lists must be
  // equally long.
  for (size_t i = 0; i < t.groups.size(); ++i)
    m.bits_of("groups", t.groups[i], s ? &s->groups[i] : nullptr, out.groups[i]);
  m.value("creation_group", &user_rec::creation_group);
  m.value("packer", &user_rec::packer);
  m.value("compression", &user_rec::compression);
  m.value("robot", &user_rec::robot_name);
  report_kept(diag, "link " + full_addr_text(t.addr[0]), m.kept());
}

// Records by key: first record of each key (keys are unique in the text; the
// files may, against the rules, hold a key twice: the first one counts).
template <typename Rec, typename KeyFn>
std::map<std::string, const Rec*> index_of(const std::vector<Rec>& recs, KeyFn key) {
  // emplace does not replace an existing entry, which is what makes the first record count. The
  // map points into recs, so that vector must not grow or move while the map is in use.
  std::map<std::string, const Rec*> out;
  for (const Rec& r : recs) out.emplace(key(r), &r);
  return out;
}

std::string group_key(const group_rec& g) { return std::to_string(g.number); }
// merge_subs looks up deleted areas by the same upper-case form; the two must stay alike.
std::string area_key(const area_rec& a) { return upper_copy(a.tag); }
std::string link_key(const link_entry& l) { return full_addr_text(l.rec.addr[0]); }

template <typename Rec>
const Rec* lookup(const std::map<std::string, const Rec*>& index, const std::string& key) {
  auto it = index.find(key);
  return it == index.end() ? nullptr : it->second;
}

// Merges one kind of record. merge_fn(text, snap, out) merges text-owned
// fields into out (the files' record). Returns the keys the sysop deleted.
template <typename Rec, typename KeyFn, typename MergeFn>
std::set<std::string> merge_records(const std::vector<Rec>& text, const std::vector<Rec>* snap,
                                    const std::vector<Rec>& files, std::vector<Rec>& out, KeyFn key, MergeFn merge_fn,
                                    const char* what, diagnostics& diag) {
  auto text_index = index_of(text, key);
  auto file_index = index_of(files, key);
  std::map<std::string, const Rec*> snap_index;
  // Without a snapshot the index stays empty, so no record can count as deleted.
  if (snap) snap_index = index_of(*snap, key);
  std::set<std::string> deleted;
  for (const Rec& t : text) {
    const Rec* f = lookup(file_index, key(t));
    // Taken whole from the text, even when the snapshot has it: a group, area or link that
    // vanished from the files comes back.
    if (!f) {
      out.push_back(t);
      continue;
    }
    // Starting from the files' record keeps the counters and other fields that merge_fn does not
    // touch.
    Rec merged = *f;
    merge_fn(t, lookup(snap_index, key(t)), merged);
    out.push_back(std::move(merged));
  }
  for (const Rec& f : files) {
    std::string k = key(f);
    // The index points to the first record of a key, so a different address means a later one.
    // This has to come before the tests by key: if the text holds the key, the second record would
    // otherwise be dropped without a word.
    if (lookup(file_index, k) != &f) {
      // The program allows a second record of a key; the text cannot hold it.
      diag.warning(0, std::string("kept a second ") + what + " " + k + " of the files; the text can hold only one");
      out.push_back(f);
      continue;
    }
    // Already merged in the loop above.
    if (lookup(text_index, k)) continue;
    // The text had it at the last compile and no longer does, so the sysop took it out.
    if (lookup(snap_index, k)) {
      diag.note(std::string("removed ") + what + " " + k + ": it was deleted from the text");
      deleted.insert(k);
      continue;
    }
    // Neither the text nor the snapshot knows it. Without a snapshot, every record missing from
    // the text ends here and is kept.
    diag.warning(0, std::string("kept ") + what + " " + k +
                        " that the files hold and the text does not (made by the program);"
                        " add it to the text (kestov-setup dump shows it)");
    out.push_back(f);
  }
  return deleted;
}

// Null means that the link itself is missing, an empty list that it has no subscriptions;
// merge_subs treats the two differently.
const std::vector<userarea_rec>* subs_of(const std::map<std::string, const link_entry*>& index, const std::string& key) {
  const link_entry* l = lookup(index, key);
  return l ? &l->subs : nullptr;
}

const userarea_rec* find_sub(const std::vector<userarea_rec>* subs, const std::string& tag) {
  if (!subs) return nullptr;
  for (const userarea_rec& e : *subs)
    if (equal_nocase(e.tag, tag)) return &e;
  return nullptr;
}

// The subscriptions of one merged link.
std::vector<userarea_rec> merge_subs(const std::string& link, const std::vector<userarea_rec>* text,
                                     const std::vector<userarea_rec>* snap, const std::vector<userarea_rec>* files,
                                     const std::set<std::string>& deleted_areas, diagnostics& diag) {
  std::vector<userarea_rec> out;
  if (text) {
    for (const userarea_rec& t : *text) {
      const userarea_rec* s = find_sub(snap, t.tag);
      const userarea_rec* f = find_sub(files, t.tag);
      // Only a list that exists can show that the robot removed something. If files is null, the
      // subscription is taken from the text.
      if (s && !f && files) {
        diag.note("link " + link + ": " + cp437_to_utf8(t.tag) +
                  " stays unlinked: the link unlinked it by request since the last compile");
        continue;
      }
      userarea_rec e = t;
      // Without a snapshot entry the text's mode stands, even if the files hold another one.
      if (f && s) {
        // The tags were matched without regard to case; if the text's spelling is unchanged, the
        // files' spelling stays.
        if (e.tag == s->tag) e.tag = f->tag;
        // The same rule as in bits_of. Snapshot 3, text 3, files 1: nothing changed in the text,
        // so 1 stays and is noted. Snapshot 3, text 1, files 3: bit 2 changed, and the result is
        // 1.
        uint16_t changed = t.mode ^ s->mode;
        e.mode = static_cast<uint16_t>((f->mode & ~changed) | (t.mode & changed));
        if (e.mode != t.mode)
          diag.note("link " + link + ": " + cp437_to_utf8(t.tag) + ": kept the mode the program set");
      }
      out.push_back(e);
    }
  }
  if (files) {
    for (const userarea_rec& f : *files) {
      // Handled in the first loop, either merged or left out as unlinked.
      if (find_sub(text, f.tag)) continue;
      // Catches what the snapshot test below cannot: a subscription the robot added after the last
      // compile to an area that the sysop has now deleted.
      if (deleted_areas.count(upper_copy(f.tag))) continue;
      if (find_sub(snap, f.tag)) continue;  // removed from the text since the last compile
      // If the text lacks the whole link, merge_records has already warned about it, so its
      // subscriptions are kept without a note each.
      if (text)
        diag.note("link " + link + ": kept the subscription to " + cp437_to_utf8(f.tag) +
                  " made by request since the last compile");
      out.push_back(f);
    }
  }
  return out;
}

}  // namespace

node_tables merge_tables(const node_tables& text, const node_tables* snapshot, const node_tables& files,
                         diagnostics& diag) {
  node_tables out;
  out.has_cfg = true;
  out.has_userareas = true;
  // kestov-bso's settings are the sysop's alone: the program never changes them.
  out.bso = text.bso;
  if (files.has_cfg) {
    out.cfg = files.cfg;
    // A snapshot without a configuration is passed as null, so its unset fields are not mistaken
    // for what the text once said.
    merge_cfg(text.cfg, snapshot && snapshot->has_cfg ? &snapshot->cfg : nullptr, out.cfg, diag);
  } else {
    // Nothing to keep yet: the text's record also supplies the fields that the program will keep
    // from now on.
    out.cfg = text.cfg;
  }

  merge_records(text.groups, snapshot ? &snapshot->groups : nullptr, files.groups, out.groups, group_key,
                [&](const group_rec& t, const group_rec* s, group_rec& o) { merge_group(t, s, o, diag); }, "group",
                diag);
  // The areas come before the subscriptions because merge_subs needs the deleted tags. For groups
  // and links the returned set is not used.
  std::set<std::string> deleted_areas = merge_records(
      text.areas, snapshot ? &snapshot->areas : nullptr, files.areas, out.areas, area_key,
      [&](const area_rec& t, const area_rec* s, area_rec& o) { merge_area(t, s, o, diag); }, "area", diag);

  std::vector<link_entry> merged_links;
  merge_records(text.links, snapshot ? &snapshot->links : nullptr, files.links, merged_links, link_key,
                [&](const link_entry& t, const link_entry* s, link_entry& o) {
                  // Only the link's record is merged here. The subscriptions that come along with
                  // the copied entry are replaced in the loop below.
                  merge_link(t.rec, s ? &s->rec : nullptr, o.rec, diag);
                },
                "link", diag);

  // These point into the three input tables, not into merged_links, so changing the merged entries
  // does not disturb them.
  auto text_index = index_of(text.links, link_key);
  auto file_index = index_of(files.links, link_key);
  std::map<std::string, const link_entry*> snap_index;
  if (snapshot) snap_index = index_of(snapshot->links, link_key);
  for (link_entry& l : merged_links) {
    std::string k = link_key(l);
    // Without a subscription file the list is unknown, not empty. Passing an empty list would make
    // each subscription found in both text and snapshot look as if the link had cancelled it, and
    // all of them would be lost.
    const std::vector<userarea_rec>* file_subs = files.has_userareas ? subs_of(file_index, k) : nullptr;
    l.subs = merge_subs(k, subs_of(text_index, k), subs_of(snap_index, k), file_subs, deleted_areas, diag);
  }
  out.links = std::move(merged_links);
  // Has to be last: the merge leaves the text's order with the files' own records appended.
  sort_tables(out);
  return out;
}

}  // namespace kestov::setup
