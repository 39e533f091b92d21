// Edits a CodeTree in place so that every method keeps the statement it is about to run in a
// guard variable and reports it from a catch-all block when an exception escapes. For each
// method it turns the flow check off (leaving embedded methods and event definitions alone),
// skips bodies that already hold a catch-start line (so instrumenting twice wraps nothing
// twice), and otherwise declares the guard variable, wraps the body in a catch-start block with
// a position mark before every statement and appends a catch-all block with one crash message.
// Every added line carries the removal marker so that the user can find it again.
//
// Not thread-safe: one run on one tree at a time.
#pragma once

#include <cstdint>
#include <string>

#include "plugins/crashpin/code_tree.h"
#include "plugins/crashpin/source_layout.h"

namespace tolvane::crashpin {

enum PositionMode : int32_t {
    // The mark stores the runtime's own text of the current statement position.
    CurrentStatement = 0,
    // The mark stores a text naming the class, the method and the statement.
    SourceLocationText = 1,
};

class InstrumentSettings {
  public:
    std::u16string guardName = u"__异常捕获__";
    std::u16string removalMarker = u"异常捕获_等待删除";
    std::u16string crashMessageTemplate =
        u"@ MessageBox (NULL, @<{变量名称}>, L\"出错拉\", MB_ICONSTOP);";
    // Any value other than SourceLocationText marks as CurrentStatement does.
    int32_t positionMode = CurrentStatement;
    // When set (the layout of the parsed text), every change made to the tree is also noted
    // there as an edit of the text, and a statement gets a mark only where a line put before it
    // changes nothing the code means (source_layout.h).
    SourceLayout* layout = nullptr;

    // Walks one list in document order and instruments every method met. `className` and
    // `methodName` are the caller's texts, overwritten (escaped) with the names met on the way.
    void InstrumentCode(KeyValueList& list, std::u16string& className,
                        std::u16string& methodName) const;

    // The attribute step on a method node (a list whose item 0 is the method declaration):
    // false when the method is not to be instrumented.
    static bool AddNoFlowCheck(KeyValueList& methodNode, SourceLayout* layout = nullptr);
    // Whether the method's body already holds a catch-start line.
    static bool CheckInstrumentedMethod(const KeyValueList& methodNode);
    // Whether the items of `list` from `start` on, at any depth outside local declarations,
    // hold a catch-start line.
    static bool FindCatchStart(const KeyValueList& list, int32_t start = 0);
    // Frames the method's body (every block directly in a method group).
    void InstrumentMethod(KeyValueTable& occurrences, const std::u16string& className,
                          const std::u16string& methodName, KeyValueList& methodNode) const;
    // Inserts a position mark before every statement of `list` from item `first` on and of the
    // lists below them.
    void InsertPositionMarks(KeyValueTable& occurrences, KeyValueList& list,
                             KeyValueTable& markValues, int32_t first = 0) const;

  private:
    void FrameBody(KeyValueTable& occurrences, const std::u16string& className,
                   const std::u16string& methodName, KeyValueList& node, int32_t marker) const;
};

}  // namespace tolvane::crashpin
