// kestov-bso from the command line to the exit code: the words, the home
// directory as kestov finds it, KESTOV.CFG and bso.cfg, its own log, and the
// commands out and in from left to right.
//
// Exit codes as kestov's: 0 done; 1 no command or a wrong one (the help is
// shown); 2 the configuration cannot be used, or a command left work for the
// next run; 3 the home directory or the log file cannot be used (another
// kestov-bso holds the log while it runs).
#pragma once

namespace kestov {

// Never returns normally: ends through fatal_exit or process_exit.
int bso_program_main(int argc, const char* const* argv);

}  // namespace kestov
