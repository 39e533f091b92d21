// The calculator plug-in: the search box as a pocket calculator. Every search text that is an
// arithmetic expression (and not a bare number) gets one row whose name is its value; a text
// that occurs in the word "计算器" or "calc" (by the host's own matching) gets one row offering
// the calculator. Opening either row starts the desktop's calculator program.
//
// The plug-in reaches the host only through a CalculatorHost. It has no window, thread, file or
// setting. Handlers run on the thread that raises the
// event (searches on the host's query thread, row openings on its UI thread) and share nothing
// but the icon, which is read-only data of the library.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>

#include "plugins/calculator/calculator_host.h"
#include "sdk/plugin_events.h"
#include "sdk/plugin_protocol.h"

namespace tolvane::calculator {

inline constexpr char16_t kCalculatorMark[] = u"B92A7DD2-8FEB-6F64-13FB-242A2DE15CAC";
// The key of both rows and the text of their time column.
inline constexpr char16_t kCalculatorKey[] = u"计算器";

// The plug-in icon: a 128 x 128 palette PNG, part of the library's read-only data; also the
// icon of every row.
std::span<const uint8_t> CalculatorIcon();

// The application object: binds the search and row-opened events of the SDK's event table to
// its handlers while it lives. The plug-in's entry makes exactly one. Not copyable.
class CalculatorPlugin {
  public:
    explicit CalculatorPlugin(CalculatorHost& host);
    CalculatorPlugin(const CalculatorPlugin&) = delete;
    CalculatorPlugin& operator=(const CalculatorPlugin&) = delete;
    // Unbinds the events and waits for a handler still running, so the library is never
    // unloaded under it.
    ~CalculatorPlugin();

    // Answers one search text: the result row when it evaluates (a bare number never does), else
    // the calculator row when the host matches it inside "计算器" or "calc", else nothing. 0.
    int32_t OnCalcQuery(int32_t serial, const std::u16string& query);

    // Starts the calculator when the row carries this plug-in's mark (whatever its key); when
    // none can be started, a notification says so. 0.
    int32_t OnCalcExecute(const std::u16string& mark);

  private:
    // Binds the search event to OnCalcQuery and the row-opened event to OnCalcExecute; 1.
    int32_t WireAppEvents();
    void AddRow(int32_t serial, std::u16string_view name, std::u16string_view directory);
    bool NamesTheCalculator(const std::u16string& query);

    CalculatorHost& host_;
    std::shared_ptr<EventReceiver> receiver_;
};

// Registers the plug-in and its seven event subscriptions; the PluginInfo the SDK filled (null
// when the SDK refused the registration).
const PluginInfo* BuildPlugInfo(HostResolver resolver);

}  // namespace tolvane::calculator
