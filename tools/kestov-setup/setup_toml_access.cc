/*
 * Gives typed, checked access to one table of the parsed text. The reading methods fetch their
 * node through take, which notes the key as known; they report a bad value with its line and then
 * return a default or empty value, so that reading goes on and one run can show several errors. A
 * returned value therefore does not prove that the text was right; the diagnostics tell that.
 * After the last key has been read, finish reports the keys nobody asked for.
 */
#include "setup_toml_access.h"

#include "platform/cp437.h"

namespace kestov::setup {

int line_of(const toml::node& node) { return static_cast<int>(node.source().begin.line); }

std::optional<std::string> to_cp437(const std::string& utf8) {
  // TOML can write a zero character as an escape; it is refused before the conversion.
  if (utf8.find('\0') != std::string::npos) return std::nullopt;
  std::string cp = utf8_to_cp437(utf8);
  // Converting back reveals a loss: a character that code page 437 lacks does not return as
  // itself, so the texts differ.
  if (cp437_to_utf8(cp) != utf8) return std::nullopt;
  return cp;
}

// The table may be null: each key then counts as absent and finish has nothing to report. It is
// kept by pointer, so the parsed text must outlive the section. The line serves for messages about
// keys that are not there.
section::section(diagnostics& diag, const toml::table* tbl, std::string where, int line)
    : diag_(diag), tbl_(tbl), where_(std::move(where)), line_(line) {}

int section::line_of_key(const char* key) const {
  if (tbl_)
    if (const toml::node* n = tbl_->get(key)) return line_of(*n);
  return line_;
}

// Does not mark the key as known; a key that is only tested here is still reported by finish.
bool section::has(const char* key) const { return tbl_ && tbl_->get(key); }

const toml::node* section::take(const char* key) {
  // Noted before any check and even when the key is absent, so a value of the wrong type gets its
  // own error and not an "unknown key" on top.
  taken_.insert(key);
  return tbl_ ? tbl_->get(key) : nullptr;
}

void section::error(const char* key, const std::string& text) {
  diag_.error(line_of_key(key), where_ + ": " + key + ": " + text);
}

void section::error_at(int line, const std::string& text) { diag_.error(line, where_ + ": " + text); }

void section::warning(const char* key, const std::string& text) {
  diag_.warning(line_of_key(key), where_ + ": " + key + ": " + text);
}

bool section::check_type(const char* key, bool ok, const char* expected) {
  if (ok) return true;
  error(key, std::string("must be ") + expected);
  return false;
}

std::string section::text(const char* key, size_t width, const std::string& def) {
  const toml::node* n = take(key);
  if (!n) return def;
  if (!check_type(key, n->is_string(), "a text in quotes")) return def;
  std::optional<std::string> cp = to_cp437(n->as_string()->get());
  if (!cp) {
    error(key, "holds a character that code page 437 does not have");
    return def;
  }
  // The width includes one byte for the terminator, so a width of 36 takes 35 characters; it must
  // be at least 1. The length is counted after conversion: "ä" is two bytes in UTF-8 but counts as
  // one here.
  if (cp->size() > width - 1) {
    error(key, "too long for its field (" + std::to_string(cp->size()) + " characters, at most " +
                   std::to_string(width - 1) + ")");
    return def;
  }
  return *cp;
}

// Returns 0 for a missing key, for "" and after an error; only the last is reported.
char section::character(const char* key) {
  const toml::node* n = take(key);
  if (!n) return 0;
  if (!check_type(key, n->is_string(), "a text of one character")) return 0;
  std::optional<std::string> cp = to_cp437(n->as_string()->get());
  if (!cp || cp->size() > 1) {
    error(key, "must be one character of code page 437 (or \"\" for none)");
    return 0;
  }
  return cp->empty() ? 0 : (*cp)[0];
}

uint32_t section::number(const char* key, uint32_t max, uint32_t def) {
  const toml::node* n = take(key);
  if (!n) return def;
  if (!check_type(key, n->is_integer(), "a whole number")) return def;
  // The range is checked on the 64-bit value before narrowing, so 4294967296 is refused and does
  // not turn into 0.
  int64_t v = n->as_integer()->get();
  if (v < 0 || v > static_cast<int64_t>(max)) {
    error(key, "must be a number from 0 to " + std::to_string(max));
    return def;
  }
  return static_cast<uint32_t>(v);
}

int32_t section::signed_number(const char* key, int32_t min, int32_t max, int32_t def) {
  const toml::node* n = take(key);
  if (!n) return def;
  if (!check_type(key, n->is_integer(), "a whole number")) return def;
  int64_t v = n->as_integer()->get();
  if (v < min || v > max) {
    error(key, "must be a number from " + std::to_string(min) + " to " + std::to_string(max));
    return def;
  }
  return static_cast<int32_t>(v);
}

bool section::boolean(const char* key, bool def) {
  const toml::node* n = take(key);
  if (!n) return def;
  if (!check_type(key, n->is_boolean(), "true or false")) return def;
  return n->as_boolean()->get();
}

// Takes either seconds since 1970 or a TOML date and time. A missing key gives 0, the same value
// as the start of 1970.
uint32_t section::time(const char* key) {
  const toml::node* n = take(key);
  if (!n) return 0;
  if (n->is_integer()) {
    int64_t v = n->as_integer()->get();
    if (v < 0 || v > 0xFFFFFFFFll) {
      error(key, "must be a time from 1970 to 2106");
      return 0;
    }
    return static_cast<uint32_t>(v);
  }
  // A local date and time without an offset names no definite moment, so it is refused.
  if (!n->is_date_time() || !n->as_date_time()->get().offset) {
    error(key, "must be a date and time with its offset from UTC (2024-05-01T10:00:00Z) or seconds since 1970");
    return 0;
  }
  const toml::date_time& dt = n->as_date_time()->get();
  civil_time t{dt.date.year, dt.date.month, dt.date.day, dt.time.hour, dt.time.minute, dt.time.second};
  // The offset is what local time is ahead of UTC, so it is subtracted: 12:00 at +02:00 is 120
  // minutes ahead and gives 10:00 UTC. Fractions of a second are dropped.
  int64_t seconds = seconds_from_civil(t) - static_cast<int64_t>(dt.offset->minutes) * 60;
  // Checked after the offset is applied, as it can move a time out of range:
  // 1970-01-01T00:30:00+01:00 gives 1800 - 3600 = -1800.
  if (seconds < 0 || seconds > 0xFFFFFFFFll) {
    error(key, "must be a time from 1970 to 2106");
    return 0;
  }
  return static_cast<uint32_t>(seconds);
}

namespace {

bool read_addr(const toml::node& n, ftn_addr& out, std::string& problem) {
  if (!n.is_string()) {
    problem = "must be an address in quotes (\"2:240/5.1\")";
    return false;
  }
  const std::string& s = n.as_string()->get();
  // An empty text is a valid entry and means an empty slot.
  if (s.empty()) {
    out = ftn_addr{};
    return true;
  }
  if (!parse_full_addr(s, out)) {
    problem = "\"" + s + "\" is no address; write zone:net/node or zone:net/node.point, numbers 0-65535";
    return false;
  }
  return true;
}

}  // namespace

ftn_addr section::address(const char* key, bool required) {
  const toml::node* n = take(key);
  ftn_addr a;
  if (!n) {
    // There is no node to take a line from, so the error points at the section's own line.
    if (required) error_at(line_, std::string(key) + " is missing");
    return a;
  }
  std::string problem;
  if (!read_addr(*n, a, problem)) error(key, problem);
  return a;
}

// A missing key gives an empty list with valid still true; a caller that needs at least one
// address has to check for that itself. Too many entries reject the whole list.
std::vector<ftn_addr> section::address_list(const char* key, size_t max, bool& valid) {
  valid = true;
  std::vector<ftn_addr> out;
  const toml::node* n = take(key);
  if (!n) return out;
  if (!check_type(key, n->is_array(), "a list of addresses ([\"2:240/5\", \"2:240/5.1\"])")) {
    valid = false;
    return out;
  }
  const toml::array& arr = *n->as_array();
  if (arr.size() > max) {
    error(key, "holds " + std::to_string(arr.size()) + " addresses, at most " + std::to_string(max) + " fit");
    valid = false;
    return out;
  }
  for (const toml::node& item : arr) {
    ftn_addr a;
    std::string problem;
    if (!read_addr(item, a, problem)) {
      diag_.error(line_of(item), where_ + ": " + key + ": " + problem);
      valid = false;
    }
    // A bad entry is added as well, so the entries behind it keep their positions; other settings
    // may refer to an address by its index.
    out.push_back(a);
  }
  return out;
}

uint32_t section::flags(const char* key, const flag_set& set) {
  uint32_t value = 0;
  flags_any(key, {&set}, {&value});
  return value;
}

// The two lists run in parallel: a name found in sets[i] sets its bit in *values[i]. Both need the
// same length and at least one element. Bits are only added, so the caller must initialise the
// values. Plain numbers go to the first set alone.
void section::flags_any(const char* key, const std::vector<const flag_set*>& sets, std::vector<uint32_t*> values) {
  const toml::node* n = take(key);
  if (!n) return;
  if (!check_type(key, n->is_array(), "a list of names ([\"NAME\", ...])")) return;
  const flag_set& own = *sets.front();
  // Shifting a 32-bit value by 32 is undefined, hence the separate case. With 16 bits the limit is
  // 65535, so 0x8000 is accepted even if it has no name.
  uint32_t limit = own.bits >= 32 ? 0xFFFFFFFFu : (1u << own.bits) - 1;
  for (const toml::node& item : *n->as_array()) {
    int line = line_of(item);
    if (item.is_integer()) {
      int64_t v = item.as_integer()->get();
      if (v < 0 || v > static_cast<int64_t>(limit)) {
        diag_.error(line, where_ + ": " + key + ": the number " + std::to_string(v) + " is no " + own.what +
                              " bit (0 to " + std::to_string(limit) + ")");
        // Only this entry is skipped; the rest of the list is still read and checked.
        continue;
      }
      *values.front() |= static_cast<uint32_t>(v);
      continue;
    }
    if (!item.is_string()) {
      diag_.error(line, where_ + ": " + key + ": each entry must be a name in quotes");
      continue;
    }
    const std::string& name = item.as_string()->get();
    bool found = false;
    // The sets are searched in order and the first match ends the search, so a name present in two
    // sets counts for the earlier one.
    for (size_t i = 0; i < sets.size() && !found; ++i) {
      if (std::optional<uint32_t> bit = find_flag(*sets[i], name)) {
        *values[i] |= *bit;
        found = true;
      }
    }
    if (!found) {
      std::string known;
      for (const flag_set* s : sets)
        for (const flag_name& f : s->names) known += (known.empty() ? "" : ", ") + std::string(f.name);
      diag_.error(line, where_ + ": " + key + ": unknown " + own.what + " \"" + name + "\" (known: " + known + ")");
    }
  }
}

// An optional path gives "" whether it is missing, empty or wrong, but only the wrong one is
// reported.
std::string section::path(const char* key, path_kind kind, size_t max_chars, bool required) {
  const toml::node* n = take(key);
  if (!n) {
    if (required) error_at(line_, std::string(key) + " is missing");
    return "";
  }
  if (!check_type(key, n->is_string(), "a path in quotes")) return "";
  const std::string& text = n->as_string()->get();
  if (text.empty()) {
    if (required) error(key, "must not be empty");
    return "";
  }
  path_result r = convert_path(text, kind, max_chars);
  if (!r.error.empty()) {
    error(key, text + ": " + r.error);
    return "";
  }
  // A warning does not stop the path from being used, unlike an error.
  if (!r.warning.empty()) warning(key, text + ": " + r.warning);
  return r.dos;
}

// Null means missing or of the wrong type; the latter has already been reported, so callers can
// treat both as absent.
const toml::table* section::table(const char* key) {
  const toml::node* n = take(key);
  if (!n) return nullptr;
  if (!check_type(key, n->is_table(), "a table")) return nullptr;
  return n->as_table();
}

const toml::array* section::array(const char* key) {
  const toml::node* n = take(key);
  if (!n) return nullptr;
  if (!check_type(key, n->is_array(), "a list")) return nullptr;
  return n->as_array();
}

// Must come after the last read, since a key not yet taken counts as unknown. It looks at this
// table's own keys only; a nested table needs a section of its own.
void section::finish() {
  if (!tbl_) return;
  for (auto&& [k, v] : *tbl_) {
    std::string name(k.str());
    if (!taken_.count(name)) diag_.error(line_of(v), where_ + ": unknown key \"" + name + "\"");
  }
}

}  // namespace kestov::setup
