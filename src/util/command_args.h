// The words a command handler gets: those that follow its command word, up to
// the next command word.
#pragma once

#include <string>
#include <vector>

namespace kestov {

using command_args = std::vector<std::string>;

}  // namespace kestov
