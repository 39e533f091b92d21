// The early steps of start-up that need no window: the program's switches, the auto-start entry
// of the desktop session, the lock that lets only one instance run per user, and the lock beside
// the database that lets only one program write it.
//
// Thread-safe (no shared state besides the lock's descriptor, which is taken once).
#pragma once

#include <chrono>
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

enum class InstanceLock { Acquired, HeldElsewhere, Unavailable };

// The folder of the single instance's lock: the session's runtime folder ($XDG_RUNTIME_DIR) when
// it is an absolute path, else the private folder $XDG_CACHE_HOME/Tolvane (~/.cache/Tolvane
// without it), made with mode 0700 when missing.
std::string SingleInstanceLockFolder();

// Empty when `folder` may hold the lock: a folder (not a link to one) of the process's own user
// that no other user may write in; otherwise why not, for the user.
std::string UnfitLockFolder(const std::string& folder);

// Takes the lock atomically (flock on the file) and keeps it until the process ends. Another
// process holding it gives HeldElsewhere; a lock file that cannot be opened, or that belongs to
// another user, gives Unavailable.
InstanceLock AcquireSingleInstance(const std::string& path);

// Takes the lock of the single instance, "Tolvane.lock" in SingleInstanceLockFolder(). Where the
// runtime folder is unfit or its lock file unusable, the private folder holds the lock instead, so
// that two starts of the same user never both run; never a file in a folder others may write in.
// Unavailable, with the reason in `why`, when neither can hold it: the program must not run then.
InstanceLock TakeSingleInstanceLock(std::string* why = nullptr);

// The lock tied to the database itself: "<databasePath>.lock" beside it, taken with flock and
// kept until the process ends, so that no two programs ever write one database, whatever their
// environments say about the runtime folder. A program started with rights on a user's behalf
// (ElevatingUser) waits up to `handOverWait` for the instance that asked for it, which ends once
// it started. HeldElsewhere when another process holds it; Unavailable, with the reason in `why`,
// when the name is taken by something that is no regular file of this user (or root). Where the
// folder takes no new file (read-only, missing), nothing can write the database there either:
// Acquired, with a note for the error output in `why`.
InstanceLock TakeDatabaseLock(const std::string& databasePath, std::string* why,
                              std::chrono::milliseconds handOverWait = std::chrono::seconds(15));

}  // namespace tolvane
