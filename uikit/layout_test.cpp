/*
 * Tests for layout.h and kit_color.h. They check that elements are found by name and kind, and
 * that missing or broken files give nothing. They check that each shipped layout is built exactly
 * as its XML says, by reading the file again on its own and comparing every property. They also
 * check that no Qt Designer plug-in gets loaded, how relative paths are resolved, and how colours
 * are converted. Every test that builds widgets first calls TestApplication, which keeps one
 * QApplication for the whole run.
 */
#include "uikit/layout.h"

#include <gtest/gtest.h>

#include <QComboBox>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLibrary>
#include <QLineEdit>
#include <QXmlStreamReader>
#include <set>

#include "uikit/kit_color.h"
#include "uikit/kit_test_support.h"
#include "uikit/svg_image.h"
#include "uikit/virtual_list_view.h"

namespace tolvane {
namespace {

// It ends in "/", so file names are appended to it directly.
const QString kTestData = QStringLiteral(TOLVANE_UIKIT_TESTDATA "/");

TEST(LayoutTest, ElementsAreFoundByNameAndKind) {
    // Widgets can be built only once a QApplication exists, so this comes before any layout is
    // loaded.
    TestApplication();
    std::unique_ptr<QWidget> window = LoadWindowLayout(kTestData + "window.xml");
    ASSERT_NE(window, nullptr);
    // FindElement checks the root itself before searching its children, so the window's own name
    // gives the window back.
    EXPECT_EQ(FindElement<QWidget>(window.get(), QStringLiteral("窗口")), window.get());
    EXPECT_NE(FindElement<QLineEdit>(window.get(), QStringLiteral("搜索框")), nullptr);
    // The kit's own list class is built from its class name.
    EXPECT_NE(FindElement<VirtualListView>(window.get(), QStringLiteral("搜索结果")), nullptr);
    // A name that is missing, or names an element of another kind, gives nothing.
    EXPECT_EQ(FindElement<QLineEdit>(window.get(), QStringLiteral("提示")), nullptr);
    EXPECT_EQ(FindElement<QLabel>(window.get(), QStringLiteral("没有")), nullptr);
    // A null root gives null without any search.
    EXPECT_EQ(FindElement<QLabel>(nullptr, QStringLiteral("提示")), nullptr);
}

TEST(LayoutTest, FilesThatGiveNothing) {
    TestApplication();
    EXPECT_EQ(LoadWindowLayout(kTestData + "missing.xml"), nullptr);
    EXPECT_EQ(LoadWindowLayout(kTestData + "broken.xml"), nullptr);
    EXPECT_FALSE(LoadStyle(kTestData + "missing.css"));
    EXPECT_FALSE(LoadResource(kTestData + "missing.res"));
    // "<svg" is an SVG cut short, and broken.xml is not an image at all; both give a null image
    // rather than failing.
    EXPECT_TRUE(RenderSvgImage("<svg", QSize(16, 16)).isNull());
    EXPECT_TRUE(LoadIcon(kTestData + "broken.xml").isNull());
}

// Every widget a layout file names is built with its class and name, with the texts, numbers
// and switches the file gives it, and a combo box with its items in order. (Layouts, spacers and
// columns are read past: their properties are not the widget's.)
void ExpectLayoutBuiltAsWritten(const QString& path) {
    SCOPED_TRACE(path.toStdString());
    // The window is built through the real loader; the same file is then read again with a
    // separate XML reader, to compare against the built widgets.
    std::unique_ptr<QWidget> window = LoadWindowLayout(path);
    ASSERT_NE(window, nullptr);
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    QXmlStreamReader xml(&file);
    struct Open {
        QObject* widget;  // null for an element whose properties are not checked
        QStringList items;
    };
    // Each widget, layout, spacer or column start tag pushes one entry here, and its end tag pops
    // it. Layouts, spacers and columns push null, so properties inside them are skipped by the
    // null test on open.back().widget.
    std::vector<Open> open;  // the elements the reader is inside, innermost last
    QString property;        // the property being read
    bool inItem = false;     // reading a combo box item's text
    int checked = 0;
    while (!xml.atEnd()) {
        xml.readNext();
        const QString tag = xml.name().toString();
        if (xml.isStartElement()) {
            if (tag == QLatin1String("widget")) {
                const QString cls = xml.attributes().value(QLatin1String("class")).toString();
                const QString name = xml.attributes().value(QLatin1String("name")).toString();
                QObject* found =
                    window->objectName() == name ? window.get() : window->findChild<QObject*>(name);
                ASSERT_NE(found, nullptr) << name.toStdString();
                const QString made = QString::fromLatin1(found->metaObject()->className());
                // A class declared in a namespace has a meta-object name with the namespace in
                // front of it, so a name ending in "::" plus the file's class is accepted too.
                EXPECT_TRUE(found->inherits(cls.toLatin1().constData()) ||
                            made.endsWith(QLatin1String("::") + cls))
                    << name.toStdString() << " is a " << made.toStdString();
                open.push_back({found, {}});
            } else if (tag == QLatin1String("layout") || tag == QLatin1String("spacer") ||
                       tag == QLatin1String("column")) {
                open.push_back({nullptr, {}});
            } else if (tag == QLatin1String("item")) {
                // An item counts as a combo box entry only when the innermost open element is a
                // combo box; the items of a layout leave inItem false.
                inItem = !open.empty() && qobject_cast<QComboBox*>(open.back().widget) != nullptr;
            } else if (tag == QLatin1String("property")) {
                property = xml.attributes().value(QLatin1String("name")).toString();
            } else if (!open.empty() && open.back().widget != nullptr && !property.isEmpty() &&
                       (tag == QLatin1String("string") || tag == QLatin1String("number") ||
                        tag == QLatin1String("bool"))) {
                // readElementText reads up to and including the end tag, so the value's end
                // element never reaches the end-tag branch below.
                const QString text = xml.readElementText();
                if (inItem) {
                    open.back().items.push_back(text);
                    // An item's text is not a property of the combo box; it is collected here and
                    // checked when the combo box closes.
                    continue;
                }
                const QVariant value =
                    open.back().widget->property(property.toLatin1().constData());
                // The file writes switches as "true" or "false", so a bool is compared in those
                // words; other values are compared through toString, so a number 3 must show as
                // "3".
                const QString shown = tag != QLatin1String("bool") ? value.toString()
                                      : value.toBool()             ? QStringLiteral("true")
                                                                   : QStringLiteral("false");
                EXPECT_EQ(shown, text) << open.back().widget->objectName().toStdString() << "."
                                       << property.toStdString();
                ++checked;
            }
        } else if (xml.isEndElement()) {
            if (tag == QLatin1String("property")) property.clear();
            if (tag == QLatin1String("item")) inItem = false;
            if (tag == QLatin1String("widget") || tag == QLatin1String("layout") ||
                tag == QLatin1String("spacer") || tag == QLatin1String("column")) {
                // At the combo box's end tag, its entries must match the collected item texts, in
                // the same order.
                if (auto* combo = qobject_cast<QComboBox*>(open.back().widget)) {
                    QStringList shown;
                    for (int i = 0; i < combo->count(); ++i)
                        shown.push_back(combo->itemText(i));
                    EXPECT_EQ(shown, open.back().items) << combo->objectName().toStdString();
                }
                open.pop_back();
            }
        }
    }
    EXPECT_FALSE(xml.hasError()) << xml.errorString().toStdString();
    // This stops the test from passing without checking anything, as it would if no property was
    // ever matched.
    EXPECT_NE(checked, 0) << "no property was compared";
}

TEST(LayoutTest, ShippedLayoutsAreBuiltAsWritten) {
    TestApplication();
    const QString root = QStringLiteral(TOLVANE_SOURCE_ROOT "/");
    for (const char* file :
         {"resources/UI/窗口.xml", "resources/UI/表项布局.xml", "resources/UI/设置窗口.xml",
          "resources/UI/UI组件/窗_输入框.xml", "plugins/contentscan/UI/搜寻文件内容.xml"})
        ExpectLayoutBuiltAsWritten(root + QString::fromUtf8(file));
}

// Building a window must not wait for Qt Designer's plug-ins (Qt Quick and the network
// libraries): none of them is loaded by a layout.
TEST(LayoutTest, LayoutsLoadNoDesignerPlugins) {
    TestApplication();
    std::set<QString> plugins;
    // Plug-in files are gathered from each library path's "designer" folder. Canonical paths are
    // kept so that they can match the resolved file names listed in the process's memory maps.
    for (const QString& folder : QCoreApplication::libraryPaths()) {
        const QDir designer(folder + QStringLiteral("/designer"));
        for (const QFileInfo& entry : designer.entryInfoList(QDir::Files))
            if (QLibrary::isLibrary(entry.fileName())) plugins.insert(entry.canonicalFilePath());
    }
    if (plugins.empty()) GTEST_SKIP() << "no Qt Designer plug-ins installed: nothing to keep out";
    std::unique_ptr<QWidget> window = LoadWindowLayout(kTestData + "window.xml");
    ASSERT_NE(window, nullptr);
    // /proc/self/maps lists every file mapped into this process, so any plug-in the loader had
    // loaded would show up here by its path.
    QFile maps(QStringLiteral("/proc/self/maps"));
    ASSERT_TRUE(maps.open(QIODevice::ReadOnly | QIODevice::Text));
    const QString mapped = QString::fromUtf8(maps.readAll());
    for (const QString& plugin : plugins)
        EXPECT_FALSE(mapped.contains(plugin)) << plugin.toStdString() << " was loaded";
}

TEST(LayoutTest, RelativePathsAreTakenFromTheProgramFolder) {
    EXPECT_EQ(ResolveUiPath(QStringLiteral("/abs/UI/a.xml")), QStringLiteral("/abs/UI/a.xml"));
    // A relative path gets the program folder put in front of it, and that folder is an absolute
    // path.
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
    // A 24-bit colour is given alpha 255.
    EXPECT_EQ(OpaqueKitColor(0xFFE8CC), QColor(0xCC, 0xE8, 0xFF, 255));
    // The top byte (0x12) is dropped rather than taken as alpha.
    EXPECT_EQ(OpaqueKitColor(0x12FFE8CC), QColor(0xCC, 0xE8, 0xFF, 255));
}

}  // namespace
}  // namespace tolvane
