/*
 * Chooses which selection targets to request from a clipboard owner and turns the owner's replies
 * into MimeContent. ChooseClipboardTypes walks the offered list once. The first text-named entry
 * is replaced by the preferred text type and the first image-named entry by the preferred image
 * type, so each lands at that position. MimeFromSelection then converts each reply by its type,
 * turning images into BMP files and enforcing the size cap.
 */
#include "plugins/clipboard/selection_content.h"

#include <QBuffer>
#include <QImage>
#include <QImageReader>
#include <algorithm>
#include <string_view>

namespace tolvane::clipboard {
namespace {

// Counts only types that are neither text nor image.
constexpr size_t kMaxOtherTypes = 16;

// Targets that describe the transfer rather than the content, and a toolkit's pointer into its
// own memory.
bool IsBookkeeping(std::string_view type) {
    // The names are matched exactly, not by prefix.
    static constexpr std::string_view kTypes[] = {
        "TARGETS", "MULTIPLE",         "TIMESTAMP",       "SAVE_TARGETS",
        "DELETE",  "INSERT_SELECTION", "INSERT_PROPERTY", "GTK_TEXT_BUFFER_CONTENTS"};
    for (std::string_view known : kTypes) {
        if (type == known) return true;
    }
    return false;
}

bool IsTextName(std::string_view type) {
    // The "text/plain;" prefix covers charset variants of plain text.
    return type == "text/plain" || type.starts_with("text/plain;") || type == "UTF8_STRING" ||
           type == "STRING" || type == "TEXT" || type == "COMPOUND_TEXT";
}

bool IsImageName(std::string_view type) {
    return type.starts_with("image/") || type == "application/x-qt-image" || type == "PIXMAP" ||
           type == "BITMAP";
}

// The first of `preferred` that is offered; empty when none is.
std::string FirstOffered(const std::vector<std::string>& offered,
                         std::initializer_list<std::string_view> preferred) {
    // Preference order is the outer loop, so a preferred type wins even when it is offered later.
    for (std::string_view type : preferred) {
        for (const std::string& name : offered) {
            if (name == type) return name;
        }
    }
    return {};
}

std::string ChosenImage(const std::vector<std::string>& offered) {
    std::string image = FirstOffered(offered, {kBmpType, "image/png"});
    if (!image.empty()) return image;
    for (const std::string& name : offered) {
        if (name.starts_with("image/")) return name;
    }
    return {};
}

ByteBuffer ToBuffer(const std::string& bytes) { return ByteBuffer(bytes.begin(), bytes.end()); }

// The image as a BMP file; empty when it cannot be decoded. False when its bitmap would be over
// `maxBytes`.
bool BmpOfImage(const std::string& bytes, size_t maxBytes, ByteBuffer& bmp) {
    bmp.clear();
    // fromRawData does not copy the bytes; `bytes` outlives both the reader and the image here.
    QByteArray data = QByteArray::fromRawData(bytes.data(), static_cast<qsizetype>(bytes.size()));
    QBuffer source(&data);
    source.open(QIODevice::ReadOnly);
    QImageReader reader(&source);
    // Four bytes per pixel in double arithmetic avoids int overflow. For example, 10x10 gives 400,
    // which is over a 100-byte cap, so the image is rejected before decoding.
    const QSize size = reader.size();  // from the header alone
    if (size.isValid() &&
        static_cast<double>(size.width()) * size.height() * 4 > static_cast<double>(maxBytes)) {
        return false;
    }
    const QImage image = reader.read();
    // An undecodable image returns true with an empty bmp, so the caller drops only that part.
    if (image.isNull()) return true;
    QByteArray out;
    QBuffer sink(&out);
    sink.open(QIODevice::WriteOnly);
    if (!image.save(&sink, "BMP")) return true;
    // The encoded BMP is checked against the cap a second time.
    if (static_cast<size_t>(out.size()) > maxBytes) return false;
    bmp.assign(out.begin(), out.end());
    return true;
}

}  // namespace

std::vector<std::string> ChooseClipboardTypes(const std::vector<std::string>& offered) {
    const std::string text =
        FirstOffered(offered, {kWriteTextType, "UTF8_STRING", "text/plain", "STRING"});
    const std::string image = ChosenImage(offered);
    std::vector<std::string> chosen;
    bool textDone = false, imageDone = false;
    size_t others = 0;
    for (const std::string& type : offered) {
        if (IsBookkeeping(type)) continue;
        if (IsTextName(type)) {
            // The chosen text takes the position of the first text-like name. For example, a
            // UTF8_STRING at index 3 yields "text/plain;charset=utf-8" at that spot.
            if (!textDone && !text.empty()) chosen.push_back(text);
            // Later text names add nothing, so {"TEXT", "STRING", "COMPOUND_TEXT"} yields only
            // "STRING".
            textDone = true;
        } else if (IsImageName(type)) {
            if (!imageDone && !image.empty()) chosen.push_back(image);
            imageDone = true;
        } else if (others < kMaxOtherTypes &&
                   std::find(chosen.begin(), chosen.end(), type) == chosen.end()) {
            chosen.push_back(type);
            ++others;
        }
    }
    return chosen;
}

bool MimeFromSelection(std::vector<SelectionPart>& parts, MimeContent& content, size_t maxBytes) {
    content.clear();
    for (SelectionPart& part : parts) {
        if (IsTextName(part.type)) {
            // STRING is Latin-1 and is converted; other text types are taken as UTF-8 and moved
            // out.
            const std::string utf8 =
                part.type == "STRING" ? Latin1ToUtf8(part.bytes) : std::move(part.bytes);
            content.push_back({kWriteTextType, ToBuffer(utf8)});
        } else if (IsImageName(part.type)) {
            ByteBuffer bmp;
            // An oversize image fails the whole conversion.
            if (!BmpOfImage(part.bytes, maxBytes, bmp)) return false;
            if (!bmp.empty()) content.push_back({kBmpType, std::move(bmp)});
        } else {
            content.push_back({part.type, ToBuffer(part.bytes)});
        }
        part.bytes = {};  // the copy above is the one kept
    }
    return true;
}

}  // namespace tolvane::clipboard
