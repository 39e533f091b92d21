#include "plugins/contentscan/window_notice.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>
#include <QWidget>
#include <algorithm>

#include "platform/plain_text.h"

namespace tolvane::contentscan {
namespace {

constexpr int kAutoCloseMs = 3000;

}  // namespace

void ShowWindowNotice(QWidget* window, std::u16string_view title, std::u16string_view text) {
    if (window == nullptr) return;
    if (auto* old = window->findChild<QFrame*>(QString::fromUtf8(kWindowNoticeName))) {
        old->deleteLater();
        old->setObjectName(QString());
    }
    auto* notice = new QFrame(window);
    notice->setObjectName(QString::fromUtf8(kWindowNoticeName));
    notice->setFrameShape(QFrame::StyledPanel);
    notice->setAutoFillBackground(true);

    auto* titleLabel = new QLabel(QString::fromStdU16String(std::u16string(title)), notice);
    titleLabel->setObjectName(QStringLiteral("title"));
    ShowAsPlainText(*titleLabel);
    QFont bold = titleLabel->font();
    bold.setBold(true);
    titleLabel->setFont(bold);
    auto* textLabel = new QLabel(QString::fromStdU16String(std::u16string(text)), notice);
    textLabel->setObjectName(QStringLiteral("text"));
    ShowAsPlainText(*textLabel);
    textLabel->setWordWrap(true);
    auto* close = new QToolButton(notice);
    close->setText(QStringLiteral("×"));
    close->setAutoRaise(true);
    QObject::connect(close, &QToolButton::clicked, notice, &QObject::deleteLater);

    auto* head = new QHBoxLayout;
    head->addWidget(titleLabel, 1);
    head->addWidget(close);
    auto* layout = new QVBoxLayout(notice);
    layout->addLayout(head);
    layout->addWidget(textLabel);

    // As wide as the window allows (up to 360), and as high as the wrapped text needs at that
    // width: a wrapped label's size hint is for another width, and the text was cut off.
    const int width = std::min(360, std::max(std::min(160, window->width()), window->width() - 40));
    notice->setFixedWidth(width);
    notice->setFixedHeight(layout->hasHeightForWidth() ? layout->totalHeightForWidth(width)
                                                       : layout->totalSizeHint().height());
    notice->move((window->width() - width) / 2, std::min(12, std::max(0, window->height() - notice->height())));
    notice->raise();
    notice->show();
    // The timer is the notice's own: a QTimer::singleShot would stay with the event loop after
    // the notice and the plug-in are gone, and its end would call into the unloaded library.
    auto* autoClose = new QTimer(notice);
    autoClose->setSingleShot(true);
    QObject::connect(autoClose, &QTimer::timeout, notice, &QObject::deleteLater);
    autoClose->start(kAutoCloseMs);
}

}  // namespace tolvane::contentscan
