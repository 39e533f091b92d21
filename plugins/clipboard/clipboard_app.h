// ClipboardApp: the clipboard history as the host loads it. Its objects are made in this order
// and go in the reverse one: the host's view, the images, the monitor, the record store (whose
// worker starts at once) and the record rows; then every handler is bound: the host's row-opened,
// row-deleted and search events, the monitor's five recorded kinds of content (content marked as
// excluded, or a password manager's copy, has no handler and is never recorded), and the record
// rows' listing event.
//
// Going away unbinds the host's events, waits for handlers that are running, stops the worker
// (a paste being retried gives up) and stops listening to the clipboard. The host unloads its
// plug-ins on its UI thread after its loop has ended, so the worker's UI-thread calls are refused
// by then and cannot hold the unload up.
//
// Construct and destroy it on the host's UI thread. Not copyable.
#pragma once

#include <memory>

#include "plugins/clipboard/clip_record_manager.h"
#include "plugins/clipboard/clipboard_host.h"
#include "plugins/clipboard/clipboard_monitor.h"
#include "plugins/clipboard/record_clock.h"
#include "plugins/clipboard/record_rows.h"
#include "sdk/plugin_protocol.h"

class QObject;

namespace tolvane::clipboard {

inline constexpr char16_t kClipboardMark[] = u"0AD34732-90D1-44BF-2E20-D1DF6CFE642E";
inline constexpr char16_t kClipboardName[] = u"剪贴板记录";
inline constexpr char16_t kClipboardDescription[] = u"提供剪贴板记录..";

class ClipboardApp {
  public:
    ClipboardApp(ClipboardHost& host, RecordClock& clock, RecordStoreLimits limits = {});
    ~ClipboardApp();
    ClipboardApp(const ClipboardApp&) = delete;
    ClipboardApp& operator=(const ClipboardApp&) = delete;

    // Listens to the desktop's clipboard from now on, on the host's UI thread (through the host's
    // UI-thread call), until `window` (the host's main window) is destroyed. A null window
    // installs nothing: no change is captured, while searches and pastes still work. False when
    // nothing was installed.
    bool InstallMonitor(QObject* window);

    const ByteBuffer& PluginIcon() const { return pluginIcon_; }
    ClipboardMonitor& Monitor() { return monitor_; }
    ClipRecordManager& Manager() { return manager_; }
    ClipRecordSearch& Search() { return search_; }

  private:
    struct Desktop;  // the clipboard backend and the owner lookup (used on the watch's thread)
    void WireAppEvents();
    void OnUnload();
    void OnUiThread(const std::function<void()>& work);

    ClipboardHost& host_;
    const ByteBuffer pluginIcon_;
    ClipboardMonitor monitor_;
    ClipRecordManager manager_;
    ClipRecordSearch search_;
    std::unique_ptr<Desktop> desktop_;
    std::shared_ptr<EventReceiver> receiver_ = EventReceiver::Create(this);
};

// Registers the plug-in with `app`'s icon and its event subscriptions, then installs `app`'s
// clipboard monitor on the host's main window (which the host names only once the plug-in is
// registered); the PluginInfo the SDK filled (null when the SDK refused the registration). The
// subscriptions and the monitor are set up whether or not the registration succeeded.
const PluginInfo* BuildPlugInfo(HostResolver resolver, ClipboardApp& app);

}  // namespace tolvane::clipboard
