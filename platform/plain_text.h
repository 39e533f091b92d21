// Text from outside the program shown as it is written. File, folder and program names, web
// pages, plug-ins and the system's error texts are never markup: Qt takes a text that looks like
// HTML for rich text unless told otherwise (Qt::AutoText), renders its tags and fonts, and lets a
// click follow its links, which a message box hands to the desktop (any scheme); a window title
// drops "[*]". Every label, box and title that may show such a text goes through this header.
// (No tooltip shows such a text; one that did would need it escaped, since tooltips have no text
// format of their own.)
//
// Header-only and in the platform layer, so that the program, the window kit, the plug-ins' own
// runtime and the plug-ins' windows share it (a plug-in may include platform/, not the window
// kit). UI thread only.
#pragma once

#include <QAbstractButton>
#include <QKeySequence>
#include <QLabel>
#include <QMessageBox>
#include <QString>

#include "platform/message_box.h"

namespace tolvane {

// The label shows its texts as plain text and follows no link.
inline void ShowAsPlainText(QLabel& label) {
    label.setTextFormat(Qt::PlainText);
    label.setOpenExternalLinks(false);
    label.setTextInteractionFlags(label.textInteractionFlags() &
                                  ~(Qt::LinksAccessibleByMouse | Qt::LinksAccessibleByKeyboard));
}

// A window title that shows `text` as written: Qt takes "[*]" in a title for the place of the
// window's modified mark and drops it, and shows "[*][*]" as "[*]".
inline QString PlainWindowTitle(QString text) {
    return text.replace(QStringLiteral("[*]"), QStringLiteral("[*][*]"));
}

// The program's message box for `request`: caption, plain text, icon and buttons. Shared by the
// program's message-box service and the plug-ins' runtime.
inline void SetUpMessageBox(QMessageBox& box, const MessageBoxRequest& request) {
    box.setWindowTitle(PlainWindowTitle(QString::fromStdU16String(request.caption)));
    box.setTextFormat(Qt::PlainText);
    box.setText(QString::fromStdU16String(request.text));
    // The box's own label opens links with the desktop: it follows none.
    if (auto* label = box.findChild<QLabel*>(QStringLiteral("qt_msgbox_label"))) {
        ShowAsPlainText(*label);
    }
    switch (request.icon) {
        case MessageIcon::Information: box.setIcon(QMessageBox::Information); break;
        case MessageIcon::Warning: box.setIcon(QMessageBox::Warning); break;
        case MessageIcon::Error: box.setIcon(QMessageBox::Critical); break;
        case MessageIcon::Question: box.setIcon(QMessageBox::Question); break;
        case MessageIcon::None: box.setIcon(QMessageBox::NoIcon); break;
    }
    switch (request.buttons) {
        case MessageButtons::Ok: box.setStandardButtons(QMessageBox::Ok); break;
        case MessageButtons::OkCancel:
            box.setStandardButtons(QMessageBox::Ok | QMessageBox::Cancel);
            break;
        case MessageButtons::YesNo: box.setStandardButtons(QMessageBox::Yes | QMessageBox::No); break;
        case MessageButtons::YesNoCancel:
            box.setStandardButtons(QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel);
            break;
    }
    if (request.unprompted) {
        // Enter and Space go to the answer that does nothing, and no letter answers: a box
        // takes a button's underlined letter typed without Alt as a click on it.
        switch (request.buttons) {
            case MessageButtons::YesNo: box.setDefaultButton(QMessageBox::No); break;
            case MessageButtons::OkCancel:
            case MessageButtons::YesNoCancel: box.setDefaultButton(QMessageBox::Cancel); break;
            case MessageButtons::Ok: break;
        }
        for (QAbstractButton* button : box.buttons()) button->setShortcut(QKeySequence());
    }
}

// The answer of a box that QMessageBox::exec() ended with `result`. Closed without a button
// (the window's own button or Escape) it answers as a box closed unanswered: Ok, No or Cancel.
inline MessageAnswer MessageBoxAnswer(int result, MessageButtons buttons) {
    switch (result) {
        case QMessageBox::Ok: return MessageAnswer::Ok;
        case QMessageBox::Yes: return MessageAnswer::Yes;
        case QMessageBox::No: return MessageAnswer::No;
        case QMessageBox::Cancel: return MessageAnswer::Cancel;
        default: break;
    }
    return buttons == MessageButtons::Ok      ? MessageAnswer::Ok
           : buttons == MessageButtons::YesNo ? MessageAnswer::No
                                              : MessageAnswer::Cancel;
}

}  // namespace tolvane
