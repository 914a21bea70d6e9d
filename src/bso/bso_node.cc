/*
 * Turns the stored outbound settings into a checked layout from which paths can be built. Loading
 * goes step by step from the file to its text, its settings and the directory on disk, and stops
 * at the first failure. The layout is filled last, so after a failure it must not be used although
 * the settings may already be. The password lookup relies on those settings and on the user table.
 */
#include "bso/bso_node.h"

#include "bso/bso_files.h"
#include "config/config_file.h"
#include "config/tables.h"
#include "log/messages.h"
#include "platform/dos_error.h"
#include "platform/dos_fs.h"
#include "util/home.h"

namespace kestov {

namespace {

// The last component of a host path, as the disk spells it.
std::string host_name_of(const std::string& dos_dir) {
  // Resolving gives the name in the disk's spelling, which may differ in case from the configured
  // path. A lone "/" is kept by the loop and yields an empty name.
  std::string host = resolve_path(dos_dir);
  while (host.size() > 1 && host.back() == '/') host.pop_back();
  size_t cut = host.rfind('/');
  return cut == std::string::npos ? host : host.substr(cut + 1);
}

}  // namespace

std::string home_file(const char* name) { return home_dir() + name; }

int load_bso_node(bso_node& node) {
  std::string path = home_file(BSO_SETTINGS_FILE);
  // Tested before loading so that a setup never done gets advice on what to do instead of a plain
  // open error.
  if (path_missing(path)) {
    error_msg("Keine BSO-Konfiguration \"%s\": [bso] in kestov.toml eintragen und kestov-setup compile aufrufen.",
              path.c_str());
    return 1;
  }
  std::string text;
  read_status read = load_whole_file(path, text);
  if (read == read_status::missing) report_open_error(path);  // gone since it was found
  if (read != read_status::read) return 1;
  bso_settings_problem problem;
  if (!parse_bso_settings(text, node.settings, problem)) {
    error_msg("\"%s\" Zeile %i ist fehlerhaft; kestov-setup compile schreibt die Datei neu.", path.c_str(),
              problem.line);
    return 1;
  }
  if (node.settings.outbound.empty()) {
    error_msg("\"%s\" nennt kein Outbound: [bso] outbound in kestov.toml eintragen.", path.c_str());
    return 1;
  }
  if (!dir_exists(node.settings.outbound)) {
    // The reason: missing, or no directory.
    if (path_missing(node.settings.outbound) == 0) sys_errno = DOS_ENOTDIR;
    report_labelled_error("BSO Outbound", node.settings.outbound);
    return 1;
  }
  node.layout.outbound = node.settings.outbound;
  node.layout.outbound_name = host_name_of(node.settings.outbound);
  // Zone 0 stands for none given, so the first own address decides.
  node.layout.default_zone = node.settings.zone != 0 ? node.settings.zone : cfg().aka[0].zone;
  return 0;
}

std::string link_packet_password(const bso_node& node, const ftn_addr& addr) {
  user_rec link;
  if (!find_user(addr, link)) return std::string();
  // Looked up under the link's first address even when addr is another of its addresses, so one
  // password serves them all.
  return packet_password_of(node.settings, link.addr[0]);
}

}  // namespace kestov
