#include "app/core/settings.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <memory>

#include "app/core/search_settings.h"
#include "app/core/text_file.h"
#include "platform/file_trust.h"
#include "platform/message_box.h"
#include "platform/replacement_file.h"
#include "platform/text_codec.h"
#include "util/tagged_value.h"

namespace tolvane {

KeyValueTable SettingsDocument;
KeyValueTable CommandLineTable;
std::u16string SettingsPath;

// clang-format off
const std::u16string_view kDefaultSettingsText =
    u"{\r\n"
    u"\t\"搜索设置\":{\r\n"
    u"\t\t\"或\":\"|\"\r\n"
    u"\t\t\"且\":\" \"\r\n"
    u"\t\t\"删搜索词首尾空\":true\r\n"
    u"\t\t\"支持首拼\":true\r\n"
    u"\t\t\"支持全拼\":true\r\n"
    u"\t\t\"区分大小写\":false\r\n"
    u"\t\t\"支持星号\":true\r\n"
    u"\t\t\"支持问号\":true\r\n"
    u"\t}\r\n"
    u"\t\"窗口尺寸\":{\"宽度\":800, \"高度\":600}\r\n"
    u"}";
// clang-format on

namespace {

bool FileIsReadable(std::u16string_view path) {
    const int fd = open(Utf16ToUtf8(path).c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    char byte;
    const bool readable = read(fd, &byte, 1) >= 0;
    close(fd);
    return readable;
}

// Written whole or not at all: a half-written file would fail to parse at every later start.
// Writable by its user alone: settings others could change are not read.
void WriteDefaultText(std::u16string_view path) {
    ReplaceFileContents(Utf16ToUtf8(path), Utf16ToUtf8(kDefaultSettingsText), 0644);
}

// A separator is the first unit of the setting's text; an empty text keeps the current one.
void ReadSeparator(const KeyValueTable& section, std::u16string_view key, char16_t& separator) {
    const std::u16string text = section.GetText(key);
    if (!text.empty()) separator = text.front();
}

int32_t FlagOf(const KeyValueTable& section, std::u16string_view key) {
    const TaggedValue* value = section.GetValue(key);
    return value != nullptr && TaggedValue::ToBool(value) != 0 ? 1 : 0;
}

}  // namespace

int32_t LoadSettings(std::u16string_view path) {
    SettingsPath.assign(path);
    // Settings someone else could have written are not taken: the defaults stand in, and the
    // file is left as it is.
    const bool refused = RefuseUntrustedFile(path);
    std::u16string text = refused ? std::u16string() : ReadTextFile(path);
    if (refused) {
        text.assign(kDefaultSettingsText);
    } else if (text.empty()) {
        text.assign(kDefaultSettingsText);
        // A file that is there but cannot be read keeps what it holds: replacing it over a
        // passing error would lose the user's settings.
        if (access(Utf16ToUtf8(path).c_str(), F_OK) != 0 || FileIsReadable(path))
            WriteDefaultText(path);
    }
    if (!SettingsDocument.LockObject())
        SettingsDocument.SetLockObject(std::make_shared<DocumentLock>());

    KeyValueTable errors;
    if (!SettingsDocument.ParseText(text, &errors)) {
        ShowMessageBox(u"加载失败:", u"配置文件加载失败:" + std::u16string(path),
                       MessageIcon::Error);
        std::_Exit(0);
    }

    KeyValueTable section = SettingsDocument.GetTable(u"搜索设置", false);
    SearchSettingsValues& s = SearchSettings;
    ReadSeparator(section, u"或", s.OrSeparator);
    ReadSeparator(section, u"且", s.AndSeparator);
    if (const TaggedValue* on = section.GetValue(u"开启搜索文件"); on != nullptr)
        s.FileSearchEnabled = TaggedValue::ToBool(on) != 0 ? 1 : 0;
    s.TrimQuery = FlagOf(section, u"删搜索词首尾空");
    s.MatchInitials = FlagOf(section, u"支持首拼");
    s.MatchFullPinyin = FlagOf(section, u"支持全拼");
    s.CaseSensitive = FlagOf(section, u"区分大小写");
    s.StarWildcard = FlagOf(section, u"支持星号");
    s.QuestionWildcard = FlagOf(section, u"支持问号");
    s.CompletePinyin = FlagOf(section, u"拼音完整匹配");
    return 1;
}

}  // namespace tolvane
