#include "plugins/clipboard/qt_clipboard_watch.h"

#include <QBuffer>
#include <QClipboard>
#include <QGuiApplication>
#include <QImage>
#include <QMimeData>

namespace tolvane::clipboard {
namespace {

// Qt names an image it holds as an object by this type; it is offered here as PNG.
constexpr char kQtImageType[] = "application/x-qt-image";
constexpr char kPngType[] = "image/png";

std::string PngOf(const QMimeData& data) {
    const QImage image = qvariant_cast<QImage>(data.imageData());
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    if (image.isNull() || !image.save(&buffer, "PNG")) return {};
    return bytes.toStdString();
}

}  // namespace

QClipboard* AppClipboard() {
    return qobject_cast<QGuiApplication*>(QCoreApplication::instance()) ? QGuiApplication::clipboard()
                                                                        : nullptr;
}

QtClipboardWatch::QtClipboardWatch() = default;

QtClipboardWatch::~QtClipboardWatch() { Stop(); }

bool QtClipboardWatch::Start(Handlers handlers) {
    QClipboard* clipboard = AppClipboard();
    if (listener_ != nullptr || clipboard == nullptr) return false;
    handlers_ = std::move(handlers);
    listener_ = std::make_unique<QObject>();
    QObject::connect(clipboard, &QClipboard::dataChanged, listener_.get(), [this] { OnChanged(); });
    return true;
}

void QtClipboardWatch::Stop() {
    listener_.reset();  // drops the connection
    handlers_ = {};
}

void QtClipboardWatch::OnChanged() {
    SelectionContent content;
    content.change = ++changes_;
    if (handlers_.reading) handlers_.reading(content.change, 0);
    const QMimeData* data = AppClipboard()->mimeData(QClipboard::Clipboard);
    std::vector<std::string> offered;
    if (data != nullptr) {
        for (const QString& format : data->formats()) {
            const std::string type = format.toStdString();
            offered.push_back(type == kQtImageType ? kPngType : type);
        }
    }
    const std::vector<std::string> chosen = handlers_.choose ? handlers_.choose(offered) : offered;
    for (const std::string& type : chosen) {
        if (data == nullptr) break;
        std::string bytes = type == kPngType && data->hasImage()
                                ? PngOf(*data)
                                : data->data(QString::fromStdString(type)).toStdString();
        content.parts.push_back({type, std::move(bytes)});
    }
    if (handlers_.read) handlers_.read(std::move(content));
}

}  // namespace tolvane::clipboard
