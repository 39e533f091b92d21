/*
 * Reads and writes the Qt application clipboard directly, with notification through
 * QClipboard::dataChanged. Read flattens the clipboard's formats into MIME parts: bookkeeping
 * targets are skipped, all text names become one UTF-8 text part and all image names one BMP part,
 * and other formats are copied raw. Write does the reverse. Each dataChanged raises sequence_
 * before the handler runs.
 */
#include "plugins/clipboard/qt_clipboard_backend.h"

#include <QBuffer>
#include <QClipboard>
#include <QGuiApplication>
#include <QImage>
#include <QMimeData>
#include <string_view>

namespace tolvane::clipboard {
namespace {


// Null when there is no application or only a QCoreApplication, so each caller checks it.
QClipboard* Clipboard() {
    return qobject_cast<QGuiApplication*>(QCoreApplication::instance()) ? QGuiApplication::clipboard()
                                                                        : nullptr;
}

// Targets that describe the transfer rather than the content, and a toolkit's pointer into its
// own memory.
bool IsBookkeeping(std::string_view type) {
    static constexpr std::string_view kTypes[] = {
        "TARGETS", "MULTIPLE",         "TIMESTAMP",       "SAVE_TARGETS",
        "DELETE",  "INSERT_SELECTION", "INSERT_PROPERTY", "GTK_TEXT_BUFFER_CONTENTS"};
    for (std::string_view known : kTypes) {
        if (type == known) return true;
    }
    return false;
}

bool IsTextName(std::string_view type) {
    // Any text/plain with parameters counts, such as text/plain;charset=utf-8.
    return type == "text/plain" || type.starts_with("text/plain;") || type == "UTF8_STRING" ||
           type == "STRING" || type == "TEXT" || type == "COMPOUND_TEXT";
}

bool IsImageName(std::string_view type) {
    return type.starts_with("image/") || type == "application/x-qt-image" || type == "PIXMAP" ||
           type == "BITMAP";
}

ByteBuffer ToBuffer(const QByteArray& bytes) {
    return ByteBuffer(bytes.begin(), bytes.end());
}

ByteBuffer BmpOf(const QImage& image) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    // A null image or a failed save gives an empty buffer, which Read treats as no image.
    if (image.isNull() || !image.save(&buffer, "BMP")) return {};
    return ToBuffer(bytes);
}

}  // namespace

QtClipboardBackend::QtClipboardBackend() = default;

QtClipboardBackend::~QtClipboardBackend() { SetChangeHandler({}); }

void QtClipboardBackend::SetChangeHandler(std::function<void()> changed) {
    // Destroying the receiver object disconnects the previous lambda, so a replaced handler is
    // never called again.
    listener_.reset();  // drops the connection
    changed_ = std::move(changed);
    QClipboard* clipboard = Clipboard();
    // With an empty handler or no clipboard nothing is connected; the destructor relies on the
    // empty case.
    if (!changed_ || clipboard == nullptr) return;
    listener_ = std::make_unique<QObject>();
    QObject::connect(clipboard, &QClipboard::dataChanged, listener_.get(), [this] {
        // Counted only while a handler is connected.
        ++sequence_;
        if (changed_) changed_();
    });
}

bool QtClipboardBackend::Read(MimeContent& content) {
    content.clear();
    QClipboard* clipboard = Clipboard();
    const QMimeData* data = clipboard ? clipboard->mimeData(QClipboard::Clipboard) : nullptr;
    if (data == nullptr) return false;
    // Only the first text name and the first image name produce a part. For example, text/plain,
    // UTF8_STRING and text/html give one UTF-8 text part, then text/html raw. If hasText is false,
    // the first text name still marks text as done, so no text part appears.
    bool textDone = false, imageDone = false;
    for (const QString& format : data->formats()) {
        const std::string type = format.toStdString();
        if (IsBookkeeping(type)) continue;
        if (IsTextName(type)) {
            if (textDone) continue;
            textDone = true;
            if (data->hasText()) content.push_back({kWriteTextType, ToBuffer(data->text().toUtf8())});
        } else if (IsImageName(type)) {
            if (imageDone) continue;
            imageDone = true;
            // The image is re-encoded as BMP whatever format it came in; when that gives nothing,
            // no image part is added.
            ByteBuffer bmp = data->hasImage() ? BmpOf(qvariant_cast<QImage>(data->imageData()))
                                              : ByteBuffer();
            if (!bmp.empty()) content.push_back({kBmpType, std::move(bmp)});
        } else {
            content.push_back({type, ToBuffer(data->data(format))});
        }
    }
    // True even when every format was skipped and content is empty; false only without a clipboard
    // or mime data.
    return true;
}

// Same mapping as Read in reverse: text via setText, BMP decoded to image data, the rest raw;
// false only without a clipboard.
bool QtClipboardBackend::Write(const MimeContent& content) {
    QClipboard* clipboard = Clipboard();
    if (clipboard == nullptr) return false;
    auto data = std::make_unique<QMimeData>();
    for (const MimePart& part : content) {
        const QByteArray bytes(reinterpret_cast<const char*>(part.bytes.data()),
                               static_cast<qsizetype>(part.bytes.size()));
        if (part.type == kWriteTextType) {
            data->setText(QString::fromUtf8(bytes));
        } else if (part.type == kBmpType) {
            const QImage image = QImage::fromData(bytes, "BMP");
            if (!image.isNull()) data->setImageData(image);
        } else {
            data->setData(QString::fromStdString(part.type), bytes);
        }
    }
    clipboard->setMimeData(data.release(), QClipboard::Clipboard);
    return true;
}

}  // namespace tolvane::clipboard
