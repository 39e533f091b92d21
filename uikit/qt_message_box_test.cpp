#include "uikit/qt_message_box.h"

#include <gtest/gtest.h>

#include <QLineEdit>
#include <QAbstractButton>
#include <QMessageBox>
#include <QTimer>
#include <thread>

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
