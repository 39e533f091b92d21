#include "uikit/window_system.h"

#include <unistd.h>

#include <QByteArray>
#include <QString>
#include <QtGlobal>
#include <atomic>
#include <cstdio>
#include <cstdlib>

#include "platform/x11/display_loss.h"

namespace tolvane {
namespace {

std::atomic<bool> g_opened{false};
QtMessageHandler g_previous = nullptr;

// Qt's Wayland platform says one of these, then ends the process with _exit(1).
bool SaysWaylandConnectionBroke(const QString& message) {
    return message.startsWith(QLatin1String("The Wayland connection broke")) ||
           message.startsWith(QLatin1String("The Wayland connection experienced a fatal error"));
}

void HandOn(QtMsgType type, const QMessageLogContext& context, const QString& message) {
    if (g_previous != nullptr) {
        g_previous(type, context, message);
    } else {
        std::fprintf(stderr, "%s\n", message.toLocal8Bit().constData());
    }
}

void OnQtMessage(QtMsgType type, const QMessageLogContext& context, const QString& message) {
    if (!g_opened.load()) {
        if (type != QtFatalMsg) {
            HandOn(type, context, message);
            return;
        }
        // Qt aborts after a fatal message: the platform could not start. Its own words (which
        // suggest reinstalling) are kept, then the program's.
        std::fprintf(stderr, "%s\n", message.toLocal8Bit().constData());
        const char* platform = std::getenv("QT_QPA_PLATFORM");
        std::fprintf(stderr,
                     "Tolvane: the window system could not be opened (Qt's platform \"%s\"); "
                     "not starting (exit status %d).\n",
                     platform != nullptr ? platform : "", kNoWindowSystemExitCode);
        std::fflush(nullptr);
        _exit(kNoWindowSystemExitCode);
    }
    if (SaysWaylandConnectionBroke(message)) {
        // Said once: each thread that used the connection finds it broken.
        static std::atomic<bool> told{false};
        if (!told.exchange(true)) {
            const QByteArray name = qgetenv("WAYLAND_DISPLAY");
            std::fprintf(stderr, "%s\nTolvane: the connection to the Wayland display %s broke.\n",
                         message.toLocal8Bit().constData(),
                         name.isEmpty() ? "wayland-0" : name.constData());
        }
        ReportDisplayLost();
    }
    HandOn(type, context, message);
}

}  // namespace

void WatchWindowSystemMessages() {
    static const bool installed = [] {
        g_previous = qInstallMessageHandler(&OnQtMessage);
        return true;
    }();
    (void)installed;
}

void WindowSystemOpened() {
    g_opened.store(true);
}

}  // namespace tolvane
