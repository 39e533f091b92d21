// KeyValueTable::SaveFile: the settings file is replaced atomically. The text goes to a new file
// beside the target, every write is checked and the file is flushed to disk before it is renamed
// over the old one, so a full disk or a crash leaves either the old file or the new one, whole.
#include <string>

#include "platform/replacement_file.h"
#include "platform/text_codec.h"
#include "util/json_writer.h"
#include "util/key_value_document.h"

namespace tolvane {

bool KeyValueTable::SaveFile(std::u16string_view path) const {
    if (path.empty()) return false;
    ReplacementFile file;
    // The settings keep their permissions; a first one is made like any new file of the user's.
    if (!file.Open(Utf16ToUtf8(path), 0666, 0)) return false;
    JsonWriter writer(file.Descriptor());
    std::u16string text;
    WriteJsonTable(writer, kJsonUtf8, text, root_.get(), 0);
    FlushJsonText(writer, kJsonUtf8, text, true);
    return file.Commit(!writer.failed());
}

}  // namespace tolvane
