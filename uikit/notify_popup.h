// In-window notification popups: a small framed note near the top edge of a window, with a
// 16-pixel icon, a title, a text, an optional close button and optional closing kAutoCloseMs
// after it was first seen (a popup shown over a hidden window waits for the window). The popups of
// one window stack downwards in the order shown. A click on a popup (not on its close button) calls
// its click handler; a closed popup is deleted, which its destroyed() signal reports.
//
// Not thread-safe: UI thread only.
#pragma once

#include <QFrame>
#include <QImage>
#include <QString>
#include <cstdint>
#include <functional>

namespace tolvane {

class NotifyPopup : public QFrame {
    Q_OBJECT

  public:
    // Skins by message type: 1 success, 2 warning, 3 information, 4 error (others: success).
    struct Options {
        QString title;
        QString content;
        QImage icon;
        int32_t skin = 1;
        bool closeButton = true;
        bool autoClose = true;
    };

    static constexpr int kAutoCloseMs = 3000;

    // Shows a popup over `window`, which owns it; null when there is no window.
    static NotifyPopup* Show(QWidget* window, const Options& options);

    // Called on a left-button release over the popup.
    std::function<void()> onClick;

    // Closes it now (as its close button does).
    void Dismiss();
    // Whether it closes by itself kAutoCloseMs after it was first seen.
    bool ClosesByItself() const { return autoClose_; }

  protected:
    void mouseReleaseEvent(QMouseEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;

  private:
    NotifyPopup(QWidget* window, const Options& options);

    int32_t skin_;
    bool autoClose_ = false;
    bool closeTimed_ = false;  // the closing is on its way
};

}  // namespace tolvane
