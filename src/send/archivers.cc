/*
 * Turns command templates from the configuration into program words and runs them. run_archiver
 * picks an archiver entry, expands its template and runs the words in the wanted directory;
 * run_program takes a finished line instead. Both ways end in start_and_wait, which sets sys_errno
 * and books the time. The work is done on words, not on one line, so a value holding blanks stays
 * one argument.
 */
#include "send/archivers.h"

#include <cctype>
#include <cstdint>

#include "config/config_file.h"
#include "log/log_file.h"
#include "log/messages.h"
#include "platform/dos_error.h"
#include "platform/dos_fs.h"
#include "platform/dos_process.h"
#include "util/file_ops.h"
#include "util/text.h"

namespace kestov {

namespace {

std::vector<std::string> split_at_blanks(std::string_view line) {
  std::vector<std::string> words;
  size_t i = 0;
  while (i < line.size()) {
    while (i < line.size() && line[i] == ' ') ++i;
    size_t start = i;
    while (i < line.size() && line[i] != ' ') ++i;
    if (i > start) words.emplace_back(line.substr(start, i - start));
  }
  return words;
}

std::string join_words(const std::vector<std::string>& words) {
  std::string line;
  for (const std::string& w : words) {
    if (!line.empty()) line += ' ';
    line += w;
  }
  return line;
}

// Starts the program and waits for it; the elapsed time is booked as external.
int start_and_wait(std::vector<std::string> words) {
  // Words from run_program_words have not been limited yet, so the limit is applied here as well.
  if (words.size() > MAX_COMMAND_WORDS) words.resize(MAX_COMMAND_WORDS);
  // Cleared first, so that a result other than 0 with sys_errno still 0 means the program ran and
  // failed.
  sys_errno = DOS_ENOERR;
  int64_t start = time_now();
  int result;
  if (words.empty()) {
    // A template that gives no program at all (an archiver without a pack
    // command, say) cannot be started.
    sys_errno = DOS_EINVAL;
    result = -1;
  } else {
    int exit_code = 0;
    result = spawn_program(words, exit_code) == 0 ? exit_code : -1;
  }
  add_external_time(time_now() - start);
  return result;
}

command_value* placeholder_at(std::string_view word, size_t pos, std::vector<command_value>& values) {
  for (command_value& v : values) {
    // An empty placeholder would match everywhere without moving expand_word forward, and its loop
    // would not end. The subtraction cannot wrap, as the caller keeps pos inside the word.
    if (v.placeholder.empty() || word.size() - pos < v.placeholder.size()) continue;
    if (equal_nocase(word.substr(pos, v.placeholder.size()), v.placeholder)) return &v;
  }
  return nullptr;
}

// One word of the template with its placeholders replaced; appends zero, one
// or (for a lone placeholder with several values) several words.
void expand_word(std::string_view raw, std::vector<command_value>& values, std::vector<std::string>& words) {
  // With the files a.tic and b.tic, "$FILENAMES$" gives two words, while "@$FILENAMES$" gives the
  // single word "@a.tic b.tic". other_text records that something besides the one list went into
  // the word.
  std::string text;
  command_value* alone = nullptr;  // the placeholder with several values
  bool other_text = false;
  size_t i = 0;
  while (i < raw.size()) {
    command_value* v = raw[i] == '$' ? placeholder_at(raw, i, values) : nullptr;
    if (!v) {
      text += raw[i++];
      other_text = true;
      continue;
    }
    // Set even when the placeholder gives no text; run_archiver relies on this for $TEMPPATH$.
    v->found = true;
    // Steps over the placeholder in the template only, so a "$" inside a value is never expanded
    // again.
    i += v->placeholder.size();
    std::string joined = join_words(v->values);
    if (v->values.size() > 1) {
      // Two lists in one word cannot both be spread out, so they are joined by blanks.
      if (alone) other_text = true;
      alone = v;
    } else if (!joined.empty()) {
      other_text = true;
    }
    text += joined;
  }
  if (alone && !other_text) {
    for (const std::string& value : alone->values)
      if (!value.empty()) words.push_back(value);
  } else if (!text.empty()) {
    words.push_back(std::move(text));
  }
}

// Drives count from 0: "d:\net" gives 3. A path without a drive letter belongs to the current
// drive.
int drive_of(const std::string& path) {
  if (path.size() >= 2 && path[1] == ':' && std::isalpha(static_cast<unsigned char>(path[0])))
    return std::toupper(static_cast<unsigned char>(path[0])) - 'A';
  return get_drive();
}

}  // namespace

std::vector<std::string> split_program_words(std::string_view command_line) {
  std::vector<std::string> words = split_at_blanks(command_line);
  if (words.size() > MAX_COMMAND_WORDS) words.resize(MAX_COMMAND_WORDS);
  return words;
}

int run_program(const std::string& command_line) {
  msg_out(1, "Führe \"%s\" aus..."_cp, command_line.c_str());
  return start_and_wait(split_program_words(command_line));
}

int run_program_words(const std::vector<std::string>& words) {
  msg_out(1, "Führe \"%s\" aus..."_cp, join_words(words).c_str());
  return start_and_wait(words);
}

bool expand_command(std::string_view command_template, std::vector<command_value>& values,
                    std::vector<std::string>& words, size_t max_length) {
  words.clear();
  for (command_value& v : values) v.found = false;
  for (const std::string& raw : split_at_blanks(command_template)) expand_word(raw, values, words);
  // A command of exactly max_length characters still passes.
  if (join_words(words).size() > max_length) {
    words.clear();
    return false;
  }
  return true;
}

// Mind the sense of the result: true means not found, and index is then left as it was.
bool find_archiver(std::string_view type, int& index, bool by_letter) {
  if (type.empty()) return true;
  for (int i = 0; i < MAX_PACKER; ++i) {
    const packer_rec& p = cfg().packers[static_cast<size_t>(i)];
    // A letter of 0 marks an entry that has none and is never matched.
    bool match = by_letter ? p.letter != 0 && std::toupper(static_cast<unsigned char>(type[0])) ==
                                                  std::toupper(static_cast<unsigned char>(p.letter))
                           : !p.name.empty() && equal_nocase(type, p.name);
    if (match) {
      index = i;
      return false;
    }
  }
  return true;
}

int run_archiver(const std::string& archive, const std::string& work_dir,
                 const std::vector<std::string>& file_names, const std::string& archiver_name, bool pack) {
  std::string type = archiver_name.empty() ? get_extension(archive) : archiver_name.substr(0, 4);
  // Must come before the resize, which would turn an empty type into one NUL character.
  if (type.empty()) return 2;
  if (!pack) type.resize(1);
  int index = 0;
  if (find_archiver(type, index, !pack)) return 2;
  const packer_rec& packer = cfg().packers[static_cast<size_t>(index)];

  std::vector<command_value> values(3);
  values[0].placeholder = "$ARCHIVE$";
  values[0].values = {lower_copy(archive)};
  // Gets no values, so it vanishes from the command; only its found flag is used, to decide on the
  // change of directory.
  values[1].placeholder = "$TEMPPATH$";
  values[2].placeholder = "$FILENAMES$";
  values[2].values = file_names.empty() ? std::vector<std::string>{"*.*"} : file_names;
  std::vector<std::string> words;
  if (!expand_command(pack ? packer.pack : packer.unpack, values, words)) {
    sys_errno = DOS_E2BIG;
    return 1;
  }

  // Whatever happens below, the caller finds its drive and directory again.
  int saved_drive = get_drive();
  // Taken for the drive of work_dir, not the current one, because each drive has its own current
  // directory and change_dir alters that one.
  std::string saved_dir = get_current_dir(drive_of(work_dir));
  int result = 0;
  if (values[1].found && change_dir(work_dir) != 0) {
    result = 1;
  } else {
    result = run_program_words(words) == 0 ? 0 : 1;
  }
  // The restoring calls may change sys_errno, and the caller needs the one from the program.
  int saved_errno = sys_errno;
  bool restored = dos_chdir(saved_dir) == 0;
  set_drive(saved_drive);
  // A directory that cannot be restored counts as failure even if the archiver succeeded, and
  // saved_errno is not put back.
  if (!restored) return 1;
  sys_errno = saved_errno;
  return result;
}

}  // namespace kestov
