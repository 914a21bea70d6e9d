// External programs: the one way of running a program (run_program) and the
// archiver call that turns an entry of the configured archiver table into a
// command line (run_archiver). Used to unpack TIC bundles of the inbound, to
// pack the TICs waiting for a link, and to repack received files.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace kestov {

// A finished archiver command holds at most this many characters.
inline constexpr size_t MAX_COMMAND = 255;
// Only this many words of a command line reach the program.
inline constexpr size_t MAX_COMMAND_WORDS = 50;

// The words of a command line: split at blanks (a run of blanks separates
// once), no quoting, at most MAX_COMMAND_WORDS; the first is the program.
std::vector<std::string> split_program_words(std::string_view command_line);

// Runs a command line (logged as given) and waits for it: the program's
// errorlevel, 0 for success. A program that cannot be started gives -1 with
// sys_errno set; a program that ran and failed leaves sys_errno at 0. The
// elapsed seconds are added to the run's external time.
int run_program(const std::string& command_line);
// The same for words already split (at most MAX_COMMAND_WORDS are passed on).
int run_program_words(const std::vector<std::string>& words);

// One placeholder of a command template and what replaces it. The template is
// split into words first and every placeholder is replaced inside its word, so
// a value never adds or splits words, whatever blanks it holds. A placeholder
// that forms its word alone (apart from placeholders that give nothing) with
// several values gives one word per value; elsewhere several values are joined
// by blanks inside the one word. found tells whether the template used it.
struct command_value {
  std::string_view placeholder;  // e.g. "$ARCHIVE$", recognised with case ignored
  std::vector<std::string> values;
  bool found = false;
};

// Expands a configured command template into program words; words that come
// out empty are dropped. Any character that starts no placeholder, "$"
// included, is copied. False (words left empty) when the command, its words
// joined by single blanks, would be longer than max_length characters.
bool expand_command(std::string_view command_template, std::vector<command_value>& values,
                    std::vector<std::string>& words, size_t max_length = MAX_COMMAND);

// Looks for an archiver of the configuration: by letter, the first character
// of type against the entry's identifying letter (case ignored); else type
// against the entry's name (case ignored). The first match wins. False when
// found (index set), true when no entry matches.
bool find_archiver(std::string_view type, int& index, bool by_letter);

// Packs (pack set: the archiver named archiver_name) or unpacks (the archiver
// whose identifying letter is the first letter of archiver_name, or of the
// archive's extension when no name is given). Placeholders: "$ARCHIVE$" the
// archive path in lower case, "$TEMPPATH$" nothing, but work_dir is the
// current directory while the program runs, "$FILENAMES$" the file names, or
// "*.*" when there are none. The current drive and the working drive's
// current directory are the same afterwards as before.
// 0 success; 1 failure (errorlevel not 0, a directory change failed, or the
// command would be too long: sys_errno DOS_E2BIG); 2 no matching archiver.
int run_archiver(const std::string& archive, const std::string& work_dir,
                 const std::vector<std::string>& file_names, const std::string& archiver_name, bool pack);

}  // namespace kestov
