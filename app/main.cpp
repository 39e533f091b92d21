// Tolvane: the program. Start-up grows here as the window and its services arrive.
#include <cstdio>

#include "platform/paths.h"

int main() {
    std::printf("Tolvane: program folder %s\n", tolvane::ProgramFolder().c_str());
    std::printf("Tolvane: the search window is not available in this build yet.\n");
    return 0;
}
