/*
 * Implements the recording host. Its resolver maps each requested id to a function a test offered,
 * else to a static fake in HostFakes, else to null. Every fake locks the current FakeHost, records
 * copies of its arguments, wakes WaitUntil and answers from the host's settings. Text arguments
 * become optionals, so null stays distinct from empty, and text answers follow a two-call
 * protocol: first the length, then the copy. Event raisers copy the subscriptions under the lock
 * and call back outside it.
 */
#include "sdk/testing/fake_host.h"

#include <algorithm>

namespace tolvane::plugin_testing {
namespace {

// The host the resolver and fakes act on: the one constructed last. It is cleared only when the
// host it points to is destroyed.
FakeHost* g_current = nullptr;

std::vector<uint8_t> CopyBytes(const uint8_t* bytes, int32_t count) {
    // A null pointer, or a count of zero or less, gives no bytes, so a null icon and a zero-size
    // icon look alike here; AddRow records iconNull for that.
    if (bytes == nullptr || count <= 0) return {};
    return std::vector<uint8_t>(bytes, bytes + count);
}

template <class Function>
HostFunction Fn(Function* function) {
    // Erases the signature; whoever calls the result must cast it back to exactly this function's
    // type.
    return reinterpret_cast<HostFunction>(function);
}

}  // namespace

HostText CopyText(const char16_t* text) {
    return text ? HostText(std::u16string(text)) : std::nullopt;
}

std::u16string ShownText(const char16_t* text) {
    return text ? std::u16string(text) : std::u16string(u"<null>");
}

// For "abc", length 0 answers 3, and length 3 copies three units and writes a NUL at index 3, so
// the buffer must hold length + 1 units. Any other length, negative included, answers -1 and
// leaves the buffer untouched.
int32_t AnswerText(const std::u16string& text, char16_t* buffer, int32_t length) {
    const auto n = static_cast<int32_t>(text.size());
    if (length == 0) return n;
    if (length != n) return -1;
    text.copy(buffer, text.size());
    buffer[n] = u'\0';
    return n;
}

std::u16string NotificationCall::Joined() const {
    return title.value_or(u"<null>") + u"|" + content.value_or(u"<null>") + u"|" +
           userText.value_or(u"<null>");
}

// The fakes the resolver hands out; each works on the current host.
struct HostFakes {
    // Dereferences the current host without a check, so a fake must run while some host is
    // current.
    static FakeHost& Host() { return *g_current; }

    static int32_t RecordRow(ResultRowCall call) {
        FakeHost& host = Host();
        std::lock_guard<std::mutex> hold(host.lock);
        // With currentSerial 1, a row of serial 7 is recorded but answered 0; with no
        // currentSerial, every row is accepted. Rejected calls are recorded all the same.
        call.accepted = !host.currentSerial || call.serial == *host.currentSerial;
        host.rows.push_back(std::move(call));
        // Wakes WaitUntil so its predicate is checked against the new record.
        host.changed_.notify_all();
        return host.rows.back().accepted ? 1 : 0;
    }

    static int32_t AddRow(int32_t serial, const char16_t* mark, const char16_t* key, int32_t append,
                          int32_t replace, const uint8_t* icon, int32_t iconSize,
                          int32_t parseHighlight, const char16_t* name, const char16_t* directory,
                          const char16_t* size, const char16_t* time, const char16_t* data,
                          const char16_t* itemTemplate) {
        ResultRowCall call;
        // One host function both adds and updates; a non-zero replace flag marks an update.
        call.kind = replace != 0 ? ResultRowCall::Update : ResultRowCall::Add;
        call.serial = serial;
        call.mark = CopyText(mark);
        call.key = CopyText(key);
        call.append = append;
        call.replace = replace;
        // Kept apart from the bytes because CopyBytes returns none for both a null pointer and a
        // zero size.
        call.iconNull = icon == nullptr;
        call.iconSize = iconSize;
        call.icon = CopyBytes(icon, iconSize);
        call.parseHighlight = parseHighlight;
        call.name = CopyText(name);
        call.directory = CopyText(directory);
        call.size = CopyText(size);
        call.time = CopyText(time);
        call.data = CopyText(data);
        call.itemTemplate = CopyText(itemTemplate);
        return RecordRow(std::move(call));
    }

    static int32_t RemoveRows(int32_t serial, const char16_t* mark, const char16_t* key) {
        ResultRowCall call;
        // A removal carries only serial, mark and key. Its other fields keep their defaults, and
        // it is accepted by the same serial rule.
        call.kind = ResultRowCall::Remove;
        call.serial = serial;
        call.mark = CopyText(mark);
        call.key = CopyText(key);
        return RecordRow(std::move(call));
    }

    static int32_t AddProcessRow(const char16_t* mark, const char16_t* pattern, const char16_t* key,
                                 const uint8_t* icon, int32_t iconSize, int32_t parseHighlight,
                                 const char16_t* name, const char16_t* directory,
                                 const char16_t* size, const char16_t* time, const char16_t* data,
                                 const char16_t* itemTemplate, int32_t order) {
        FakeHost& host = Host();
        std::lock_guard<std::mutex> hold(host.lock);
        host.processRows.push_back({CopyText(mark), CopyText(pattern), CopyText(key),
                                    CopyText(name), CopyText(directory), CopyText(size),
                                    CopyText(time), CopyText(data), CopyText(itemTemplate),
                                    CopyBytes(icon, iconSize), parseHighlight, order});
        host.changed_.notify_all();
        // Process rows are always answered 1, whatever the serial.
        return 1;
    }

    static int32_t Subscribe(const char16_t* mark, int32_t type, HostEventCallback callback,
                             void* userData) {
        FakeHost& host = Host();
        std::lock_guard<std::mutex> hold(host.lock);
        // Refused subscriptions are recorded too, so a test sees every attempt.
        host.subscriptions.push_back({CopyText(mark), type, callback, userData});
        host.changed_.notify_all();
        return host.refusedEventTypes.contains(type) ? 0 : 1;
    }

    static void Post(int32_t inWindow, const char16_t* title, const char16_t* content,
                     int32_t messageType, NotificationClickCallback onClick,
                     const char16_t* userText, int32_t closeButton, int32_t autoClose) {
        FakeHost& host = Host();
        std::lock_guard<std::mutex> hold(host.lock);
        // Only whether a click callback was given is kept; the fake never calls it.
        host.notifications.push_back({inWindow, CopyText(title), CopyText(content), messageType,
                                      onClick != nullptr, CopyText(userText), closeButton,
                                      autoClose});
        host.changed_.notify_all();
    }

    static int32_t Input(const char16_t* title, const char16_t* prompt, const char16_t* initial,
                         char16_t* buffer, int32_t length) {
        FakeHost& host = Host();
        std::lock_guard<std::mutex> hold(host.lock);
        host.prompts.push_back(ShownText(title) + u"|" + ShownText(prompt) + u"|" +
                               ShownText(initial));
        host.promptCapacities.push_back(length);
        host.changed_.notify_all();
        // Any answer other than 1 returns after the prompt is recorded, without touching the
        // buffer.
        if (host.inputAnswer != 1) return host.inputAnswer;
        // Copies at most length units and then writes a NUL after them, so the buffer needs length
        // + 1 units. Entry "entry" with length 3 leaves "ent"; a negative length copies nothing.
        const size_t n = std::min(host.inputEntry.size(), static_cast<size_t>(std::max(length, 0)));
        host.inputEntry.copy(buffer, n);
        buffer[n] = u'\0';
        return 1;
    }

    // A value the host holds, read under the lock.
    template <class Value>
    static Value Read(Value FakeHost::*field) {
        FakeHost& host = Host();
        std::lock_guard<std::mutex> hold(host.lock);
        // Returns a copy, so the caller can use the value after the lock is released.
        return host.*field;
    }
    static int32_t Answer(std::u16string FakeHost::*field, char16_t* buffer, int32_t length) {
        // Each call reads the field anew. If a test changes it between the length call and the
        // copy call, the sizes disagree and AnswerText answers -1.
        return AnswerText(Read(field), buffer, length);
    }

    static int32_t CurrentQuery(char16_t* buffer, int32_t length) {
        return Answer(&FakeHost::query, buffer, length);
    }
    static intptr_t SourceWindow() { return Read(&FakeHost::sourceWindow); }
    static int32_t SourceName(char16_t* buffer, int32_t length) {
        return Answer(&FakeHost::sourceName, buffer, length);
    }
    static int32_t SourcePath(char16_t* buffer, int32_t length) {
        return Answer(&FakeHost::sourcePath, buffer, length);
    }
    static int64_t SourceProcessId() { return Read(&FakeHost::sourceProcessId); }
    static int32_t SelectionText(char16_t* buffer, int32_t length) {
        return Answer(&FakeHost::selection, buffer, length);
    }

    static int32_t CopySourceSelection() {
        FakeHost& host = Host();
        std::lock_guard<std::mutex> hold(host.lock);
        ++host.copyCalls;
        host.changed_.notify_all();
        return host.copyStatus;
    }
    static int32_t Paste(int32_t closeMainWindow) {
        FakeHost& host = Host();
        std::lock_guard<std::mutex> hold(host.lock);
        host.pastes.push_back(closeMainWindow);
        // onPaste runs while the lock is held. std::mutex is not recursive, so onPaste must not
        // call anything that takes the lock, such as Rows() or another fake.
        if (host.onPaste) host.onPaste();
        host.changed_.notify_all();
        return host.pasteResult;
    }

    static intptr_t ShowMainWindow(int32_t showCommand) {
        FakeHost& host = Host();
        std::lock_guard<std::mutex> hold(host.lock);
        host.mainWindowShows.push_back(showCommand);
        host.changed_.notify_all();
        // Records the show command and always answers 0.
        return 0;
    }

    static intptr_t CallOnUiThread(UiThreadCall function, intptr_t argument) {
        // Runs the function at once on the caller's thread and returns its result. No lock is
        // taken and nothing is recorded.
        return function(argument);
    }

    static HostFunction Builtin(HostApiId id) {
        switch (id) {
            case HostApiId::AddResultRow:
                return Fn(AddRow);
            case HostApiId::RemoveResultRows:
                return Fn(RemoveRows);
            case HostApiId::AddProcessRow:
                return Fn(AddProcessRow);
            case HostApiId::SubscribeEvent:
                return Fn(Subscribe);
            case HostApiId::PostNotification:
                return Fn(Post);
            case HostApiId::ShowInputDialog:
                return Fn(Input);
            case HostApiId::CallOnUiThread:
                return Fn(CallOnUiThread);
            case HostApiId::GetSourceWindow:
                return Fn(SourceWindow);
            case HostApiId::GetSourceProcessName:
                return Fn(SourceName);
            case HostApiId::GetSourceProcessPath:
                return Fn(SourcePath);
            case HostApiId::GetSourceProcessId:
                return Fn(SourceProcessId);
            case HostApiId::CopySelectionText:
                return Fn(SelectionText);
            case HostApiId::CopySourceSelection:
                return Fn(CopySourceSelection);
            case HostApiId::PasteIntoSource:
                return Fn(Paste);
            case HostApiId::ShowMainWindow:
                return Fn(ShowMainWindow);
            case HostApiId::GetCurrentQuery:
                return Fn(CurrentQuery);
            default:
                // Ids with no built-in fake resolve to null.
                return nullptr;
        }
    }
};

FakeHost::FakeHost() {
    g_current = this;
}

FakeHost::~FakeHost() {
    if (g_current == this) g_current = nullptr;
}

FakeHost& FakeHost::Current() {
    return *g_current;
}

HostFunction FakeHost::Resolve(const char16_t* mark, int32_t id, ...) {
    // With no current host, every id resolves to null and nothing is recorded.
    if (g_current == nullptr) return nullptr;
    FakeHost& host = *g_current;
    std::lock_guard<std::mutex> hold(host.lock);
    // Every request is recorded, including those answered with null; a null mark is recorded as
    // "<null>".
    host.resolved.emplace_back(ShownText(mark), id);
    const auto key = static_cast<HostApiId>(id);
    const auto offered = host.offered_.find(key);
    // An entry in offered_ wins even when it holds null, which is how Withhold and KeepOnly hide a
    // built-in fake.
    if (offered != host.offered_.end()) return offered->second;
    return HostFakes::Builtin(key);
}

void FakeHost::Withhold(HostApiId id) {
    std::lock_guard<std::mutex> hold(lock);
    // Stores null rather than erasing, because Resolve falls back to the built-in only when the id
    // is absent from the map.
    offered_[id] = nullptr;
}

void FakeHost::KeepOnly(std::initializer_list<HostApiId> builtins) {
    std::lock_guard<std::mutex> hold(lock);
    // Covers only the ids listed in kHostApiIds; an Offer made afterwards overwrites the null
    // entry.
    for (const HostApiId id : kHostApiIds) {
        if (std::find(builtins.begin(), builtins.end(), id) == builtins.end())
            offered_[id] = nullptr;
    }
}

std::vector<Subscription> FakeHost::Subscriptions() const {
    std::lock_guard<std::mutex> hold(lock);
    // Returns a copy, so callers can iterate without holding the lock.
    return subscriptions;
}

std::vector<int32_t> FakeHost::SubscribedTypes() const {
    std::vector<int32_t> types;
    for (const Subscription& subscription : Subscriptions())
        types.push_back(subscription.type);
    return types;
}

void FakeHost::RaiseSearch(int32_t serial, const std::u16string& text) {
    // Iterates a copy taken under the lock, so a callback may call fakes that take the lock, or
    // subscribe again, without deadlock or disturbing the loop.
    for (const Subscription& subscription : Subscriptions()) {
        if (subscription.type != HostEventSearch) continue;
        // Casts back to the search signature, passing first the user data the plug-in gave when it
        // subscribed.
        reinterpret_cast<HostEventSearchCallback>(subscription.callback)(subscription.userData,
                                                                         serial, text.c_str());
    }
}

void FakeHost::OpenRow(int32_t serial, int32_t id, const std::u16string& mark,
                       const std::u16string& key, const std::u16string& data,
                       const std::u16string& rowInfo) {
    for (const Subscription& subscription : Subscriptions()) {
        if (subscription.type != HostEventRowOpened) continue;
        // Passed in the subscription's own user data; the last argument is always null.
        reinterpret_cast<HostEventRowOpenedCallback>(subscription.callback)(
            subscription.userData, serial, id, mark.c_str(), key.c_str(), data.c_str(),
            rowInfo.c_str(), nullptr);
    }
}

std::vector<ResultRowCall> FakeHost::Rows() const {
    std::lock_guard<std::mutex> hold(lock);
    return rows;
}

std::vector<std::u16string> FakeHost::Notices(int32_t messageType) const {
    std::lock_guard<std::mutex> hold(lock);
    std::vector<std::u16string> texts;
    for (const NotificationCall& call : notifications) {
        // Filters by message type and joins each record into one text for easy comparison.
        if (call.messageType == messageType) texts.push_back(call.Joined());
    }
    return texts;
}

bool FakeHost::WaitUntil(const std::function<bool()>& done) {
    std::unique_lock<std::mutex> hold(lock);
    // Returns true as soon as done holds, and false if it still fails after 30 seconds. It is
    // re-checked only when a fake notifies, and Resolve and CallOnUiThread never notify.
    return changed_.wait_for(hold, std::chrono::seconds(30), done);
}

}  // namespace tolvane::plugin_testing
