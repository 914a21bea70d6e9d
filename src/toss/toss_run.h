// TOSS: tosses the TIC files of the inbound into their areas and on to the
// links, in fixed phases: scan the inbound, read the TICs, toss them, clean
// up, save the changed tables, and log a summary of counts, rates and bytes.
#pragma once

#include <cstdint>

#include "send/tic_entry.h"
#include "util/command_args.h"

namespace kestov {

// The TOSS command (it takes no words of its own): 0.
int toss_command(const command_args& args);

// Releases the texts of the first count entries and the TIC table.
void free_tic_texts(tic_table& table, unsigned count);

// The four summary lines for a run of seconds over tic_count TICs, from the
// run counters. A run shorter than a second counts as one second in the rates.
void toss_summary(int64_t seconds, unsigned tic_count);

}  // namespace kestov
