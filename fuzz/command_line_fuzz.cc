// The command-line word splitter on any line, and the rebuilding of a DOS
// command line from the words a shell passes. The input is the words,
// separated by zero bytes (the shell's argv[1..]); it is also split as a line.
// Words that the rebuilding quotes, and plain words without a quote, must come
// back from the split as they went in; /d: and /n: options keep DOS quoting
// and are only split.
#include <string>
#include <vector>

#include "fuzz_support.h"
#include "platform/dos_process.h"

using namespace kestov;

namespace {

bool quoted_option(const std::string& w) {
  return w.size() >= 3 && (w[0] == '/' || w[0] == '-') &&
         (w[1] == 'd' || w[1] == 'D' || w[1] == 'n' || w[1] == 'N') && w[2] == ':';
}

// A word the split gives back unchanged: one with a blank or tab, or empty,
// is quoted by the rebuilding; a plain one must hold no quote, which the DOS
// start-up rules would read as the start of a quoted word.
bool comes_back(const std::string& w) {
  if (quoted_option(w)) return false;
  if (w.empty() || w.find_first_of(" \t") != std::string::npos) return true;
  return w.find('"') == std::string::npos;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view input = fuzz::input_bytes(data, size);
  std::vector<std::string> words;
  for (size_t start = 0; start <= input.size();) {
    size_t end = input.find('\0', start);
    if (end == std::string_view::npos) end = input.size();
    words.emplace_back(input.substr(start, end - start));
    start = end + 1;
  }

  std::vector<const char*> argv = {"kestov"};
  bool all_come_back = true;
  for (const std::string& w : words) {
    argv.push_back(w.c_str());
    all_come_back = all_come_back && comes_back(w);
  }
  std::string line = rebuild_command_line(static_cast<int>(argv.size()), argv.data());
  std::vector<std::string> split = split_command_line(line);
  if (all_come_back) fuzz::expect(split == words, "the words come back from the rebuilt line");

  for (const std::string& w : split_command_line(input))
    fuzz::expect((!w.empty() && w.find_first_of(" \t") == std::string::npos) ||
                     input.find('"') != std::string_view::npos,
                 "an empty word or a blank inside a word comes only from quotes");
  return 0;
}
