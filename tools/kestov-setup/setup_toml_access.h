// Reading one table of the text file: each value is checked for its type, its
// range and the width of the field it goes into, and every failure is reported
// with the line of the value. Keys a table does not know are reported too, so
// that a misspelt key never passes silently.
#pragma once

#include <toml++/toml.h>

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "config/ftn_addr.h"
#include "setup_diag.h"
#include "setup_names.h"
#include "setup_paths.h"

namespace kestov::setup {

int line_of(const toml::node& node);

class section {
 public:
  // tbl may be null (the table is absent: every key counts as missing).
  section(diagnostics& diag, const toml::table* tbl, std::string where, int line);

  const std::string& where() const { return where_; }
  int line() const { return line_; }
  bool present() const { return tbl_ != nullptr; }
  // The line of a key's value, or the table's line when the key is absent.
  int line_of_key(const char* key) const;
  bool has(const char* key) const;
  // Marks a key as read and returns its node (nullptr when absent).
  const toml::node* take(const char* key);
  void error(const char* key, const std::string& text);
  void error_at(int line, const std::string& text);
  void warning(const char* key, const std::string& text);

  // A text in code page 437 of at most width - 1 bytes. Absent: the default.
  std::string text(const char* key, size_t width, const std::string& def = "");
  // One character, or 0 for "" or an absent key.
  char character(const char* key);
  uint32_t number(const char* key, uint32_t max, uint32_t def = 0);
  int32_t signed_number(const char* key, int32_t min, int32_t max, int32_t def = 0);
  bool boolean(const char* key, bool def = false);
  // Seconds since 1970: an offset date-time (2024-05-01T10:00:00Z) or a number.
  uint32_t time(const char* key);
  // A full address (2:240/5.1); "" or absent gives the all-zero address.
  ftn_addr address(const char* key, bool required = false);
  // A list of addresses into slots ("" keeps a slot empty).
  // valid is cleared when an entry is no address.
  std::vector<ftn_addr> address_list(const char* key, size_t max, bool& valid);
  // An array of flag names of the set (numbers name raw bits).
  uint32_t flags(const char* key, const flag_set& set);
  // Flag names that may come from any of several sets; each name goes to its
  // own set's value, numbers to the first set.
  void flags_any(const char* key, const std::vector<const flag_set*>& sets, std::vector<uint32_t*> values);
  std::string path(const char* key, path_kind kind, size_t max_chars, bool required);

  // A sub-table (nullptr when absent or of another type, which is reported).
  const toml::table* table(const char* key);
  const toml::array* array(const char* key);

  // Reports every key that was not taken.
  void finish();

 private:
  bool check_type(const char* key, bool ok, const char* expected);

  diagnostics& diag_;
  const toml::table* tbl_;
  std::string where_;
  int line_;
  std::set<std::string> taken_;
};

// Code page 437 text of a UTF-8 string, or nothing when a character has no
// code page 437 byte or the text holds a zero byte.
std::optional<std::string> to_cp437(const std::string& utf8);

}  // namespace kestov::setup
