// Finding a name in a host directory regardless of case. Reading the whole
// directory for every name that does not exist yet (a new message among
// 20,000) made each new file cost a full listing; this answers such questions
// from a remembered listing or from a few stat calls instead, with the result
// a fresh listing would give.
#pragma once

#include <optional>
#include <string>

namespace kestov {

// The name of the entry of host directory dir that matches name: name itself
// when it exists, else the first entry (in the host's listing order) equal to
// it ignoring ASCII case, else nothing.
std::optional<std::string> find_entry_ignoring_case(const std::string& dir, const std::string& name);

// Forgets every remembered listing.
void reset_case_lookup_state();

}  // namespace kestov
