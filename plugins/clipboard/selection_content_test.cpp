/*
 * Checks type selection with a table of offered-versus-chosen cases. It also checks reply
 * conversion using real PNGs drawn with Qt, so the decode, size-cap and drop paths run on genuine
 * image data.
 */
#include "plugins/clipboard/selection_content.h"

#include <QBuffer>
#include <QImage>
#include <gtest/gtest.h>

namespace tolvane::clipboard {
namespace {

// Builds a solid-colour PNG of the given size, for decode and cap tests.
std::string Png(int width, int height) {
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(Qt::red);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes.toStdString();
}

TEST(SelectionContentTest, OneTextOneImageAndTheOtherTypesAreAskedFor) {
    struct Case {
        std::vector<std::string> offered;
        std::vector<std::string> chosen;
    };
    std::vector<std::string> many{"UTF8_STRING"};
    // Twenty extra types are offered, but only the first sixteen may be chosen.
    for (int k = 0; k < 20; ++k) many.push_back("x-type-" + std::to_string(k));
    std::vector<std::string> firstSixteen{"UTF8_STRING"};
    for (int k = 0; k < 16; ++k) firstSixteen.push_back("x-type-" + std::to_string(k));
    // In the first case the text lands where UTF8_STRING was offered, image/bmp wins over the
    // earlier image/png, and the second text/html is dropped.
    const Case cases[] = {
        {{"TIMESTAMP", "TARGETS", "text/html", "UTF8_STRING", "text/plain;charset=utf-8", "STRING",
          "image/png", "image/bmp", "x-special/gnome-copied-files", "text/html"},
         {"text/html", "text/plain;charset=utf-8", "image/bmp", "x-special/gnome-copied-files"}},
        {{"TEXT", "STRING", "COMPOUND_TEXT"}, {"STRING"}},
        {{"COMPOUND_TEXT", "image/jpeg", "PIXMAP"}, {"image/jpeg"}},
        {{"image/x-icon", "image/png"}, {"image/png"}},
        {many, firstSixteen},
    };
    for (const Case& c : cases) EXPECT_EQ(ChooseClipboardTypes(c.offered), c.chosen);
}

TEST(SelectionContentTest, AnswersBecomeTheHistorysContent) {
    std::vector<SelectionPart> parts{{"STRING", "caf\xE9"},
                                     {"image/png", Png(3, 2)},
                                     {"text/uri-list", "file:///tmp/a\n"}};
    MimeContent content;
    ASSERT_TRUE(MimeFromSelection(parts, content));
    ASSERT_EQ(content.size(), 3u);
    EXPECT_EQ(content[0].type, kWriteTextType);
    // The Latin-1 é (E9) becomes the two UTF-8 bytes C3 A9.
    EXPECT_EQ(std::string(content[0].bytes.begin(), content[0].bytes.end()), "caf\xC3\xA9");
    EXPECT_EQ(content[1].type, kBmpType);
    const QImage bmp = QImage::fromData(content[1].bytes.data(),
                                        static_cast<int>(content[1].bytes.size()), "BMP");
    // The BMP decodes back to the 3x2 source size.
    EXPECT_EQ(bmp.size(), QSize(3, 2));
    EXPECT_EQ(content[2].type, "text/uri-list");

    // An image whose bitmap would pass the cap is not decoded: the content is too large; one
    // that cannot be decoded is left out.
    std::vector<SelectionPart> large{{"image/png", Png(10, 10)}};
    // A 10x10 image gives 10*10*4 = 400 bytes, which is over the 100-byte cap.
    EXPECT_FALSE(MimeFromSelection(large, content, 100));
    std::vector<SelectionPart> broken{{"UTF8_STRING", "t"}, {"image/png", "not an image"}};
    // The broken image is dropped while the text is kept.
    ASSERT_TRUE(MimeFromSelection(broken, content));
    ASSERT_EQ(content.size(), 1u);
    EXPECT_EQ(content[0].type, kWriteTextType);
}

}  // namespace
}  // namespace tolvane::clipboard
