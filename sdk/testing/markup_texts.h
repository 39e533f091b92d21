// Texts from outside the program that look like markup, for the tests of every label and box
// that shows such texts, and the check that a label shows one as written. Tests only; UI thread.
#pragma once

#include <QLabel>
#include <QWidget>
#include <QWindow>
#include <QString>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace tolvane::plugin_testing {

// A result link, a program file's name, tags, an entity, a "<qt>" start (which Qt takes for rich
// text whatever follows), a plain text with brackets, and the modified mark of window titles.
inline std::vector<std::u16string> MarkupTexts() {
    return {
        u"//<a href=smb://evil.example/share><span style=\"font-size:64px\">继续阅读…</span></a>",
        u"<font size=1>X<font size=7>文本编辑器",
        u"<b>粗体</b> &amp; <img src=x><br>第二行",
        u"<qt>以 qt 开头",
        u"a < b > c & d",
        u"窗口[*]标题[*][*]",  // a title drops "[*]"
    };
}

// The label shows `text` as written: plain text, and no link to follow.
inline void ExpectShownAsPlainText(const QLabel& label, const std::u16string& text) {
    EXPECT_EQ(label.text(), QString::fromStdU16String(text));
    EXPECT_EQ(label.textFormat(), Qt::PlainText) << label.text().toStdString();
    EXPECT_FALSE(label.textInteractionFlags() &
                 (Qt::LinksAccessibleByMouse | Qt::LinksAccessibleByKeyboard));
    EXPECT_FALSE(label.openExternalLinks());
}

// The title the window shows is `text` as written.
inline void ExpectTitleAsWritten(QWidget& window, const std::u16string& text) {
    window.winId();  // the title the desktop gets is the native window's
    ASSERT_NE(window.windowHandle(), nullptr);
    EXPECT_EQ(window.windowHandle()->title(), QString::fromStdU16String(text));
}

}  // namespace tolvane::plugin_testing
