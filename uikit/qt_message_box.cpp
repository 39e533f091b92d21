#include "uikit/qt_message_box.h"

#include <QApplication>
#include <QLibraryInfo>
#include <QMessageBox>
#include <QPointer>
#include <QThread>
#include <QTranslator>
#include <memory>

#include "uikit/ui_thread.h"

namespace tolvane {
namespace {

QMessageBox::Icon IconOf(MessageIcon icon) {
    switch (icon) {
        case MessageIcon::Information:
            return QMessageBox::Information;
        case MessageIcon::Warning:
            return QMessageBox::Warning;
        case MessageIcon::Error:
            return QMessageBox::Critical;
        case MessageIcon::Question:
            return QMessageBox::Question;
        case MessageIcon::None:
            break;
    }
    return QMessageBox::NoIcon;
}

QMessageBox::StandardButtons ButtonsOf(MessageButtons buttons) {
    switch (buttons) {
        case MessageButtons::Ok:
            break;
        case MessageButtons::OkCancel:
            return QMessageBox::Ok | QMessageBox::Cancel;
        case MessageButtons::YesNo:
            return QMessageBox::Yes | QMessageBox::No;
        case MessageButtons::YesNoCancel:
            return QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel;
    }
    return QMessageBox::Ok;
}

MessageAnswer AnswerOf(int button, MessageButtons buttons) {
    switch (button) {
        case QMessageBox::Ok:
            return MessageAnswer::Ok;
        case QMessageBox::Yes:
            return MessageAnswer::Yes;
        case QMessageBox::No:
            return MessageAnswer::No;
        case QMessageBox::Cancel:
            return MessageAnswer::Cancel;
        default:
            // Closed with the window's own button or Escape.
            return buttons == MessageButtons::Ok       ? MessageAnswer::Ok
                   : buttons == MessageButtons::YesNo ? MessageAnswer::No
                                                      : MessageAnswer::Cancel;
    }
}

MessageAnswer ShowOnUiThread(const MessageBoxRequest& request) {
    QPointer<QWidget> hadFocus = QApplication::focusWidget();
    QMessageBox box(IconOf(request.icon), QString::fromStdU16String(request.caption),
                    QString::fromStdU16String(request.text), ButtonsOf(request.buttons),
                    QApplication::activeWindow());
    const MessageAnswer answer = AnswerOf(box.exec(), request.buttons);
    if (hadFocus) {
        hadFocus->activateWindow();
        hadFocus->setFocus(Qt::OtherFocusReason);
    }
    return answer;
}

}  // namespace

MessageAnswer QtMessageBoxService::Show(const MessageBoxRequest& request) {
    // Nobody saw a box that could not be shown: answer as if it was closed unanswered.
    MessageAnswer answer = AnswerOf(-1, request.buttons);
    if (QApplication::instance() == nullptr) return answer;
    if (QThread::currentThread() == QApplication::instance()->thread()) return ShowOnUiThread(request);
    RunOnUiThread([&] { answer = ShowOnUiThread(request); });
    return answer;
}

std::shared_ptr<MessageBoxService> InstallQtMessageBoxes() {
    return SetMessageBoxService(std::make_shared<QtMessageBoxService>());
}

bool InstallQtTranslations(const QLocale& locale) {
    static std::unique_ptr<QTranslator> installed;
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
