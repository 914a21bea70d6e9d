// kestov-setup's entry point: the command line to run_setup, its text to the
// console as UTF-8 (the text file is UTF-8 whatever the locale).
#include <cstdio>
#include <string>
#include <vector>

#include "setup_commands.h"

namespace {

void write_to(std::FILE* stream, const std::string& text) {
  std::fwrite(text.data(), 1, text.size(), stream);
  std::fflush(stream);
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  kestov::setup::setup_io io{[](const std::string& t) { write_to(stdout, t); },
                             [](const std::string& t) { write_to(stderr, t); }};
  return kestov::setup::run_setup(args, io);
}
