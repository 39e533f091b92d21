#include "plugins/calculator/calculator_app.h"

#include "plugins/calculator/calculator_launcher.h"
#include "sdk/embedded_file.h"
#include "sdk/sdk.h"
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

}  // namespace

std::span<const uint8_t> CalculatorIcon() {
    return TOLVANE_EMBEDDED_BYTES(tolvane_calculator_icon);
}

CalculatorPlugin::CalculatorPlugin(CalculatorHost& host)
    : host_(host), receiver_(EventReceiver::Create(this)) {
    WireAppEvents();
}

CalculatorPlugin::~CalculatorPlugin() {
    PluginEvents.search.Bind(nullptr, {});
    PluginEvents.rowOpened.Bind(nullptr, {});
    receiver_->TearDown();
}

int32_t CalculatorPlugin::WireAppEvents() {
    PluginEvents.search.Bind(receiver_, [](void* self, void*, int32_t, int32_t serial,
                                           const std::u16string& query) {
        return static_cast<CalculatorPlugin*>(self)->OnCalcQuery(serial, query);
    });
    PluginEvents.rowOpened.Bind(
        receiver_, [](void* self, void*, int32_t, int32_t, int32_t, const std::u16string& mark,
                      const std::u16string&, const std::u16string&, const std::u16string&,
                      void*) { return static_cast<CalculatorPlugin*>(self)->OnCalcExecute(mark); });
    return 1;
}

void CalculatorPlugin::AddRow(int32_t serial, std::u16string_view name,
                              std::u16string_view directory) {
    host_.AddResultRow(serial, kCalculatorKey, CalculatorIcon(), name, directory, kCalculatorKey);
}

bool CalculatorPlugin::NamesTheCalculator(const std::u16string& query) {
    const std::u16string pattern = u"*" + query + u"*";
    for (const char16_t* word : kCalculatorWords) {
        if (host_.MatchText(word, pattern)) return true;
    }
    return false;
}

int32_t CalculatorPlugin::OnCalcQuery(int32_t serial, const std::u16string& query) {
    // A bare number is what the user typed, not something to work out.
    if (!IsPlainDecimal(query)) {
        double value = 0;
        // Where the evaluation stopped is not looked at: "1)+5" shows the value before the ")".
        if (EvaluateExpression(query, nullptr, &value) == CalcError::Ok) {
            AddRow(serial, DoubleCellText(value), query);
            return 0;
        }
    }
    // One row even when the text occurs in both words.
    if (NamesTheCalculator(query)) AddRow(serial, kCalculatorKey, kCalculatorRowDirectory);
    return 0;
}

int32_t CalculatorPlugin::OnCalcExecute(const std::u16string& mark) {
    if (mark != kCalculatorMark) return 0;
    if (!CurrentCalculatorLauncher()->Launch()) {
        host_.ShowNotification(u"启动计算器失败", u"没有找到可以启动的计算器程序!");
    }
    return 0;
}

const PluginInfo* BuildPlugInfo(HostResolver resolver) {
    const PluginInfo* info =
        InitSdk(resolver, kCalculatorMark, kName, kDescription, CalculatorIcon());
    // Registration goes on whatever InitSdk answered: the SDK reports a refusal itself.
    RegisterAllSdkEvents();
    return info;
}

}  // namespace tolvane::calculator
