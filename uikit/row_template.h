// RowTemplate: the layout of one list row, read from a layout file. Its objects are the widgets
// that carry a dynamic property "id" (an integer); a row shows one cell per object, placed where
// the layout puts that widget when the row has a given size. An object's kind comes from its
// property "kind" ("image", "text", "element", "edit") or else from its class: line and text
// edits are edits, labels are text shapes, other widgets elements.
//
// Not thread-safe: UI thread only. Not copyable.
#pragma once

#include <QRect>
#include <QSize>
#include <QString>
#include <cstdint>
#include <map>
#include <memory>
#include <vector>

class QWidget;

namespace tolvane {

enum class TemplateObjectKind : int32_t { Image, Text, Element, Edit };

class RowTemplate {
  public:
    struct Object {
        int32_t id = 0;
        TemplateObjectKind kind = TemplateObjectKind::Text;
        Qt::Alignment alignment = Qt::AlignLeft | Qt::AlignVCenter;  // a label's own alignment
        QWidget* widget = nullptr;
    };

    // The template of a layout file; null when the file does not load or has no object with an
    // id.
    static std::unique_ptr<RowTemplate> Load(const QString& path);
    ~RowTemplate();
    RowTemplate(const RowTemplate&) = delete;
    RowTemplate& operator=(const RowTemplate&) = delete;

    // The objects in ascending id order (a repeated id: the first one counts).
    const std::vector<Object>& Objects() const { return objects_; }
    // Each object's rectangle inside a row of this size, relative to the row's top-left corner.
    const std::map<int32_t, QRect>& Layout(QSize rowSize);

  private:
    RowTemplate() = default;

    std::unique_ptr<QWidget> root_;
    std::vector<Object> objects_;
    QSize laidOutFor_;
    std::map<int32_t, QRect> rects_;
};

}  // namespace tolvane
