/*
 * Checks a layout in one streaming pass, counting open elements and noting each <widget>'s class
 * by its name, then holds the required elements against those notes; the first problem found comes
 * back as a sentence, and an empty string means the file passed.
 */
#include "platform/layout_xml/layout_check.h"

#include <QXmlStreamReader>
#include <map>

namespace tolvane {

QString LayoutProblem(const QByteArray& xml, const std::vector<RequiredElement>& required) {
    QXmlStreamReader reader(xml);
    // try_emplace keeps the first class when a name repeats, so a later widget of that name is
    // never checked.
    std::map<QString, QString> widgets;  // name -> class of the first <widget> of that name
    int depth = 0;
    bool root = true;
    while (!reader.atEnd()) {
        reader.readNext();
        if (reader.isStartElement()) {
            // Only the first start element is tested as the root.
            if (root && reader.name() != QLatin1String("ui"))
                return QStringLiteral("it is no Qt Designer form (its root element is <%1>)")
                    .arg(reader.name());
            root = false;
            // The root <ui> is depth 1, so 128 nested levels pass and a 129th fails.
            if (++depth > kMaxLayoutDepth)
                return QStringLiteral("its elements are nested deeper than %1 levels (line %2)")
                    .arg(kMaxLayoutDepth)
                    .arg(reader.lineNumber());
            if (reader.name() == QLatin1String("widget")) {
                const QXmlStreamAttributes attributes = reader.attributes();
                widgets.try_emplace(attributes.value(QLatin1String("name")).toString(),
                                    attributes.value(QLatin1String("class")).toString());
            }
        } else if (reader.isEndElement()) {
            --depth;
        }
    }
    if (reader.hasError())
        return QStringLiteral("it is not well-formed XML (line %1: %2)")
            .arg(reader.lineNumber())
            .arg(reader.errorString());
    // No start element was read, yet the reader reported no error.
    if (root) return QStringLiteral("it holds no XML element");
    for (const RequiredElement& element : required) {
        const auto found = widgets.find(element.name);
        if (found == widgets.end())
            return QStringLiteral("it has no element named %1").arg(element.name);
        // Classes match exactly, case included.
        if (!element.classes.contains(found->second))
            return QStringLiteral("its element %1 is a %2, not a %3")
                .arg(element.name, found->second, element.classes.join(QStringLiteral(" or ")));
    }
    return {};
}

}  // namespace tolvane
