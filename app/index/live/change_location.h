// Location texts of the live index's checks (module 文件搜索): the module in angle brackets, the
// line, the class path and the method, joined by ", ", as message boxes show them.
// Stateless; thread-safe.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace tolvane {

std::u16string ChangeLocationText(int32_t line, std::u16string_view className,
                                  std::u16string_view method);

}  // namespace tolvane
