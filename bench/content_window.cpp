// tolvane-content-window: the content-search window alone, for the window trials
// (content_window_trial.sh, content_many_trial.sh): opened over files as if they were the rows
// selected in the main window, with the program's matcher, so that a script can type, click 开始
// and 停止 with xdotool and ping the window with tolvane-ping while it searches.
//
//   tolvane-content-window LAYOUT FILE...
//   tolvane-content-window LAYOUT --list LIST     (LIST: one path a line)
//
// Prints "window ID", then the start and stop buttons' centres in the window ("start X Y",
// "stop X Y"), once shown. Each message box is printed instead of shown ("message TEXT"); after
// the final one the tool prints "search-to-message MS" (from the Return in the query box or the
// press of 开始, as the window's loop took it, to the message), "stop-to-message MS" when the
// search was stopped (from the press of 停止) and ends (unless STAY is set in the environment).
#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPushButton>
#include <QTimer>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "bench/engine_query.h"
#include "bench/file_rows_host.h"
#include "platform/message_box.h"
#include "platform/text_codec.h"
#include "plugins/contentscan/content_search_window.h"
#include "uikit/ui_thread.h"

namespace tolvane::contentscan {
namespace {

using Clock = std::chrono::steady_clock;

// When the search was started and the stop button pressed, as the window's event loop took it.
Clock::time_point searchStarted;
bool searchWasStarted = false;
Clock::time_point stopPressed;
bool stopWasPressed = false;

// Notes the first press of the start button or Return in the query box, or each press of the
// stop button.
class PressClock final : public QObject {
  public:
    explicit PressClock(bool stop) : stop_(stop) {}
    bool eventFilter(QObject* watched, QEvent* event) override {
        const bool press = event->type() == QEvent::MouseButtonPress;
        const bool enter = event->type() == QEvent::KeyPress &&
                           static_cast<QKeyEvent*>(event)->key() == Qt::Key_Return;
        if (stop_ && press) {
            stopPressed = Clock::now();
            stopWasPressed = true;
        } else if (!stop_ && (press || enter) && !searchWasStarted) {
            searchStarted = Clock::now();
            searchWasStarted = true;
        }
        return QObject::eventFilter(watched, event);
    }

  private:
    bool stop_;
};

double MsSince(Clock::time_point from) {
    return std::chrono::duration<double, std::milli>(Clock::now() - from).count();
}

class PrintedMessages final : public MessageBoxService {
  public:
    MessageAnswer Show(const MessageBoxRequest& request) override {
        std::printf("message %s\n", Utf16ToUtf8(request.text).c_str());
        if (searchWasStarted) std::printf("search-to-message %.1f\n", MsSince(searchStarted));
        if (stopWasPressed) std::printf("stop-to-message %.1f\n", MsSince(stopPressed));
        std::fflush(stdout);
        // exit, not quit: quit asks the windows to close, which the window refuses while its
        // search is still winding down. With STAY set the window stays, for a screenshot.
        if (std::getenv("STAY") == nullptr) {
            QTimer::singleShot(0, qApp, [] { QCoreApplication::exit(0); });
        }
        return DefaultAnswer(request.buttons);
    }
};

}  // namespace
}  // namespace tolvane::contentscan

int main(int argc, char** argv) {
    using namespace tolvane;
    using namespace tolvane::contentscan;
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s LAYOUT FILE... | LAYOUT --list LIST\n", argv[0]);
        return 2;
    }
    std::vector<std::u16string> files;
    if (std::string(argv[2]) == "--list" && argc > 3) {
        std::ifstream list(argv[3]);
        for (std::string line; std::getline(list, line);) {
            if (!line.empty()) files.push_back(Utf8ToUtf16(line));
        }
        if (list.bad()) {
            std::fprintf(stderr, "cannot read %s\n", argv[3]);
            return 2;
        }
    } else {
        for (int i = 2; i < argc; ++i) files.push_back(Utf8ToUtf16(argv[i]));
    }
    QApplication app(argc, argv);
    UiThreadChannel channel;
    SetMessageBoxService(std::make_shared<PrintedMessages>());
    FileRowsHost host(
        std::move(files),
        [](std::u16string_view query) { return std::make_unique<EngineQuery>(query, true); },
        [](std::u16string_view text) {
            std::printf("notification %s\n", Utf16ToUtf8(text).c_str());
            std::fflush(stdout);
        });
    ContentSearchWindow window(host, Utf8ToUtf16(argv[1]));
    window.OpenSearchWindow();
    QWidget* shown = window.window();
    if (shown == nullptr) return 1;
    PressClock startClock(false);
    PressClock stopClock(true);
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
            stop->installEventFilter(&stopClock);
        }
        if (auto* start = shown->findChild<QPushButton*>(QStringLiteral("检索内容_开始"))) {
            start->installEventFilter(&startClock);
        }
        if (auto* edit = shown->findChild<QLineEdit*>(QStringLiteral("检索内容_编辑框"))) {
            edit->installEventFilter(&startClock);
        }
        std::fflush(stdout);
    });
    const int result = app.exec();
    window.Shutdown();
    return result;
}
