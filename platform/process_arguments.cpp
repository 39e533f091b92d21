/*
 * Reads /proc/self/cmdline, where each argument ends in a NUL, and splits it at each NUL, dropping
 * the first part, the program's name. Empty arguments stay: "p\0a\0\0b\0" gives "a", "", "b".
 */
#include "platform/process_arguments.h"

#include <fstream>
#include <iterator>

namespace tolvane {

std::vector<std::string> ProcessArguments() {
    std::ifstream in("/proc/self/cmdline", std::ios::binary);
    const std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<std::string> arguments;
    size_t start = 0;
    bool first = true;
    while (start < all.size()) {
        size_t end = all.find('\0', start);
        if (end == std::string::npos) end = all.size();
        if (!first) arguments.push_back(all.substr(start, end - start));
        first = false;
        start = end + 1;
    }
    return arguments;
}

}  // namespace tolvane
