#include "plugins/calculator/calculator_plugin.h"

#include "plugins/calculator/calculator_launcher.h"
#include "sdk/embedded_file.h"
#include "sdk/sdk.h"
#include "sdk/sdk_calls.h"
#include "util/calculator.h"
#include "util/number_text.h"

// Found through the include path that plugins/calculator/CMakeLists.txt gives the assembler.
TOLVANE_EMBED_FILE(tolvane_calculator_icon, "calculator_icon.png");

namespace tolvane::calculator {

namespace {

constexpr char16_t kName[] = u"计算器";
constexpr char16_t kDescription[] = u"提供便捷的计算器";
constexpr char16_t kCalculatorRowDirectory[] = u"听说您找奴家?";
// The words a search text may name the calculator by.
constexpr const char16_t* kCalculatorWords[] = {u"计算器", u"calc"};

void AddRow(int32_t serial, const char16_t* name, const char16_t* directory) {
    AddResultItem(serial, kCalculatorKey, 1, CalculatorIcon(), 0, name, directory, u"",
                  kCalculatorKey, u"", u"");
}

bool NamesTheCalculator(const std::u16string& query) {
    const MatchTextUtf16Function match = SdkState.matchText;
    if (match == nullptr) return false;
    const std::u16string pattern = u"*" + query + u"*";
    for (const char16_t* word : kCalculatorWords) {
        if (match(word, pattern.c_str()) == 1) return true;
    }
    return false;
}

}  // namespace

std::span<const uint8_t> CalculatorIcon() {
    return TOLVANE_EMBEDDED_BYTES(tolvane_calculator_icon);
}

CalculatorPlugin& CalculatorPlugin::Instance() {
    // Made on the first call, from GetPlugInfo, when every static object of the library (the
    // SDK's event table among them) exists; destroyed when the library is unloaded.
    static CalculatorPlugin plugin;
    return plugin;
}

CalculatorPlugin::CalculatorPlugin() : receiver_(EventReceiver::Create(this)) {
    WireAppEvents();
}

CalculatorPlugin::~CalculatorPlugin() {
    receiver_->TearDown();
}

int32_t CalculatorPlugin::WireAppEvents() {
    PluginEvents.search.Bind(receiver_,
                             [](void*, void*, int32_t, int32_t serial, const std::u16string& query) {
                                 return OnCalcQuery(serial, query);
                             });
    PluginEvents.rowOpened.Bind(
        receiver_, [](void*, void*, int32_t, int32_t serial, int32_t id, const std::u16string& mark,
                      const std::u16string& key, const std::u16string& data,
                      const std::u16string& rowInfo, void* itemTemplate) {
            return OnCalcExecute(serial, id, mark, key, data, rowInfo, itemTemplate);
        });
    return 1;
}

int32_t OnCalcQuery(int32_t serial, const std::u16string& query) {
    // A bare number is what the user typed, not something to work out.
    if (!IsPlainDecimal(query)) {
        double value = 0;
        // Where the evaluation stopped is not looked at: "1)+5" shows the value before the ")".
        if (EvaluateExpression(query, nullptr, &value) == CalcError::Ok) {
            AddRow(serial, DoubleCellText(value).c_str(), query.c_str());
            return 0;
        }
    }
    // One row even when the text occurs in both words.
    if (NamesTheCalculator(query)) AddRow(serial, kCalculatorKey, kCalculatorRowDirectory);
    return 0;
}

int32_t OnCalcExecute(int32_t, int32_t, const std::u16string& mark, const std::u16string&,
                      const std::u16string&, const std::u16string&, void*) {
    if (mark != kCalculatorMark) return 0;
    if (!CurrentCalculatorLauncher()->Launch()) {
        ShowNotification(u"启动计算器失败", u"没有找到可以启动的计算器程序!", u"");
    }
    return 0;
}

const PluginInfo* BuildPlugInfo(HostResolver resolver) {
    CalculatorPlugin::Instance();
    const PluginInfo* info =
        InitSdk(resolver, kCalculatorMark, kName, kDescription, CalculatorIcon());
    // Registration goes on whatever InitSdk answered: the SDK reports a refusal itself.
    RegisterAllSdkEvents();
    return info;
}

}  // namespace tolvane::calculator

TOLVANE_PLUGIN_EXPORT const tolvane::PluginInfo* GetPlugInfo(tolvane::HostResolver resolver) {
    return tolvane::calculator::BuildPlugInfo(resolver);
}
