#include "plugins/crashpin/code_writer.h"

#include "platform/message_box.h"
#include "plugins/crashpin/text_list_tools.h"
#include "util/text_helpers.h"

namespace tolvane::crashpin {

namespace {

constexpr std::u16string_view kLineEnd = u"\r\n";
constexpr char16_t kCaption[] = u"信息:";

// Lists are only read here; a view gives access to a child list without copying it.
KeyValueList ListAt(const KeyValueList& list, int32_t index) {
    return const_cast<KeyValueList&>(list).GetListAt(index);
}

void Indent(std::u16string& out, int depth) {
    out.append(static_cast<size_t>(depth), u' ');
}

// A group written as "<", its attributes joined by single blanks, and ">".
std::u16string GroupText(const KeyValueList& group) {
    return ConcatTexts(u"<", group.JoinTexts(u" "), u">");
}

// The words of a declaration joined by single blanks, then its non-empty attribute groups.
// Empty words (a blank before the line end) are left out.
std::u16string DeclarationText(const KeyValueList& declaration) {
    std::u16string text;
    for (int32_t i = 0; i < declaration.Count(); ++i) {
        const TaggedValue* item = declaration.GetValue(i);
        if (TaggedValue::Tag(item) == kTagText) {
            const std::u16string word = TaggedValue::TextOf(item);
            if (word.empty()) continue;
            if (!text.empty()) text += u' ';
            text += word;
        } else if (TaggedValue::Tag(item) == kTagList) {
            const KeyValueList group = ListAt(declaration, i);
            if (group.Count() > 0) {
                text += u' ';
                text += GroupText(group);
            }
        }
    }
    return text;
}

bool StartsWithDeclarationHead(const KeyValueList& list) {
    return TypeAt(list, 0) == kTagText && IsDeclarationHead(list.GetText(0));
}

bool AllTexts(const KeyValueList& list) {
    for (int32_t i = 0; i < list.Count(); ++i) {
        if (TaggedValue::Tag(list.GetValue(i)) != kTagText) return false;
    }
    return true;
}

void WriteLine(std::u16string& out, int depth, std::u16string_view text) {
    Indent(out, depth);
    out += text;
    out += kLineEnd;
}

void WriteCode(const KeyValueList& list, std::u16string& out, int depth);

// The block whose marker is item `start` of the list: the items after it between a "{" line
// and a "}" line.
void WriteBlock(const KeyValueList& list, int32_t start, std::u16string& out, int depth) {
    if (TaggedValue::Tag(list.GetValue(start)) != kTagBool) {
        ShowMessageBox(kCaption, list.ToJson());
        ShowMessageBox(kCaption,
                       u"报错拉:<文本操作>, 4637, Brask模块.文本操作.w_火山代码解析器, "
                       u"_转代码_添加作用域");
    }
    WriteLine(out, depth, u"{");
    for (int32_t i = start + 1; i < list.Count(); ++i) {
        const TaggedValue* item = list.GetValue(i);
        const uint8_t tag = TaggedValue::Tag(item);
        if (tag == kTagList) {
            WriteCode(ListAt(list, i), out, depth + 1);
        } else if (tag == kTagText) {
            WriteLine(out, depth + 1, TaggedValue::TextOf(item));
        } else if (tag == kTagBool) {
            // A second marker opens a nested block that holds the rest of the items.
            WriteBlock(list, i, out, depth + 1);
            break;
        }
    }
    if (!out.ends_with(kLineEnd)) out += kLineEnd;
    WriteLine(out, depth, u"}");
}

// The items of one list one level deeper: a declaration as one line, a list holding a marker
// up to the marker and then as a block, any other list item by item.
void WriteCode(const KeyValueList& list, std::u16string& out, int depth) {
    if (StartsWithDeclarationHead(list)) {
        WriteLine(out, depth + 1, DeclarationText(list));
        return;
    }
    for (int32_t i = 0; i < list.Count(); ++i) {
        const TaggedValue* item = list.GetValue(i);
        switch (TaggedValue::Tag(item)) {
            case kTagText:
                WriteLine(out, depth, TaggedValue::TextOf(item));
                break;
            case kTagBool:
                WriteBlock(list, i, out, depth + 1);
                return;
            case kTagList:
                WriteCode(ListAt(list, i), out, depth + 1);
                break;
            default:
                ShowMessageBox(kCaption, u"不知道干活");
        }
    }
}

}  // namespace

void JSON转代码(const CodeTree& tree, std::u16string& output) {
    output.clear();
    for (int32_t i = 0; i < tree.Count(); ++i) {
        const TaggedValue* item = tree.GetValue(i);
        const uint8_t tag = TaggedValue::Tag(item);
        if (tag == kTagText) {
            output += TaggedValue::TextOf(item);
        } else if (tag == kTagList) {
            const KeyValueList list = ListAt(tree, i);
            if (AllTexts(list)) {
                // The file header and any other top-level attribute group.
                output += GroupText(list);
                output += kLineEnd;
            } else if (TypeAt(list, 0) == kTagText && list.GetText(0) == kHeadPackage) {
                output += DeclarationText(list);
                output += kLineEnd;
            } else if (TypeAt(list, 0) == kTagBool) {
                WriteBlock(list, 0, output, 0);
            } else {
                WriteCode(list, output, 0);
            }
        } else {
            ShowMessageBox(kCaption, u"暂停");
        }
        output += kLineEnd;
    }
}

}  // namespace tolvane::crashpin
