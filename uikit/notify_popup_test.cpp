#include "uikit/notify_popup.h"

#include <gtest/gtest.h>

#include <QPointer>
#include <QTest>
#include <QToolButton>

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

TEST_F(NotifyPopupTest, NoWindowNoPopup) {
    EXPECT_EQ(NotifyPopup::Show(nullptr, {}), nullptr);
}

}  // namespace
}  // namespace tolvane
