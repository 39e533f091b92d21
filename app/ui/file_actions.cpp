#include "app/ui/file_actions.h"

#include <string>
#include <vector>

#include "app/core/path_helpers.h"
#include "app/core/query_globals.h"
#include "app/index/query/sort_and_rows.h"
#include "app/pluginhost/row_events.h"
#include "app/results/result_list.h"
#include "app/ui/highlight.h"
#include "app/ui/notification_popup.h"
#include "app/ui/result_menu.h"
#include "app/ui/shell_helpers.h"
#include "platform/message_box.h"
#include "platform/paths.h"
#include "platform/text_codec.h"
#include "util/number_text.h"

namespace tolvane {
namespace {

// Opening or showing this many rows or more asks first.
constexpr size_t kAskFromRows = 10;

bool Confirm(std::u16string text) {
    return ShowMessageBox(u"信息:", std::move(text), MessageIcon::Question, MessageButtons::YesNo) ==
           MessageAnswer::Yes;
}

// The captured rows whose ids still name what they named when the menu opened; `changed`
// counts the others.
std::vector<CapturedRow> UnchangedRows(size_t& changed) {
    std::vector<CapturedRow> rows;
    changed = 0;
    for (const CapturedRow& row : CapturedSelection()) {
        if (StillNames(row)) {
            rows.push_back(row);
        } else {
            ++changed;
        }
    }
    return rows;
}

void TellChanged(QWidget* window, size_t changed) {
    if (changed == 0) return;
    // What was asked for was not all done: the popup stays until the user closes it.
    ShowNotificationPopup(window, true, u"已跳过",
                          DecimalText(static_cast<int64_t>(changed)) +
                              u" 个对象在打开菜单之后已经变化, 没有处理.",
                          2, nullptr, u"", true, false);
}

void CopyFiles(int32_t mode) {
    size_t changed = 0;
    std::vector<std::u16string> paths;
    for (const CapturedRow& row : UnchangedRows(changed)) {
        if (row.id >= 0 && !row.identity.empty()) paths.push_back(row.identity);
    }
    PutFileListOnClipboard(paths, mode);
}

// One entry per unchanged row, with what `entry` gives for it (a name or path as kept, its bytes
// that are not UTF-8 included); a row for which it gives false adds none.
template <class Entry>
void CopyEntries(QWidget* window, Entry entry) {
    size_t changed = 0;
    const std::vector<CapturedRow> rows = UnchangedRows(changed);
    std::vector<std::u16string> entries;
    entries.reserve(rows.size());
    std::u16string one;
    for (const CapturedRow& row : rows) {
        one.clear();
        if (!entry(row, one)) continue;
        entries.push_back(std::move(one));
    }
    PutNamesOnClipboard(entries);
    TellChanged(window, changed);
}

}  // namespace

void OpenSelectedFiles(QWidget* window) {
    if (CapturedSelection().size() >= kAskFromRows &&
        !Confirm(u"选中打开的文件比较多,可能会让系统卡顿,确定要继续打开吗?"))
        return;
    size_t changed = 0;
    for (const CapturedRow& row : UnchangedRows(changed))
        OpenResultRow(row.id, QuerySerial.load());
    TellChanged(window, changed);
}

void LocateSelectedFiles(QWidget* window) {
    if (CapturedSelection().size() >= kAskFromRows &&
        !Confirm(u"选中定位的文件比较多,可能会让系统卡顿,确定要继续打开吗?"))
        return;
    size_t changed = 0;
    for (const CapturedRow& row : UnchangedRows(changed)) {
        if (row.id < 0 || !IsAbsolutePath(row.identity) || !PathExists(Utf16ToUtf8(row.identity)))
            continue;
        // Told as an opening that failed is: where neither a file manager nor an application
        // for folders answers, nothing would show at all.
        std::u16string why;
        if (!ShowInFolder(row.identity, why)) ShowMessageBox(u"定位目录失败:", why);
    }
    TellChanged(window, changed);
}

void CopySelectedFiles(QWidget*) {
    CopyFiles(1);
}

void CutSelectedFiles(QWidget*) {
    CopyFiles(0);
}

void DeleteSelectedFiles(QWidget* window) {
    if (!Confirm(u"您确定要删除选中的对象吗?")) return;
    size_t changed = 0;
    const std::vector<CapturedRow> rows = UnchangedRows(changed);
    const int32_t serial = QuerySerial.load();
    struct Kept {
        std::u16string path;
        std::u16string why;
    };
    std::vector<Kept> kept;
    for (const CapturedRow& row : rows) {
        if (row.id < 0) {
            DeleteResultRow(row.id, serial, 1);
            continue;
        }
        // The path the row showed goes to the trash, never whatever its id names now.
        std::u16string why;
        if (!MoveToTrash(row.identity, &why)) {
            kept.push_back({row.identity, std::move(why)});
            continue;
        }
        DeleteResultRow(row.id, serial, 0);
    }
    ListDirty.exchange(1);
    if (!kept.empty()) {
        std::u16string text = DecimalText(static_cast<int64_t>(kept.size())) +
                              u" 个对象无法移到回收站, 已保留:";
        for (size_t i = 0; i < kept.size() && i < 3; ++i)
            text += u"\n" + kept[i].path + u"\n原因: " + kept[i].why;
        if (kept.size() > 3) text += u"\n...";
        // Named files were not deleted: the popup stays until the user closes it.
        ShowNotificationPopup(window, true, u"删除失败", text, 4, nullptr, u"", true,
                              false);
    }
    TellChanged(window, changed);
}

void CopySelectedNames(QWidget* window) {
    CopyEntries(window, [](const CapturedRow& row, std::u16string& entry) {
        // A plug-in row's text is copied as the row shows it.
        entry = row.id < 0 ? ShownCellText(GetRowNameKept(row.id), true) : GetRowNameKept(row.id);
        return true;
    });
}

void CopySelectedPaths(QWidget* window) {
    CopyEntries(window, [](const CapturedRow& row, std::u16string& entry) {
        if (row.id < 0) return false;
        entry = row.identity;
        return IsAbsolutePath(entry);
    });
}

void CopySelectedDirectories(QWidget* window) {
    CopyEntries(window, [](const CapturedRow& row, std::u16string& entry) {
        if (row.id < 0) {
            entry = ShownCellText(GetRowDirectoryKept(row.id), true);
            return IsValidFullPath(entry);
        }
        entry = GetRowDirectoryKept(row.id);
        return IsAbsolutePath(entry);
    });
}

}  // namespace tolvane
