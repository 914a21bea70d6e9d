/*
 * Converts a node's configuration between the bytes of its five files and the records in memory,
 * puts the records in order, and packs the five images into one snapshot. Reading goes through
 * decode_tables, which needs the links decoded before the subscription blocks can be attached to
 * them. Writing goes through encode_tables, which takes the records in the order it finds them, so
 * sort_tables has to run first where the order matters. The snapshot functions handle whole images
 * and never look inside them. They must walk the images in the same sequence, since nothing in the
 * bytes names them.
 */
#include "setup_tables.h"

#include <algorithm>
#include <cstring>

#include "platform/cp437.h"
#include "util/coding.h"
#include "util/program_id.h"
#include "util/text.h"

namespace kestov::setup {

namespace {

const uint8_t* bytes_of(const std::string& s) { return reinterpret_cast<const uint8_t*>(s.data()); }

// A missing image and an empty one both give an empty vector, so the difference is lost here.
template <typename Rec>
std::vector<Rec> decode_records(const std::optional<std::string>& image, size_t disk_size,
                                void (*decode)(const uint8_t*, Rec&)) {
  std::vector<Rec> out;
  if (!image) return out;
  // The division drops a partial record at the end: 2000 bytes in slots of 950 give 2 records, and
  // the last 100 bytes are ignored.
  size_t count = image->size() / disk_size;
  out.resize(count);
  for (size_t i = 0; i < count; ++i) decode(bytes_of(*image) + i * disk_size, out[i]);
  return out;
}

// The first link holding the address among its six addresses (empty slots
// never match), as the program's find_user.
link_entry* link_holding(std::vector<link_entry>& links, const ftn_addr& addr) {
  for (link_entry& l : links)
    if (addr_in_list(addr, l.rec.addr.data(), MAX_USER_ADDR)) return &l;
  return nullptr;
}

void decode_subscriptions(const std::string& image, std::vector<link_entry>& links,
                          std::vector<std::string>& problems) {
  size_t pos = 0;
  while (pos + USERAREA_HEADER_SIZE <= image.size()) {
    userarea_header h;
    decode_userarea_header(bytes_of(image) + pos, h);
    pos += USERAREA_HEADER_SIZE;
    size_t need = static_cast<size_t>(h.count) * USERAREA_REC_SIZE;
    // The count in the header decides how much must follow. With 14 bytes left and one entry of 52
    // announced, the block is given up, and subscriptions the link got from an earlier block stay.
    if (pos + need > image.size()) {
      problems.push_back("USERAREA.KV ends inside the block of " + format_addr(h.addr) + "; the block is ignored");
      return;
    }
    std::vector<userarea_rec> entries(h.count);
    for (size_t i = 0; i < h.count; ++i) decode_userarea(bytes_of(image) + pos + i * USERAREA_REC_SIZE, entries[i]);
    // The position moves on whether or not a link owns the block, otherwise the next header would
    // be read from the middle of the entries.
    pos += need;
    // The assignment replaces the list, so a later block with a count of 0 empties it.
    if (link_entry* l = link_holding(links, h.addr)) l->subs = std::move(entries);
  }
  if (pos != image.size()) problems.push_back("USERAREA.KV ends with a partial block header; it is ignored");
}

template <typename Rec>
void encode_records(std::string& out, const std::vector<Rec>& recs, size_t rec_size, size_t disk_size,
                    void (*encode)(const Rec&, uint8_t*)) {
  out.assign(recs.size() * disk_size, '\0');
  // One buffer serves all records, so encode must fill all rec_size bytes, or bytes of the record
  // before it would be written again. The slot beyond rec_size keeps the zeros from assign, which
  // requires rec_size to be no larger than disk_size.
  std::vector<uint8_t> buf(rec_size);
  for (size_t i = 0; i < recs.size(); ++i) {
    encode(recs[i], buf.data());
    std::memcpy(out.data() + i * disk_size, buf.data(), rec_size);
  }
}

constexpr char SNAPSHOT_SIGNATURE[] = "kestov-setup snapshot 1\n";
// Stands in the length field for a file that does not exist; an empty file has length 0.
constexpr uint32_t MISSING = 0xFFFFFFFF;

}  // namespace

cfg_rec new_cfg_rec() {
  cfg_rec c;
  c.signature = PROGRAM_NAME;
  return c;
}

node_tables decode_tables(const table_images& images, std::vector<std::string>& problems) {
  node_tables node;
  if (images.cfg) {
    node.has_cfg = true;
    if (images.cfg->size() < CFG_SIZE) {
      problems.push_back("KESTOV.CFG is shorter than its record; its missing part counts as zero bytes");
      // The decoder gets a bare pointer without a length, so a short image is padded first to keep
      // it from reading past the end.
      std::string padded = *images.cfg;
      padded.resize(CFG_SIZE, '\0');
      decode_cfg(bytes_of(padded), node.cfg);
    } else {
      decode_cfg(bytes_of(*images.cfg), node.cfg);
    }
  }
  node.groups = decode_records<group_rec>(images.groups, GROUP_DISK_SIZE, decode_group);
  node.areas = decode_records<area_rec>(images.areas, AREA_DISK_SIZE, decode_area);
  for (user_rec& u : decode_records<user_rec>(images.users, USER_DISK_SIZE, decode_user))
    node.links.push_back(link_entry{std::move(u), {}});
  if (images.userareas) {
    node.has_userareas = true;
    decode_subscriptions(*images.userareas, node.links, problems);
  }
  return node;
}

table_images encode_tables(const node_tables& node) {
  // All five images get a value here, whatever has_cfg and has_userareas say.
  table_images out;
  std::string cfg(CFG_SIZE + CFG_FILL, '\0');
  encode_cfg(node.cfg, reinterpret_cast<uint8_t*>(cfg.data()));
  out.cfg = std::move(cfg);
  out.groups.emplace();
  encode_records(*out.groups, node.groups, GROUP_REC_SIZE, GROUP_DISK_SIZE, encode_group);
  out.areas.emplace();
  encode_records(*out.areas, node.areas, AREA_REC_SIZE, AREA_DISK_SIZE, encode_area);
  std::vector<user_rec> users;
  for (const link_entry& l : node.links) users.push_back(l.rec);
  out.users.emplace();
  encode_records(*out.users, users, USER_REC_SIZE, USER_DISK_SIZE, encode_user);

  std::string subs;
  for (const link_entry& l : node.links) {
    uint8_t header[USERAREA_HEADER_SIZE];
    // The block carries the main address only, and the count goes into 16 bits.
    encode_userarea_header(userarea_header{l.rec.name, l.rec.addr[0], static_cast<uint16_t>(l.subs.size())}, header);
    subs.append(reinterpret_cast<const char*>(header), sizeof header);
    for (const userarea_rec& e : l.subs) {
      uint8_t entry[USERAREA_REC_SIZE];
      encode_userarea(e, entry);
      subs.append(reinterpret_cast<const char*>(entry), sizeof entry);
    }
  }
  out.userareas = std::move(subs);
  return out;
}

void sort_tables(node_tables& node) {
  std::stable_sort(node.groups.begin(), node.groups.end(),
                   [](const group_rec& a, const group_rec& b) { return compare_nocase(a.name, b.name) < 0; });
  std::stable_sort(node.areas.begin(), node.areas.end(),
                   [](const area_rec& a, const area_rec& b) { return compare_nocase(a.tag, b.tag) < 0; });
  // Record and subscriptions move together as one entry, so the users and the subscription blocks
  // are later written in the same link order.
  std::stable_sort(node.links.begin(), node.links.end(), [](const link_entry& a, const link_entry& b) {
    return compare_addr(a.rec.addr[0], b.rec.addr[0]) < 0;
  });
  for (link_entry& l : node.links)
    std::stable_sort(l.subs.begin(), l.subs.end(),
                     [](const userarea_rec& a, const userarea_rec& b) { return compare_nocase(a.tag, b.tag) < 0; });
}

std::string encode_snapshot(const table_images& images) {
  std::string out = SNAPSHOT_SIGNATURE;
  for (const std::optional<std::string>* image :
       {&images.cfg, &images.groups, &images.areas, &images.users, &images.userareas}) {
    uint8_t len[4];
    put_u32(len, 0, *image ? static_cast<uint32_t>((*image)->size()) : MISSING);
    out.append(reinterpret_cast<const char*>(len), 4);
    if (*image) out += **image;
  }
  return out;
}

bool decode_snapshot(const std::string& bytes, table_images& images) {
  // The terminating zero of the array is not part of the file, which leaves 24 bytes.
  const size_t sig = sizeof SNAPSHOT_SIGNATURE - 1;
  if (bytes.compare(0, sig, SNAPSHOT_SIGNATURE) != 0) return false;
  size_t pos = sig;
  table_images out;
  for (std::optional<std::string>* image : {&out.cfg, &out.groups, &out.areas, &out.users, &out.userareas}) {
    if (pos + 4 > bytes.size()) return false;
    uint32_t len = get_u32(bytes_of(bytes), pos);
    pos += 4;
    if (len == MISSING) continue;
    // Comparing with the bytes left avoids adding an unchecked length to pos; pos is at most the
    // size here, so the subtraction cannot wrap.
    if (len > bytes.size() - pos) return false;
    *image = bytes.substr(pos, len);
    pos += len;
  }
  if (pos != bytes.size()) return false;
  // The caller's images change only after the whole file has been accepted.
  images = std::move(out);
  return true;
}

}  // namespace kestov::setup
