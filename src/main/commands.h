// The command words, their handlers and help texts, and the dispatch loop.
#pragma once

#include <string>
#include <vector>

namespace kestov {

using command_args = std::vector<std::string>;
using command_handler = int (*)(const command_args& args);

struct command_row {
  const char* word;
  command_handler handler;
  const char* help;  // code page 437
  int min_args;
};

// The six rows in their order of test (number = index + 1).
const command_row* command_table();
inline constexpr int COMMAND_COUNT = 6;

int command_number(const std::string& word);
int run_commands(command_args& args);
void print_help(int lines_shown);
// 1 when it printed the help text (the command must end at once), else 0.
int command_help(const char* text, const command_args& args, int minimum);

// The general help text, code page 437.
const char* general_help_text();

}  // namespace kestov
