/*
 * Compiles a text file into the tables that kestov reads, and dumps those tables back into text. A
 * compile parses the text, makes sure that kestov is not running, merges the text with the present
 * tables and the snapshot, and hands the results to one replace_files call. A dump decodes the
 * tables, adds the bso settings and prints the text, or stores it with a new snapshot. The
 * snapshot holds what the text said last time and is the base of the next merge. Findings gather
 * in a diagnostics object that must be printed before each return.
 */
#include "setup_commands.h"

#include <set>

#include "util/home.h"
#include "platform/cp437.h"
#include "platform/dos_fs.h"
#include "platform/dos_process.h"
#include "setup_files.h"
#include "setup_merge.h"
#include "setup_names.h"
#include "setup_reader.h"
#include "setup_writer.h"
#include "util/text.h"

namespace kestov::setup {

namespace {

void print_messages(const diagnostics& diag, const setup_io& io) {
  for (const std::string& m : diag.messages()) io.err(m + "\n");
}

std::string with_backslash(std::string dir) {
  if (dir.empty() || dir.back() != '\\') dir += '\\';
  return dir;
}

std::string current_dir() { return with_backslash(get_current_dir(get_drive())); }

// The host path of a DOS path, for messages.
std::string shown(const std::string& dos) { return resolve_path(dos); }

// Warns about subscriptions to areas that the tables do not have.
void check_subscriptions(const node_tables& node, const text_node& text, diagnostics& diag) {
  // Both sides are compared in upper case, so a subscription to nodelist finds the area NODELIST.
  std::set<std::string> tags;
  for (const area_rec& a : node.areas) tags.insert(upper_copy(a.tag));
  for (const link_entry& l : node.links) {
    for (const userarea_rec& e : l.subs) {
      if (tags.count(upper_copy(e.tag))) continue;
      auto it = text.subscription_lines.find(subscription_key(l.rec.addr[0], e.tag));
      if (it == text.subscription_lines.end()) continue;  // the files' business, not the text's
      diag.warning(it->second, "link " + full_addr_text(l.rec.addr[0]) + ": areas: " + cp437_to_utf8(e.tag) +
                                   " is no area of this node");
    }
  }
}

size_t subscription_count(const node_tables& node) {
  size_t n = 0;
  for (const link_entry& l : node.links) n += l.subs.size();
  return n;
}

// Whether the text says anything that kestov-bso needs.
bool uses_bso(const bso_settings& bso) {
  // A compile writes the settings file when this is true and removes an existing one when it is
  // false. A zone of 0 counts as not set.
  return !bso.outbound.empty() || bso.zone != 0 || !bso.packet_passwords.empty();
}

// kestov-bso's settings of the home directory, for dump: nothing when there
// are none; a damaged file is reported and left out.
void read_bso_settings(const std::string& home, node_tables& node, diagnostics& diag) {
  std::string problem;
  std::optional<std::string> text = read_whole_file(home + BSO_SETTINGS_FILE, problem);
  // No text and no problem means that the file does not exist, which is normal and stays silent.
  if (!text) {
    if (!problem.empty()) diag.warning(0, problem + "; [bso] and the packet passwords are left out");
    return;
  }
  bso_settings_problem bad;
  if (!parse_bso_settings(*text, node.bso, bad)) {
    // The parser fills node.bso directly and may have stored some values before it stopped, so the
    // whole struct is reset rather than dumped in part.
    node.bso = bso_settings{};
    diag.warning(0, shown(home + BSO_SETTINGS_FILE) + ":" + std::to_string(bad.line) + ": " + bad.text +
                        "; [bso] and the packet passwords are left out");
  }
}

std::string summary(const node_tables& node) {
  return std::to_string(node.groups.size()) + " groups, " + std::to_string(node.areas.size()) + " areas, " +
         std::to_string(node.links.size()) + " links, " + std::to_string(subscription_count(node)) +
         " subscriptions";
}

// The snapshot of the home directory, or nothing (none, or unreadable).
std::optional<node_tables> read_snapshot(const std::string& home, diagnostics& diag) {
  std::string problem;
  std::optional<std::string> bytes = read_whole_file(home + SNAPSHOT_FILE, problem);
  if (!bytes) {
    // A snapshot that does not exist is the normal state before the first compile and gets no
    // warning; one that exists but cannot be read does.
    if (!problem.empty()) diag.warning(0, problem + "; merging as after a first compile");
    return std::nullopt;
  }
  table_images images;
  if (!decode_snapshot(*bytes, images)) {
    diag.warning(0, shown(home + SNAPSHOT_FILE) + " is damaged; merging as after a first compile");
    return std::nullopt;
  }
  std::vector<std::string> problems;
  return decode_tables(images, problems);
}

}  // namespace

std::string home_dir_of(const std::optional<std::string>& given, const std::string& fallback) {
  // An empty string counts as not given, here and for KESTOV, so the search moves on to the next
  // source.
  if (given && !given->empty()) return with_backslash(dos_word(*given));
  std::optional<std::string> env = get_env("KESTOV");
  if (env && !env->empty()) return with_backslash(dos_word(*env));
  return with_backslash(fallback);
}

int compile_command(const compile_options& options, const setup_io& io) {
  std::string text_path = options.text_file.empty() ? "" : dos_word(options.text_file);
  // With a named text file and no home given, KESTOV is not consulted at all. With neither, KESTOV
  // goes before the current directory.
  std::string fallback = current_dir();
  // Cuts behind the last backslash: d:\home\kestov.toml gives d:\home\. A bare file name keeps the
  // current directory.
  if (!text_path.empty() && text_path.find('\\') != std::string::npos) fallback = text_path.substr(0, text_path.rfind('\\') + 1);
  // Without a home given, a named text file's directory is the home.
  std::string home = options.home || text_path.empty() ? home_dir_of(options.home, fallback) : with_backslash(fallback);
  if (text_path.empty()) text_path = home + TEXT_FILE;
  // Messages name the file as the user typed it; only the default text is shown by its host path.
  std::string name = !options.shown_name.empty() ? options.shown_name
                     : !options.text_file.empty() ? options.text_file
                                                  : shown(text_path);

  std::string problem;
  std::optional<std::string> text = read_whole_file(text_path, problem);
  if (!text) {
    io.err("kestov-setup: " + (problem.empty() ? "cannot read " + name + ": it does not exist" : problem) + "\n");
    return EXIT_FILES;
  }
  diagnostics diag(name);
  text_node parsed;
  if (!read_text(*text, diag, parsed)) {
    print_messages(diag, io);
    io.err("kestov-setup: " + std::to_string(diag.error_count()) + " error(s) in " + name + "; nothing written\n");
    return EXIT_TEXT_ERRORS;
  }
  // Checked after the parse, so a text with errors gives exit code 1 even when the home directory
  // is missing too.
  if (!dir_exists(home)) {
    print_messages(diag, io);
    io.err("kestov-setup: the home directory " + shown(home) + " does not exist; nothing written\n");
    return EXIT_FILES;
  }
  if (home.size() > MAX_HOME)
    diag.warning(0, "the home directory " + home + " is longer than the " + std::to_string(MAX_HOME) +
                        " characters the program takes from KESTOV");

  // Stands outside the if so that it lives until the command returns, past the writing. A check
  // writes nothing and takes no lock.
  run_guard guard;
  if (!options.check_only && !guard.take(parsed.tables.cfg.log_file)) {
    print_messages(diag, io);
    io.err("kestov-setup: kestov seems to run (its log file " + shown(parsed.tables.cfg.log_file) +
           " is locked); nothing written, compile again when it has finished\n");
    return EXIT_FILES;
  }

  table_images images = read_images(home, problem);
  if (!problem.empty()) {
    print_messages(diag, io);
    io.err("kestov-setup: " + problem + "; nothing written\n");
    return EXIT_FILES;
  }
  std::vector<std::string> problems;
  node_tables files = decode_tables(images, problems);
  for (const std::string& p : problems) diag.warning(0, p);
  // A kestov running now writes the log that its own configuration names.
  run_guard old_log_guard;
  // The first guard already covers a log of the same name, so a second one is needed only when the
  // text changes log_file. The old name is known only now, from the decoded configuration.
  if (!options.check_only && files.has_cfg && !equal_nocase(files.cfg.log_file, parsed.tables.cfg.log_file) &&
      !old_log_guard.take(files.cfg.log_file)) {
    print_messages(diag, io);
    io.err("kestov-setup: kestov seems to run (its log file " + shown(files.cfg.log_file) +
           " is locked); nothing written, compile again when it has finished\n");
    return EXIT_FILES;
  }
  std::optional<node_tables> snapshot = read_snapshot(home, diag);

  node_tables& wanted = parsed.tables;
  wanted.has_userareas = true;
  sort_tables(wanted);
  // Without a snapshot the merge gets a null base, as on a first compile.
  node_tables merged = merge_tables(wanted, snapshot ? &*snapshot : nullptr, files, diag);
  check_subscriptions(merged, parsed, diag);
  print_messages(diag, io);

  // A check leaves only after the merge, so its warnings and counts are those that a compile would
  // give.
  if (options.check_only) {
    io.out(name + ": no errors; a compile would write " + summary(merged) + "\n");
    return EXIT_OK;
  }
  table_images out = encode_tables(merged);
  const file_access secret = file_access::owner_only;
  // The tables come from merged, but the snapshot comes from wanted, the text alone. Storing
  // merged there would make the program's own changes look like something the text once said. All
  // five images are dereferenced, so encode_tables must have filled them.
  std::vector<file_image> writes = {{home + CFG_FILE, *out.cfg},
                                    {home + GROUPS_FILE, *out.groups, secret},
                                    {home + AREAS_FILE, *out.areas},
                                    {home + USERS_FILE, *out.users, secret},
                                    {home + USERAREAS_FILE, *out.userareas},
                                    {home + SNAPSHOT_FILE, encode_snapshot(encode_tables(wanted)), secret}};
  const std::string bso_file = home + BSO_SETTINGS_FILE;
  bool has_bso = uses_bso(merged.bso);
  if (has_bso) writes.push_back({bso_file, format_bso_settings(merged.bso), secret});
  std::string failure = replace_files(writes);
  // Without bso settings an older settings file has to go, or the next dump would read it and
  // bring the dropped settings back. It is removed only after the other files were replaced.
  if (failure.empty() && !has_bso && dos_exists(bso_file) && dos_remove(bso_file) != 0)
    failure = "cannot remove " + shown(bso_file) + " (" + system_error_text() + ")";
  if (!failure.empty()) {
    io.err("kestov-setup: " + failure + "\n");
    return EXIT_FILES;
  }
  io.out("kestov-setup: wrote kestov.cfg and " + summary(merged) + " to " + shown(home) + "\n");
  return EXIT_OK;
}

int dump_command(const dump_options& options, const setup_io& io) {
  std::string home = home_dir_of(options.home, current_dir());
  std::string problem;
  table_images images = read_images(home, problem);
  if (!problem.empty()) {
    io.err("kestov-setup: " + problem + "\n");
    return EXIT_FILES;
  }
  if (!images.cfg) {
    io.err("kestov-setup: " + shown(home) + " holds no kestov.cfg\n");
    return EXIT_FILES;
  }
  diagnostics diag;
  std::vector<std::string> problems;
  node_tables node = decode_tables(images, problems);
  for (const std::string& p : problems) diag.warning(0, p);
  // The bso settings are not part of the table images and must be read before write_text puts them
  // into the text.
  read_bso_settings(home, node, diag);
  std::string text = write_text(node, shown(home));

  if (!options.write) {
    print_messages(diag, io);
    if (options.output.empty()) {
      io.out(text);
      return EXIT_OK;
    }
    // The file is readable by its owner only, because the text can hold link and packet passwords.
    std::string failure = replace_files({{dos_word(options.output), text, file_access::owner_only}});
    if (!failure.empty()) {
      io.err("kestov-setup: " + failure + "\n");
      return EXIT_FILES;
    }
    return EXIT_OK;
  }

  // The text becomes the home's text and the base of the next merge: what the
  // program did until now counts as known, later changes stay the program's.
  std::string text_path = home + TEXT_FILE;
  diagnostics check(shown(text_path));
  text_node parsed;
  // Reads the generated text back as a compile would. If that fails, the old text and snapshot
  // stay in place.
  if (!read_text(text, check, parsed)) {
    print_messages(diag, io);
    print_messages(check, io);
    io.err("kestov-setup: the files hold what the text cannot express without errors; nothing written\n");
    return EXIT_TEXT_ERRORS;
  }
  print_messages(diag, io);
  print_messages(check, io);
  parsed.tables.has_userareas = true;
  sort_tables(parsed.tables);
  std::vector<file_image> writes;
  std::optional<std::string> old = read_whole_file(text_path, problem);
  // The old text goes into the same batch as the new one; without an old text there is no backup.
  if (old) writes.push_back({text_path + ".bak", *old, file_access::owner_only});
  writes.push_back({text_path, text, file_access::owner_only});
  // Built from the text as read back, not from node, so the base matches what the next compile
  // will read from the unchanged text.
  writes.push_back({home + SNAPSHOT_FILE, encode_snapshot(encode_tables(parsed.tables)), file_access::owner_only});
  std::string failure = replace_files(writes);
  if (!failure.empty()) {
    io.err("kestov-setup: " + failure + "\n");
    return EXIT_FILES;
  }
  io.out("kestov-setup: wrote " + shown(text_path) + (old ? " (the old text is kestov.toml.bak)" : "") + "\n");
  return EXIT_OK;
}

}  // namespace kestov::setup
