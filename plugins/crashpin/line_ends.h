// The line ends of copied source text. The parser reads lines ended by CR LF, but a program on
// this system may copy its text with LF alone, and older ones with CR alone. The command reads
// the form the copy came with, turns every line end into CR LF for the parser, and writes the
// instrumented text back in that same form. A text that mixes forms has no one form to give back:
// the command leaves it alone.
//
// Pure functions; any thread may call them.
#pragma once

#include <string>
#include <string_view>

namespace tolvane::crashpin {

enum class LineEnds { CrLf, Lf, Cr, Mixed };

// The form every line end of the text has: CR LF, LF alone or CR alone; CR LF when the text has
// no line end; Mixed when it has more than one form.
LineEnds CopiedLineEnds(std::u16string_view text);

// The text with every line end (CR LF, LF alone, CR alone) written as CR LF.
std::u16string WithCrLf(std::u16string_view text);

// A text whose line ends are all CR LF, written with `ends` (CrLf, Lf or Cr; Mixed leaves it as
// it is).
std::u16string WithLineEnds(std::u16string_view text, LineEnds ends);

}  // namespace tolvane::crashpin
