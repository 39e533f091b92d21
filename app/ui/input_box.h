// InputBox: the program's one-line prompt, a modal window built from
// "UI/UI组件/窗_输入框.xml" with a title, a prompt text, an edit pre-filled with a default text
// (selected, so typing replaces it), and OK and Cancel buttons. Enter confirms, Escape cancels.
//
// UI thread only; callers on other threads go through XC_CallUiThread. Not copyable.
#pragma once

#include <QString>
#include <cstdint>
#include <string>
#include <string_view>

class QWidget;

namespace tolvane {

class InputBox {
  public:
    // The layout every box is built from.
    static constexpr char16_t kLayout[] = u"UI/UI组件/窗_输入框.xml";

    InputBox() = default;
    InputBox(const InputBox&) = delete;
    InputBox& operator=(const InputBox&) = delete;

    // Shows the box modally over `parent` (may be null) and returns 1 when it was closed with
    // OK, else 0 (Cancel, the window's close button, or a layout that gives no window). `text`,
    // when given, receives the edit's text whichever way the box ended.
    int32_t Show(QWidget* parent, std::u16string_view title, std::u16string_view prompt,
                 std::u16string_view defaultText, std::u16string* text = nullptr);

    // The layout file; tests point it elsewhere.
    QString layoutPath = QString::fromUtf16(kLayout);

  private:
    int32_t result_ = 0;
    std::u16string resultText_;
};

}  // namespace tolvane
