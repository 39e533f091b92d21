// Folders the program lives by. Thread-safe.
#pragma once

#include <string>

namespace tolvane {

// The folder holding the running program (from /proc/self/exe), ending in "/".
// "Config", "UI" and "Plugins" sit beside the program.
std::string ProgramFolder();

// The user's application-data folder: $XDG_DATA_HOME when it is an absolute path, otherwise
// ~/.local/share. No trailing "/".
std::string AppDataFolder();

// The user's home folder: $HOME, else the password database entry, else "/".
std::string HomeFolder();

// `dir` without the "/" at its end ("/" itself stays "/").
std::string WithoutTrailingSlash(std::string dir);

}  // namespace tolvane
