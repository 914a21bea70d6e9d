// The names of one directory by their lower-case form, as the remembered
// listings of case_lookup keep them: for every form the entry's own spelling
// where it differs from the form, else nothing. A netmail directory holds
// 100,000 names and more, and every file we create adds one, so the table is
// made for that: open addressing with linear probing over slots of 8 bytes
// (part of the form's hash and where its bytes lie), the bytes of all names in
// one arena. A lookup touches about one cache line of slots and one of names;
// a new name costs no allocation of its own.
#pragma once

#include <cstddef>
#include <cstdint>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kestov {

class name_table {
 public:
  // The spelling kept for form: empty when it is the form itself; nothing
  // when the form is not in the table. Valid until the table next changes.
  std::optional<std::string_view> find(std::string_view form) const;
  // Enters form with its spelling (empty: the form itself) unless the form is
  // there already, which keeps its spelling. Whether it was entered.
  bool try_emplace(std::string_view form, std::string_view spelling);
  // The new spelling of a form that is there (empty: the form itself); false
  // when the form is not there.
  bool set_spelling(std::string_view form, std::string_view spelling);
  // Whether the form was there.
  bool erase(std::string_view form);
  // Empties the table; its slots keep their room for the names to come.
  void clear();
  // Room for n names without growing.
  void reserve(size_t n);
  size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  // Slots in all; the table grows when more than 5/8 of them would be taken.
  size_t slot_count() const { return slots_.size(); }
  // Bytes of names kept, those of names no longer there included.
  size_t arena_bytes() const { return arena_.size(); }

  // Every (form, spelling) pair, in no particular order; the views are valid
  // until the table next changes.
  class const_iterator {
   public:
    using value_type = std::pair<std::string_view, std::string_view>;
    using reference = value_type;
    using difference_type = std::ptrdiff_t;
    using iterator_category = std::input_iterator_tag;

    const_iterator() = default;
    value_type operator*() const;
    const_iterator& operator++();
    const_iterator operator++(int) {
      const_iterator before = *this;
      ++*this;
      return before;
    }
    bool operator==(const const_iterator&) const = default;

   private:
    friend class name_table;
    const_iterator(const name_table* table, size_t slot);
    void skip_empty();
    const name_table* table_ = nullptr;
    size_t slot_ = 0;
  };
  const_iterator begin() const { return const_iterator(this, 0); }
  const_iterator end() const { return const_iterator(this, slots_.size()); }

  // How the table lies, for tests and measurements: slots in all, bytes of
  // the arena and how many of them belong to names no longer there, and the
  // slots a lookup of a name that is there visits (the longest and the mean).
  struct layout {
    size_t slots = 0;
    size_t arena_bytes = 0;
    size_t dead_bytes = 0;
    size_t longest_probe = 0;
    double mean_probe = 0;
  };
  layout stats() const;

 private:
  // tag: the upper half of the form's hash with its lowest bit set, so that 0
  // marks an empty slot; its top bits choose the slot a probe starts at.
  // at: where the form's record starts in the arena.
  struct slot {
    uint32_t tag = 0;
    uint32_t at = 0;
  };
  // A record: the form's length and the spelling's (0: the form itself), each
  // seven bits a byte, then the form's bytes and the spelling's.
  struct record {
    std::string_view form;
    std::string_view spelling;
    size_t bytes = 0;
  };

  static constexpr size_t NONE = SIZE_MAX;

  size_t home(uint32_t tag) const { return static_cast<size_t>(uint64_t{tag} >> shift_); }
  size_t mask() const { return slots_.size() - 1; }
  record record_at(uint32_t at) const;
  // The slot of form, or NONE; free_slot: the empty slot that ended the probe.
  size_t find_slot(std::string_view form, uint32_t tag, size_t* free_slot = nullptr) const;
  bool in_arena(std::string_view v) const;
  uint32_t append_record(std::string_view form, std::string_view spelling);
  void remove_slot(size_t i);
  void rehash(size_t slots);
  void compact_if_half_dead();
  void compact();

  std::vector<slot> slots_;  // a power of two, or none while nothing was entered
  unsigned shift_ = 32;
  size_t size_ = 0;
  std::string arena_;
  size_t dead_ = 0;  // arena bytes of erased names and replaced spellings
};

}  // namespace kestov
