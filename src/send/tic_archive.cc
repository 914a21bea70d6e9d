#include "send/tic_archive.h"

#include <algorithm>
#include <vector>

#include "config/ftn_addr.h"
#include "config/tables.h"
#include "log/messages.h"
#include "netmail/netmail_reader.h"
#include "netmail/netmail_writer.h"
#include "util/home.h"
#include "platform/dos_error.h"
#include "platform/dos_fs.h"
#include "send/send_frame.h"
#include "send/archivers.h"
#include "util/dir_list.h"
#include "util/file_ops.h"
#include "util/text.h"

namespace kestov {

namespace {

constexpr size_t KEY_DIGITS = 8;

// The key of a link TIC directory: only a name of exactly the eight
// hexadecimal digits that link_tic_dir writes. A directory named otherwise
// (say "1a2b3c4d.old") is the sysop's, and its files are never packed away.
bool read_key(const std::string& name, uint32_t& key) {
  if (name.size() != KEY_DIGITS) return false;
  uint32_t value = 0;
  for (char c : name) {
    int digit;
    if (c >= '0' && c <= '9')
      digit = c - '0';
    else if (c >= 'a' && c <= 'f')
      digit = c - 'a' + 10;
    else if (c >= 'A' && c <= 'F')
      digit = c - 'A' + 10;
    else
      return false;
    value = value << 4 | static_cast<uint32_t>(digit);
  }
  key = value;
  return true;
}

// The link's packer among the configured archivers (name, case ignored), or
// nullptr when it has none or the archiver makes no TIC archives.
const packer_rec* link_packer(const user_rec& link) {
  if (link.packer.empty()) return nullptr;
  for (const packer_rec& p : cfg().packers)
    if (!p.name.empty() && equal_nocase(p.name, link.packer)) return p.letter != 0 ? &p : nullptr;
  return nullptr;
}

// Whether the directory holds a file; a directory left empty (a TIC that
// could not be written) has nothing to pack.
bool holds_files(const std::string& dir) {
  dir_list* list = open_dir_list(dir);
  if (!list) return true;  // let the packer say what is wrong
  bool found = false;
  while (const dir_entry* e = read_dir_entry(list))
    if (!e->name.empty() && e->name[0] != '.' && !(e->mode & DIR_MODE_DIRECTORY)) found = true;
  close_dir_list(list);
  return found;
}

void remove_link_dir(std::string dir) {
  if (remove_tree(dir, false) != 0) report_delete_error(dir);
  strip_backslash(dir);
  if (dos_rmdir(dir) != 0) report_delete_error(add_backslash(dir));
}

void pack_link_dir(const std::string& dir, uint32_t key, const user_rec& link, const packer_rec& packer,
                   const std::string& sender) {
  std::string archive = tic_archive_name(key, link.compression, packer.letter);
  bool existed = dos_exists(archive);
  // A new archive gets its attach message before it is made: a run stopped
  // in between leaves a message for an archive the next run makes, never an
  // archive that no message sends. (One that exists has its message waiting.)
  int32_t attach = 0;
  if (!existed) {
    ftn_addr_domain origin;
    select_aka(origin, link.addr[0]);
    if (make_attach(archive, origin, link, sender, true, &attach) != 0) return;  // the TICs wait
  }
  int result = run_archiver(archive, dir, {}, packer.name, true);
  // A packer that reports success without leaving an archive must not cost
  // the TICs.
  if (result == 0 && !dos_exists(archive)) {
    result = 1;
    sys_errno = DOS_ENOENT;
  }
  if (result != 0) {
    int error = sys_errno;
    if (attach != 0 && !dos_exists(archive) && delete_netmail(cfg().netmail_dir, attach) != 0)
      report_delete_error(netmail_path(cfg().netmail_dir, attach));
    sys_errno = error;
  }
  if (result == 2) {
    failure_msg("Kann \"%s\" nicht bearbeiten! Unbekannter Packer.", archive.c_str());
    return;
  }
  if (result != 0) {
    failure_msg("Kann \"%s\" nicht packen! Fehler Nr.%i: %s.", archive.c_str(), sys_errno, error_text());
    return;
  }
  remove_link_dir(dir);
}

}  // namespace

std::string link_tic_dir(const ftn_addr& main_address) {
  return lower_copy(str_printf("%s%08lx\\", cfg().outbound_dir.c_str(), static_cast<unsigned long>(addr_hash(main_address))));
}

std::string tic_archive_name(uint32_t key, uint16_t compression, char letter) {
  const char* outbound = cfg().outbound_dir.c_str();
  unsigned long k = key;
  if (compression == COMPRESSION_LETTER_FORM) return lower_copy(str_printf("%s%08lx.%cic", outbound, k, letter));
  std::string name;
  for (int n = 0; n <= MAX_ARCHIVE_NUMBER; ++n) {
    name = lower_copy(str_printf("%s%08lx.%c%xc", outbound, k, letter, static_cast<unsigned>(n)));
    if (cfg().bundle_limit == 0) break;
    dos_stat_info st;
    if (dos_stat(name, st) != 0 || st.size < static_cast<int64_t>(cfg().bundle_limit) * 1024) break;
  }
  return name;
}

int pack_tic_dirs() {
  std::string sender = attach_sender_name();
  // The outbound holds a TIC for every copy sent without an archive: only
  // the names that can be a link's TIC directory are looked at closer.
  std::vector<std::string> names;
  uint64_t generation = 0;
  if (dos_dir_names(cfg().outbound_dir, names, generation) != 0) {
    report_open_error(cfg().outbound_dir);
    return 1;
  }
  for (std::string& name : names) name = lower_copy(name);
  std::sort(names.begin(), names.end());
  bool announced = false;
  for (const std::string& name : names) {
    uint32_t key = 0;
    user_rec link;
    if (!read_key(name, key) || !find_user_by_hash(key, link)) continue;
    dos_stat_info st;
    if (dos_stat(cfg().outbound_dir + name, st) != 0 || !st.is_dir) continue;
    const packer_rec* packer = link_packer(link);
    if (!packer) continue;
    if (!announced) {
      msg_out(2, "Komprimiere TICs.");
      announced = true;
    }
    std::string dir = cfg().outbound_dir + name + "\\";
    if (!holds_files(dir)) {
      strip_backslash(dir);
      dos_rmdir(dir);
      continue;
    }
    pack_link_dir(dir, key, link, *packer, sender);
  }
  return 0;
}

}  // namespace kestov
