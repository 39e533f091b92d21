#include "uikit/notify_popup.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPixmap>
#include <QTextLayout>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>
#include <QWidget>
#include <algorithm>
#include <cmath>

#include "platform/plain_text.h"

namespace tolvane {
namespace {

constexpr int kWidth = 300;
// The narrowest a popup gets in a narrow window: its icon, a few characters and its close button.
constexpr int kMinWidth = 120;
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

// A label whose text wraps at blanks and, inside a word longer than the line (a path has no
// blank), anywhere; it asks for the height its text takes at the width it gets. A plain QLabel
// wraps only at blanks and lets a long word run out of the popup.
class WrappingLabel final : public QLabel {
  public:
    WrappingLabel(const QString& text, QWidget* parent) : QLabel(text, parent) {
        ShowAsPlainText(*this);
        setWordWrap(true);
        QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Minimum);
        policy.setHeightForWidth(true);
        setSizePolicy(policy);
    }

    int heightForWidth(int width) const override { return LayOut(width, nullptr); }
    QSize minimumSizeHint() const override { return {0, heightForWidth(width())}; }
    QSize sizeHint() const override { return {width(), heightForWidth(width())}; }

  protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setPen(palette().color(foregroundRole()));
        LayOut(width(), &painter);
    }

  private:
    // Lays the text out at `width`, paragraph by paragraph, drawing it when a painter is given;
    // returns the height it takes.
    int LayOut(int width, QPainter* painter) const {
        if (text().isEmpty()) return 0;
        QTextOption option;
        option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
        qreal height = 0;
        for (const QString& paragraph : text().split(QLatin1Char('\n'))) {
            QTextLayout layout(paragraph, font(), const_cast<WrappingLabel*>(this));
            layout.setTextOption(option);
            layout.beginLayout();
            for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
                line.setLineWidth(std::max(width, 1));
                line.setPosition(QPointF(0, height));
                height += line.height();
            }
            layout.endLayout();
            if (painter != nullptr) layout.draw(painter, QPointF(0, 0));
        }
        return static_cast<int>(std::ceil(height));
    }
};

// The width of a popup over a window `windowWidth` wide: kWidth, or less in a narrow window, so
// that the whole popup, its close button with it, stays inside the window.
int PopupWidth(int windowWidth) {
    return std::clamp(windowWidth - 2 * kMargin, kMinWidth, kWidth);
}

// Gives a popup the width it takes over its window, and the height its texts take at it.
void FitPopup(NotifyPopup* popup, int windowWidth) {
    const int width = PopupWidth(windowWidth);
    popup->setFixedWidth(width);
    // As tall as its texts are at that width: adjustSize would take their one-line heights.
    popup->setFixedHeight(popup->layout()->totalHeightForWidth(width));
}

// Places the open popups of a window one below the other, centred, each as wide as the window
// leaves room for.
void ArrangePopups(QWidget* window) {
    int y = kMargin;
    for (QObject* child : window->children()) {
        auto* popup = qobject_cast<NotifyPopup*>(child);
        if (popup == nullptr || !popup->isVisible())
            continue;
        FitPopup(popup, window->width());
        popup->move(std::max(0, (window->width() - popup->width()) / 2), y);
        y += popup->height() + 6;
    }
}

// Keeps a window's popups in place when the window changes size.
class ArrangeOnResize final : public QObject {
  public:
    using QObject::QObject;
    bool eventFilter(QObject* watched, QEvent* event) override {
        // A window shown from hidden shows the popups that came meanwhile: they are placed then.
        if (event->type() == QEvent::Resize || event->type() == QEvent::Show)
            ArrangePopups(static_cast<QWidget*>(watched));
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
    auto* title = new WrappingLabel(options.title, this);
    QFont bold = title->font();
    bold.setBold(true);
    title->setFont(bold);
    auto* content = new WrappingLabel(options.content, this);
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
    autoClose_ = options.autoClose;
}

void NotifyPopup::showEvent(QShowEvent* event) {
    QFrame::showEvent(event);
    // Its time runs from when it can be seen: one that came while the window was hidden (a
    // program started hidden) waits until the window is shown.
    if (!autoClose_ || closeTimed_) return;
    closeTimed_ = true;
    QTimer::singleShot(kAutoCloseMs, this, &NotifyPopup::Dismiss);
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
    FitPopup(popup, window->width());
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
