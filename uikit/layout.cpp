#include "uikit/layout.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFont>
#include <QResource>
#include <QtDesigner/QFormBuilder>

#include "platform/file_trust.h"
#include "platform/paths.h"
#include "uikit/virtual_list_view.h"

namespace tolvane {
namespace {

// Qt's form builder, knowing the kit's own widget classes as well. Unlike QUiLoader, whose
// constructor loads every Qt Designer plug-in it finds (Qt Quick and the network libraries among
// them) before the first window can be built, it looks for no plug-ins: the layouts use Qt's own
// widgets and the kit's.
class KitLoader final : public QFormBuilder {
  protected:
    QWidget* createWidget(const QString& className, QWidget* parent, const QString& name) override {
        if (className == QLatin1String("VirtualListView")) {
            auto* view = new VirtualListView(parent);
            view->setObjectName(name);
            return view;
        }
        return QFormBuilder::createWidget(className, parent, name);
    }
};

}  // namespace

QString ResolveUiPath(const QString& path) {
    if (path.isEmpty() || QDir::isAbsolutePath(path)) return path;
    return QString::fromStdString(ProgramFolder()) + path;
}

QWidget* LoadLayout(const QString& path, QWidget* parent) {
    // A layout someone else could have written is not used, as if it were missing.
    if (RefuseUntrustedFile(ResolveUiPath(path).toStdU16String())) return nullptr;
    QFile file(ResolveUiPath(path));
    if (!file.open(QIODevice::ReadOnly)) return nullptr;
    KitLoader loader;
    // Images named relative to the layout are looked up beside it.
    loader.setWorkingDirectory(QFileInfo(file).absoluteDir());
    return loader.load(&file, parent);
}

bool LoadResource(const QString& path) {
    if (RefuseUntrustedFile(ResolveUiPath(path).toStdU16String())) return false;
    return QResource::registerResource(ResolveUiPath(path));
}

bool LoadStyle(const QString& path) {
    if (RefuseUntrustedFile(ResolveUiPath(path).toStdU16String())) return false;
    QFile file(ResolveUiPath(path));
    if (!file.open(QIODevice::ReadOnly)) return false;
    qApp->setStyleSheet(QString::fromUtf8(file.readAll()));
    return true;
}

void InitKit() {
    // The layouts and row texts name the Windows UI font; take the CJK sans fonts Linux
    // desktops ship instead, in the order a Chinese desktop would prefer them.
    QFont::insertSubstitutions(QStringLiteral("微软雅黑"),
                               {QStringLiteral("Noto Sans CJK SC"), QStringLiteral("WenQuanYi Micro Hei"),
                                QStringLiteral("Droid Sans Fallback"), QStringLiteral("Sans Serif")});
    QApplication::setQuitOnLastWindowClosed(false);
}

}  // namespace tolvane
