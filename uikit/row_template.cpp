/*
 * Builds a row template from a layout file and computes where its widgets with an "id" sit for a
 * given row size. Load keeps the widget tree as root_ and records the objects sorted by id. Layout
 * resizes that hidden root, activates its layouts by hand, and maps each object into root
 * coordinates, caching the result per size. Each Object's widget points into root_, so it lives
 * exactly as long as the template.
 */
#include "uikit/row_template.h"

#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTextEdit>
#include <QVariant>
#include <QWidget>
#include <algorithm>

#include "uikit/layout.h"

namespace tolvane {
namespace {

// An explicit "kind" property wins; an unknown kind string falls through to the class test. Edits
// are checked before labels.
TemplateObjectKind KindOf(const QWidget* widget) {
    const QString kind = widget->property("kind").toString();
    if (kind == QLatin1String("image")) return TemplateObjectKind::Image;
    if (kind == QLatin1String("text")) return TemplateObjectKind::Text;
    if (kind == QLatin1String("element")) return TemplateObjectKind::Element;
    if (kind == QLatin1String("edit")) return TemplateObjectKind::Edit;
    if (qobject_cast<const QLineEdit*>(widget) || qobject_cast<const QTextEdit*>(widget) ||
        qobject_cast<const QPlainTextEdit*>(widget))
        return TemplateObjectKind::Edit;
    if (qobject_cast<const QLabel*>(widget)) return TemplateObjectKind::Text;
    return TemplateObjectKind::Element;
}

}  // namespace

RowTemplate::~RowTemplate() = default;

std::unique_ptr<RowTemplate> RowTemplate::Load(const QString& path) {
    std::unique_ptr<QWidget> root(LoadLayout(path, nullptr));
    if (!root) return nullptr;
    std::unique_ptr<RowTemplate> result(new RowTemplate());
    const QList<QWidget*> children = root->findChildren<QWidget*>();
    for (QWidget* child : children) {
        bool ok = false;
        // A widget without an integer "id" property leaves ok false and is no object.
        const int id = child->property("id").toInt(&ok);
        if (!ok) continue;
        // A linear search: of repeated ids, the widget earlier in findChildren's order is kept.
        const bool seen = std::any_of(result->objects_.begin(), result->objects_.end(),
                                      [&](const Object& o) { return o.id == id; });
        if (seen) continue;
        Object object{id, KindOf(child), Qt::AlignLeft | Qt::AlignVCenter, child};
        if (const auto* label = qobject_cast<const QLabel*>(child)) object.alignment = label->alignment();
        result->objects_.push_back(object);
    }
    // Returning here frees the loaded tree with `root`.
    if (result->objects_.empty()) return nullptr;
    std::sort(result->objects_.begin(), result->objects_.end(),
              [](const Object& a, const Object& b) { return a.id < b.id; });
    // Laid out without ever being shown.
    root->setAttribute(Qt::WA_DontShowOnScreen);
    result->root_ = std::move(root);
    return result;
}

const std::map<int32_t, QRect>& RowTemplate::Layout(QSize rowSize) {
    // The first call always computes, since rects_ starts empty. A non-empty template always
    // yields non-empty rects, so a repeated size reuses them.
    if (rowSize == laidOutFor_ && !rects_.empty()) return rects_;
    laidOutFor_ = rowSize;
    root_->resize(rowSize);
    // A hidden widget gets no layout requests: lay the tree out from the top down by hand.
    std::vector<QWidget*> tree{root_.get()};
    // The root comes first, so its layout sizes the children before their own layouts run.
    for (QWidget* child : root_->findChildren<QWidget*>())
        tree.push_back(child);
    for (QWidget* widget : tree) {
        if (QLayout* layout = widget->layout()) {
            layout->invalidate();
            layout->activate();
        }
    }
    rects_.clear();
    for (const Object& object : objects_) {
        const QRect geometry = object.widget->geometry();
        // A nested widget's geometry is relative to its parent. For example, (5,3) inside a frame
        // at (10,20) maps to (15,23).
        const QPoint topLeft = object.widget->parentWidget() == root_.get()
                                   ? geometry.topLeft()
                                   : object.widget->parentWidget()->mapTo(root_.get(),
                                                                          geometry.topLeft());
        rects_[object.id] = QRect(topLeft, geometry.size());
    }
    return rects_;
}

}  // namespace tolvane
