// The tree of copied source text that the parser builds, the instrumenter edits and the writer
// writes back: a KeyValueList whose items are texts, bools and nested lists.
//
//   CodeBlankLine      ""      one per empty top-level line
//   CodeLine           text    one source line without its leading blanks, up to its CR LF
//   CodeAttribute      text    one word of a "<" ... ">" group, or "name = value"
//   CodeAttributeList  list    the attributes of one group, in source order
//   CodeDeclaration    list    head (包 类 方法 参数 变量 常量), the further words of the line
//                              (normally the declared name), then one CodeAttributeList
//   BlockMarker        true    opens a block inside a list
//   CodeBlock          list    BlockMarker, then the items of one "{" ... "}" block
//   MethodGroup        list    a method's CodeDeclaration, then everything its block holds up
//                              to the next method line: parameters, its CodeBlock, later items
//   ClassGroup         list    a top-level class CodeDeclaration, then its CodeBlock
//   TopMethodGroup     list    a top-level method CodeDeclaration, its parameter declarations,
//                              then BlockMarker and the body items inline
//
// Root items: CodeBlankLine, CodeLine, a top-level CodeAttributeList (the file header when its
// first attribute is "火山程序"), the package, constant and variable CodeDeclarations, and for
// each top-level class or method an entry list holding a list holding its ClassGroup or
// TopMethodGroup.
#pragma once

#include <string_view>

#include "util/key_value_document.h"

namespace tolvane::crashpin {

using CodeTree = KeyValueList;

inline constexpr std::u16string_view kHeadPackage = u"包";
inline constexpr std::u16string_view kHeadClass = u"类";
inline constexpr std::u16string_view kHeadMethod = u"方法";
inline constexpr std::u16string_view kHeadParameter = u"参数";
inline constexpr std::u16string_view kHeadVariable = u"变量";
inline constexpr std::u16string_view kHeadConstant = u"常量";
inline constexpr std::u16string_view kFileHeaderWord = u"火山程序";

// Whether a text is one of the six declaration heads (exact comparison).
constexpr bool IsDeclarationHead(std::u16string_view text) {
    return text == kHeadPackage || text == kHeadClass || text == kHeadMethod ||
           text == kHeadParameter || text == kHeadVariable || text == kHeadConstant;
}

}  // namespace tolvane::crashpin
