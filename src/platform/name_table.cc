#include "platform/name_table.h"

#include <algorithm>
#include <cstring>
#include <functional>
#include <stdexcept>

namespace kestov {

namespace {

constexpr size_t MIN_SLOTS = 16;
// A tag's top bits choose the slot, its lowest bit marks the slot taken: at
// most 2^31 slots. The arena is addressed with 32 bits.
constexpr size_t MAX_SLOTS = size_t{1} << 31;
constexpr size_t MAX_ARENA = UINT32_MAX;
// An arena this small keeps its dead bytes; a larger one is compacted once
// they are more than half of it.
constexpr size_t MIN_COMPACT = 4096;

// At most 5/8 of the slots are taken: a lookup of a missing name, the common
// question before a create, then visits some four slots, within one cache
// line of eight mostly.
bool over_load(size_t names, size_t slots) { return names * 8 > slots * 5; }

uint64_t load_word(const char* p) {
  uint64_t w;
  std::memcpy(&w, p, sizeof w);
  return w;
}

// Multiplies and folds the 128-bit product: every input bit reaches the upper
// half, which the tag is taken from.
uint64_t fold_multiply(uint64_t a, uint64_t b) {
  __extension__ using u128 = unsigned __int128;
  u128 product = static_cast<u128>(a) * b;
  return static_cast<uint64_t>(product) ^ static_cast<uint64_t>(product >> 64);
}

// Eight bytes a step; names such as "20001.msg" and "20002.msg", which differ
// in one digit, land far apart.
uint64_t hash_form(std::string_view s) {
  const char* p = s.data();
  size_t n = s.size();
  uint64_t h = 0x243f6a8885a308d3 ^ n;
  while (n > 8) {
    h = fold_multiply(h ^ load_word(p), 0x9e3779b97f4a7c15);
    p += 8;
    n -= 8;
  }
  uint64_t tail = 0;
  if (n > 0) std::memcpy(&tail, p, n);
  return fold_multiply(h ^ tail ^ 0xa0761d6478bd642f, 0xe7037ed1a0b428db);
}

uint32_t tag_of(std::string_view form) { return static_cast<uint32_t>(hash_form(form) >> 32) | 1; }

void put_length(std::string& out, size_t n) {
  while (n >= 0x80) {
    out.push_back(static_cast<char>((n & 0x7f) | 0x80));
    n >>= 7;
  }
  out.push_back(static_cast<char>(n));
}

size_t length_bytes(size_t n) {
  size_t bytes = 1;
  for (; n >= 0x80; n >>= 7) ++bytes;
  return bytes;
}

size_t get_length(const unsigned char*& p) {
  size_t n = 0;
  for (unsigned shift = 0;; shift += 7) {
    unsigned char b = *p++;
    n |= static_cast<size_t>(b & 0x7f) << shift;
    if (b < 0x80) return n;
  }
}

size_t slots_for(size_t names) {
  size_t slots = MIN_SLOTS;
  while (over_load(names, slots)) {
    if (slots >= MAX_SLOTS) throw std::length_error("name_table: too many names");
    slots *= 2;
  }
  return slots;
}

}  // namespace

name_table::record name_table::record_at(uint32_t at) const {
  const char* start = arena_.data() + at;
  const unsigned char* p = reinterpret_cast<const unsigned char*>(start);
  size_t form_length = get_length(p);
  size_t spelling_length = get_length(p);
  const char* form = reinterpret_cast<const char*>(p);
  record r;
  r.form = std::string_view(form, form_length);
  r.spelling = std::string_view(form + form_length, spelling_length);
  r.bytes = static_cast<size_t>(form + form_length + spelling_length - start);
  return r;
}

size_t name_table::find_slot(std::string_view form, uint32_t tag, size_t* free_slot) const {
  if (slots_.empty()) {
    if (free_slot) *free_slot = NONE;
    return NONE;
  }
  size_t m = mask();
  for (size_t i = home(tag);; i = (i + 1) & m) {
    const slot& s = slots_[i];
    if (s.tag == 0) {
      if (free_slot) *free_slot = i;
      return NONE;
    }
    if (s.tag == tag && record_at(s.at).form == form) return i;
  }
}

std::optional<std::string_view> name_table::find(std::string_view form) const {
  if (size_ == 0) return std::nullopt;
  size_t i = find_slot(form, tag_of(form));
  if (i == NONE) return std::nullopt;
  return record_at(slots_[i].at).spelling;
}

bool name_table::in_arena(std::string_view v) const {
  std::less<const char*> before;
  return !v.empty() && !before(v.data(), arena_.data()) && before(v.data(), arena_.data() + arena_.size());
}

uint32_t name_table::append_record(std::string_view form, std::string_view spelling) {
  if (in_arena(form) || in_arena(spelling)) {
    // Views of our own bytes, which growing the arena would move.
    std::string own_form(form), own_spelling(spelling);
    return append_record(own_form, own_spelling);
  }
  size_t bytes = length_bytes(form.size()) + length_bytes(spelling.size()) + form.size() + spelling.size();
  if (arena_.size() + bytes > MAX_ARENA && dead_ > 0) compact();
  if (arena_.size() + bytes > MAX_ARENA) throw std::length_error("name_table: names too long");
  size_t at = arena_.size();
  arena_.reserve(at + bytes);
  put_length(arena_, form.size());
  put_length(arena_, spelling.size());
  arena_.append(form);
  arena_.append(spelling);
  return static_cast<uint32_t>(at);
}

bool name_table::try_emplace(std::string_view form, std::string_view spelling) {
  uint32_t tag = tag_of(form);
  size_t free_slot = NONE;
  if (find_slot(form, tag, &free_slot) != NONE) return false;
  if (over_load(size_ + 1, slots_.size())) {
    rehash(slots_for(size_ + 1));
    find_slot(form, tag, &free_slot);
  }
  slots_[free_slot] = {tag, append_record(form, spelling)};
  ++size_;
  return true;
}

bool name_table::set_spelling(std::string_view form, std::string_view spelling) {
  if (size_ == 0) return false;
  size_t i = find_slot(form, tag_of(form));
  if (i == NONE) return false;
  record old = record_at(slots_[i].at);
  if (old.spelling.size() == spelling.size()) {
    char* there = arena_.data() + (old.spelling.data() - arena_.data());
    if (!spelling.empty()) std::memmove(there, spelling.data(), spelling.size());
    return true;
  }
  uint32_t at = append_record(old.form, spelling);
  dead_ += record_at(slots_[i].at).bytes;  // compact() may have moved the old record
  slots_[i].at = at;
  compact_if_half_dead();
  return true;
}

bool name_table::erase(std::string_view form) {
  if (size_ == 0) return false;
  size_t i = find_slot(form, tag_of(form));
  if (i == NONE) return false;
  remove_slot(i);
  return true;
}

// Backward-shift deletion: the names after the gap that may move into it do,
// so that no probe meets an empty slot before its name, and no tombstones are
// left to slow later probes.
void name_table::remove_slot(size_t i) {
  dead_ += record_at(slots_[i].at).bytes;
  size_t m = mask();
  for (size_t j = (i + 1) & m; slots_[j].tag != 0; j = (j + 1) & m) {
    // The name at j may fill the gap when the gap lies between its home and j.
    if (((j - home(slots_[j].tag)) & m) >= ((j - i) & m)) {
      slots_[i] = slots_[j];
      i = j;
    }
  }
  slots_[i] = slot();
  --size_;
  if (size_ == 0) {
    arena_.clear();
    dead_ = 0;
  } else {
    compact_if_half_dead();
  }
}

void name_table::clear() {
  std::fill(slots_.begin(), slots_.end(), slot());
  size_ = 0;
  arena_.clear();
  dead_ = 0;
}

void name_table::reserve(size_t n) {
  size_t slots = slots_for(n);
  if (slots > slots_.size()) rehash(slots);
}

// The tags alone place the names in the new slots: no name is read or hashed
// again. The arena needs no compacting here: erasing and respelling keep its
// dead bytes at most half of it.
void name_table::rehash(size_t slots) {
  std::vector<slot> grown(slots);
  unsigned bits = 0;
  while ((size_t{1} << bits) < slots) ++bits;
  unsigned shift = 32 - bits;
  size_t m = slots - 1;
  for (const slot& s : slots_) {
    if (s.tag == 0) continue;
    size_t i = s.tag >> shift;
    while (grown[i].tag != 0) i = (i + 1) & m;
    grown[i] = s;
  }
  slots_.swap(grown);
  shift_ = shift;
}

void name_table::compact_if_half_dead() {
  if (arena_.size() >= MIN_COMPACT && dead_ * 2 > arena_.size()) compact();
}

void name_table::compact() {
  std::string live;
  live.reserve(arena_.size() - dead_);
  for (slot& s : slots_) {
    if (s.tag == 0) continue;
    size_t bytes = record_at(s.at).bytes;
    uint32_t at = static_cast<uint32_t>(live.size());
    live.append(arena_, s.at, bytes);
    s.at = at;
  }
  arena_.swap(live);
  dead_ = 0;
}

name_table::layout name_table::stats() const {
  layout l;
  l.slots = slots_.size();
  l.arena_bytes = arena_.size();
  l.dead_bytes = dead_;
  size_t total = 0;
  for (size_t i = 0; i < slots_.size(); ++i) {
    if (slots_[i].tag == 0) continue;
    size_t probe = ((i - home(slots_[i].tag)) & mask()) + 1;
    l.longest_probe = std::max(l.longest_probe, probe);
    total += probe;
  }
  if (size_ > 0) l.mean_probe = static_cast<double>(total) / static_cast<double>(size_);
  return l;
}

name_table::const_iterator::const_iterator(const name_table* table, size_t slot) : table_(table), slot_(slot) {
  skip_empty();
}

void name_table::const_iterator::skip_empty() {
  while (slot_ < table_->slots_.size() && table_->slots_[slot_].tag == 0) ++slot_;
}

name_table::const_iterator::value_type name_table::const_iterator::operator*() const {
  record r = table_->record_at(table_->slots_[slot_].at);
  return {r.form, r.spelling};
}

name_table::const_iterator& name_table::const_iterator::operator++() {
  ++slot_;
  skip_empty();
  return *this;
}

}  // namespace kestov
