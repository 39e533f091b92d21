/*
 * Exercises InputBox::Show against the real layout by scripting the user from inside the modal
 * loop. RunBox arms a zero-delay timer before calling Show; the timer fires once the dialog's exec
 * loop is running, finds the active modal dialog, records whether the default text is selected and
 * the edit focused, and then runs the case's action. Show returns only after that action has
 * closed the box. Each test creates the application through TestApplication before any widget is
 * made.
 */
#include "app/ui/input_box.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <functional>

#include "sdk/testing/markup_texts.h"
#include "uikit/kit_test_support.h"

namespace tolvane {
namespace {

// The absolute copy of the layout under the resources folder; the box's default relative path
// would depend on the working directory.
const QString kLayout = QStringLiteral(TOLVANE_RESOURCES_DIR "/UI/UI组件/窗_输入框.xml");

// What the user does once the box is open.
using UserAction = std::function<void(QDialog& box, QLineEdit& edit)>;

// A failed ASSERT here returns from this helper only, so the caller's own checks still run and
// report too.
void Click(QDialog& box, const char* name) {
    auto* button = box.findChild<QPushButton*>(QString::fromUtf8(name));
    ASSERT_NE(button, nullptr) << name;
    QTest::mouseClick(button, Qt::LeftButton);
}

struct Outcome {
    // Starts at -1 so that a Show that never returned a value can be told apart from a real 0 or
    // 1.
    int32_t result = -1;
    std::u16string text;
    bool defaultSelected = false;
    bool editFocused = false;
};

Outcome RunBox(std::u16string_view defaultText, const UserAction& action) {
    TestApplication();
    Outcome outcome;
    // Queued before Show so it runs inside the dialog's exec loop; by then the box is the active
    // modal widget.
    QTimer::singleShot(0, [&] {
        auto* box = qobject_cast<QDialog*>(QApplication::activeModalWidget());
        ASSERT_NE(box, nullptr);
        auto* edit = box->findChild<QLineEdit*>(QStringLiteral("输入框_编辑框"));
        ASSERT_NE(edit, nullptr);
        // With the whole text selected, the first typed key replaces the default. This is what the
        // "typing replaces" case depends on.
        outcome.defaultSelected = edit->selectedText() == edit->text();
        outcome.editFocused = box->focusWidget() == edit;
        action(*box, *edit);
    });
    InputBox box;
    box.layoutPath = kLayout;
    outcome.result = box.Show(nullptr, u"修改搜索进程关联", u"修改 \"notepad.exe\"", defaultText,
                              &outcome.text);
    return outcome;
}

TEST(InputBoxTest, HowTheBoxEndsDecidesTheResult) {
    struct Case {
        const char* what;
        std::u16string defaultText;
        UserAction action;
        int32_t result;
        std::u16string text;
    };
    const std::vector<Case> cases = {
        {"OK without typing", u"*.txt", [](QDialog& b, QLineEdit&) { Click(b, "输入框_确认"); }, 1,
         u"*.txt"},
        {"typing replaces the selected default, then OK", u"*.txt",
         [](QDialog& b, QLineEdit& e) {
             QTest::keyClicks(&e, "*.log");
             Click(b, "输入框_确认");
         },
         1, u"*.log"},
        {"typing, then Cancel: the text is still handed out", u"*.txt",
         [](QDialog& b, QLineEdit& e) {
             QTest::keyClicks(&e, "abc");
             Click(b, "输入框_取消");
         },
         0, u"abc"},
        {"an empty default and OK", u"", [](QDialog& b, QLineEdit&) { Click(b, "输入框_确认"); }, 1,
         u""},
        {"Enter confirms", u"x", [](QDialog&, QLineEdit& e) { QTest::keyClick(&e, Qt::Key_Return); },
         1, u"x"},
        {"Escape cancels", u"x", [](QDialog&, QLineEdit& e) { QTest::keyClick(&e, Qt::Key_Escape); },
         0, u"x"},
        {"the window's own close", u"x", [](QDialog& b, QLineEdit&) { b.close(); }, 0, u"x"},
    };
    // Every case builds a fresh box and application state through RunBox, so cases cannot leak
    // typed text into one another.
    for (const Case& c : cases) {
        const Outcome outcome = RunBox(c.defaultText, c.action);
        EXPECT_EQ(outcome.result, c.result) << c.what;
        EXPECT_EQ(outcome.text, c.text) << c.what;
        EXPECT_TRUE(outcome.defaultSelected) << c.what;
        EXPECT_TRUE(outcome.editFocused) << c.what;
    }
}

TEST(InputBoxTest, ALayoutThatGivesNoBoxAnswersNo) {
    TestApplication();
    InputBox box;
    box.layoutPath = QStringLiteral("/nonexistent/窗_输入框.xml");
    std::u16string text = u"old";
    // With no dialog, Show skips straight to handing out resultText_, which already holds the
    // default; so "old" becomes "default" and the result stays 0.
    EXPECT_EQ(box.Show(nullptr, u"t", u"p", u"default", &text), 0);
    EXPECT_EQ(text, u"default");
}

// A plug-in's title and prompt are shown as written: program and file names in them are no
// markup.
TEST(InputBoxTest, TitleAndPromptShowMarkupAsWritten) {
    TestApplication();
    for (const std::u16string& text : plugin_testing::MarkupTexts()) {
        // Armed anew for each text before its Show; the lambda reads `text` by reference while
        // this iteration's Show is still blocking.
        QTimer::singleShot(0, [&] {
            auto* box = qobject_cast<QDialog*>(QApplication::activeModalWidget());
            ASSERT_NE(box, nullptr);
            auto* title = box->findChild<QLabel*>(QStringLiteral("输入框_标题"));
            ASSERT_NE(title, nullptr);
            plugin_testing::ExpectShownAsPlainText(*title, text);
            plugin_testing::ExpectTitleAsWritten(*box, text);
            // In this layout the prompt element is a plain-text edit, so its plain text must equal
            // the input character for character.
            auto* prompt = box->findChild<QPlainTextEdit*>(QStringLiteral("输入框_提示"));
            ASSERT_NE(prompt, nullptr);
            EXPECT_EQ(prompt->toPlainText(), QString::fromStdU16String(text));
            Click(*box, "输入框_取消");
        });
        InputBox box;
        box.layoutPath = kLayout;
        std::u16string entered;
        EXPECT_EQ(box.Show(nullptr, text, text, u"", &entered), 0);
    }
}

}  // namespace
}  // namespace tolvane
