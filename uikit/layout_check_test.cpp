#include "platform/layout_xml/layout_check.h"

#include <gtest/gtest.h>

#include <QDirIterator>
#include <QFile>
#include <QResource>
#include <QTemporaryDir>

#include "uikit/kit_test_support.h"
#include "uikit/layout.h"
#include "uikit/resource_check.h"

namespace tolvane {
namespace {

const QString kWindow = QStringLiteral(TOLVANE_UIKIT_TESTDATA "/window.xml");
const std::vector<RequiredElement> kNeeded = {
    {QStringLiteral("搜索框"), {QStringLiteral("QLineEdit"), QStringLiteral("QComboBox")}},
    {QStringLiteral("搜索结果"), {QStringLiteral("VirtualListView")}}};

QByteArray ReadAll(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// A form whose one widget sits inside `depth` nested frames.
QByteArray Nested(int depth) {
    QByteArray xml = "<ui version=\"4.0\"><widget class=\"QWidget\" name=\"w\">";
    for (int i = 0; i < depth; ++i)
        xml += "<widget class=\"QFrame\">";
    for (int i = 0; i < depth; ++i)
        xml += "</widget>";
    return xml + "</widget></ui>";
}

// Damaged layouts give no window, and no crash, however they are damaged; the whole one beside
// them still gives its window.
TEST(LayoutCheckTest, DamagedLayoutsGiveNoWindow) {
    TestApplication();
    const QByteArray whole = ReadAll(kWindow);
    ASSERT_FALSE(whole.isEmpty());
    QByteArray renamed = whole;
    renamed.replace("name=\"搜索框\"", "name=\"搜索\"");
    QByteArray otherClass = whole;
    otherClass.replace("<widget class=\"QLineEdit\" name=\"搜索框\"",
                       "<widget class=\"QLabel\" name=\"搜索框\"");
    ASSERT_NE(otherClass, whole);
    QByteArray laughs =
        "<?xml version=\"1.0\"?><!DOCTYPE ui [<!ENTITY a \"aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa\">";
    for (char c = 'b'; c <= 'k'; ++c)
        laughs += QByteArray("<!ENTITY ") + c + " \"" + QByteArray("&") + char(c - 1) + ";" +
                  QByteArray("&") + char(c - 1) + ";&" + char(c - 1) + ";&" + char(c - 1) + ";\">";
    laughs +=
        "]><ui><widget class=\"QLabel\" name=\"w\"><property name=\"text\"><string>&k;"
        "</string></property></widget></ui>";
    struct Case {
        const char* name;
        QByteArray xml;
    };
    const Case cases[] = {
        {"nested 30000 deep", Nested(30000)},
        {"nested 10000 deep", Nested(10000)},
        {"nested one level too deep", Nested(kMaxLayoutDepth)},
        {"cut short", whole.left(whole.size() / 2)},
        {"empty", QByteArray()},
        {"another root", "<html><widget class=\"QWidget\" name=\"w\"/></html>"},
        {"the search box renamed", renamed},
        {"the search box of another class", otherClass},
        {"billion laughs", laughs},
    };
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = folder.filePath(QStringLiteral("layout.xml"));
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(c.xml);
        file.close();
        EXPECT_FALSE(LayoutProblem(c.xml, kNeeded).isEmpty());
        EXPECT_EQ(LoadWindowLayout(path, kNeeded), nullptr);
    }
    EXPECT_EQ(LayoutProblem(Nested(kMaxLayoutDepth - 3)), QString());
    EXPECT_EQ(LayoutProblem(whole, kNeeded), QString());
    EXPECT_NE(LoadWindowLayout(kWindow, kNeeded), nullptr);
}

// Every entry of a registered resource, read as the program would.
void ReadEveryEntry(const QString& root) {
    QDirIterator entries(root, QDirIterator::Subdirectories);
    while (entries.hasNext()) {
        QFile entry(entries.next());
        if (entry.open(QIODevice::ReadOnly)) entry.readAll();
    }
}

// Any four bytes of the program's resource file changed: the test refuses the copy, or Qt reads
// every entry of it without reading outside it (a sanitizer build would stop at the first read
// outside; the unchecked file ended the program with SIGSEGV).
TEST(ResourceCheckTest, ADamagedResourceFileIsRefusedOrHarmless) {
    TestApplication();
    const QByteArray whole = ReadAll(QStringLiteral(TOLVANE_RESOURCE_FILE));
    ASSERT_GT(whole.size(), 24);
    ASSERT_EQ(ResourceProblem(whole), QString());
    int refused = 0;
    for (qsizetype at = 0; at + 4 <= whole.size(); ++at) {
        for (const char fill : {'\xFF', '\x7F', '\x00'}) {
            QByteArray copy = whole;
            copy.replace(at, 4, QByteArray(4, fill));
            // Heap copies of the exact size, so that a read past the end is caught.
            const QByteArray exact(copy.constData(), copy.size());
            if (!ResourceProblem(exact).isEmpty()) {
                ++refused;
                continue;
            }
            const auto* data = reinterpret_cast<const uchar*>(exact.constData());
            // Qt refuses a few damaged headers itself.
            if (!QResource::registerResource(data, QStringLiteral("/damaged"))) continue;
            ReadEveryEntry(QStringLiteral(":/damaged"));
            QResource::unregisterResource(data, QStringLiteral("/damaged"));
        }
    }
    EXPECT_GT(refused, 0);
    // Cut short anywhere: always refused.
    for (qsizetype size = 0; size < whole.size(); ++size)
        EXPECT_FALSE(ResourceProblem(whole.left(size)).isEmpty()) << size;
}

TEST(ResourceCheckTest, ADamagedResourceFileIsNotRegistered) {
    TestApplication();
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QString path = folder.filePath(QStringLiteral("resource.res"));
    QByteArray damaged = ReadAll(QStringLiteral(TOLVANE_RESOURCE_FILE));
    damaged.replace(8, 4, QByteArray(4, '\x7F'));  // the tree far outside the file
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(damaged);
    file.close();
    EXPECT_FALSE(LoadResource(path));
    EXPECT_TRUE(LoadResource(QStringLiteral(TOLVANE_RESOURCE_FILE)));
    EXPECT_TRUE(QFile::exists(QStringLiteral(":/500")));
}

}  // namespace
}  // namespace tolvane
