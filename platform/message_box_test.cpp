/*
 * Checks that a recorder captures requests from any thread, answers with the set answer, gives way
 * to a nested recorder and restores the previous service.
 */
#include "platform/message_box.h"

#include <gtest/gtest.h>

#include <thread>

namespace tolvane {
namespace {

TEST(MessageBox, RecorderCapturesRequestsFromAnyThreadAndRestoresPrevious) {
    {
        MessageBoxRecorder recorder;
        // No answer is set yet, so the Ok box gets its default, Ok.
        EXPECT_EQ(ShowMessageBox(u"信息:", u"one", MessageIcon::Error), MessageAnswer::Ok);
        recorder.SetAnswer(MessageAnswer::No);
        MessageAnswer fromThread = MessageAnswer::Ok;
        std::thread t([&] {
            // Shown from another thread, the YesNo box gets the No set just before.
            fromThread = ShowMessageBox(u"c", u"two", MessageIcon::Question, MessageButtons::YesNo);
        });
        t.join();
        EXPECT_EQ(fromThread, MessageAnswer::No);
        const auto requests = recorder.Requests();
        ASSERT_EQ(requests.size(), 2u);
        EXPECT_EQ(requests[0].caption, u"信息:");
        EXPECT_EQ(requests[0].icon, MessageIcon::Error);
        EXPECT_EQ(requests[1].text, u"two");
        EXPECT_EQ(requests[1].buttons, MessageButtons::YesNo);
        {
            MessageBoxRecorder inner;
            ShowMessageBox(u"c", u"inner");
            EXPECT_EQ(inner.Count(), 1u);
        }
        ShowMessageBox(u"c", u"three");
        // Three, not four: the request shown while the inner recorder was installed went to it
        // alone.
        EXPECT_EQ(recorder.Count(), 3u);
    }
    // The standard-error service answers the default button without blocking.
    EXPECT_EQ(ShowMessageBox(u"c", u"to stderr", MessageIcon::None, MessageButtons::YesNo),
              MessageAnswer::Yes);
}

}  // namespace
}  // namespace tolvane
