#include "app/core/settings.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>

#include "app/core/search_settings.h"
#include "platform/file_trust.h"
#include "platform/message_box.h"
#include "platform/replacement_file.h"
#include "platform/text_codec.h"
#include "util/json_reader.h"
#include "util/tagged_value.h"
#include "util/text_encoding.h"

namespace tolvane {

KeyValueTable SettingsDocument;
KeyValueTable CommandLineTable;
std::u16string SettingsPath;
std::u16string SettingsFileKept;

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

enum class SettingsRead { Read, Missing, Unreadable, TooLarge };

// The file's bytes, whole: a read that fails or is cut short is no reading, and a file past
// kMaxSettingsFileBytes is not read at all.
SettingsRead ReadSettingsBytes(const std::string& path, std::string& bytes) {
    bytes.clear();
    // O_NONBLOCK: should something other than a file have taken the name since it was tested,
    // the open does not wait for a writer.
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) return errno == ENOENT ? SettingsRead::Missing : SettingsRead::Unreadable;
    struct stat info {};
    SettingsRead outcome = SettingsRead::Read;
    if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        outcome = SettingsRead::Unreadable;
    } else if (info.st_size > kMaxSettingsFileBytes) {
        outcome = SettingsRead::TooLarge;
    } else {
        char buffer[16384];
        for (;;) {
            const ssize_t n = read(fd, buffer, sizeof buffer);
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) {
                outcome = SettingsRead::Unreadable;
                break;
            }
            if (n == 0) break;
            bytes.append(buffer, static_cast<size_t>(n));
            // It grew while being read.
            if (bytes.size() > static_cast<size_t>(kMaxSettingsFileBytes)) {
                outcome = SettingsRead::TooLarge;
                break;
            }
        }
    }
    close(fd);
    if (outcome != SettingsRead::Read) bytes.clear();
    return outcome;
}

// Whether `text`, read from `bytes` as `encoding`, gives those bytes back: bytes that are no text
// in the encoding were read as U+FFFD, which no save can turn back into them.
bool DecodedWhole(std::string_view bytes, std::u16string_view text, TextEncodingCode encoding,
                  ByteOrderMarkCode mark) {
    if (mark == ByteOrderMarkCode::Utf8) bytes.remove_prefix(3);
    if (mark == ByteOrderMarkCode::Utf16Le) bytes.remove_prefix(2);
    switch (encoding) {
        case TextEncodingCode::Utf8:
            return Utf16ToUtf8(text) == bytes;
        case TextEncodingCode::Gbk:
            return Utf16ToGbk(text) == bytes;
        case TextEncodingCode::Utf16Le: {
            if (bytes.size() != text.size() * 2) return false;
            for (size_t i = 0; i < text.size(); ++i) {
                if (static_cast<uint8_t>(bytes[2 * i]) != (text[i] & 0xFF) ||
                    static_cast<uint8_t>(bytes[2 * i + 1]) != (text[i] >> 8))
                    return false;
            }
            return true;
        }
    }
    return false;
}

// A number the text wrote beyond the range of a double (1e999) is held as an infinity, which a
// save can only write as null.
bool HoldsInfinity(const TaggedValue* value) {
    switch (TaggedValue::Tag(value)) {
        case kTagDouble:
            return !std::isfinite(TaggedValue::DoubleOf(value));
        case kTagTable:
            if (const TableNode* table = TaggedValue::TableOf(value)) {
                for (const auto& [key, cell] : table->entries) {
                    if (HoldsInfinity(cell)) return true;
                }
            }
            return false;
        case kTagList:
            if (const ListNode* list = TaggedValue::ListOf(value)) {
                for (const TaggedValue* item : list->items) {
                    if (HoldsInfinity(item)) return true;
                }
            }
            return false;
        default:
            return false;
    }
}

bool DocumentHoldsInfinity(const KeyValueTable& document) {
    if (const TableNode* root = document.root()) {
        for (const auto& [key, cell] : root->entries) {
            if (HoldsInfinity(cell)) return true;
        }
    }
    return false;
}

// Leaves the file as it is for this run, and says why on the error output (the window names it
// as well: SettingsFileKept).
void KeepSettingsFile(std::u16string_view path, std::u16string_view reason,
                      std::u16string_view consequence) {
    SettingsFileKept =
        std::u16string(path) + u": " + std::u16string(reason) + u". " + std::u16string(consequence);
    std::fprintf(stderr, "Tolvane: the settings file is left as it is for this run: %s\n",
                 Utf16ToUtf8(SettingsFileKept).c_str());
}

constexpr std::u16string_view kDefaultsInMemory =
    u"本次运行使用默认设置, 设置只保存在内存中, 不会写入该文件";
constexpr std::u16string_view kKeptInMemory =
    u"设置照常使用, 但本次运行不会写入该文件 (保存会丢失这些内容), 改动只保存在内存中";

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
    SettingsFileKept.clear();
    // A save killed while it wrote left its new file beside this one; every save removes such
    // leftovers, and so does the start, which may make no save at all.
    RemoveStaleReplacements(Utf16ToUtf8(path));
    // Settings someone else could have written are not taken, nor is anything that is no
    // settings file: the defaults stand in, and the file is left as it is, also by every save
    // of this run.
    // Named in the window by SettingsFileKept, which says what this run does instead.
    std::u16string refusal;
    struct stat seen {};
    if (lstat(Utf16ToUtf8(path).c_str(), &seen) == 0)
        refusal = UntrustedReason(path, FolderOf(path), geteuid());
    std::string bytes;
    const SettingsRead read =
        refusal.empty() ? ReadSettingsBytes(Utf16ToUtf8(path), bytes) : SettingsRead::Read;
    if (read == SettingsRead::TooLarge) refusal = u"文件过大 (超过 1 MB)";
    std::u16string text;
    ByteOrderMarkCode mark = ByteOrderMarkCode::None;
    const TextEncodingCode encoding = DecodeTextAutoDetect(bytes, &text, &mark);
    bool whole = DecodedWhole(bytes, text, encoding, mark);
    if (!refusal.empty()) {
        text.assign(kDefaultSettingsText);
        KeepSettingsFile(path, refusal, kDefaultsInMemory);
    } else if (read == SettingsRead::Unreadable) {
        // A file that is there but cannot be read keeps what it holds: replacing it over a
        // passing error would lose the user's settings.
        text.assign(kDefaultSettingsText);
        KeepSettingsFile(path, u"无法读取文件", kDefaultsInMemory);
    } else if (text.empty()) {
        text.assign(kDefaultSettingsText);
        whole = true;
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
    if (SettingsFileKept.empty() && !whole) {
        KeepSettingsFile(path, u"含有不是有效文本的字节", kKeptInMemory);
    } else if (SettingsFileKept.empty() && DocumentHoldsInfinity(SettingsDocument)) {
        KeepSettingsFile(path, u"含有超出范围的数字", kKeptInMemory);
    } else if (SettingsFileKept.empty() && JsonTextHasComment(text)) {
        // A save writes the document anew, without the user's comments.
        KeepSettingsFile(path, u"含有注释", kKeptInMemory);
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
