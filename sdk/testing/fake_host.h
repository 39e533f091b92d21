// A host for plug-in tests. Its resolver (FakeHost::Resolve, handed to GetPlugInfo or InitSdk)
// answers the host functions plug-ins call most with fakes that record every call: result rows
// and their removal, process rows, event subscriptions, notifications, the input box, the
// current search text, the source program and its selection, the paste, and calls on the UI
// thread (run directly). A test may offer a function of its own for any id, or withhold one, and
// raises events through the subscriptions the plug-in made, the way the host does.
//
// One FakeHost is current at a time (the resolver is a plain function): the one made last, until
// it goes. Every fake takes `lock` while it reads settings or records, so a plug-in may call from
// any thread; a test whose plug-in runs threads reads the records under `lock` too (or through
// the copying accessors), one whose plug-in stays on the test's thread reads them directly.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "sdk/plugin_protocol.h"

namespace tolvane::plugin_testing {

// A text argument as the host received it: null kept apart from the empty text.
using HostText = std::optional<std::u16string>;
HostText CopyText(const char16_t* text);
// The text, or "<null>" for a null one (for readable joined records).
std::u16string ShownText(const char16_t* text);

// Answers a two-call text request: the length for length 0, the text and a NUL for exactly its
// length, -1 for any other length.
int32_t AnswerText(const std::u16string& text, char16_t* buffer, int32_t length);

// An AddResultRow (kind Add or Update, by its replace flag) or a RemoveResultRows call.
struct ResultRowCall {
    enum Kind { Add, Update, Remove } kind = Add;
    int32_t serial = 0;
    HostText mark, key;
    int32_t append = 0, replace = 0;
    bool iconNull = true;  // the icon pointer was null
    int32_t iconSize = 0;
    std::vector<uint8_t> icon;  // the bytes, when the pointer was not null
    int32_t parseHighlight = 0;
    HostText name, directory, size, time, data, itemTemplate;
    bool accepted = false;  // what the fake answered
};

struct ProcessRowCall {
    HostText mark, pattern, key, name, directory, size, time, data, itemTemplate;
    std::vector<uint8_t> icon;
    int32_t parseHighlight = 0, order = 0;
};

struct NotificationCall {
    int32_t inWindow = 0;
    HostText title, content;
    int32_t messageType = 0;
    bool clickable = false;  // a click callback was given
    HostText userText;
    int32_t closeButton = 0, autoClose = 0;

    // "title|content|user", null texts shown as "<null>".
    std::u16string Joined() const;
};

struct Subscription {
    HostText mark;
    int32_t type = 0;
    HostEventCallback callback = nullptr;
    void* userData = nullptr;
};

class FakeHost {
  public:
    FakeHost();
    ~FakeHost();
    FakeHost(const FakeHost&) = delete;
    FakeHost& operator=(const FakeHost&) = delete;

    // The resolver: records (mark, id) and answers with the function offered for the id, else
    // with the built-in fake, else null. It reads no further arguments.
    static HostFunction Resolve(const char16_t* mark, int32_t id, ...);
    static FakeHost& Current();

    // From now on the resolver answers `id` with `function` (or with null).
    template <class Function>
    void Offer(HostApiId id, Function* function) {
        std::lock_guard<std::mutex> hold(lock);
        offered_[id] = reinterpret_cast<HostFunction>(function);
    }
    void Withhold(HostApiId id);
    // Withholds every built-in fake but these (functions offered later are answered).
    void KeepOnly(std::initializer_list<HostApiId> builtins);

    // Raise events through every subscription of their type, outside the lock.
    void RaiseSearch(int32_t serial, const std::u16string& query);
    void OpenRow(int32_t serial, int32_t id, const std::u16string& mark, const std::u16string& key,
                 const std::u16string& data = u"", const std::u16string& rowInfo = u"{}");
    std::vector<int32_t> SubscribedTypes() const;

    // Copies of the records, taken under the lock.
    std::vector<ResultRowCall> Rows() const;
    // The notifications of one message type, each Joined().
    std::vector<std::u16string> Notices(int32_t messageType) const;
    std::vector<Subscription> Subscriptions() const;
    // Waits (30 s at most) until `done` holds; `done` runs under the lock, after every record.
    bool WaitUntil(const std::function<bool()>& done);

    mutable std::mutex lock;

    // What the fakes answer with.
    std::optional<int32_t> currentSerial;  // when set, row calls of other serials answer 0
    std::set<int32_t> refusedEventTypes;   // SubscribeEvent answers 0 for these
    std::u16string query;                  // GetCurrentQuery
    intptr_t sourceWindow = 0;             // the source program the host recorded
    std::u16string sourceName, sourcePath;
    int64_t sourceProcessId = 0;
    int32_t copyStatus = 0;         // CopySourceSelection
    std::u16string selection;       // CopySelectionText
    int32_t inputAnswer = 1;        // ShowInputDialog: 1 confirmed, 0 cancelled
    std::u16string inputEntry;      // what the input box writes when confirmed
    std::function<void()> onPaste;  // runs at each PasteIntoSource, under the lock
    int32_t pasteResult = 1;        // PasteIntoSource: 1 pasted, 0 the window did not come

    // What the plug-in asked.
    std::vector<std::pair<std::u16string, int32_t>> resolved;  // (mark, id) in order
    std::vector<ResultRowCall> rows;
    std::vector<ProcessRowCall> processRows;
    std::vector<Subscription> subscriptions;
    std::vector<NotificationCall> notifications;
    std::vector<std::u16string> prompts;  // ShowInputDialog: "title|prompt|initial"
    std::vector<int32_t> promptCapacities;
    int copyCalls = 0;
    std::vector<int32_t> pastes;  // PasteIntoSource's closeMainWindow arguments
    std::vector<int32_t> mainWindowShows;  // ShowMainWindow's showCommand arguments

  private:
    friend struct HostFakes;

    std::condition_variable changed_;
    std::map<HostApiId, HostFunction> offered_;
};

}  // namespace tolvane::plugin_testing
