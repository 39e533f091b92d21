/*
 * Builds the location string in one pass, appending each piece in order, and keeps no state
 * between calls.
 */
#include "app/index/live/change_location.h"

#include "platform/text_codec.h"

namespace tolvane {

std::u16string ChangeLocationText(int32_t line, std::u16string_view className,
                                  std::u16string_view method) {
    std::u16string text = u"<文件搜索>, " + Utf8ToUtf16(std::to_string(line)) + u", ";
    // The class name always gets the fixed prefix, so class "X" and method "Y" end the text as
    // "Brask.文件搜索.X, Y".
    text.append(u"Brask.文件搜索.").append(className).append(u", ").append(method);
    return text;
}

}  // namespace tolvane
