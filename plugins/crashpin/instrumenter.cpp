/*
 * Rewrites a parsed code tree so that a crash can be traced to a statement. For each method group
 * it sets the no-flow-check attribute, skips methods whose body already holds a catch-start
 * statement, and wraps the body in a guard variable with catch-start and catch-all groups. It also
 * puts a position mark before each markable statement, each mark storing the statement's text or
 * position in the guard. When a SourceLayout is present, each tree change is first reported to it,
 * so the writer can give the new items their own lines, and it can stop the work.
 */
#include "plugins/crashpin/instrumenter.h"

#include "platform/message_box.h"
#include "plugins/crashpin/text_list_tools.h"
#include "util/text_helpers.h"

namespace tolvane::crashpin {

namespace {

// Replaces an existing attribute that matches kNoFlowCheckPattern in place; otherwise it is
// appended together with kNoFlowCheckComment.
constexpr std::u16string_view kNoFlowCheck = u"@禁止流程检查 = 真";
constexpr std::u16string_view kNoFlowCheckComment = u"\"// <删除禁止流程检查>\"";
constexpr std::u16string_view kNoFlowCheckPattern = u"@禁止流程检查*";
constexpr std::u16string_view kEmbeddedPattern = u"@嵌入式方法*";
constexpr std::u16string_view kEventDefinition = u"定义事件";
// A text matching this inside a method's body marks the method as already framed, so
// CheckInstrumentedMethod makes InstrumentCode skip it.
constexpr std::u16string_view kCatchStartPattern = u"开始俘获异常*()*";

// Filled by FillTemplate from markValues: mode zero always uses this one, and the source-location
// mode picks one of the next two by the statement's repeat count.
constexpr std::u16string_view kModeZeroMark =
    u"@ @<{变量名称}> = (INT_P)_CT(@sn<current_statment>).GetText (); // {备注}";
constexpr std::u16string_view kFirstOccurrenceMark =
    u"{变量名称} = 取文本指针 (\"{当前类名}.{当前方法名}() -> {当前代码}\") // {备注}";
constexpr std::u16string_view kRepeatedMark =
    u"{变量名称} = 取文本指针 (\"{当前类名}.{当前方法名}() -> {当前代码}   "
    u"倒数第:{出现次数}行代码\") // {备注}";

// Lets the read-only walkers below call GetListAt, which needs a non-const list; they only read
// through it.
KeyValueList MutableView(const KeyValueList& list) {
    return const_cast<KeyValueList&>(list);
}

std::u16string TextAt(const KeyValueList& list, int32_t index) {
    return TypeAt(list, index) == kTagText ? list.GetText(index) : std::u16string();
}

// FindCatchStart does not search a variable or constant declaration's list for the catch-start
// pattern.
bool IsLocalDeclaration(const KeyValueList& list) {
    const std::u16string head = TextAt(list, 0);
    return head == kHeadVariable || head == kHeadConstant;
}

// A declaration, or a method group nested in a body: marks inside either would break the line
// apart or mark a method that gets its own frame.
bool TakesNoMarks(KeyValueList& list) {
    if (IsDeclarationHead(TextAt(list, 0))) return true;
    return TypeAt(list, 0) == kTagList && TextAt(list.GetListAt(0), 0) == kHeadMethod;
}

// The declaration's attribute group: its last item, when that is a list. A blank before the
// line end or a further word must not keep the flow check on for a framed body.
KeyValueList AttributeListOf(KeyValueList& declaration) {
    const int32_t last = static_cast<int32_t>(declaration.Count()) - 1;
    return declaration.GetListAt(TypeAt(declaration, last) == kTagList ? last : -1);
}

// Whole-word checks: "否则" alone or followed by a blank gets no mark, but a statement such as
// "否则如果" only starts with it and is still marked.
bool GetsNoMark(std::u16string_view line) {
    return line == u"否则" || line.starts_with(u"否则 ") || line == u"循环判断尾" ||
           line.starts_with(u"循环判断尾 ") || line.starts_with(u"<折叠>") ||
           line.starts_with(u"//");
}

// Moves items [start, end) of `from` to the end of `to`; both lists have storage. False, with
// nothing moved, when memory runs out.
bool MoveItems(KeyValueList& from, int32_t start, int32_t end, KeyValueList& to) {
    std::vector<TaggedValue*>& source = from.root()->items;
    std::vector<TaggedValue*>& target = to.root()->items;
    // Reserving first means the insert below does not need to allocate, so on failure nothing has
    // moved yet.
    try {
        target.reserve(target.size() + static_cast<size_t>(end - start));
    } catch (const std::bad_alloc&) {
        return false;
    }
    // The item pointers are inserted into `to` and then erased from `from`, so each item ends up
    // in exactly one list.
    target.insert(target.end(), source.begin() + start, source.begin() + end);
    source.erase(source.begin() + start, source.begin() + end);
    return true;
}

}  // namespace

// A class head sets the class name used by the methods after it, and other groups are searched
// recursively with that name. Each method gets a fresh occurrence table, so repeat counts start
// again for every method.
void InstrumentSettings::InstrumentCode(KeyValueList& list, std::u16string& className,
                                        std::u16string& methodName) const {
    // The count is read on every pass: framing adds items to the lists it touches.
    for (int32_t i = 0; i < list.Count(); ++i) {
        if (layout && layout->OverLimit()) return;  // the result will be refused as too large
        if (TypeAt(list, i) != kTagList) continue;
        KeyValueList item = list.GetListAt(i);
        const std::u16string head = TextAt(item, 0);
        if (head == kHeadClass) {
            className = EscapeText(TextAt(item, 1));
        } else if (head == kHeadMethod) {
            // False for an embedded or event-defining method and for a group whose first item is
            // not a method declaration; such groups are left unframed.
            if (!AddNoFlowCheck(list, layout)) continue;
            KeyValueTable occurrences;
            // Runs after AddNoFlowCheck, so a method that is already framed still has its
            // attribute replaced but is not framed a second time.
            if (CheckInstrumentedMethod(list)) continue;
            methodName = EscapeText(TextAt(item, 1));
            InstrumentMethod(occurrences, className, methodName, list);
        } else {
            InstrumentCode(item, className, methodName);
        }
    }
}

bool InstrumentSettings::AddNoFlowCheck(KeyValueList& methodNode, SourceLayout* layout) {
    KeyValueList declaration = methodNode.GetListAt(0);
    if (TextAt(declaration, 0) != kHeadMethod) {
        ShowMessageBox(u"信息:", u"方法添加禁止检查流程失败!", MessageIcon::Error);
        return false;
    }
    KeyValueList attributes = AttributeListOf(declaration);
    const int32_t count = static_cast<int32_t>(attributes.Count());
    // All attributes are checked before anything changes, so a refused method keeps its
    // declaration as it was.
    for (int32_t i = 0; i < count; ++i) {
        const std::u16string attribute = attributes.GetText(i);
        if (WildcardMatch(attribute, kEmbeddedPattern) || attribute == kEventDefinition) {
            return false;
        }
    }
    for (int32_t i = 0; i < count; ++i) {
        if (WildcardMatch(attributes.GetText(i), kNoFlowCheckPattern)) {
            // The layout is given the old item before RemoveAt drops it; the new attribute takes
            // the same index.
            if (layout) layout->ReplaceAttribute(attributes.GetValue(i), kNoFlowCheck);
            attributes.RemoveAt(i);
            InsertText(attributes, i, kNoFlowCheck);
            return true;
        }
    }
    if (layout) {
        layout->AppendAttributes(attributes.root(),
                                 ConcatTexts(kNoFlowCheck, u" ", kNoFlowCheckComment));
    }
    attributes.AppendText(kNoFlowCheck);
    attributes.AppendText(kNoFlowCheckComment);
    return true;
}

// Only the items from the first bool marker (the start of the body) onward are searched; lists
// before the marker are searched recursively in the same way.
bool InstrumentSettings::CheckInstrumentedMethod(const KeyValueList& methodNode) {
    for (int32_t i = 0; i < methodNode.Count(); ++i) {
        const uint8_t tag = TypeAt(methodNode, i);
        if (tag == kTagBool) return FindCatchStart(methodNode, i);
        if (tag == kTagList && CheckInstrumentedMethod(MutableView(methodNode).GetListAt(i))) {
            return true;
        }
    }
    return false;
}

bool InstrumentSettings::FindCatchStart(const KeyValueList& list, int32_t start) {
    const int32_t count = static_cast<int32_t>(list.Count());
    for (int32_t i = start; i < count; ++i) {
        const uint8_t tag = TypeAt(list, i);
        if (tag == kTagList) {
            const KeyValueList child = MutableView(list).GetListAt(i);
            if (!IsLocalDeclaration(child) && FindCatchStart(child)) return true;
        } else if (tag == kTagText && WildcardMatch(list.GetText(i), kCatchStartPattern)) {
            return true;
        }
    }
    return false;
}

// The first bool marker found at a level frames that level's list; lists before it are searched
// recursively.
void InstrumentSettings::InstrumentMethod(KeyValueTable& occurrences,
                                          const std::u16string& className,
                                          const std::u16string& methodName,
                                          KeyValueList& methodNode) const {
    for (int32_t i = 0; i < methodNode.Count(); ++i) {
        const uint8_t tag = TypeAt(methodNode, i);
        if (tag == kTagBool) {
            FrameBody(occurrences, className, methodName, methodNode, i);
            return;
        }
        if (tag == kTagList) {
            KeyValueList child = methodNode.GetListAt(i);
            InstrumentMethod(occurrences, className, methodName, child);
        }
    }
}

// Example: node [head, marker, s1, s2] has bodyEnd 4. The guard goes to index 4 and the
// catch-start node to index 5. Items 2 and 3 then move into the catch-start node, giving [head,
// marker, guard, catch-start] and a catch-start node of [line, true, s1, s2].
void InstrumentSettings::FrameBody(KeyValueTable& occurrences, const std::u16string& className,
                                   const std::u16string& methodName, KeyValueList& node,
                                   int32_t marker) const {
    // The frame is appended after the body and the body's items are then moved, not copied,
    // into the catch-start node; when memory runs out on the way the node is put back as it
    // was, so a method never loses its body.
    const int32_t bodyEnd = static_cast<int32_t>(node.Count());
    const std::u16string guardComment = ConcatTexts(u"注释 = \"", removalMarker, u"\"");
    const std::u16string catchStartLine = ConcatTexts(u"开始俘获异常 ()// ", removalMarker);
    const TaggedValue* markerItem = node.GetValue(marker);
    if (layout) {
        // The lines the writer gives the guard declaration and the catch-start node.
        const SourceLayout::FrameLines head = {
            {1, ConcatTexts(kHeadVariable, u" ", guardName, u" <类型 = 变整数 ", guardComment,
                            u">")},
            {1, catchStartLine},
            {1, u"{"},
        };
        // When the layout refuses to open the frame, the node is left untouched.
        if (!layout->OpenFrame(markerItem, head)) return;
    }
    KeyValueList guard = node.AppendList();
    bool built = guard.AppendText(kHeadVariable) && guard.AppendText(guardName);
    KeyValueList guardAttributes = guard.AppendList();
    built = built && guardAttributes.AppendText(u"类型 = 变整数") &&
            guardAttributes.AppendText(guardComment);
    KeyValueList catchStart = node.AppendList();
    built = built && catchStart.AppendText(catchStartLine) &&
            catchStart.AppendBool(true) && node.Count() == bodyEnd + 2 &&
            MoveItems(node, marker + 1, bodyEnd, catchStart);
    if (!built) {
        // Removes every item appended past the old end, which restores the node as it was.
        while (node.Count() > bodyEnd)
            node.RemoveAt(static_cast<int32_t>(node.Count()) - 1);
        return;
    }
    // The node is now: head part, marker, guard declaration, catch-start node.
    KeyValueTable markValues;
    markValues.SetText(u"变量名称", guardName);
    markValues.SetText(u"当前类名", className);
    markValues.SetText(u"当前方法名", methodName);
    markValues.SetText(u"备注", removalMarker);
    // Starting at 2 skips the catch-start line and its bool, so only the moved body statements are
    // marked.
    InsertPositionMarks(occurrences, catchStart, markValues, 2);

    const std::u16string catchAllLine = ConcatTexts(u"俘获所有异常 () //", removalMarker);
    const std::u16string crashMessage =
        ConcatTexts(markValues.FillTemplate(crashMessageTemplate), u" // ", removalMarker);
    KeyValueList catchAll = node.AppendList();
    catchAll.AppendText(catchAllLine);
    catchAll.AppendBool(true);
    catchAll.AppendList().AppendText(crashMessage);
    if (layout) {
        layout->CloseFrame(markerItem, {{1, u"}"},
                                        {1, catchAllLine},
                                        {1, u"{"},
                                        {2, crashMessage},
                                        {1, u"}"}});
    }
}

// Inserting at h puts the mark just before the statement. Going backward, the later copy of a
// repeated statement is counted first: with "a" twice, the later one gets the first-occurrence
// mark and the earlier one gets 出现次数 2.
void InstrumentSettings::InsertPositionMarks(KeyValueTable& occurrences, KeyValueList& list,
                                             KeyValueTable& markValues, int32_t first) const {
    // From the last item to the first, so the indexes still to visit never move.
    for (int32_t h = static_cast<int32_t>(list.Count()) - 1; h >= first; --h) {
        const uint8_t tag = TypeAt(list, h);
        if (tag == kTagList) {
            KeyValueList child = list.GetListAt(h);
            // Declarations and nested method groups are skipped whole; other child lists are
            // marked recursively with the same occurrence table.
            if (!TakesNoMarks(child)) InsertPositionMarks(occurrences, child, markValues);
            continue;
        }
        if (tag != kTagText) continue;
        const std::u16string statement = list.GetText(h);
        if (GetsNoMark(statement)) continue;
        const TaggedValue* item = list.GetValue(h);
        // The layout can veto a statement, for example one whose line cannot take a mark line
        // before it.
        if (layout && !layout->MayMark(item)) continue;
        const std::u16string code = EscapeText(statement);
        markValues.SetText(u"当前代码", code);
        std::u16string_view markTemplate = kModeZeroMark;
        if (positionMode == SourceLocationText) {
            const TaggedValue* seen = occurrences.GetValue(code);
            const int32_t times = seen ? TaggedValue::ToInteger(seen) + 1 : 1;
            occurrences.SetInt(code, times);
            if (times == 1) {
                markTemplate = kFirstOccurrenceMark;
            } else {
                markValues.SetInt(u"出现次数", times);
                markTemplate = kRepeatedMark;
            }
        }
        std::u16string mark = markValues.FillTemplate(markTemplate);
        InsertText(list, h, mark);
        // The statement's item stays with the statement after the insert, so the layout places the
        // mark line by it.
        if (layout) layout->MarkLine(item, std::move(mark));
    }
}

}  // namespace tolvane::crashpin
