// The test a layout file passes before the form builder sees it. The builder recurses once per
// level of nesting and trusts what it reads, so a file nested tens of thousands deep ran it out
// of stack, and one nested thousands deep kept the UI thread busy for seconds; a file that lacks
// an element its window needs gave a window that does nothing. The test reads the file with a
// streaming reader (no recursion, entity expansion bounded by the reader) and builds nothing.
//
// Thread-safe (no shared state).
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <vector>

namespace tolvane {

// The deepest nesting of XML elements a layout may have. Hand-made and Designer layouts stay
// far below it (the program's own reach about ten).
inline constexpr int kMaxLayoutDepth = 128;
// The largest layout file read (the program's own are a few kilobytes).
inline constexpr qint64 kMaxLayoutBytes = 4 * 1024 * 1024;

// An element the window needs: a <widget> named `name` whose class is one of `classes`.
struct RequiredElement {
    QString name;
    QStringList classes;
};

// "" when `xml` is a well-formed Qt Designer form (root <ui>) no deeper than kMaxLayoutDepth
// that holds every required element by name and class; else why not (an English sentence for the
// error output).
QString LayoutProblem(const QByteArray& xml, const std::vector<RequiredElement>& required = {});

}  // namespace tolvane
