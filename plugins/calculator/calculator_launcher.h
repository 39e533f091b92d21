// Starting the desktop's calculator program: the first of the well-known desktop calculators
// found in the search path, named by its absolute path and started detached from this process
// (it outlives the search window and leaves no zombie), through an argument vector, never a
// shell. Only absolute folders of the search path are looked in: an empty or relative entry
// would name the working folder, where anyone could have planted a program of that name.
//
// The launcher is a replaceable service so that tests start nothing. Thread-safe: installing and
// launching may happen on any thread.
#pragma once

#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace tolvane::calculator {

class CalculatorLauncher {
  public:
    virtual ~CalculatorLauncher() = default;
    // Starts a calculator; false when none was found or none could be started.
    virtual bool Launch() = 0;
};

// Installs a launcher (null restores the desktop's); returns the previous one.
std::shared_ptr<CalculatorLauncher> SetCalculatorLauncher(
    std::shared_ptr<CalculatorLauncher> launcher);
// The installed launcher (never null).
std::shared_ptr<CalculatorLauncher> CurrentCalculatorLauncher();

// The desktop calculators looked for, in order of preference.
std::span<const char* const> DesktopCalculatorNames();

// The absolute path of the first program of `names` (in their order) that is an executable
// regular file in one of the absolute folders of `searchPath` (a ":"-separated list, searched in
// its order); empty when there is none.
std::string FindProgramInPath(std::string_view searchPath, std::span<const char* const> names);

// Starts the program (an absolute path) with the arguments, detached: in a session of its own,
// not a child of this process. False when the path is not absolute or the program could not be
// started.
bool StartDetached(const std::string& program, const std::vector<std::string>& arguments);

}  // namespace tolvane::calculator
