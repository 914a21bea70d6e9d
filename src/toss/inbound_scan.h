// The first phase of TOSS: unpack the TIC bundles of the secured inbound and the
// inbound, and collect every TIC file into the TIC table, secured inbound first,
// each directory in listing order. The toss run owns the table and hands it to
// its phases; it lives from the scan until the run's clean-up.
#pragma once

#include <string>
#include <vector>

#include "send/tic_entry.h"
#include "util/dir_list.h"

namespace kestov {

// Unpacks bundles, counts and collects the TICs of both inbounds. Returns the
// number collected (also stored in found); counted gets the number counted.
// 0 means nothing to toss: no TIC, or a failure that was already reported.
unsigned scan_inbound(tic_table& table, unsigned& found, unsigned& counted);

// The TIC table: count zeroed entries. True when it was allocated; false when
// it cannot be (sys_errno set). A table already held is released first.
bool get_tic_memory(tic_table& table, unsigned count);
// Copy an entry into slot index / out of slot index. 0 on success; nonzero
// with sys_errno set when there is no table (or no such slot).
int put_ticdata(tic_table& table, unsigned index, const tic_entry& entry);
int get_ticdata(const tic_table& table, unsigned index, tic_entry& entry);
// Releases the table and every text it still holds.
void free_tic_memory(tic_table& table);

// A listed name is a TIC / a TIC bundle (names are lower case; names that
// begin with a dot and subdirectories are neither).
bool is_tic_entry(const dir_entry& entry);
bool is_tic_bundle(const dir_entry& entry);

// Steps of scan_inbound. directory ends in a backslash.
// Unpacks every bundle of the listing into its directory and deletes it;
// true when the listing held at least one bundle.
bool unpack_tic_bundles(dir_list* listing, const std::string& directory);
// Adds the listing's TICs to counter, printing a dot for every third.
void count_tics(dir_list* listing, unsigned& counter);
// Puts the listing's TICs into the table from slot counter on, up to capacity;
// true on success, false on failure (reported).
bool get_ticnames(tic_table& table, dir_list* listing, const std::string& directory, unsigned& counter,
                  unsigned capacity);

}  // namespace kestov
