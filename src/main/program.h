// Start-up sequence: banner, home directory, configuration, log, commands, exit.
#pragma once

namespace kestov {

// Never returns normally: ends through fatal_exit or process_exit.
int program_main(int argc, const char* const* argv);

}  // namespace kestov
