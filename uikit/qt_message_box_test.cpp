#include "uikit/qt_message_box.h"

#include <gtest/gtest.h>

#include <QLineEdit>
#include <QAbstractButton>
#include <QDesktopServices>
#include <QMessageBox>
#include <QLabel>
#include <QTest>
#include <QTimer>
#include <QUrl>
#include <thread>
#include <vector>

#include "platform/text_codec.h"
#include "platform/plain_text.h"
#include "sdk/testing/markup_texts.h"
#include "uikit/kit_test_support.h"
#include "uikit/ui_thread.h"

namespace tolvane {
namespace {

TEST(QtMessageBoxTest, TheButtonsSpeakTheDesktopsLanguage) {
    TestApplication();
    const auto yesText = [] {
        QMessageBox box(QMessageBox::Question, QString(), QString(),
                        QMessageBox::Yes | QMessageBox::No);
        return box.button(QMessageBox::Yes)->text();
    };
    ASSERT_TRUE(InstallQtTranslations(QLocale(QLocale::Chinese, QLocale::China)));
    const QString chinese = yesText();
    EXPECT_TRUE(chinese.contains(QStringLiteral("是"))) << chinese.toStdString();
    EXPECT_FALSE(InstallQtTranslations(QLocale::c()));  // none for "C": English again
    EXPECT_EQ(yesText(), QStringLiteral("&Yes"));
}

TEST(QtMessageBoxTest, TheBoxShowsTheRequestAndGivesTheFocusBack) {
    TestApplication();
    QWidget window;
    auto* edit = new QLineEdit(&window);
    window.show();
    window.activateWindow();
    edit->setFocus();
    ASSERT_TRUE(WaitUntil([&] { return edit->hasFocus(); }));

    QString shownText;
    QString shownTitle;
    QTimer::singleShot(0, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        ASSERT_NE(box, nullptr);
        shownText = box->text();
        shownTitle = box->windowTitle();
        box->button(QMessageBox::Yes)->click();
    });
    QtMessageBoxService service;
    const MessageAnswer answer = service.Show(
        {u"信息:", u"需要更新数据库?", MessageIcon::Question, MessageButtons::YesNo});
    EXPECT_EQ(answer, MessageAnswer::Yes);
    EXPECT_EQ(shownText, QStringLiteral("需要更新数据库?"));
    EXPECT_EQ(shownTitle, QStringLiteral("信息:"));
    EXPECT_EQ(window.focusWidget(), edit);
}

// A question that opens by itself (after a build) while the user types in the search box: the
// keys meant for the search box must not answer it. Its Enter is No and its letters do nothing;
// a question the user asked for keeps Yes first and its letters.
TEST(QtMessageBoxTest, AQuestionThatOpensByItselfTakesNoTypedYes) {
    TestApplication();
    const struct {
        bool unprompted;
        std::vector<Qt::Key> typed;
        MessageAnswer answer;
    } cases[] = {
        {true, {Qt::Key_Y, Qt::Key_Return}, MessageAnswer::No},
        {false, {Qt::Key_Return}, MessageAnswer::Yes},
        {false, {Qt::Key_Y}, MessageAnswer::Yes},
    };
    for (const auto& c : cases) {
        bool openAfterLetter = false;
        QTimer::singleShot(0, [&] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            ASSERT_NE(box, nullptr);
            for (const Qt::Key key : c.typed) {
                QTest::keyClick(box, key);
                if (key == Qt::Key_Y) {
                    QTest::qWait(300);  // a button's click shows for a moment before it acts
                    openAfterLetter = box->isVisible();
                }
            }
        });
        MessageBoxRequest request{u"信息:", u"1 个文件夹无法以当前权限读取", MessageIcon::Question,
                                  MessageButtons::YesNo};
        request.unprompted = c.unprompted;
        EXPECT_EQ(QtMessageBoxService().Show(request), c.answer) << c.unprompted;
        if (c.unprompted) {
            EXPECT_TRUE(openAfterLetter);
        }
        EXPECT_EQ(DefaultAnswer(request), c.unprompted ? MessageAnswer::No : MessageAnswer::Yes);
    }
}

// Stands in for the desktop: QDesktopServices hands it every link it is asked to open.
class LinkCatcher : public QObject {
    Q_OBJECT
  public slots:
    void open(const QUrl& url) { links.push_back(url.toString()); }

  public:
    std::vector<QString> links;
};

// A name, a page's link or a plug-in's text is shown as written, in one font size, and a click
// on it opens nothing: the box once rendered a result link's markup 500 x 616 pixels large, and
// one click in it had the desktop open smb://evil.example/share.
TEST(QtMessageBoxTest, OutsideTextIsShownAsWrittenAndNoLinkCanBeFollowed) {
    TestApplication();
    std::vector<QString> followed;
    LinkCatcher desktop;
    const char* schemes[] = {"smb", "http", "https", "file"};
    for (const char* scheme : schemes)
        QDesktopServices::setUrlHandler(QString::fromLatin1(scheme), &desktop, "open");
    QtMessageBoxService service;
    for (const std::u16string& text : plugin_testing::MarkupTexts()) {
        QTimer::singleShot(0, [&] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            ASSERT_NE(box, nullptr);
            auto* label = box->findChild<QLabel*>(QStringLiteral("qt_msgbox_label"));
            ASSERT_NE(label, nullptr);
            plugin_testing::ExpectShownAsPlainText(*label, text);
            plugin_testing::ExpectTitleAsWritten(*box, text);
            QObject::connect(label, &QLabel::linkActivated,
                             [&](const QString& link) { followed.push_back(link); });
            EXPECT_LT(box->sizeHint().height(), 300) << Utf16ToUtf8(text);
            // A click on every part of the text, as on a link in it.
            for (int x = 2; x < label->width(); x += 8)
                QTest::mouseClick(label, Qt::LeftButton, {}, QPoint(x, label->height() / 2));
            box->button(QMessageBox::Yes)->click();
        });
        EXPECT_EQ(service.Show({text, text, MessageIcon::Question, MessageButtons::YesNo}),
                  MessageAnswer::Yes);
    }
    for (const char* scheme : schemes)
        QDesktopServices::unsetUrlHandler(QString::fromLatin1(scheme));
    EXPECT_TRUE(followed.empty()) << followed.front().toStdString();
    EXPECT_TRUE(desktop.links.empty()) << desktop.links.front().toStdString();
}

// Every button answers as itself, and a box closed without one as unanswered. The plug-ins'
// boxes answered Cancel for the OK of an OK-Cancel box.
TEST(QtMessageBoxTest, EachButtonGivesItsOwnAnswer) {
    struct Case {
        int result;
        MessageButtons buttons;
        MessageAnswer answer;
    } cases[] = {
        {QMessageBox::Ok, MessageButtons::Ok, MessageAnswer::Ok},
        {QMessageBox::Ok, MessageButtons::OkCancel, MessageAnswer::Ok},
        {QMessageBox::Cancel, MessageButtons::OkCancel, MessageAnswer::Cancel},
        {QMessageBox::Yes, MessageButtons::YesNoCancel, MessageAnswer::Yes},
        {QMessageBox::No, MessageButtons::YesNo, MessageAnswer::No},
        {-1, MessageButtons::Ok, MessageAnswer::Ok},
        {-1, MessageButtons::OkCancel, MessageAnswer::Cancel},
        {-1, MessageButtons::YesNo, MessageAnswer::No},
        {-1, MessageButtons::YesNoCancel, MessageAnswer::Cancel},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(MessageBoxAnswer(c.result, c.buttons), c.answer)
            << c.result << " " << static_cast<int>(c.buttons);
    }
}

TEST(QtMessageBoxTest, AWorkerAfterTheLoopEndedIsAnsweredAsUnanswered) {
    TestApplication();
    UiThreadChannel channel;
    channel.Close();
    QtMessageBoxService service;
    MessageAnswer yesNo = MessageAnswer::Yes;
    MessageAnswer ok = MessageAnswer::Cancel;
    std::thread worker([&] {
        yesNo = service.Show({u"信息:", u"?", MessageIcon::Question, MessageButtons::YesNo});
        ok = service.Show({u"信息:", u"!", MessageIcon::Error, MessageButtons::Ok});
    });
    worker.join();
    EXPECT_EQ(yesNo, MessageAnswer::No);
    EXPECT_EQ(ok, MessageAnswer::Ok);
}

}  // namespace
}  // namespace tolvane

#include "qt_message_box_test.moc"
