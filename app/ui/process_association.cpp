#include "app/ui/process_association.h"

#include <vector>

#include "app/core/settings.h"
#include "app/ui/window_settings.h"

namespace tolvane {
namespace {

constexpr std::u16string_view kAssociations = u"搜索进程关联";

std::u16string FoldedName(std::u16string_view name) {
    std::u16string key(name);
    for (char16_t& c : key) {
        if (c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c - u'A' + u'a');
    }
    return key;
}

}  // namespace

std::u16string GetProcessAssociation(const KeyValueTable& programFileTypes,
                                     std::u16string_view name) {
    const std::u16string key = FoldedName(name);
    std::u16string text;
    bool found = false;
    ReadSettings([&](KeyValueTable& document) {
        const KeyValueTable associations = document.GetTable(kAssociations, false);
        found = associations.HasKey(key);
        if (found) text = associations.GetText(key);
    });
    return found ? text : programFileTypes.GetText(key);
}

void SetProcessAssociation(std::u16string_view name, std::u16string_view text) {
    const std::u16string key = FoldedName(name);
    ChangeSettings([&](KeyValueTable& document) {
        KeyValueTable associations = document.GetTable(kAssociations, true);
        if (!text.empty()) {
            associations.SetText(key, text);
            return;
        }
        if (!associations.HasKey(key)) return;
        // The table has no removal of its own: it is stored again without the key.
        KeyValueTable kept;
        std::vector<std::u16string> keys;
        associations.GetKeys(keys);
        for (const std::u16string& other : keys) {
            if (other != key) kept.SetText(other, associations.GetText(other));
        }
        document.SetTable(kAssociations, &kept);
    });
}

}  // namespace tolvane
