// The state of the current search that the search window writes and the engine reads.
//
// QueryText is guarded by QueryLock; QuerySerial grows by one (inside QueryLock) every time the
// text is replaced and is read by every thread without the lock. LastQuerySerial is written by
// the engine when it has finished a search. TypeFilter is the type the filter box chose (0: all
// types). All of them may be used from any thread.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>

namespace tolvane {

extern std::u16string QueryText;
extern std::mutex QueryLock;
extern std::atomic<int32_t> QuerySerial;
extern std::atomic<int32_t> LastQuerySerial;
extern std::atomic<int8_t> TypeFilter;
// Notified (after QuerySerial changed under QueryLock) by SetQueryText, so that the engine's
// query thread waits for a new text instead of polling; waiters use QueryLock.
extern std::condition_variable& QueryChanged;  // never destroyed

// A copy of QueryText taken under QueryLock; with `serial`, also the QuerySerial that goes with
// that text, read under the same hold.
std::u16string CopyQueryText(int32_t* serial = nullptr);

// Under QueryLock: QueryText = text and QuerySerial + 1, so the engine starts a new search.
void SetQueryText(std::u16string_view text);

}  // namespace tolvane
