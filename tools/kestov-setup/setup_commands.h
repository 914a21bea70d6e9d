// The commands of kestov-setup: init, compile, check and dump.
//
// Exit codes: 0 done; 1 the text has errors (nothing was written); 2 wrong
// command line; 3 a file could not be read or written, or kestov runs.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace kestov::setup {

inline constexpr int EXIT_OK = 0;
inline constexpr int EXIT_TEXT_ERRORS = 1;
inline constexpr int EXIT_USAGE = 2;
inline constexpr int EXIT_FILES = 3;

inline constexpr const char* TEXT_FILE = "kestov.toml";

// Where the tool's output goes: UTF-8 text for standard output and error.
struct setup_io {
  std::function<void(const std::string&)> out;
  std::function<void(const std::string&)> err;
};

// The command line without the program name.
int run_setup(const std::vector<std::string>& args, const setup_io& io);

struct compile_options {
  std::string text_file;  // host or DOS path; "" = kestov.toml in the home directory
  std::optional<std::string> home;  // host or DOS path
  bool check_only = false;
  std::string shown_name;  // the text file's name in messages ("" = text_file)
};
int compile_command(const compile_options& options, const setup_io& io);

struct dump_options {
  std::optional<std::string> home;
  std::string output;  // "" = standard output
  bool write = false;  // replace the home's kestov.toml and renew the snapshot
};
int dump_command(const dump_options& options, const setup_io& io);

struct init_options {
  std::string dir;
  std::string address = "2:240/5";
};
int init_command(const init_options& options, const setup_io& io);

// The home directory as a DOS path ending in a backslash: the given one, else
// KESTOV, else `fallback` (a DOS directory).
std::string home_dir_of(const std::optional<std::string>& given, const std::string& fallback);

}  // namespace kestov::setup
