#include "app/ui/notice_receiver.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QEvent>
#include <QObject>
#include <memory>
#include <vector>

#include "uikit/kit_test_support.h"

namespace tolvane {
namespace {

// Counts the events the application delivers, as the UI thread's turns in which the handler
// runs: a paint can only fall between two of them.
class DeliveryCounter final : public QObject {
  public:
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() >= QEvent::User) ++deliveries;
        return false;
    }
    int deliveries = 0;
};

struct Handled {
    NoticeKind kind;
    int delivery;
    int64_t count;
};

TEST(WindowNoticeReceiverTest, AResultsNoticeEmptiesAndFillsTheListInOneTurn) {
    TestApplication();
    DeliveryCounter counter;
    QCoreApplication::instance()->installEventFilter(&counter);
    std::vector<Handled> handled;
    auto receiver = std::make_shared<WindowNoticeReceiver>(
        [&](NoticeKind kind, std::unique_ptr<KeyValueTable> payload) {
            handled.push_back({kind, counter.deliveries, payload ? payload->GetInt(u"成员数") : -1});
        });
    const std::shared_ptr<NoticeReceiver> previous = SetNoticeReceiver(receiver);

    PostResultsNotice(7, 1, 3, 1);
    PostFirstResultsNotice(5, 2, 2);
    PostNotice(NoticeKind::Hints);
    QCoreApplication::sendPostedEvents();
    SetNoticeReceiver(previous);
    QCoreApplication::instance()->removeEventFilter(&counter);

    // Each emptied list is filled within the same turn; other notices keep their own.
    ASSERT_EQ(handled.size(), 5u);
    const std::vector<NoticeKind> kinds{NoticeKind::ClearList, NoticeKind::ResultsReady,
                                        NoticeKind::ClearList, NoticeKind::ResultsReady,
                                        NoticeKind::Hints};
    for (size_t i = 0; i < kinds.size(); ++i) EXPECT_EQ(handled[i].kind, kinds[i]) << i;
    EXPECT_EQ(handled[1].count, 7);
    EXPECT_EQ(handled[3].count, 5);
    EXPECT_EQ(handled[0].delivery, handled[1].delivery);
    EXPECT_EQ(handled[2].delivery, handled[3].delivery);
    EXPECT_LT(handled[1].delivery, handled[2].delivery);
    EXPECT_LT(handled[3].delivery, handled[4].delivery);
}

}  // namespace
}  // namespace tolvane
