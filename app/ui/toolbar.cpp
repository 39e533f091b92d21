#include "app/ui/toolbar.h"

#include <QComboBox>
#include <QPushButton>
#include <QToolBar>
#include <algorithm>

#include "app/core/query_globals.h"
#include "app/index/search_engine.h"
#include "app/index/table/file_filters.h"
#include "uikit/kit_text.h"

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

ToolbarParts BuildToolbar(QToolBar* toolbar, SearchEngine& engine,
                          std::function<void(int32_t index)> onSortButton) {
    ToolbarParts parts;
    if (toolbar == nullptr) return parts;
    // Buttons that do not fit go to the toolbar's overflow menu.
    for (int32_t i = 0; i < kSortButtonCount; ++i) {
        auto* button = new QPushButton(
            ToQString(kSortButtonCaptions[static_cast<size_t>(i)]), toolbar);
        button->setFixedSize(kButtonWidth, kButtonHeight);
        button->setProperty("userData", 1);
        QObject::connect(button, &QPushButton::clicked, button,
                         [onSortButton, i] { if (onSortButton) onSortButton(i); });
        toolbar->addWidget(button);
        parts.sortButtons[static_cast<size_t>(i)] = button;
    }

    // The filter box is placed by hand at the right edge (the window's size handler keeps it
    // there), not in the toolbar's row of buttons.
    auto* combo = new QComboBox(toolbar);
    QWidget* window = toolbar->window();  // the search window, or the toolbar on its own
    const int windowWidth = window->width();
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
                     [combo, &engine](int index) { OnFilterSelected(combo, engine, index); });
    parts.filter = combo;

    // The box follows the right edge; the window never gets so narrow that it would lie over
    // the sort buttons.
    if (window != toolbar) {
        const int needed = toolbar->sizeHint().width() + kFilterGap + kFilterWidth + kFilterRightGap;
        window->setMinimumWidth(std::max(window->minimumWidth(), needed));
    }
    return parts;
}

void OnFilterSelected(QComboBox* filter, SearchEngine& engine, int32_t index) {
    if (filter == nullptr) return;
    const std::u16string name = filter->itemText(index).toStdU16String();
    TypeFilter = GetFilterType(name);
    engine.SetSortOrder(u"", 1, 1);
}

int32_t MarkSortButton(const ToolbarParts& parts, int32_t index) {
    int32_t direction = 1;
    for (int32_t i = 0; i < kSortButtonCount; ++i) {
        QPushButton* button = parts.sortButtons[static_cast<size_t>(i)];
        if (button == nullptr) continue;
        const QString caption = ToQString(kSortButtonCaptions[static_cast<size_t>(i)]);
        if (i == index) {
            const int32_t was = button->property("userData").toInt();
            button->setText(caption + (was != 0 ? QStringLiteral(" ↓") : QStringLiteral(" ↑")));
            direction = was == 0 ? 1 : 0;
            button->setProperty("userData", direction);
        } else {
            button->setText(caption);
            button->setProperty("userData", 0);
        }
        button->update();
    }
    return direction;
}

}  // namespace tolvane
