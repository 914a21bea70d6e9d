#include "send/refuse.h"

#include "send/send_state.h"

#include "config/config_file.h"
#include "log/messages.h"
#include "platform/dos_error.h"
#include "platform/dos_fs.h"
#include "util/file_ops.h"
#include "util/text.h"

namespace kestov {

const refusal_code refusal_codes[REFUSAL_COUNT] = {
    {refusal::ERR, "ERR"}, {refusal::NOU, "NOU"}, {refusal::NOA, "NOA"}, {refusal::NOS, "NOS"},
    {refusal::N4U, "N4U"}, {refusal::UNK, "UNK"}, {refusal::NOC, "NOC"}, {refusal::MIS, "MIS"},
    {refusal::CRC, "CRC"}, {refusal::SIZ, "SIZ"}, {refusal::DAT, "DAT"}, {refusal::PWD, "PWD"},
    {refusal::DUP, "DUP"},
};

namespace {

// How many numbered names are tried for one arrival before the move fails.
constexpr int MAX_NUMBERED_NAMES = 9999;

// A name that stays inside the directory it is joined to: it cannot climb out
// of it, name another drive or be the directory itself.
bool plain_file_name(const std::string& name) {
  if (name.empty() || name.size() > MAX_FILE_NAME) return false;
  if (name == "." || name == "..") return false;
  return name.find_first_of("\\/:") == std::string::npos;
}

// The name with "~n" at the end of its base (the part before the first dot);
// the base is cut so that it keeps at most eight characters.
std::string numbered_name(const std::string& name, int n) {
  size_t dot = name.find('.');
  std::string base = name.substr(0, dot);
  std::string rest = dot == std::string::npos ? std::string() : name.substr(dot);
  std::string suffix(1, '~');
  suffix += std::to_string(n);
  if (base.size() + suffix.size() > 8) base.resize(8 - suffix.size());
  return base + suffix + rest;
}

// The first name, starting with the wanted one, that nothing in the bad-files
// directory holds yet (case ignored, as the directory is searched); 1 with
// sys_errno set when there is none.
int free_bad_name(const std::string& wanted, std::string& name) {
  if (cfg().bad_dir.empty()) {
    sys_errno = DOS_ENOENT;
    return 1;
  }
  name = wanted;
  for (int n = 1; dos_exists(cfg().bad_dir + name); ++n) {
    if (n > MAX_NUMBERED_NAMES) {
      sys_errno = DOS_EEXIST;
      return 1;
    }
    name = numbered_name(wanted, n);
  }
  return 0;
}

// Moves directory + name to the bad-files directory as wanted (or the first
// free name after it); 0, or 1 reported with name.
int move_to_bad(const std::string& directory, const std::string& name, const std::string& wanted) {
  std::string target;
  if (free_bad_name(wanted, target) != 0) {
    report_move_error(name);
    return 1;
  }
  if (target != wanted) msg_out(1, "Badfiles enthält schon %s, verschiebe als %s"_cp, wanted.c_str(), target.c_str());
  msg_out(LEVEL_CONSOLE, "Verschiebe %s in Badfiles -   0%% verschoben...\b\b\b\b\b\b\b\b\b\b\b\b\b", name.c_str());
  std::string source = directory + name;
  std::string destination = cfg().bad_dir + target;
  if (move_file(source, destination) != 0) {
    // A file that is not there is reported all the same, but this run left
    // nothing undone with it: a run stopped between the moves of a refusal
    // had taken it already.
    int error = sys_errno;
    bool there = dos_exists(source);
    sys_errno = error;
    if (there)
      report_move_error(name);
    else
      msg_text(0, failure_text(MSG_MOVE_FAILED, name));
    return 1;
  }
  return 0;
}

}  // namespace

const char* refusal_text(refusal code) {
  int i = static_cast<int>(code);
  if (i < 0 || i >= REFUSAL_COUNT) return "???";
  return refusal_codes[i].extension;
}

uint32_t bad_tic_count() { return the_send_run().bad_tics; }

void set_bad_tic_count(uint32_t count) { the_send_run().bad_tics = count; }

int refuse_tic(const tic_entry& entry, refusal code, const std::string& directory, bool keep_tic) {
  ++the_send_run().bad_tics;
  int result = 0;

  // The file first: whenever the run stops, the file lies in the inbound next
  // to its TIC or already in the bad-files directory.
  bool has_file = code != refusal::MIS && !entry.file_name_unsafe && plain_file_name(entry.file_name) &&
                  !(!keep_tic && equal_nocase(entry.file_name, entry.tic_name));
  if (has_file && move_to_bad(directory, entry.file_name, entry.file_name) != 0) result = 1;

  if (!keep_tic) {
    if (!plain_file_name(entry.tic_name)) {
      sys_errno = DOS_EINVAL;
      report_move_error(entry.tic_name);
      return 1;
    }
    std::string bad_name = entry.tic_name.substr(0, entry.tic_name.find('.')) + "." + refusal_text(code);
    if (move_to_bad(directory, entry.tic_name, bad_name) != 0) result = 1;
  }
  return result;
}

}  // namespace kestov
