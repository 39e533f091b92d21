/*
 * Holds the engine pointer in an atomic, so any thread serving a plug-in call can read it.
 * Connecting also installs the host's row deletion, and disconnecting removes that deletion before
 * forgetting the engine.
 */
#include "app/pluginhost/plugin_host.h"

#include <atomic>

#include "app/pluginhost/host_api.h"
#include "app/results/result_list.h"
#include "app/pluginhost/row_events.h"
#include "sdk/sdk.h"

namespace tolvane {
namespace {
std::atomic<SearchEngine*> g_engine{nullptr};
}  // namespace

void ConnectPluginHost(SearchEngine* engine) {
    g_engine.store(engine);
    SetRowDeletion(DeleteRowItself);
}

void DisconnectPluginHost() {
    SetRowDeletion(nullptr);
    g_engine.store(nullptr);
}

SearchEngine* HostEngine() {
    return g_engine.load();
}

void InitHostSdk() {
    InitSdk(ResolveHostApi, kHostMark, kHostMark, kHostDescription);
}

}  // namespace tolvane
