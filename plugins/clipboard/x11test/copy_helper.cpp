// A second program that copies, for the clipboard history's X11 test. It reads commands from its
// standard input, one per line, and answers each with "ok" once it owns the clipboard:
//   text <words>    copies the words as plain text
//   secret <words>  copies them the way a password manager does
//   quit            ends (so does the end of the input)
#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>
#include <QSocketNotifier>
#include <cstdio>
#include <iostream>
#include <memory>
#include <string>

int main(int argc, char** argv) {
    QGuiApplication app(argc, argv);
    QSocketNotifier input(0, QSocketNotifier::Read);
    QObject::connect(&input, &QSocketNotifier::activated, [&] {
        std::string line;
        if (!std::getline(std::cin, line) || line == "quit") {
            input.setEnabled(false);
            app.quit();
            return;
        }
        const size_t blank = line.find(' ');
        const std::string command = line.substr(0, blank);
        const QString words =
            QString::fromStdString(blank == std::string::npos ? "" : line.substr(blank + 1));
        auto data = std::make_unique<QMimeData>();
        data->setText(words);
        if (command == "secret") {
            data->setData(QStringLiteral("x-kde-passwordManagerHint"), "secret");
        }
        QGuiApplication::clipboard()->setMimeData(data.release());
        std::printf("ok\n");
        std::fflush(stdout);
    });
    return app.exec();
}
