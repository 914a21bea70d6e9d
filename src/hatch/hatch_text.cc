#include "hatch/hatch_text.h"

#include <cctype>
#include <cstdint>
#include <string_view>

#include "config/ftn_addr.h"
#include "log/messages.h"
#include "log/time_format.h"
#include "platform/dos_process.h"
#include "send/tic_writer.h"
#include "util/text.h"

namespace kestov {

namespace {

constexpr int64_t SECONDS_PER_DAY = 86400;
constexpr int64_t SECONDS_PER_WEEK = 7 * SECONDS_PER_DAY;
// A week offset further than this is taken as this: the calendar has no
// dates that far away.
constexpr long long MAX_WEEK_OFFSET = 100000;
// Replaces and Magic take this many characters of a name.
constexpr size_t MAX_OPTION_NAME = 12;
// The day codes in the order of the weekday numbers (Sunday = 0).
constexpr const char* DAY_CODES[7] = {"su", "mo", "tu", "we", "th", "fr", "sa"};

// The weekday number of the two letters (either case), or -1.
int day_code(char a, char b) {
  std::string code{a, b};
  for (int d = 0; d < 7; ++d)
    if (equal_nocase(code, DAY_CODES[d])) return d;
  return -1;
}

// The signed number at the start of text (0 when there is none), within the
// offset limit.
long long week_offset(std::string_view text) {
  size_t i = 0;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  long long n = 0;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i)
    if (n < MAX_WEEK_OFFSET) n = n * 10 + (text[i] - '0');
  if (n > MAX_WEEK_OFFSET) n = MAX_WEEK_OFFSET;
  return negative ? -n : n;
}

// The day of the year of the weekday in the week `weeks` away from now.
std::string weekday_of_year(int weekday, long long weeks) {
  int64_t moved = time_now() + weeks * SECONDS_PER_WEEK;
  int64_t day = moved + (weekday - local_time(moved).tm_wday) * SECONDS_PER_DAY;
  return format_local_time("%j", day);
}

// Whether the word is the option: "-" or "/", the letter (either case), and
// then a colon (colon set) or nothing (the letter alone).
bool option_is(const std::string& word, char letter, bool colon) {
  if (word.size() < (colon ? 3u : 2u) || (word[0] != '-' && word[0] != '/')) return false;
  if (std::tolower(static_cast<unsigned char>(word[1])) != letter) return false;
  return colon ? word[2] == ':' : word.size() == 2;
}

// Where the description of the d: option at `first` ends: the index of the
// first word from there that ends in its closing double quote (the option's
// own quote after "d:" opens it), or the last word.
size_t description_end(const command_args& args, size_t first) {
  for (size_t i = first; i < args.size(); ++i) {
    size_t opening = i == first ? 4 : 0;
    if (args[i].size() > opening && args[i].back() == '"') return i;
  }
  return args.size() - 1;
}

// A line of the text holds no control characters: a line feed would start
// a line of its own (a Replaces line, say) and a Ctrl-Z would end the TIC.
std::string& blank_controls(std::string& line) {
  for (char& c : line)
    if (static_cast<unsigned char>(c) < 0x20) c = ' ';
  return line;
}

// "Replaces" or "Magic" with the name, lower case as a whole.
void append_name_line(std::string& text, const char* keyword, std::string_view name) {
  std::string line = keyword;
  line += ' ';
  line += name.substr(0, MAX_OPTION_NAME);
  text += blank_controls(str_lower(line));
  text += '\n';
}

// The Desc line of the words first..last: the option's text from its fifth
// character, then each further word after one blank, each with its macros
// expanded; a closing quote becomes the line end. The line is cut so that
// the whole text stays within MAX_HATCH_TEXT.
void append_description(std::string& text, const command_args& args, size_t first, size_t last) {
  std::string line = "Desc ";
  const std::string& option = args[first];
  expand_desc_macros(line, option.size() > 4 ? option.substr(4) : std::string());
  for (size_t i = first + 1; i <= last; ++i) {
    line += ' ';
    expand_desc_macros(line, args[i]);
  }
  if (!line.empty() && line.back() == '"') line.pop_back();
  size_t room = MAX_HATCH_TEXT > text.size() + 1 ? MAX_HATCH_TEXT - text.size() - 1 : 0;
  if (line.size() > room) line.resize(room);
  text += blank_controls(line);
  text += '\n';
}

}  // namespace

void expand_desc_macros(std::string& out, const std::string& in) {
  for (size_t i = 0; i < in.size(); ++i) {
    char c = in[i];
    if (c != '$' || i + 2 >= in.size()) {
      out += c;
      continue;
    }
    char a = in[i + 1];
    char b = in[i + 2];
    if (b == '$' && (a == 'd' || a == 'D')) {
      out += format_local_time("%d.%m.%y", time_now());
      i += 2;
      continue;
    }
    if (b == '$' && (a == 't' || a == 'T')) {
      out += format_local_time("%H:%M:%S", time_now());
      i += 2;
      continue;
    }
    int weekday = day_code(a, b);
    size_t closing = weekday >= 0 ? in.find('$', i + 3) : std::string::npos;
    if (closing == std::string::npos) {
      out += c;
      continue;
    }
    out += weekday_of_year(weekday, week_offset(std::string_view(in).substr(i + 3, closing - i - 3)));
    i = closing;
  }
}

int make_hatch_text(const area_rec& area, const std::string& file_name, const command_args& args, std::string& text,
                    bool& keep, bool& described) {
  keep = false;
  described = false;
  ftn_addr_domain origin;
  addr_with_domain(origin, area_own_address(area));
  text = "Origin " + format_addr_domain(origin) + "\n";

  // The words of the first description, and whether /n was given; every word
  // is checked before anything is written.
  size_t desc_first = 0;
  size_t desc_last = 0;
  for (size_t i = 2; i < args.size(); ++i) {
    const std::string& word = args[i];
    if (option_is(word, 'd', true)) {
      size_t end = description_end(args, i);
      if (!described) {
        described = true;
        desc_first = i;
        desc_last = end;
      }
      i = end;
      continue;
    }
    if (option_is(word, 'n', false)) {
      keep = true;
      continue;
    }
    if (option_is(word, 'r', false) || option_is(word, 'r', true) || option_is(word, 'm', true)) continue;
    msg_out(0, "Ungültige Option: \"%s\"!\n"_cp, word.c_str());
    return 1;
  }

  // Replaces in option order, then the first Magic.
  for (size_t i = 2; i < args.size(); ++i) {
    const std::string& word = args[i];
    if (option_is(word, 'd', true)) {
      i = description_end(args, i);
    } else if (option_is(word, 'r', true)) {
      append_name_line(text, "Replaces", std::string_view(word).substr(3));
    } else if (option_is(word, 'r', false)) {
      append_name_line(text, "Replaces", file_name);
    }
  }
  for (size_t i = 2; i < args.size(); ++i) {
    const std::string& word = args[i];
    if (option_is(word, 'd', true)) {
      i = description_end(args, i);
    } else if (option_is(word, 'm', true)) {
      append_name_line(text, "Magic", std::string_view(word).substr(3));
      break;
    }
  }
  if (described) append_description(text, args, desc_first, desc_last);
  return 0;
}

}  // namespace kestov
