// The command words, their handlers and help texts, and the dispatch loop.
#pragma once

#include <string>

#include "util/command_args.h"

namespace kestov {

using command_handler = int (*)(const command_args& args);

struct command_row {
  const char* word;
  command_handler handler;
  const char* help;  // code page 437
  int min_args;
  // What the command gives when it only showed its help: TOSS counts a help
  // request as a failure (1), every other command as success (0).
  int help_result;
};

// The six rows in their order of test (number = index + 1).
const command_row* command_table();
inline constexpr int COMMAND_COUNT = 6;

// The numbers command_number gives; 0 is no command word.
enum : int {
  CMD_TOSS = 1,
  CMD_SCAN = 2,
  CMD_HATCH = 3,
  CMD_NOTIFY = 4,
  CMD_NEWFILEHATCH = 5,
  CMD_CLEAN = 6,
};

// The row of a command number (1 to COMMAND_COUNT).
const command_row& command_row_of(int number);

int command_number(const std::string& word);
// Runs the command words from left to right, each with the words up to the
// next command word; a command whose words ask for its help (or are too few)
// shows its help instead of running. 0 when every command returned 0 (or
// help was asked for) and none reported a failure (report_failure).
int run_commands(command_args& args);
// The general help; lines_shown counts the lines already on the screen.
void print_help(int lines_shown);
// 1 when it printed the help text (the command must end at once), else 0.
int command_help(const char* text, const command_args& args, int minimum);

// The general help text, code page 437.
const char* general_help_text();

}  // namespace kestov
