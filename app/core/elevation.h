// Starting this program again with administrator rights, through pkexec.
//
// The program is always named by its absolute path (never looked up through the working folder
// or the search path), and no shell is involved: each switch is one argument of its own.
// Thread-safe (no shared state); the calls block the calling thread while the user answers the
// authentication dialog.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace tolvane {

// The absolute path of the running program (/proc/self/exe); empty when it cannot be read.
std::u16string OwnProgramPath();

// Whether this system has the way to start a program with rights (pkexec installed): without it,
// offering the user to do so could only fail.
bool CanRestartElevated();

// Asks pkexec to start `program` (an absolute path) with the switches of `switchText` (the
// command-line text form, split at blanks outside double quotes), the display variables and the
// user's own data folder (XDG_DATA_HOME), so that the program, running with rights, keeps the
// user's database rather than root's. Returns 1 once the elevated program has started, 0 when
// the path is not absolute, pkexec is missing, or authentication was refused or failed.
int32_t RestartElevated(std::u16string_view program, std::u16string_view switchText);

// The arguments RestartElevated gives pkexec: env with the variables, the program, the switches.
std::vector<std::string> ElevatedCommand(std::u16string_view program, std::u16string_view switchText);

// The same with another launcher in place of pkexec. The launcher is run with `arguments`; it
// counts as having started the program once it has replaced itself (its process name changed)
// or has ended with a status other than 126 and 127, pkexec's refusal and failure codes.
int32_t RunThroughLauncher(const std::string& launcher, const std::vector<std::string>& arguments);

}  // namespace tolvane
