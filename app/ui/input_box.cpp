#include "app/ui/input_box.h"

#include <QCoreApplication>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <memory>

#include "platform/plain_text.h"
#include "uikit/kit_text.h"
#include "uikit/layout.h"

namespace tolvane {
namespace {

// The prompt element may be a label, a plain-text edit or a line edit; a plug-in's prompt is
// plain text in each.
void SetPromptText(QWidget* prompt, const QString& text) {
    if (auto* label = qobject_cast<QLabel*>(prompt)) {
        ShowAsPlainText(*label);
        label->setText(text);
    } else if (auto* plain = qobject_cast<QPlainTextEdit*>(prompt)) {
        plain->setPlainText(text);
    } else if (auto* line = qobject_cast<QLineEdit*>(prompt)) {
        line->setText(text);
    }
}

}  // namespace

int32_t InputBox::Show(QWidget* parent, std::u16string_view title, std::u16string_view prompt,
                       std::u16string_view defaultText, std::u16string* text) {
    result_ = 0;
    resultText_.assign(defaultText);
    std::unique_ptr<QWidget> window(LoadLayout(layoutPath, nullptr));
    auto* dialog = qobject_cast<QDialog*>(window.get());
    if (dialog != nullptr) {
        if (parent != nullptr) {
            // Owned by the box; the parent only places it and makes it modal over itself.
            dialog->setParent(parent, dialog->windowFlags());
        }
        auto* ok = FindElement<QPushButton>(dialog, QStringLiteral("输入框_确认"));
        auto* cancel = FindElement<QPushButton>(dialog, QStringLiteral("输入框_取消"));
        auto* titleShape = FindElement<QLabel>(dialog, QStringLiteral("输入框_标题"));
        auto* edit = FindElement<QLineEdit>(dialog, QStringLiteral("输入框_编辑框"));
        auto* promptElement = FindElement<QWidget>(dialog, QStringLiteral("输入框_提示"));

        SetPromptText(promptElement, ToQString(prompt));
        if (edit != nullptr) {
            edit->setText(ToQString(defaultText));
            // Only the user's edits arrive here; the default text set above does not.
            QObject::connect(edit, &QLineEdit::textEdited, dialog,
                             [this](const QString& now) { resultText_ = now.toStdU16String(); });
            edit->setFocus();
            edit->selectAll();
        }
        if (titleShape != nullptr) {
            ShowAsPlainText(*titleShape);
            titleShape->setText(ToQString(title));
        }
        if (!title.empty()) dialog->setWindowTitle(PlainWindowTitle(ToQString(title)));
        if (ok != nullptr) {
            QObject::connect(ok, &QPushButton::clicked, dialog, [this, dialog] {
                result_ = 1;
                dialog->close();
            });
        }
        if (cancel != nullptr) {
            QObject::connect(cancel, &QPushButton::clicked, dialog, [this, dialog] {
                result_ = 0;
                dialog->close();
            });
        }
        dialog->adjustSize();
        dialog->exec();
        // Handle what the box's closing left queued before the caller goes on.
        QCoreApplication::processEvents();
    }
    if (text != nullptr) *text = resultText_;
    return result_;
}

}  // namespace tolvane
