/*
 * Tests the icon choice by rendering each message type's SVG and sampling pixels, and tests popup
 * clicks through RecordClick, which appends each click's text to a global list. The fixture shows
 * a real 500×300 window, so popups can be placed and clicked, and records message boxes to check
 * which calls show one. The tests cover repeated clicks, a popup without a callback, the refusal
 * outside the window, and a click after the popup has been deleted.
 */
#include "app/ui/notification_popup.h"

#include <gtest/gtest.h>

#include <QPointer>
#include <QTest>

#include "platform/message_box.h"
#include "uikit/kit_test_support.h"
#include "uikit/svg_image.h"

namespace tolvane {
namespace {

// A global, because NotifyCallback is a plain function pointer and cannot capture; SetUp clears
// it.
std::vector<std::u16string> clicked;
void RecordClick(const char16_t* text) {
    clicked.emplace_back(text);
}

TEST(NotificationIconTest, EachMessageTypeHasItsIcon) {
    TestApplication();
    struct Case {
        int32_t type;
        QColor fill;
    };
    // Types other than 2, 3 and 4 show the success icon.
    for (const Case& c : {Case{1, QColor("#52C41A")}, Case{0, QColor("#52C41A")},
                          Case{5, QColor("#52C41A")}, Case{2, QColor("#F9D65D")},
                          Case{3, QColor("#8a8a8a")}, Case{4, QColor("#F5222D")}}) {
        // At 64×64, the point (4, 32) lies 4 px inside the circle's left edge at mid-height, clear
        // of every sign.
        const QImage image = RenderSvgImage(NotificationIconSvg(c.type), QSize(64, 64));
        ASSERT_FALSE(image.isNull()) << c.type;
        // A point of the circle away from every symbol: near its left edge.
        EXPECT_EQ(image.pixelColor(4, 32).rgb(), c.fill.rgb()) << c.type;
        // The corner lies outside the circle and stays transparent.
        EXPECT_EQ(image.pixelColor(0, 0).alpha(), 0) << c.type;  // outside the circle
    }
    EXPECT_NE(NotificationIconSvg(2), NotificationIconSvg(3));
}

class NotificationPopupTest : public ::testing::Test {
  protected:
    void SetUp() override {
        TestApplication();
        clicked.clear();
        window.resize(500, 300);
        window.show();
        // The window must be exposed before popups are shown on it and clicked.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    }
    QWidget window;
    MessageBoxRecorder boxes;
};

TEST_F(NotificationPopupTest, EveryClickCallsTheCallbackWithItsText) {
    QWidget* popup = ShowNotificationPopup(&window, true, u"粘贴失败", u"剪贴板被占用", 2,
                                           &RecordClick, u"用户数据", true, false);
    ASSERT_NE(popup, nullptr);
    // Two clicks near the popup's corner give two calls with the same stored text.
    QTest::mouseClick(popup, Qt::LeftButton, {}, QPoint(3, 3));
    QTest::mouseClick(popup, Qt::LeftButton, {}, QPoint(3, 3));
    EXPECT_EQ(clicked, (std::vector<std::u16string>{u"用户数据", u"用户数据"}));

    // No callback: the click below adds nothing, and no message box is shown.
    QWidget* silent = ShowNotificationPopup(&window, true, u"未选择", u"", 1, nullptr, u"x",
                                            false, false);
    ASSERT_NE(silent, nullptr);
    QTest::mouseClick(silent, Qt::LeftButton, {}, QPoint(3, 3));
    EXPECT_EQ(clicked.size(), 2u);
    EXPECT_EQ(boxes.Count(), 0u);
}

TEST_F(NotificationPopupTest, OutsideTheWindowIsNotOffered) {
    // With inWindow false, the call returns null and shows exactly one box; the callback is never
    // stored.
    EXPECT_EQ(ShowNotificationPopup(&window, false, u"标题", u"内容", 1, &RecordClick, u"数据",
                                    true, true),
              nullptr);
    ASSERT_EQ(boxes.Count(), 1u);
    EXPECT_EQ(boxes.Requests()[0].text, u"暂时不支持弹出到窗口外面!");
    EXPECT_EQ(boxes.Requests()[0].caption, u"信息:");
    EXPECT_TRUE(clicked.empty());
}

TEST_F(NotificationPopupTest, TheClickDataGoesWithThePopup) {
    QPointer<QWidget> popup = ShowNotificationPopup(&window, true, u"t", u"c", 3, &RecordClick,
                                                    u"d", true, false);
    ASSERT_FALSE(popup.isNull());
    // Deleting the popup deletes its ClickData child and nulls the QPointer, so OnClick gets null
    // and returns.
    delete popup.data();
    // Nothing is left to call: a click on what is gone does nothing.
    NotifyHandler::OnClick(popup.data());
    EXPECT_TRUE(clicked.empty());
}

}  // namespace
}  // namespace tolvane
