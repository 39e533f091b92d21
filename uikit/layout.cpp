#include "uikit/layout.h"

#include <QApplication>
#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFont>
#include <QResource>
#include <QtDesigner/QFormBuilder>
#include <cstdio>
#include <utility>
#include <vector>

#include "platform/file_trust.h"
#include "platform/paths.h"
#include "uikit/resource_check.h"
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

QWidget* LoadLayout(const QString& path, QWidget* parent,
                    const std::vector<RequiredElement>& required) {
    const QString resolved = ResolveUiPath(path);
    // A layout someone else could have written is not used, as if it were missing.
    if (RefuseUntrustedFile(resolved.toStdU16String())) return nullptr;
    const auto notUsed = [&resolved](const QString& why) {
        std::fprintf(stderr, "Tolvane: the layout %s is not used: %s\n", qUtf8Printable(resolved),
                     qUtf8Printable(why));
        return nullptr;
    };
    QFile file(resolved);
    if (!file.open(QIODevice::ReadOnly)) {
        if (!file.exists()) return nullptr;  // the caller says what a missing file means
        return notUsed(file.errorString());
    }
    // The builder reads the bytes that were tested, not the file again.
    QByteArray xml = file.read(kMaxLayoutBytes + 1);
    if (file.error() != QFileDevice::NoError) return notUsed(file.errorString());
    if (xml.size() > kMaxLayoutBytes)
        return notUsed(QStringLiteral("it is larger than %1 bytes").arg(kMaxLayoutBytes));
    if (const QString problem = LayoutProblem(xml, required); !problem.isEmpty())
        return notUsed(problem);
    QBuffer buffer(&xml);
    buffer.open(QIODevice::ReadOnly);
    KitLoader loader;
    // Images named relative to the layout are looked up beside it.
    loader.setWorkingDirectory(QFileInfo(file).absoluteDir());
    QWidget* built = loader.load(&buffer, parent);
    if (built == nullptr) return notUsed(loader.errorString());
    return built;
}

bool LoadResource(const QString& path) {
    const QString resolved = ResolveUiPath(path);
    if (RefuseUntrustedFile(resolved.toStdU16String())) return false;
    QFile file(resolved);
    if (!file.open(QIODevice::ReadOnly)) return false;
    const auto notUsed = [&resolved](const QString& why) {
        std::fprintf(stderr, "Tolvane: the resource file %s is not used: %s\n",
                     qUtf8Printable(resolved), qUtf8Printable(why));
        return false;
    };
    // Qt reads a registered resource in place and trusts its offsets: it is given the bytes
    // that were tested, kept for the life of the process, never the file (which could change
    // after the test, or be cut short under a mapping of it).
    QByteArray bytes = file.read(kMaxResourceBytes + 1);
    if (file.error() != QFileDevice::NoError) return notUsed(file.errorString());
    if (bytes.size() > kMaxResourceBytes)
        return notUsed(QStringLiteral("it is larger than %1 bytes").arg(kMaxResourceBytes));
    if (const QString problem = ResourceProblem(bytes); !problem.isEmpty()) return notUsed(problem);
    static auto* registered = new std::vector<QByteArray>;  // outlives every use of ":/"
    registered->push_back(std::move(bytes));
    if (QResource::registerResource(reinterpret_cast<const uchar*>(registered->back().constData())))
        return true;
    registered->pop_back();
    return notUsed(QStringLiteral("Qt did not accept it"));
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
