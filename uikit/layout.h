// Windows and elements from layout files, the program's style sheet and its resource file.
//
// Layout files are Qt Designer XML, loaded at run time with QFormBuilder (no Designer plug-ins);
// an element is found by its object name. A relative path is taken from the program's folder, so
// the program finds its "UI" folder wherever it is started from. The style sheet is a Qt style
// sheet applied to the whole application; the resource file is a binary Qt resource (rcc -binary)
// registered under ":/".
//
// Not thread-safe: UI thread only, after the QApplication exists.
#pragma once

#include <QString>
#include <QWidget>
#include <memory>
#include <vector>

#include "platform/layout_xml/layout_check.h"

namespace tolvane {

// `path` when it is absolute, else the program's folder followed by `path`.
QString ResolveUiPath(const QString& path);

// Builds the widget tree of a layout file; null when the file is missing, unreadable, fails the
// layout test (layout_check.h: nesting, size, the `required` elements) or gives no widget. Why a
// file that is there was not used goes to the error output. The result belongs to `parent`, or to
// the caller when `parent` is null.
QWidget* LoadLayout(const QString& path, QWidget* parent = nullptr,
                    const std::vector<RequiredElement>& required = {});

// LoadLayout for a top-level window the caller owns.
inline std::unique_ptr<QWidget> LoadWindowLayout(const QString& path,
                                                 const std::vector<RequiredElement>& required = {}) {
    return std::unique_ptr<QWidget>(LoadLayout(path, nullptr, required));
}

// The element named `name` in the tree of `root` (root itself included) that is a T; null when
// there is none or it is of another kind.
template <class T>
T* FindElement(QWidget* root, const QString& name) {
    if (root == nullptr || name.isEmpty()) return nullptr;
    if (root->objectName() == name) return qobject_cast<T*>(root);
    return root->findChild<T*>(name);
}

// Registers a binary resource file under ":/"; false when it cannot be read or fails the test of
// resource_check.h (why goes to the error output).
bool LoadResource(const QString& path);

// Applies a style sheet file to the application; false when it cannot be read.
bool LoadStyle(const QString& path);

// Once at start-up: font substitutes for the font families the layouts name that Linux desktops
// lack, and an application that ends only when told to (closing its last window hides it).
void InitKit();

}  // namespace tolvane
