// The arguments the process was started with, as the kernel recorded them. Thread-safe.
#pragma once

#include <string>
#include <vector>

namespace tolvane {

// argv[1..] in order, as UTF-8 bytes (read from /proc/self/cmdline); empty when unreadable.
std::vector<std::string> ProcessArguments();

}  // namespace tolvane
