// The message-box service on Qt: a modal QMessageBox owned by the active window (none when the
// program has no active window), which gives the keyboard focus back to the widget that had it.
// Requests from other threads are shown on the UI thread while the caller waits; once the UI
// loop has ended they get at once the answer of a box closed without choosing (Ok, No or
// Cancel).
//
// Thread-safe. Install it once the QApplication exists (InstallQtMessageBoxes).
#pragma once

#include <QLocale>
#include <memory>

#include "platform/message_box.h"

namespace tolvane {

class QtMessageBoxService final : public MessageBoxService {
  public:
    MessageAnswer Show(const MessageBoxRequest& request) override;
};

// Installs a QtMessageBoxService; returns the previous service.
std::shared_ptr<MessageBoxService> InstallQtMessageBoxes();

// Makes Qt's own texts (the buttons of the boxes, "是" and "否" for a Chinese desktop) speak the
// language of `locale`, as the desktop's own boxes do, replacing an earlier call's translation.
// False when Qt has no translation for it (the texts stay English). UI thread only.
bool InstallQtTranslations(const QLocale& locale);

}  // namespace tolvane
