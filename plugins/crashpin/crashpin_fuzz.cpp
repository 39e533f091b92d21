// libFuzzer target for the parser and the writer. Not part of ctest; run it with
//
//   scripts/fuzz.sh crashpin -dict=plugins/crashpin/crashpin_fuzz.dict -max_len=4096
//
// The first byte picks how the rest becomes text (UTF-8, or UTF-16LE units) and the position
// mode. Every text must parse without crashing, come back through the writer up to its
// deliberate normalisations, and survive instrumenting.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "platform/message_box.h"
#include "platform/text_codec.h"
#include "plugins/crashpin/code_writer.h"
#include "plugins/crashpin/crash_locate_command.h"
#include "plugins/crashpin/command_settings.h"
#include "plugins/crashpin/round_trip_check.h"
#include "plugins/crashpin/source_parser.h"

using namespace tolvane;
using namespace tolvane::crashpin;

namespace {

// Message boxes for trees of unexpected shape must never wait for an answer here.
class SilentBoxes final : public MessageBoxService {
  public:
    MessageAnswer Show(const MessageBoxRequest& request) override {
        return DefaultAnswer(request.buttons);
    }
};

const bool g_silent = [] {
    SetMessageBoxService(std::make_shared<SilentBoxes>());
    return true;
}();

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    const bool utf16 = data[0] & 1;
    const int32_t mode = (data[0] >> 1) & 1;
    ++data;
    --size;
    std::u16string text;
    if (utf16) {
        for (size_t i = 0; i + 1 < size; i += 2)
            text.push_back(static_cast<char16_t>(data[i] | (data[i + 1] << 8)));
    } else {
        text = Utf8ToUtf16(std::string_view(reinterpret_cast<const char*>(data), size));
    }

    CodeTree tree;
    if (!ParseSourceText(text, tree)) return 0;  // nested too deeply: refused
    std::u16string written;
    JSON转代码(tree, written);
    if (!SameUpToNormalisation(text, written)) abort();

    std::u16string className;
    std::u16string methodName;
    CrashLocateSettings(mode).InstrumentCode(tree, className, methodName);
    JSON转代码(tree, written);

    // The command's own path, on the copied text: a result or a refusal, never both or neither.
    const InstrumentedSelection result = InstrumentSelection(text, mode);
    if (result.text.empty() == result.refusal.empty()) abort();
    return 0;
}
