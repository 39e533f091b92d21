// tolvane-content-window: the content-search window alone, for the window trial
// (content_window_trial.sh): opened over one file as if it were the row selected in the main
// window, with the program's matcher, so that a script can type, click 开始 and 停止 with xdotool
// and ping the window with tolvane-ping while it searches.
//
//   tolvane-content-window LAYOUT FILE
//
// Prints "window ID", then the start and stop buttons' centres in the window ("start X Y",
// "stop X Y"), once shown. Each message box is printed instead of shown ("message TEXT"); after
// the final one the tool prints "stop-to-message MS" when the search was stopped (from the press
// of 停止 as the window's loop took it to the message) and ends.
#include <QApplication>
#include <QMouseEvent>
#include <QPushButton>
#include <QTimer>
#include <chrono>
#include <cstdio>
#include <string>

#include "bench/engine_query.h"
#include "bench/one_file_host.h"
#include "platform/message_box.h"
#include "platform/text_codec.h"
#include "plugins/contentscan/content_search_window.h"
#include "uikit/ui_thread.h"

namespace tolvane::contentscan {
namespace {

using Clock = std::chrono::steady_clock;

// When the stop button was pressed, as the window's event loop took the press.
Clock::time_point stopPressed;
bool stopWasPressed = false;

class PressClock final : public QObject {
  public:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::MouseButtonPress) {
            stopPressed = Clock::now();
            stopWasPressed = true;
        }
        return QObject::eventFilter(watched, event);
    }
};

class PrintedMessages final : public MessageBoxService {
  public:
    MessageAnswer Show(const MessageBoxRequest& request) override {
        std::printf("message %s\n", Utf16ToUtf8(request.text).c_str());
        if (stopWasPressed) {
            std::printf("stop-to-message %.1f\n",
                        std::chrono::duration<double, std::milli>(Clock::now() - stopPressed)
                            .count());
        }
        std::fflush(stdout);
        // exit, not quit: quit asks the windows to close, which the window refuses while its
        // search is still winding down.
        QTimer::singleShot(0, qApp, [] { QCoreApplication::exit(0); });
        return DefaultAnswer(request.buttons);
    }
};

}  // namespace
}  // namespace tolvane::contentscan

int main(int argc, char** argv) {
    using namespace tolvane;
    using namespace tolvane::contentscan;
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s LAYOUT FILE\n", argv[0]);
        return 2;
    }
    QApplication app(argc, argv);
    UiThreadChannel channel;
    SetMessageBoxService(std::make_shared<PrintedMessages>());
    OneFileHost host(
        Utf8ToUtf16(argv[2]),
        [](std::u16string_view query) { return std::make_unique<EngineQuery>(query, true); },
        [](std::u16string_view text) {
            std::printf("notification %s\n", Utf16ToUtf8(text).c_str());
            std::fflush(stdout);
        });
    ContentSearchWindow window(host, Utf8ToUtf16(argv[1]));
    window.OpenSearchWindow();
    QWidget* shown = window.window();
    if (shown == nullptr) return 1;
    PressClock pressClock;
    const auto centre = [shown](const char* label, const QString& name) {
        const auto* button = shown->findChild<QPushButton*>(name);
        if (button == nullptr) return;
        const QPoint at = button->mapTo(shown, button->rect().center());
        std::printf("%s %d %d\n", label, at.x(), at.y());
    };
    QTimer::singleShot(500, shown, [&] {
        std::printf("window %llu\n", static_cast<unsigned long long>(shown->winId()));
        centre("start", QStringLiteral("检索内容_开始"));
        centre("stop", QStringLiteral("检索内容_停止"));
        if (auto* stop = shown->findChild<QPushButton*>(QStringLiteral("检索内容_停止"))) {
            stop->installEventFilter(&pressClock);
        }
        std::fflush(stdout);
    });
    const int result = app.exec();
    window.Shutdown();
    return result;
}
