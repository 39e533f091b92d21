#include "app/ui/toolbar.h"

#include <QComboBox>
#include <QPushButton>
#include <QToolBar>
#include <algorithm>

#include "app/core/query_globals.h"
#include "app/index/file_filters.h"
#include "app/ui/application.h"

namespace tolvane {
namespace {

constexpr int kButtonWidth = 80;
constexpr int kButtonHeight = 20;
constexpr int kFilterWidth = 160;
// The filter box keeps this far from the window's right edge (180 = its width + 20).
constexpr int kFilterRightGap = 20;
// Least room between the last sort button and the filter box.
constexpr int kFilterGap = 10;

}  // namespace

void BuildToolbar(Application& app) {
    QToolBar* toolbar = app.Toolbar;
    if (toolbar == nullptr) return;
    // Buttons that do not fit go to the toolbar's overflow menu.
    for (int32_t i = 0; i < kSortButtonCount; ++i) {
        auto* button = new QPushButton(
            QString::fromStdU16String(app.SortButtonCaptions[static_cast<size_t>(i)]), toolbar);
        button->setFixedSize(kButtonWidth, kButtonHeight);
        button->setProperty("userData", 1);
        QObject::connect(button, &QPushButton::clicked, button,
                         [&app, button] { app.OnSortButtonClick(button); });
        toolbar->addWidget(button);
        app.SortButtons[static_cast<size_t>(i)] = button;
    }

    // The filter box is placed by hand at the right edge (the window's size handler keeps it
    // there), not in the toolbar's row of buttons.
    auto* combo = new QComboBox(toolbar);
    const int windowWidth = app.MainWindow ? app.MainWindow->width() : toolbar->width();
    combo->setGeometry(windowWidth - kFilterWidth - kFilterRightGap, 0, kFilterWidth, kButtonHeight);
    combo->setEditable(false);
    combo->addItem(QStringLiteral("全部"));
    TypeFilter = 0;
    for (int64_t i = 0; i < FilterList.Count(); ++i) {
        const KeyValueTable filter = FilterList.GetTableAt(static_cast<int32_t>(i));
        // An entry without a name (a damaged file: a number, a table missing its "名称") would be
        // a blank line in the box that filters nothing.
        const std::u16string name = filter.GetText(u"名称");
        if (!name.empty()) combo->addItem(QString::fromStdU16String(name));
    }
    combo->setCurrentIndex(0);
    QObject::connect(combo, &QComboBox::activated, combo,
                     [&app](int index) { OnFilterSelected(app, index); });
    app.FilterCombo = combo;

    // The box follows the right edge; the window never gets so narrow that it would lie over
    // the sort buttons.
    if (app.MainWindow) {
        const int needed = toolbar->sizeHint().width() + kFilterGap + kFilterWidth + kFilterRightGap;
        app.MainWindow->setMinimumWidth(std::max(app.MainWindow->minimumWidth(), needed));
    }
}

void OnFilterSelected(Application& app, int32_t index) {
    if (app.FilterCombo == nullptr) return;
    const std::u16string name = app.FilterCombo->itemText(index).toStdU16String();
    TypeFilter = GetFilterType(name);
    app.Engine.SetSortOrder(u"", 1, 1);
}

}  // namespace tolvane
