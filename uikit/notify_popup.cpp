#include "uikit/notify_popup.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPixmap>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>
#include <QWidget>

namespace tolvane {
namespace {

constexpr int kWidth = 300;
constexpr int kMargin = 10;
const char kPopupName[] = "通知弹窗";

struct Skin {
    QColor background;
    QColor border;
};

Skin SkinOf(int32_t skin) {
    switch (skin) {
        case 2:
            return {QColor(0xFF, 0xFB, 0xE6), QColor(0xFF, 0xE5, 0x8F)};
        case 3:
            return {QColor(0xF4, 0xF4, 0xF4), QColor(0xD9, 0xD9, 0xD9)};
        case 4:
            return {QColor(0xFF, 0xF1, 0xF0), QColor(0xFF, 0xA3, 0x9E)};
        default:
            return {QColor(0xF6, 0xFF, 0xED), QColor(0xB7, 0xEB, 0x8F)};
    }
}

// Places the open popups of a window one below the other, centred.
void ArrangePopups(QWidget* window) {
    int y = kMargin;
    for (QObject* child : window->children()) {
        auto* popup = qobject_cast<NotifyPopup*>(child);
        if (popup == nullptr || !popup->isVisible())
            continue;
        popup->move((window->width() - popup->width()) / 2, y);
        y += popup->height() + 6;
    }
}

// Keeps a window's popups in place when the window changes size.
class ArrangeOnResize final : public QObject {
  public:
    using QObject::QObject;
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Resize) ArrangePopups(static_cast<QWidget*>(watched));
        return false;
    }
};

}  // namespace

NotifyPopup::NotifyPopup(QWidget* window, const Options& options)
    : QFrame(window), skin_(options.skin) {
    setObjectName(QString::fromUtf8(kPopupName));
    setAttribute(Qt::WA_DeleteOnClose);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(10, 8, 6, 8);
    row->setSpacing(8);
    auto* icon = new QLabel(this);
    icon->setFixedSize(16, 16);
    if (!options.icon.isNull()) icon->setPixmap(QPixmap::fromImage(options.icon));
    row->addWidget(icon, 0, Qt::AlignTop);
    auto* texts = new QVBoxLayout();
    texts->setSpacing(2);
    auto* title = new QLabel(options.title, this);
    QFont bold = title->font();
    bold.setBold(true);
    title->setFont(bold);
    title->setWordWrap(true);
    auto* content = new QLabel(options.content, this);
    content->setWordWrap(true);
    texts->addWidget(title);
    texts->addWidget(content);
    row->addLayout(texts, 1);
    if (options.closeButton) {
        auto* close = new QToolButton(this);
        close->setText(QStringLiteral("×"));
        close->setAutoRaise(true);
        connect(close, &QToolButton::clicked, this, &NotifyPopup::Dismiss);
        row->addWidget(close, 0, Qt::AlignTop);
    }
    setFixedWidth(kWidth);
    if (options.autoClose) QTimer::singleShot(kAutoCloseMs, this, &NotifyPopup::Dismiss);
}

NotifyPopup* NotifyPopup::Show(QWidget* window, const Options& options) {
    if (window == nullptr) return nullptr;
    const QString arrangerName = QStringLiteral("通知弹窗排列");
    if (window->findChild<QObject*>(arrangerName, Qt::FindDirectChildrenOnly) == nullptr) {
        auto* arranger = new ArrangeOnResize(window);
        arranger->setObjectName(arrangerName);
        window->installEventFilter(arranger);
    }
    auto* popup = new NotifyPopup(window, options);
    popup->adjustSize();
    popup->show();
    popup->raise();
    ArrangePopups(window);
    return popup;
}

void NotifyPopup::Dismiss() {
    hide();
    if (parentWidget() != nullptr) ArrangePopups(parentWidget());
    close();
}

void NotifyPopup::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton && onClick) onClick();
    QFrame::mouseReleaseEvent(event);
}

void NotifyPopup::paintEvent(QPaintEvent*) {
    const Skin skin = SkinOf(skin_);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(skin.border);
    painter.setBrush(skin.background);
    painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 4, 4);
}

}  // namespace tolvane
