// The program's UTF-16 texts as Qt strings. A pure conversion: any thread.
#pragma once

#include <QString>
#include <string_view>

namespace tolvane {

inline QString ToQString(std::u16string_view text) {
    return QString::fromUtf16(text.data(), static_cast<qsizetype>(text.size()));
}

}  // namespace tolvane
