#include "robot/notify_args.h"

#include <cctype>

#include "log/messages.h"
#include "util/text.h"

namespace kestov {

namespace {

char letter_of(const std::string& word) { return static_cast<char>(std::toupper(static_cast<unsigned char>(word[1]))); }

bool is_option(const std::string& word) { return word.size() >= 2 && (word[0] == '/' || word[0] == '-'); }

// "/t:..." or "/n:..." (either case, "/" or "-").
bool is_choice(const std::string& word, char letter) {
  return is_option(word) && word.size() >= 3 && letter_of(word) == letter && word[2] == ':';
}

// The name's text after "/n:" and its opening quote.
std::string name_start(const std::string& word) {
  std::string value = word.substr(3);
  if (!value.empty() && value[0] == '"') value.erase(0, 1);
  return value;
}

// The index of the last word of the name that begins at first: first itself
// when the name was not quoted or its closing quote is in the same word, else
// the first following word that ends with a quote (the last word when none
// does).
size_t name_end(const command_args& args, size_t first) {
  const std::string& word = args[first];
  bool quoted = word.size() > 3 && word[3] == '"';
  if (!quoted || (!name_start(word).empty() && word.back() == '"')) return first;
  size_t last = first + 1;
  while (last < args.size() && (args[last].empty() || args[last].back() != '"')) ++last;
  return last < args.size() ? last : args.size() - 1;
}

}  // namespace

int parse_notify_options(const command_args& args, unsigned& bits) {
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& word = args[i];
    unsigned bit = 0;
    if (is_option(word)) {
      switch (letter_of(word)) {
        case 'L': bit = NOTIFY_LIST; break;
        case 'Q': bit = NOTIFY_QUERY; break;
        case 'U': bit = NOTIFY_UNLINKED; break;
        case 'D': bit = NOTIFY_DETAILED; break;
        case 'H': bit = NOTIFY_HELP; break;
        case 'S': bit = NOTIFY_STATEMENT; break;
        case 'X': bit = NOTIFY_STATS; break;
        case 'A': bit = NOTIFY_AUTO; break;
        case 'T': continue;
        case 'N':
          if (is_choice(word, 'N')) i = name_end(args, i);
          continue;
        default: break;
      }
    }
    if (bit == 0) {
      msg_out(0, "Ungültige Option: \"%s\"!\n"_cp, word.c_str());
      return 1;
    }
    bits |= bit;
  }
  return 0;
}

std::vector<notify_selector> notify_selectors(const command_args& args) {
  std::vector<notify_selector> selectors;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& word = args[i];
    if (is_choice(word, 'T')) {
      selectors.push_back({false, word.substr(3)});
    } else if (is_choice(word, 'N')) {
      size_t last = name_end(args, i);
      std::string pattern = name_start(word);
      for (size_t k = i + 1; k <= last; ++k) pattern += " " + args[k];
      if (!pattern.empty() && pattern.back() == '"') pattern.pop_back();
      str_upper(pattern);
      if (pattern.size() > MAX_NAME_PATTERN) pattern.resize(MAX_NAME_PATTERN);
      selectors.push_back({true, pattern});
      i = last;
    }
  }
  return selectors;
}

}  // namespace kestov
