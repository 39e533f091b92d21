#include "uikit/notify_popup.h"

#include <gtest/gtest.h>

#include <QLabel>
#include <QLayout>
#include <QPointer>
#include <QTest>
#include <QToolButton>

#include "sdk/testing/markup_texts.h"
#include "uikit/kit_test_support.h"

namespace tolvane {
namespace {

class NotifyPopupTest : public ::testing::Test {
  protected:
    void SetUp() override {
        TestApplication();
        window = std::make_unique<QWidget>();
        window->resize(600, 400);
        window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    }
    std::unique_ptr<QWidget> window;
};

TEST_F(NotifyPopupTest, ClicksReachTheHandlerAndTheCloseButtonClosesIt) {
    NotifyPopup::Options options;
    options.title = QStringLiteral("未选择");
    options.autoClose = false;
    QPointer<NotifyPopup> popup = NotifyPopup::Show(window.get(), options);
    ASSERT_FALSE(popup.isNull());
    int clicks = 0;
    popup->onClick = [&] { ++clicks; };
    QTest::mouseClick(popup, Qt::LeftButton, {}, QPoint(5, 5));
    QTest::mouseClick(popup, Qt::LeftButton, {}, QPoint(5, 5));
    EXPECT_EQ(clicks, 2);

    QToolButton* close = popup->findChild<QToolButton*>();
    ASSERT_NE(close, nullptr);
    QTest::mouseClick(close, Qt::LeftButton);
    EXPECT_TRUE(WaitUntil([&] { return popup.isNull(); }));
    EXPECT_EQ(clicks, 2);  // the close button's click is not the popup's
}

// Notifications carry names and plug-ins' texts: each shows as written, at one font size.
TEST_F(NotifyPopupTest, TitleAndTextShowMarkupAsWritten) {
    for (const std::u16string& text : plugin_testing::MarkupTexts()) {
        NotifyPopup::Options options;
        options.title = QString::fromStdU16String(text);
        options.content = options.title;
        QPointer<NotifyPopup> popup = NotifyPopup::Show(window.get(), options);
        ASSERT_FALSE(popup.isNull());
        const QList<QLabel*> labels = popup->findChildren<QLabel*>();
        int texts = 0;
        for (QLabel* label : labels) {
            if (label->text().isEmpty()) continue;  // the icon
            plugin_testing::ExpectShownAsPlainText(*label, text);
            ++texts;
        }
        EXPECT_EQ(texts, 2);
        popup->close();
    }
}

// In a narrow window (a tiling window manager's third, a small screen) a popup fits the window,
// its close button within reach, whether the window was narrow already or narrows afterwards.
TEST_F(NotifyPopupTest, APopupFitsANarrowWindow) {
    struct Case {
        int shownAt;
        int narrowedTo;
    } const cases[] = {{200, 200}, {600, 200}, {600, 427}, {200, 600}};
    for (const Case& c : cases) {
        window->resize(c.shownAt, 400);
        NotifyPopup::Options options;
        options.title = QStringLiteral("没有系统托盘");
        options.content = QStringLiteral("桌面没有系统托盘: 关闭窗口会把它最小化, 菜单 程序 里有退出命令. "
                                         "/a/long/path/without/any/blank/in/it/at/all.txt");
        options.autoClose = false;
        QPointer<NotifyPopup> popup = NotifyPopup::Show(window.get(), options);
        ASSERT_FALSE(popup.isNull());
        window->resize(c.narrowedTo, 400);
        QCoreApplication::processEvents();  // the popup's layout follows its new width
        QToolButton* close = popup->findChild<QToolButton*>();
        ASSERT_NE(close, nullptr);
        const QRect inWindow(close->mapTo(window.get(), QPoint(0, 0)), close->size());
        EXPECT_TRUE(window->rect().contains(popup->geometry())) << c.shownAt << " " << c.narrowedTo;
        EXPECT_TRUE(window->rect().contains(inWindow)) << c.shownAt << " " << c.narrowedTo;
        // Its texts take the height they need at the narrower width.
        EXPECT_GE(popup->height(), popup->layout()->totalHeightForWidth(popup->width()));
        popup->Dismiss();
        EXPECT_TRUE(WaitUntil([&] { return popup.isNull(); }));
    }
}

TEST_F(NotifyPopupTest, PopupsStackAndCloseByThemselves) {
    NotifyPopup::Options options;
    options.closeButton = false;
    QPointer<NotifyPopup> first = NotifyPopup::Show(window.get(), options);
    QPointer<NotifyPopup> second = NotifyPopup::Show(window.get(), options);
    ASSERT_TRUE(first && second);
    EXPECT_EQ(first->findChild<QToolButton*>(), nullptr);
    EXPECT_GT(second->y(), first->geometry().bottom());
    EXPECT_EQ(first->x() + first->width() / 2, window->width() / 2);
    EXPECT_TRUE(WaitUntil([&] { return first.isNull() && second.isNull(); },
                          NotifyPopup::kAutoCloseMs + 10000));
}

// A popup shown while its window is hidden (a program started hidden) waits for the window: it
// is placed, and its time starts, once the window is shown.
TEST_F(NotifyPopupTest, APopupOverAHiddenWindowWaitsForTheWindow) {
    window->hide();
    NotifyPopup::Options options;
    options.title = QStringLiteral("索引未保存");
    QPointer<NotifyPopup> popup = NotifyPopup::Show(window.get(), options);
    ASSERT_FALSE(popup.isNull());
    EXPECT_FALSE(popup->isVisible());
    QTest::qWait(NotifyPopup::kAutoCloseMs + 1000);
    ASSERT_FALSE(popup.isNull()) << "it closed unseen";
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    EXPECT_TRUE(popup->isVisible());
    EXPECT_EQ(popup->x() + popup->width() / 2, window->width() / 2);
    EXPECT_GT(popup->y(), 0);
    EXPECT_TRUE(WaitUntil([&] { return popup.isNull(); }, NotifyPopup::kAutoCloseMs + 10000));
}

// Every text shows whole: each label is as tall as its text needs at its width, wrapped
// anywhere (the least it can take), and lies inside the popup. A path has no blank to wrap at.
TEST_F(NotifyPopupTest, ThePopupIsSizedToItsTexts) {
    const QString path = QStringLiteral(
        "/media/data/projects/archive-2019/只读文件_read-only_with_a_rather_long_name_that_has_no_"
        "blank_in_it_at_all.txt");
    const QString texts[] = {
        QStringLiteral("删除失败"),
        QStringLiteral("1 个对象无法移到回收站, 已保留:\n") + path + QStringLiteral("\n(只读文件系统)"),
        QStringLiteral("一\n二\n三\n四\n五\n六"),
        path,
    };
    for (const QString& content : texts) {
        SCOPED_TRACE(content.toStdString());
        NotifyPopup::Options options;
        options.title = QStringLiteral("删除失败");
        options.content = content;
        options.autoClose = false;
        QPointer<NotifyPopup> popup = NotifyPopup::Show(window.get(), options);
        ASSERT_FALSE(popup.isNull());
        int shown = 0;
        for (QLabel* label : popup->findChildren<QLabel*>()) {
            if (label->text().isEmpty()) continue;
            ++shown;
            const QRect needed = label->fontMetrics().boundingRect(
                QRect(0, 0, label->width(), 100000), Qt::TextWrapAnywhere, label->text());
            EXPECT_GE(label->height(), needed.height()) << label->text().toStdString();
            EXPECT_TRUE(popup->rect().contains(label->geometry())) << label->text().toStdString();
        }
        EXPECT_EQ(shown, 2);
        popup->Dismiss();
    }
}

TEST_F(NotifyPopupTest, NoWindowNoPopup) {
    EXPECT_EQ(NotifyPopup::Show(nullptr, {}), nullptr);
}

}  // namespace
}  // namespace tolvane
