#include "app/core/query_globals.h"

namespace tolvane {

std::u16string QueryText;
std::mutex QueryLock;
std::atomic<int32_t> QuerySerial{0};
std::atomic<int32_t> LastQuerySerial{0};
std::atomic<int8_t> TypeFilter{0};
// Never destroyed: a condition variable's destruction waits for the threads waiting on it, and an
// exit() would wait for the query thread, which waits here until the next text.
std::condition_variable& QueryChanged = *new std::condition_variable;

std::u16string CopyQueryText(int32_t* serial) {
    std::lock_guard<std::mutex> hold(QueryLock);
    if (serial != nullptr) *serial = QuerySerial.load();
    return QueryText;
}

void SetQueryText(std::u16string_view text) {
    {
        std::lock_guard<std::mutex> hold(QueryLock);
        QueryText.assign(text);
        QuerySerial.fetch_add(1);
    }
    QueryChanged.notify_all();
}

}  // namespace tolvane
