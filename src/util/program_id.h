// The program's name, version and platform tags: every signature the program
// writes (KESTOV.CFG, dupefile.dat, the log, TIC files, netmail PIDs, attach
// senders) is built from these, so that a new version changes one place.
#pragma once

#include "platform/cp437.h"

// String literals, so that the signatures below are joined at compile time.
#define KESTOV_PROGRAM_WORD "Kestovar"
#define KESTOV_PROGRAM_VERSION "V0.76.ß"
#define KESTOV_PROGRAM_CPU "286"
#define KESTOV_PROGRAM_PLATFORM "DOSX"

namespace kestov {

// "Kestovar V0.76.ß": the name as it signs the log, KESTOV.CFG and dupefile.dat.
inline constexpr const char* PROGRAM_NAME = KESTOV_PROGRAM_WORD " " KESTOV_PROGRAM_VERSION ""_cp;
inline constexpr const char* PROGRAM_VERSION = KESTOV_PROGRAM_VERSION ""_cp;
// The version as two numbers, for the revision fields of a netmail packet.
inline constexpr unsigned char PROGRAM_VERSION_MAJOR = 0;
inline constexpr unsigned char PROGRAM_VERSION_MINOR = 76;
// The processor and platform tags of those signatures ("286/DOSX"); the start
// banner names "386" instead.
inline constexpr const char* PROGRAM_CPU = KESTOV_PROGRAM_CPU;
inline constexpr const char* PROGRAM_BANNER_CPU = "386";
inline constexpr const char* PROGRAM_PLATFORM = KESTOV_PROGRAM_PLATFORM;
// "Kestovar V0.76.ß 286/DOSX": the sender of every netmail the program writes.
inline constexpr const char* PROGRAM_SENDER =
    KESTOV_PROGRAM_WORD " " KESTOV_PROGRAM_VERSION " " KESTOV_PROGRAM_CPU "/" KESTOV_PROGRAM_PLATFORM ""_cp;
// "Kestovar-286/DOSX V0.76.ß": the product as a TIC's Created line and a
// netmail's PID name it.
inline constexpr const char* PROGRAM_PRODUCT =
    KESTOV_PROGRAM_WORD "-" KESTOV_PROGRAM_CPU "/" KESTOV_PROGRAM_PLATFORM " " KESTOV_PROGRAM_VERSION ""_cp;
// "(KVDOSX V0.76.ß)": the program's tag at the end of a TIC's Path line.
inline constexpr const char* PROGRAM_PATH_TAG = "(KV" KESTOV_PROGRAM_PLATFORM " " KESTOV_PROGRAM_VERSION ")"_cp;

}  // namespace kestov
