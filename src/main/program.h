// Start-up sequence: banner, home directory, configuration, log, commands, exit.
#pragma once

#include "platform/cp437.h"

namespace kestov {

// The program's name and version as it signs netmails, TICs and the log.
inline constexpr const char* PROGRAM_NAME = "Kestovar V0.76.ß"_cp;
// The processor and platform tags of those signatures ("286/DOSX"); the start
// banner names "386" instead.
inline constexpr const char* PROGRAM_CPU = "286";
inline constexpr const char* PROGRAM_PLATFORM = "DOSX";

// Never returns normally: ends through fatal_exit or process_exit.
int program_main(int argc, const char* const* argv);

}  // namespace kestov
