// The plug-in host's connection to the rest of the program. At start-up the application installs
// the window (SetHostWindow) and the desktop services (SetDesktopWindows), registers its own SDK
// copy (InitHostSdk), starts the engine, calls ConnectPluginHost with it and then loads the
// plug-ins (PluginManager). At exit it unloads the plug-ins after the engine's threads stopped,
// and calls DisconnectPluginHost before the engine is destroyed.
//
// Thread-safe: the engine pointer is read by any thread that serves a plug-in call.
#pragma once

#include <string_view>

namespace tolvane {

class SearchEngine;

// The mark, name and description under which the program registers its own SDK copy.
inline constexpr std::u16string_view kHostMark = u"<Tolvane>";
inline constexpr std::u16string_view kHostDescription = u"Tolvane";

// Gives the host the engine whose icon cache serves row icons (null: none), and installs the
// host's part of deleting a result row (DeleteResultRow with deleteItem != 0).
void ConnectPluginHost(SearchEngine* engine);
// Forgets the engine and takes the host's part of deleting rows away again.
void DisconnectPluginHost();

// The connected engine, or null.
SearchEngine* HostEngine();

// Registers the program's own SDK copy with the host's resolver under "<Tolvane>" (it subscribes
// no event and is not among the plug-ins); the window's menu commands then reach the host through
// the SDK's wrappers.
void InitHostSdk();

}  // namespace tolvane
