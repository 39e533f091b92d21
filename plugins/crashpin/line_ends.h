// The line ends of copied source text. The parser reads lines ended by CR LF, but a program on
// this system copies its text with LF alone, and a text may mix both. The command turns every
// line end into CR LF before parsing and gives the instrumented text the line ends the copy
// came with.
//
// Pure functions; any thread may call them.
#pragma once

#include <string>
#include <string_view>

namespace tolvane::crashpin {

enum class LineEnds { CrLf, Lf };

// The line end most lines of the text have (CR LF when none has one, or as many have each).
LineEnds CopiedLineEnds(std::u16string_view text);

// The text with every LF that has no CR before it preceded by one.
std::u16string WithCrLf(std::u16string_view text);

// The text written with CR LF, with `ends`: for LF, every CR LF becomes LF.
std::u16string WithLineEnds(std::u16string_view text, LineEnds ends);

}  // namespace tolvane::crashpin
