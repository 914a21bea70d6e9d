// The system's one wildcard syntax: ?, *, [set], [!set], [^set], \x escapes.
// Bytes compare exactly; callers fold case first when they want to ignore it.
#pragma once

#include <string_view>

namespace kestov {

bool has_wildcards(std::string_view text);
bool match_pattern(std::string_view pattern, std::string_view text);

}  // namespace kestov
