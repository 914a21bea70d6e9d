// Loading, verifying and saving KESTOV.CFG.
#include "config/config_file.h"

#include <algorithm>

#include "config/config_state.h"
#include "config/table_flags.h"
#include "log/log_file.h"
#include "log/messages.h"
#include "util/home.h"
#include "platform/dos_error.h"
#include "platform/dos_file.h"
#include "platform/dos_process.h"
#include "config/safe_write.h"
#include "util/program_id.h"
#include "util/text.h"

namespace kestov {

// The one record of the run, handed out by reference: callers change it in place. Such a change
// reaches the disk only if mark_config_changed is called as well.
cfg_rec& cfg() { return the_config().record; }

namespace {

std::string config_path() {
  std::string path = "kestov.cfg";
  home_path(path);
  return path;
}

// Paths and names are used in lower case; the area action log, the repack
// command and the other texts keep their case.
void normalise_config(cfg_rec& c) {
  for (std::string* field : {&c.netmail_dir, &c.inbound_dir, &c.secure_inbound_dir, &c.outbound_dir, &c.bad_dir,
                             &c.passthru_dir, &c.accounts_dir, &c.log_file, &c.magic_list, &c.freq_list,
                             &c.secure_freq_list, &c.repack_packer})
    str_lower(*field);
  for (packer_rec& packer : c.packers) str_lower(packer.name);
  // A zero in the file gives way to a default here. The defaults become part of the record, so the
  // next full save writes them to the file.
  if (c.desc_continuation == 0) c.desc_continuation = '+';
  if (c.split_size == 0) c.split_size = 12000;
}

// The header every save refreshes: signature, save word and save time.
void refresh_header(cfg_rec& c) {
  std::fill(c.raw.begin(), c.raw.begin() + 20, 0);
  c.signature = PROGRAM_NAME;
  c.save_word = 0;
  c.save_time = static_cast<uint32_t>(time_now());
}

}  // namespace

// Without this bit save_config rewrites just the header, and edits made through cfg() are not
// saved.
void mark_config_changed() { the_config().tables_changed |= TABLE_CONFIG; }

// Reads the file at most once: the loaded bit turns later calls into a plain 0. Failures return 1
// without setting the bit, so a later call tries again.
int load_config() {
  if (the_config().tables_loaded & TABLE_CONFIG) return 0;
  std::string path = config_path();
  if (path_missing(path)) {
    // A missing file is no error. The record keeps the values it has and counts as loaded.
    the_config().tables_loaded |= TABLE_CONFIG;
    return 0;
  }
  msg_out(2, "Lese \"%s\"...\r", "KESTOV.CFG");
  dos_file file;
  if (file.open(path, "rb") != 0) {
    report_open_error(path);
    return 1;
  }
  std::array<uint8_t, CFG_SIZE> bytes{};
  // A file shorter than CFG_SIZE is refused as a read error. The report comes before the close,
  // which may set sys_errno itself.
  if (file.read(bytes.data(), CFG_SIZE) != CFG_SIZE) {
    report_read_error(path);
    file.close();
    return 1;
  }
  file.close();
  // Decoded and normalised in a local record first, so cfg() is replaced in one step and keeps its
  // old values if the read fails.
  cfg_rec loaded;
  decode_cfg(bytes.data(), loaded);
  normalise_config(loaded);
  cfg() = std::move(loaded);
  // Must follow the assignment above, since it hands the log the values just loaded.
  configure_log(cfg().log_level, cfg().area_action_log);
  the_config().tables_loaded |= TABLE_CONFIG;
  return 0;
}

int check_config() {
  std::string path = config_path();
  if (path_missing(path)) {
    report_object_error(path);
    return 1;
  }
  const struct {
    const char* label;
    const std::string& value;
  } fields[] = {
      {"Netmail", cfg().netmail_dir},
      {"Inbound", cfg().inbound_dir},
      {"Secured Inbound", cfg().secure_inbound_dir},
      {"Outbound", cfg().outbound_dir},
      {"Bad Dateien", cfg().bad_dir},
      {"Passthru Hold", cfg().passthru_dir},
      {"Accounts", cfg().accounts_dir},
      {"Logfile", cfg().log_file},
      {"Areas action log", cfg().area_action_log},
      {"Magic List", cfg().magic_list},
      {"Freq List", cfg().freq_list},
      {"Secured Freq List", cfg().secure_freq_list},
  };
  // One bad entry does not end the loop: all of them are reported in one run, and the result is 1
  // if there was at least one.
  int result = 0;
  for (const auto& field : fields) {
    if (!dir_missing(field.value)) continue;
    // Fetched in a statement of its own because C++ does not fix the order in which arguments are
    // evaluated: inside the call, sys_errno could be read before error_text corrects it.
    const char* text = error_text();  // may correct sys_errno first
    error_msg("%s \"%s\": Fehler Nr.%i: %s.", field.label, field.value.c_str(), sys_errno, text);
    result = 1;
  }
  return result;
}

int save_config() {
  std::string path = config_path();
  // With no file there is no header to update in place, so both bits are set to force the full
  // write below, even if load_config was never called.
  if (path_missing(path)) {
    the_config().tables_loaded |= TABLE_CONFIG;
    the_config().tables_changed |= TABLE_CONFIG;
  }
  // A record that was never loaded must not overwrite an existing file, not even its header.
  if (!(the_config().tables_loaded & TABLE_CONFIG)) return 0;

  if (the_config().tables_changed & TABLE_CONFIG) {
    // The whole record goes through a temporary file: a failure leaves the
    // old file as it was.
    return save_file_safely(path, [](dos_file& file) {
      refresh_header(cfg());
      std::array<uint8_t, CFG_SIZE> bytes{};
      encode_cfg(cfg(), bytes.data());
      cfg().raw = bytes;
      the_config().tables_changed &= ~TABLE_CONFIG;
      msg_out(2, "Sichere \"%s\".", "KESTOV.CFG");
      if (file.write(bytes.data(), CFG_SIZE) != CFG_SIZE) return 1;
      // The filling follows the record, and load_config does not read it: it stops after CFG_SIZE
      // bytes.
      return write_fill(file, 0, static_cast<long>(CFG_FILL));
    });
  }

  // Only the 30-byte header, in place: the rest of the file is not touched.
  dos_file file;
  // "r+b" opens the existing file without emptying it; "wb" would cut off everything after the
  // header.
  if (file.open(path, "r+b") != 0) {
    report_open_error(path);
    return 1;
  }
  refresh_header(cfg());
  std::array<uint8_t, CFG_SIZE> bytes{};
  // The whole record is encoded, but only its first CFG_HEADER_SIZE bytes are written below.
  encode_cfg(cfg(), bytes.data());
  cfg().raw = bytes;
  msg_out(2, "Aktualisiere \"%s\".", "kestov.cfg");
  int result = file.write(bytes.data(), CFG_HEADER_SIZE) == CFG_HEADER_SIZE ? 0 : 1;
  if (result) {
    report_write_error(path);
    file.close();
    return 1;
  }
  // A write that went through can still fail at the close, so that result decides too.
  if (file.close() != 0) {
    report_write_error(path);
    return 1;
  }
  return 0;
}

}  // namespace kestov
