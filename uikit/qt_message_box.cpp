/*
 * Shows a request as a modal QMessageBox and turns the box's result into a MessageAnswer. Show
 * runs the box on the UI thread from any thread. The starting answer is that of a box closed
 * unanswered, and it stands when no application exists. InstallQtTranslations keeps one Qt
 * translator alive in a function-local static.
 */
#include "uikit/qt_message_box.h"

#include <QApplication>
#include <QLibraryInfo>
#include <QMessageBox>
#include <QPointer>
#include <QThread>
#include <QTranslator>
#include <memory>

#include "platform/plain_text.h"
#include "uikit/ui_thread.h"

namespace tolvane {
namespace {

MessageAnswer ShowOnUiThread(const MessageBoxRequest& request) {
    // Held in a QPointer, so a widget deleted while the box runs is skipped rather than given
    // focus.
    QPointer<QWidget> hadFocus = QApplication::focusWidget();
    QMessageBox box(QApplication::activeWindow());
    SetUpMessageBox(box, request);
    const MessageAnswer answer = MessageBoxAnswer(box.exec(), request.buttons);
    if (hadFocus) {
        hadFocus->activateWindow();
        hadFocus->setFocus(Qt::OtherFocusReason);
    }
    return answer;
}

}  // namespace

MessageAnswer QtMessageBoxService::Show(const MessageBoxRequest& request) {
    // Nobody saw a box that could not be shown: answer as if it was closed unanswered.
    MessageAnswer answer = MessageBoxAnswer(-1, request.buttons);
    if (QApplication::instance() == nullptr) return answer;
    if (QThread::currentThread() == QApplication::instance()->thread()) return ShowOnUiThread(request);
    // The lambda writes `answer` by reference, so it relies on the caller waiting for the UI
    // thread.
    RunOnUiThread([&] { answer = ShowOnUiThread(request); });
    return answer;
}

std::shared_ptr<MessageBoxService> InstallQtMessageBoxes() {
    return SetMessageBoxService(std::make_shared<QtMessageBoxService>());
}

bool InstallQtTranslations(const QLocale& locale) {
    static std::unique_ptr<QTranslator> installed;
    // Removed before the new load, so a failed load leaves Qt's English texts rather than the
    // earlier language.
    if (installed) {
        QCoreApplication::removeTranslator(installed.get());
        installed.reset();
    }
    auto translator = std::make_unique<QTranslator>();
    if (!translator->load(locale, QStringLiteral("qtbase"), QStringLiteral("_"),
                          QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        return false;
    QCoreApplication::installTranslator(translator.get());
    installed = std::move(translator);
    return true;
}

}  // namespace tolvane
