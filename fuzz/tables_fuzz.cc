// The loaders of groups.kv, areas.kv, users.kv and userarea.kv on any bytes: a
// table may be cut short by a full disk, damaged, or written by another tool.
// The input holds the four files in that order, split at FILE_SEPARATOR. Each
// record's codec must give back its bytes, the tables must load (userarea.kv
// may be refused as cut), and every lookup must answer what a plain search of
// the loaded tables answers.
#include <algorithm>
#include <cstring>
#include <set>

#include "config/records.h"
#include "config/tables.h"
#include "fuzz_support.h"
#include "util/text.h"
#include "util/wildcard.h"

using namespace kestov;

namespace {

// Every whole record of a table file decodes and encodes to its bytes.
template <class Rec, class Decode, class Encode>
void check_codec(std::string_view file, size_t disk_size, size_t rec_size, Decode decode, Encode encode) {
  for (size_t at = 0; at + disk_size <= file.size(); at += disk_size) {
    const uint8_t* bytes = reinterpret_cast<const uint8_t*>(file.data()) + at;
    Rec rec;
    decode(bytes, rec);
    std::vector<uint8_t> back(rec_size);
    encode(rec, back.data());
    fuzz::expect(std::memcmp(back.data(), bytes, rec_size) == 0, "a record encodes to the bytes it came from");
  }
}

// find_area on a tag without wildcards finds the first area of that tag.
void check_areas() {
  area_rec a;
  for (int i = 0; get_area_at(i, a); ++i) {
    area_rec before;
    if (i > 0 && get_area_at(i - 1, before))
      fuzz::expect(compare_nocase(before.tag, a.tag) <= 0, "areas are in tag order");
    if (has_wildcards(a.tag)) continue;
    int first = 0;
    while (get_area_at(first, before) && before.tag != a.tag) ++first;
    std::string pattern = a.tag;
    area_rec found;
    int index = 0;
    fuzz::expect(find_area(pattern, found, index) != nullptr && index == first,
                 "an area is found by its tag as the first area of that tag");
  }
}

// A link is found by each of its addresses, as the first link holding it.
void check_users() {
  user_rec u;
  for (int i = 0; get_user_at(i, u); ++i) {
    for (const ftn_addr& addr : u.addr) {
      if (addr.zone == 0) continue;
      int first = 0;
      user_rec other;
      while (get_user_at(first, other) && std::find(other.addr.begin(), other.addr.end(), addr) == other.addr.end())
        ++first;
      user_rec found;
      fuzz::expect(find_user(addr, found) != nullptr && found.addr[0] == other.addr[0] && found.name == other.name,
                   "a link is found by its address as the first link holding it");
    }
  }
}

// The subscriber index answers what find_subscription answers for each link.
void check_subscriptions() {
  std::set<std::string> tags;
  user_rec u;
  for (int i = 0; get_user_at(i, u); ++i)
    if (u.subs)
      for (const userarea_rec& e : u.subs->entries) tags.insert(e.tag);
  for (const std::string& tag : tags) {
    if (has_wildcards(tag)) continue;
    const std::vector<area_subscriber>* subscribers = links_of_area(tag);
    fuzz::expect(subscribers != nullptr, "the subscriber index is there when the subscriptions are");
    size_t next = 0;
    for (int i = 0; get_user_at(i, u); ++i) {
      // A link whose main address an earlier link holds too is that earlier
      // link to every lookup by address: find_subscription answers for it.
      bool held_before = false;
      user_rec earlier;
      for (int k = 0; k < i && get_user_at(k, earlier); ++k)
        if (std::find(earlier.addr.begin(), earlier.addr.end(), u.addr[0]) != earlier.addr.end()) held_before = true;
      get_user_at(i, u);
      if (held_before) {
        if (next < subscribers->size() && (*subscribers)[next].link == i) ++next;
        continue;
      }
      std::string pattern = tag;
      userarea_rec found;
      int index = 0;
      bool subscribed = find_subscription(u, pattern, found, index) != nullptr;
      bool listed = next < subscribers->size() && (*subscribers)[next].link == i;
      fuzz::expect(subscribed == listed, "a link is listed for a tag exactly when it has the subscription");
      if (listed) {
        fuzz::expect((*subscribers)[next].mode == found.mode, "the index holds the subscription's mode");
        ++next;
      }
    }
    fuzz::expect(next == subscribers->size(), "the index lists no link twice or out of order");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::fuzz_node& node = fuzz::fuzz_node::get();
  node.start_input();
  std::vector<std::string_view> files = fuzz::split_files(fuzz::input_bytes(data, size), 4);
  check_codec<group_rec>(files[0], GROUP_DISK_SIZE, GROUP_REC_SIZE, decode_group, encode_group);
  check_codec<area_rec>(files[1], AREA_DISK_SIZE, AREA_REC_SIZE, decode_area, encode_area);
  check_codec<user_rec>(files[2], USER_DISK_SIZE, USER_REC_SIZE, decode_user, encode_user);
  const char* names[] = {"groups.kv", "areas.kv", "users.kv", "userarea.kv"};
  for (size_t i = 0; i < 4; ++i)
    if (!files[i].empty()) node.put(std::string("home/") + names[i], files[i]);

  fuzz::expect(load_groups() == 0 && load_areas() == 0 && load_users() == 0, "the record tables load");
  check_areas();
  check_users();
  if (load_userareas(nullptr) == 0) check_subscriptions();
  return 0;
}
