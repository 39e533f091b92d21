// The early steps of start-up that need no window: the program's switches, the auto-start entry
// of the desktop session, and the lock that lets only one instance run per user.
//
// Thread-safe (no shared state besides the lock's descriptor, which is taken once).
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace tolvane {

// Switch names.
inline constexpr std::u16string_view kStartHiddenSwitch = u"-zqd";
inline constexpr std::u16string_view kAutoStartSwitch = u"-kjzqd";

// The desktop entry that starts the program with the session:
// $XDG_CONFIG_HOME/autostart/Tolvane.desktop (~/.config/autostart/... without it).
std::string AutoStartEntryPath();

// One argument of a desktop entry's Exec line: always in double quotes, with the quoting and
// string escapes of the desktop entry format, so that blanks, quotes, "$", "`", backslashes and
// "%" in the argument reach the program as they are.
std::string QuoteExecArgument(std::string_view argument);

// The whole entry: the program (absolute path, quoted) started with `switchText`.
std::string AutoStartEntryText(std::string_view programPath, std::u16string_view switchText);

// Writes the entry (creating the autostart folder), replacing any old one atomically; false
// when it could not be written.
bool WriteAutoStartEntry(std::string_view programPath);

// Fills CommandLineTable from the program's arguments. When "-kjzqd" counts, writes the
// auto-start entry for the running program with -zqd=true and ends the process through
// `exitProcess` with code 0, written or not.
void RegisterAutoStart(const std::function<void(int code)>& exitProcess);

// The lock file of the single instance: $XDG_RUNTIME_DIR/Tolvane.lock, or /tmp/Tolvane-<uid>.lock
// when XDG_RUNTIME_DIR is not an absolute path.
std::string SingleInstanceLockPath();

enum class InstanceLock { Acquired, HeldElsewhere, Unavailable };

// Takes the lock atomically (flock on the file) and keeps it until the process ends. Another
// process holding it gives HeldElsewhere; a lock file that cannot be opened, or that belongs to
// another user, gives Unavailable (the program then runs without the guard).
InstanceLock AcquireSingleInstance(const std::string& path);

}  // namespace tolvane
