// The message-box service: one place through which every part of the program asks the user
// something or tells them something, from any thread.
//
// The program installs the window kit's implementation at start-up; until then (and in tools)
// the default one writes the message to standard error and answers the default button. Tests
// install a MessageBoxRecorder, so that no test ever blocks on a dialog.
// Installing and showing are thread-safe.
#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace tolvane {

enum class MessageIcon { None, Information, Warning, Error, Question };
enum class MessageButtons { Ok, OkCancel, YesNo, YesNoCancel };
enum class MessageAnswer { Ok, Cancel, Yes, No };

struct MessageBoxRequest {
    std::u16string caption;
    std::u16string text;
    MessageIcon icon = MessageIcon::None;
    MessageButtons buttons = MessageButtons::Ok;
    // The box opens by itself, not in answer to what the user just did (a question after a
    // build): keys typed for another window before it appeared must not answer it. Its default
    // is the answer that does nothing (No, Cancel), and no letter answers it.
    bool unprompted = false;
};

// The answer of the default (first) button of a button set.
MessageAnswer DefaultAnswer(MessageButtons buttons);
// The answer of the request's default button: for an unprompted box the one that does nothing.
MessageAnswer DefaultAnswer(const MessageBoxRequest& request);

class MessageBoxService {
  public:
    virtual ~MessageBoxService() = default;
    virtual MessageAnswer Show(const MessageBoxRequest& request) = 0;
};

// Installs a service (null restores the standard-error one); returns the previous one.
std::shared_ptr<MessageBoxService> SetMessageBoxService(std::shared_ptr<MessageBoxService> service);

MessageAnswer ShowMessageBox(std::u16string caption, std::u16string text,
                             MessageIcon icon = MessageIcon::None,
                             MessageButtons buttons = MessageButtons::Ok);
MessageAnswer ShowMessageBox(MessageBoxRequest request);

// Records every request and answers with a configurable answer (the default button unless set).
// Installed for its lifetime; the previous service comes back when it is destroyed.
// Not copyable.
class MessageBoxRecorder {
  public:
    MessageBoxRecorder();
    ~MessageBoxRecorder();
    MessageBoxRecorder(const MessageBoxRecorder&) = delete;
    MessageBoxRecorder& operator=(const MessageBoxRecorder&) = delete;

    // Every later request gets this answer.
    void SetAnswer(MessageAnswer answer);
    std::vector<MessageBoxRequest> Requests() const;
    size_t Count() const;
    void Clear();

  private:
    class Service;
    std::shared_ptr<Service> service_;
    std::shared_ptr<MessageBoxService> previous_;
};

}  // namespace tolvane
