#include "uikit/virtual_list.h"

#include <gtest/gtest.h>

#include <QClipboard>
#include <QGuiApplication>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>
#include <set>

#include "uikit/key_codes.h"
#include "uikit/kit_test_support.h"
#include "uikit/virtual_list_view.h"

namespace tolvane {
namespace {

const QString kListTestData = QStringLiteral(TOLVANE_UIKIT_TESTDATA "/");

TEST(RowTemplateTest, ObjectsComeInIdOrderWithTheirKindsAndPlaces) {
    TestApplication();
    std::unique_ptr<RowTemplate> row = RowTemplate::Load(kListTestData + "row.xml");
    ASSERT_NE(row, nullptr);
    struct Expected {
        int32_t id;
        TemplateObjectKind kind;
    };
    // Kinds: the "kind" property, else a line edit is an edit, a label a text shape, any other
    // widget an element; the second object with id 4 is ignored.
    const std::vector<Expected> expected = {{1, TemplateObjectKind::Image},
                                            {2, TemplateObjectKind::Edit},
                                            {3, TemplateObjectKind::Text},
                                            {4, TemplateObjectKind::Element}};
    ASSERT_EQ(row->Objects().size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(row->Objects()[i].id, expected[i].id);
        EXPECT_EQ(row->Objects()[i].kind, expected[i].kind);
    }

    // Laid out for the row's size, nested layouts included, relative to the row.
    const std::map<int32_t, QRect> rects = row->Layout(QSize(400, 50));
    EXPECT_EQ(rects.at(1), QRect(0, 5, 40, 40));
    EXPECT_EQ(rects.at(4).width(), 60);
    EXPECT_LT(rects.at(4).right(), 400);
    EXPECT_GE(rects.at(3).left(), 40);                   // inside the nested widget
    EXPECT_GE(rects.at(2).top(), rects.at(3).bottom());  // below its sibling
    EXPECT_GT(row->Layout(QSize(600, 50)).at(4).left(), rects.at(4).left());
}

TEST(RowTemplateTest, FilesWithoutATemplateGiveNone) {
    TestApplication();
    EXPECT_EQ(RowTemplate::Load(kListTestData + "missing.xml"), nullptr);
    EXPECT_EQ(RowTemplate::Load(kListTestData + "broken.xml"), nullptr);
    EXPECT_EQ(RowTemplate::Load(kListTestData + "window.xml"), nullptr);  // no object has an id
}

class VirtualListTest : public ::testing::Test {
  protected:
    void SetUp() override {
        TestApplication();
        view = std::make_unique<VirtualListView>();
        view->resize(400, 200);
        list = std::make_unique<VirtualList>(view.get());
        list->SetItemHeight(50);
        ASSERT_TRUE(list->SetItemTemplateXml(kListTestData + "row.xml"));
        list->onTemplateCreated = [this](ListItem& item) {
            filled.insert(item.row);
            if (ListCell* name = item.Object(3)) name->text = QStringLiteral("row %1").arg(item.row);
        };
        list->rowText = [](int32_t row) { return QStringLiteral("/rows/%1").arg(row); };
        view->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(view.get()));
    }
    void TearDown() override {
        list.reset();
        view.reset();
    }

    // Paints the list now, as a screen update would.
    void Paint() {
        view->viewport()->repaint();
        QCoreApplication::processEvents();
    }

    std::unique_ptr<VirtualListView> view;
    std::unique_ptr<VirtualList> list;
    std::set<int32_t> filled;
};

TEST_F(VirtualListTest, OnlyRowsOnScreenAreFilledHoweverManyThereAre) {
    list->SetVirtualRowCount(5'000'000);
    Paint();
    EXPECT_EQ(filled, (std::set<int32_t>{0, 1, 2, 3}));
    ASSERT_NE(list->GetTemplateObject(2, 3), nullptr);
    EXPECT_EQ(list->GetTemplateObject(2, 3)->text, QStringLiteral("row 2"));
    EXPECT_EQ(list->GetTemplateObject(2, 9), nullptr);  // the template has no object 9

    filled.clear();
    list->VisibleItem(4'999'999);
    Paint();
    EXPECT_EQ(filled, (std::set<int32_t>{4'999'996, 4'999'997, 4'999'998, 4'999'999}));
    // Rows that left the screen keep nothing.
    EXPECT_EQ(list->GetTemplateObject(2, 3), nullptr);
    EXPECT_NE(list->GetTemplateObject(4'999'999, 3), nullptr);
}

TEST_F(VirtualListTest, RefreshRefillsAndKeepsTheSelectionANewCountClearsIt) {
    list->SetVirtualRowCount(10);
    Paint();
    list->SetSelectItem(1);
    list->SetSelectItem(3);
    EXPECT_EQ(list->GetSelectAll(), (std::vector<int32_t>{1, 3}));
    EXPECT_EQ(list->GetSelectItem(), 3);  // the current row

    filled.clear();
    list->RefreshData();
    Paint();
    EXPECT_FALSE(filled.empty());
    EXPECT_EQ(list->GetSelectAll(), (std::vector<int32_t>{1, 3}));

    list->SetVirtualRowCount(12);
    EXPECT_EQ(list->GetSelectCount(), 0);
    EXPECT_EQ(list->GetSelectItem(), -1);
    list->SetSelectItem(12);  // outside the list
    EXPECT_EQ(list->GetSelectCount(), 0);
}

TEST_F(VirtualListTest, WhatAPaintDrawsOutlivesItemsAndTemplatesMadeAgainUnderIt) {
    // A handler that makes the list's items or template again while the paint draws the item it
    // just filled: the paint finishes with what it holds (the sanitizer build sees any freed
    // memory read), the list keeps what the handler gave it.
    list->SetVirtualRowCount(10);
    bool remade = false;
    list->onTemplateCreated = [&](ListItem& item) {
        if (ListCell* name = item.Object(3)) name->text = QStringLiteral("row %1").arg(item.row);
        if (item.row != 0 || remade) return;
        remade = true;
        list->SetVirtualRowCount(3);
        ASSERT_TRUE(list->SetItemTemplateXml(kListTestData + "row.xml"));
        list->RefreshData();
    };
    Paint();
    EXPECT_TRUE(remade);
    EXPECT_EQ(list->RowCount(), 3);
    Paint();
    ASSERT_NE(list->GetTemplateObject(2, 3), nullptr);
    EXPECT_EQ(list->GetTemplateObject(2, 3)->text, QStringLiteral("row 2"));
    const std::shared_ptr<ListItem> item = list->ItemOnScreen(1);
    ASSERT_NE(item, nullptr);
    list->SetVirtualRowCount(0);
    EXPECT_EQ(item->row, 1);  // a holder's item stays valid
    EXPECT_EQ(list->ItemOnScreen(1), nullptr);
}

// Counts the paints a widget gets.
class PaintCounter final : public QObject {
  public:
    explicit PaintCounter(QWidget* widget) { widget->installEventFilter(this); }
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Paint) ++paints;
        return false;
    }
    int paints = 0;
};

TEST_F(VirtualListTest, ANewRowCountIsPaintedOnce) {
    // A new count's layout (the scroll range) is done before the list is painted: done by the
    // paint itself, it asked for a second paint of every row right behind the first, doubling
    // what each keystroke's answer costs to show.
    PaintCounter counter(view->viewport());
    for (const int32_t count : {10, 0, 5'000'000, 3, 3}) {
        QCoreApplication::processEvents();
        counter.paints = 0;
        list->SetVirtualRowCount(count);
        list->RefreshData();
        for (int turn = 0; turn < 4; ++turn)
            QCoreApplication::processEvents();
        EXPECT_EQ(counter.paints, 1) << count << " rows";
    }
}

TEST_F(VirtualListTest, ARefreshTellsOfTheRowsOnScreenOnly) {
    // The view goes through every row of a change it is told of: a refresh of a list of millions
    // of rows must name the rows on screen, not all of them.
    list->SetVirtualRowCount(5'000'000);
    Paint();
    list->VisibleItem(2'000'000);
    Paint();
    const auto [first, last] = view->VisibleRows();
    QSignalSpy changed(view->model(), &QAbstractItemModel::dataChanged);
    filled.clear();
    list->RefreshData();
    Paint();
    ASSERT_EQ(changed.count(), 1);
    EXPECT_EQ(changed[0][0].value<QModelIndex>().row(), first);
    EXPECT_EQ(changed[0][1].value<QModelIndex>().row(), last);
    EXPECT_EQ(filled.size(), static_cast<size_t>(last - first + 1));  // refilled all the same
}

TEST_F(VirtualListTest, SelectAllOfMillionsOfRows) {
    list->SetVirtualRowCount(3'000'000);
    list->SelectAll();
    EXPECT_EQ(list->GetSelectCount(), 3'000'000);
}

TEST_F(VirtualListTest, ArrowAndLetterPressesAreLeftToTheKeyUpHandler) {
    list->SetVirtualRowCount(10);
    std::vector<int32_t> released;
    list->onKeyUp = [&](int32_t key) {
        released.push_back(key);
        return false;
    };
    view->setFocus();
    list->SetSelectItem(2);
    QTest::keyClick(view.get(), Qt::Key_Down);
    QTest::keyClick(view.get(), Qt::Key_A);
    EXPECT_EQ(list->GetSelectAll(), (std::vector<int32_t>{2}));  // the presses changed nothing
    EXPECT_EQ(released, (std::vector<int32_t>{kKeyDown, kKeyA}));

    // A key released here whose press went to another window (a menu item chosen with Enter,
    // a box answered with it) is not the list's.
    QTest::keyRelease(view.get(), Qt::Key_Return);
    EXPECT_EQ(released.size(), 2u);
    QTest::keyClick(view.get(), Qt::Key_Return);
    EXPECT_EQ(released.back(), kKeyEnter);

    // Other keys keep the view's own handling: Ctrl+C copies the current row's text.
    QTest::keyClick(view.get(), Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("/rows/2"));
}

TEST_F(VirtualListTest, AHandledRightPressLeavesTheSelectionAlone) {
    list->SetVirtualRowCount(10);
    Paint();
    list->SetSelectItem(0);
    bool handled = true;
    int32_t underMouse = -2;
    list->onRightButtonDown = [&] {
        underMouse = list->GetItemMouseStay();
        return handled;
    };
    const QPoint row2(20, 2 * 50 + 10);
    QTest::mouseMove(view->viewport(), row2);
    QTest::mousePress(view->viewport(), Qt::RightButton, {}, row2);
    QTest::mouseRelease(view->viewport(), Qt::RightButton, {}, row2);
    EXPECT_EQ(underMouse, 2);
    EXPECT_EQ(list->GetSelectAll(), (std::vector<int32_t>{0}));

    handled = false;
    QTest::mousePress(view->viewport(), Qt::RightButton, {}, row2);
    QTest::mouseRelease(view->viewport(), Qt::RightButton, {}, row2);
    EXPECT_EQ(list->GetSelectAll(), (std::vector<int32_t>{2}));
}

TEST_F(VirtualListTest, LeftReleaseReportsAfterTheViewSelected) {
    list->SetVirtualRowCount(10);
    Paint();
    int32_t selectedWhenReported = -2;
    list->onLeftButtonUp = [&] { selectedWhenReported = list->GetSelectItem(); };
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, QPoint(20, 50 + 10));
    ASSERT_TRUE(WaitUntil([&] { return selectedWhenReported != -2; }));
    EXPECT_EQ(selectedWhenReported, 1);
}

}  // namespace
}  // namespace tolvane
