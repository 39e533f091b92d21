/*
 * Ties the clipboard history to the host. The constructor builds the record manager and the search
 * on top of the host and the monitor, then binds the host's row and search events and the
 * monitor's capture events through one receiver; each handler finds the app again from the
 * receiver's object pointer. InstallMonitor picks an X11 or Qt clipboard watch and hands its
 * backend to the monitor on the UI thread. OnUnload, run by the destructor, unbinds everything and
 * tears it down in reverse order, stopping the backend on the UI thread while the host still
 * accepts calls.
 */
#include "plugins/clipboard/clipboard_app.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QObject>
#include <QThread>

#include "plugins/clipboard/clip_icons.h"
#include "plugins/clipboard/desktop_clipboard_backend.h"
#include "plugins/clipboard/qt_clipboard_watch.h"
#include "plugins/clipboard/selection_content.h"
#include "plugins/clipboard/x11_clip_source.h"
#include "sdk/host_calls.h"
#include "sdk/sdk.h"

namespace tolvane::clipboard {
namespace {

// Also true when no application object exists, so the work then runs on the calling thread instead
// of going through the host.
bool OnAppThread() {
    const QCoreApplication* app = QCoreApplication::instance();
    return app == nullptr || QThread::currentThread() == app->thread();
}

// Every bound handler's first argument is the object the receiver was created with (this app),
// cast back here.
ClipboardApp& AppOf(void* object) { return *static_cast<ClipboardApp*>(object); }

// The handler of a monitor event whose content is recorded as `type`.
template <int32_t type, class... Payload>
int32_t QueueAs(void* object, void*, int32_t, uint32_t, const ClipSource& source,
                const Payload&..., const ClipboardFormatList& list) {
    // The payload types only fill out the event's signature and are ignored: textCopied fires
    // (sequence, source, text, list), which QueueAs<CopyTypeText, std::u16string> matches, and
    // only `type`, the source and the format list reach the manager.
    return AppOf(object).Manager().QueueCapturedClip(type, source, list);
}

}  // namespace

struct ClipboardApp::Desktop {
    explicit Desktop(std::unique_ptr<ClipboardWatch> watch) : backend(std::move(watch)) {}
    DesktopClipboardBackend backend;
    std::unique_ptr<X11ClipSourceLookup> sources;  // on an X11 display only
    // It is the context object of the connection to the window's destroyed signal, so resetting
    // the Desktop disconnects it and a window destroyed afterwards no longer calls into the
    // monitor.
    QObject watch;  // ends the watch on the host window with it
};

ClipboardApp::ClipboardApp(ClipboardHost& host, RecordClock& clock, RecordStoreLimits limits)
    : host_(host),
      pluginIcon_(PluginIconPng()),
      manager_(host, monitor_, clock, limits),
      search_(manager_, host, kClipboardMark, pluginIcon_, BackRowPng(), &LoadRecordRowIcons) {
    // This is bound last, once manager_ and search_ exist, since every handler reaches them
    // through the receiver.
    WireAppEvents();
}

ClipboardApp::~ClipboardApp() { OnUnload(); }

void ClipboardApp::WireAppEvents() {
    PluginEvents.rowOpened.Bind(
        receiver_, [](void* object, void*, int32_t, int32_t, int32_t, const std::u16string& mark,
                      const std::u16string& key, const std::u16string&, const std::u16string&,
                      void*) { return AppOf(object).Search().OnItemActivated(mark, key); });
    PluginEvents.rowDeleted.Bind(
        receiver_, [](void* object, void*, int32_t, int32_t, int32_t, const std::u16string& mark,
                      const std::u16string& key, const std::u16string&, const std::u16string&,
                      void*) { return AppOf(object).Search().OnDeleteRecord(mark, key); });
    PluginEvents.search.Bind(receiver_, [](void* object, void*, int32_t, int32_t serial,
                                           const std::u16string& query) {
        return AppOf(object).Search().HandleSearchEvent(serial, query);
    });
    monitor_.htmlCopied.Bind(receiver_, QueueAs<CopyTypeHtml>);
    monitor_.bitmapCopied.Bind(receiver_, QueueAs<CopyTypeBitmap, ByteBuffer>);
    monitor_.textCopied.Bind(receiver_, QueueAs<CopyTypeText, std::u16string>);
    monitor_.filesCopied.Bind(receiver_,
                              QueueAs<CopyTypeFiles, int32_t, std::vector<std::u16string>>);
    monitor_.otherCopied.Bind(receiver_, QueueAs<CopyTypeOther>);
    // A change over the size cap is only counted; its sequence number is not passed on.
    monitor_.leftOut = [this](uint32_t) { manager_.NoteLeftOut(); };
    manager_.AddItemEvent.Bind(
        receiver_, [](void* object, void*, int32_t, int32_t serial, int32_t append,
                      std::span<const uint8_t> icon, const std::u16string& title,
                      const std::u16string& subtitle, const std::u16string& size,
                      const std::u16string& time, const std::u16string& key) {
            return AppOf(object).Search().AddItemTruncated(serial, append, icon, title, subtitle,
                                                           size, time, key);
        });
}

bool ClipboardApp::InstallMonitor(QObject* window) {
    if (window == nullptr) return false;
    bool installed = false;
    // It captures `installed` by reference. RunOnUiThread waits for the work, so the flag is read
    // only after the work ran, and it stays false when the host refused.
    const std::function<void()> install = [&] {
        const bool x11 = QGuiApplication::platformName() == QStringLiteral("xcb");
        std::unique_ptr<ClipboardWatch> watch;
        if (x11) {
            ClipboardWatchLimits limits;
            limits.maxBytes = kMaxClipBytes;
            watch = MakeX11ClipboardWatch(limits);
        } else {
            watch = std::make_unique<QtClipboardWatch>();
        }
        auto desktop = std::make_unique<Desktop>(std::move(watch));
        // Only X11 gets an owner lookup; elsewhere the monitor receives null and every change gets
        // the default ClipSource.
        if (x11) desktop->sources = std::make_unique<X11ClipSourceLookup>();
        monitor_.Install(&desktop->backend, desktop->sources.get());
        QObject::connect(window, &QObject::destroyed, &desktop->watch,
                         [this] { monitor_.Uninstall(); });
        // It is stored only after monitor_.Install has uninstalled any earlier backend, so
        // replacing an earlier Desktop never destroys a backend whose handlers still run.
        desktop_ = std::move(desktop);
        installed = true;
    };
    if (OnAppThread()) {
        install();
    } else {
        host_.RunOnUiThread(install);
    }
    return installed;
}

void ClipboardApp::OnUnload() {
    // Binding a null receiver drops these handlers. The monitor and manager events stay bound, but
    // once the receiver is torn down they do nothing.
    PluginEvents.rowOpened.Bind(nullptr, {});
    PluginEvents.rowDeleted.Bind(nullptr, {});
    PluginEvents.search.Bind(nullptr, {});
    receiver_->TearDown();  // waits for handlers that are running; later events do nothing
    manager_.Shutdown();
    const std::function<void()> stop = [this] {
        monitor_.Uninstall();
        // Uninstall comes first, so the backend's handlers have stopped before the backend is
        // destroyed.
        desktop_.reset();
    };
    // Once the host's loop has ended its UI-thread call is refused, and nothing else uses these
    // objects any more: they go on this thread then.
    if (OnAppThread() || !host_.RunOnUiThread(stop)) stop();
}

const PluginInfo* BuildPlugInfo(HostResolver resolver, ClipboardApp& app) {
    SdkState.title = kClipboardName;
    const PluginInfo* info =
        InitSdk(resolver, kClipboardMark, kClipboardName, kClipboardDescription, app.PluginIcon());
    RegisterAllSdkEvents();
    // The result is ignored: when the host gives a null handle, nothing is installed, yet the
    // plug-in stays registered.
    app.InstallMonitor(reinterpret_cast<QObject*>(host::GetUiHandle(1, 1)));
    return info;
}

}  // namespace tolvane::clipboard
