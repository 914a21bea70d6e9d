// Console, clock, environment, the command line and external programs.
#include "platform/dos_process.h"

#include <cctype>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <ctime>

#include "platform/cp437.h"
#include "platform/dos_error.h"
#include "platform/format.h"
#include "platform/dos_fs.h"
#include "platform/host_env.h"

namespace kestov {

namespace {

// Whether the host's console takes UTF-8, as the host answered when first asked.
// The console's character set, asked of the host once, and the buffer every
// line is converted in; reset with the run state.
struct console_charset {
  bool known = false;
  bool utf8 = false;
  std::string line;
};
console_charset g_console;

bool console_utf8() {
  if (!g_console.known) {
    g_console.utf8 = host().console_is_utf8();
    g_console.known = true;
  }
  return g_console.utf8;
}

}  // namespace

void forget_console_charset() { g_console = console_charset(); }

void console_flush() { host().console_flush(); }

void console_write(int stream, std::string_view cp437) {
  if (console_utf8()) {
    // One buffer for every line: the console is written line by line.
    std::string& utf8 = g_console.line;
    utf8.clear();
    append_cp437_as_utf8(utf8, cp437);
    host().console_write(stream, utf8.data(), utf8.size());
  } else {
    host().console_write(stream, cp437.data(), cp437.size());
  }
}

void console_printf(int stream, const char* fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  std::string text = vformat(fmt, ap);
  va_end(ap);
  if (!text.empty()) console_write(stream, text);
}

bool key_waiting() { return host().key_waiting(); }
int read_key_no_echo() { return host().read_key(); }
bool stdin_is_terminal() { return host().stdin_is_terminal(); }
void sleep_ms(int ms) { host().sleep_ms(ms); }

int64_t time_now() { return host().now(); }

std::tm local_time(int64_t t) {
  std::time_t tt = static_cast<std::time_t>(t);
  std::tm tm{};
  localtime_r(&tt, &tm);
  return tm;
}

int64_t make_local_time(std::tm tm) { return static_cast<int64_t>(std::mktime(&tm)); }

std::tm utc_time(int64_t t) {
  std::time_t tt = static_cast<std::time_t>(t);
  std::tm tm{};
  gmtime_r(&tt, &tm);
  return tm;
}

void set_time_zone() { tzset(); }

std::optional<std::string> get_env(const std::string& name) { return host().get_env(name); }

std::string program_path(const char* argv0) {
  std::string path = host().executable_path();
  if (path.empty() && argv0) path = argv0;
  return host_to_dos(path);
}

namespace {

// "/d:" or "-N:": the two options whose values belong in double quotes.
bool is_quoted_option(const std::string& word) {
  return word.size() >= 3 && (word[0] == '/' || word[0] == '-') &&
         (word[1] == 'd' || word[1] == 'D' || word[1] == 'n' || word[1] == 'N') && word[2] == ':';
}

// One word in double quotes that splits back into exactly itself: a quote is
// written \" and a backslash \\ where it would otherwise join the next quote
// or backslash into an escape.
std::string quote_word(const std::string& word) {
  std::string out = "\"";
  for (size_t i = 0; i < word.size(); ++i) {
    char c = word[i];
    if (c == '"') {
      out += "\\\"";
    } else if (c == '\\' && (i + 1 == word.size() || word[i + 1] == '\\' || word[i + 1] == '"')) {
      out += "\\\\";
    } else {
      out += c;
    }
  }
  return out + "\"";
}

// The option's value in quotes; a backslash at its end is doubled so that it
// does not take the closing quote as an escaped one.
std::string quote_option(const std::string& word) {
  std::string value = word.substr(3);
  if (!value.empty() && value[0] == '"') return word;
  std::string out = word.substr(0, 3) + "\"" + value;
  if (!value.empty() && value.back() == '\\') out += '\\';
  return out + "\"";
}

}  // namespace

std::string rebuild_command_line(int argc, const char* const* argv) {
  std::string line;
  for (int i = 1; i < argc; ++i) {
    std::string word = argv[i] ? argv[i] : "";
    if (i > 1) line += ' ';
    if (is_quoted_option(word))
      line += quote_option(word);
    else if (word.empty() || word.find_first_of(" \t") != std::string::npos)
      line += quote_word(word);  // an empty word stays a word
    else
      line += word;
  }
  return line;
}

std::vector<std::string> split_command_line(std::string_view line) {
  std::vector<std::string> words;
  size_t i = 0;
  auto blank = [&](size_t k) { return line[k] == ' ' || line[k] == '\t'; };
  while (i < line.size()) {
    if (blank(i)) {
      ++i;
      continue;
    }
    std::string word;
    if (line[i] == '"') {
      // Runs to the next quote; \" and \\ stand for the second character. The
      // next word begins right after the closing quote.
      ++i;
      while (i < line.size() && line[i] != '"') {
        if (line[i] == '\\' && i + 1 < line.size() && (line[i + 1] == '"' || line[i + 1] == '\\')) ++i;
        word += line[i++];
      }
      if (i < line.size()) ++i;  // the closing quote
    } else {
      // Runs to the next blank; \" stands for a quote, a lone quote stays.
      while (i < line.size() && !blank(i)) {
        if (line[i] == '\\' && i + 1 < line.size() && line[i + 1] == '"') ++i;
        word += line[i++];
      }
    }
    words.push_back(std::move(word));
  }
  return words;
}

namespace {

// A word that holds a backslash or begins with "x:" is a DOS path; the
// program started gets its host path (a trailing separator kept).
std::string host_argument(const std::string& word) {
  bool drive = word.size() >= 2 && std::isalpha(static_cast<unsigned char>(word[0])) && word[1] == ':';
  if (!drive && word.find('\\') == std::string::npos) return word;
  std::string path = resolve_path(word);
  char last = word.back();
  if ((last == '\\' || last == '/') && path != "/") path += '/';
  return path;
}

}  // namespace

int spawn_program(const std::vector<std::string>& args, int& exit_code) {
  if (args.empty()) {
    sys_errno = DOS_EINVAL;
    return -1;
  }
  std::vector<std::string> argv;
  argv.reserve(args.size());
  for (const std::string& a : args) argv.push_back(host_argument(a));
  int r = host().run(argv, resolve_path("."), exit_code);
  return r < 0 ? fail_with_host_error(r) : 0;
}

int current_process_id() { return host().process_id(); }

bool process_running(int pid) { return host().process_exists(pid); }

[[noreturn]] void process_exit(int code) {
  host().exit_process(code);
  std::abort();  // a host whose exit returned must not let the program go on
}

}  // namespace kestov
