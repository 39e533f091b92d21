#include "uikit/layout.h"

#include <gtest/gtest.h>

#include <QLabel>
#include <QLineEdit>

#include "uikit/kit_color.h"
#include "uikit/kit_test_support.h"
#include "uikit/svg_image.h"
#include "uikit/virtual_list_view.h"

namespace tolvane {
namespace {

const QString kTestData = QStringLiteral(TOLVANE_UIKIT_TESTDATA "/");

TEST(LayoutTest, ElementsAreFoundByNameAndKind) {
    TestApplication();
    std::unique_ptr<QWidget> window = LoadWindowLayout(kTestData + "window.xml");
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(FindElement<QWidget>(window.get(), QStringLiteral("窗口")), window.get());
    EXPECT_NE(FindElement<QLineEdit>(window.get(), QStringLiteral("搜索框")), nullptr);
    // The kit's own list class is built from its class name.
    EXPECT_NE(FindElement<VirtualListView>(window.get(), QStringLiteral("搜索结果")), nullptr);
    // A name that is missing, or names an element of another kind, gives nothing.
    EXPECT_EQ(FindElement<QLineEdit>(window.get(), QStringLiteral("提示")), nullptr);
    EXPECT_EQ(FindElement<QLabel>(window.get(), QStringLiteral("没有")), nullptr);
    EXPECT_EQ(FindElement<QLabel>(nullptr, QStringLiteral("提示")), nullptr);
}

TEST(LayoutTest, FilesThatGiveNothing) {
    TestApplication();
    EXPECT_EQ(LoadWindowLayout(kTestData + "missing.xml"), nullptr);
    EXPECT_EQ(LoadWindowLayout(kTestData + "broken.xml"), nullptr);
    EXPECT_FALSE(LoadStyle(kTestData + "missing.css"));
    EXPECT_FALSE(LoadResource(kTestData + "missing.res"));
    EXPECT_TRUE(RenderSvgImage("<svg", QSize(16, 16)).isNull());
    EXPECT_TRUE(LoadIcon(kTestData + "broken.xml").isNull());
}

TEST(LayoutTest, RelativePathsAreTakenFromTheProgramFolder) {
    EXPECT_EQ(ResolveUiPath(QStringLiteral("/abs/UI/a.xml")), QStringLiteral("/abs/UI/a.xml"));
    EXPECT_TRUE(ResolveUiPath(QStringLiteral("UI/a.xml")).endsWith(QStringLiteral("/UI/a.xml")));
    EXPECT_TRUE(ResolveUiPath(QStringLiteral("UI/a.xml")).startsWith(QStringLiteral("/")));
}

TEST(KitColorTest, ProgramColoursBecomeQtColours) {
    struct Case {
        uint32_t abgr;
        QColor qt;
    };
    // Red in the low byte, blue in the third, alpha on top.
    for (const Case& c : {Case{0xFF0000FFu, QColor(255, 0, 0, 255)},
                          Case{0x64C0C0C0u, QColor(0xC0, 0xC0, 0xC0, 0x64)},
                          Case{0x00FFE8CCu, QColor(0xCC, 0xE8, 0xFF, 0)}})
        EXPECT_EQ(KitColor(c.abgr), c.qt) << std::hex << c.abgr;
    EXPECT_EQ(OpaqueKitColor(0xFFE8CC), QColor(0xCC, 0xE8, 0xFF, 255));
    EXPECT_EQ(OpaqueKitColor(0x12FFE8CC), QColor(0xCC, 0xE8, 0xFF, 255));
}

}  // namespace
}  // namespace tolvane
