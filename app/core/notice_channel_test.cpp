/*
 * Checks that an icon notice reaches an installed recorder with each of its payload keys, that a
 * notice without a payload arrives with a null one, and that posting with no receiver installed
 * just drops the notice.
 */
#include "app/core/notice_channel.h"

#include <gtest/gtest.h>

namespace tolvane {
namespace {

TEST(NoticeChannel, IconNoticeCarriesItsPayloadAndNothingArrivesWithoutAReceiver) {
    PostIconNotice({1, 2, 3}, 4, 5, 6);  // no receiver: dropped, nothing to observe but no crash
    {
        NoticeRecorder recorder;
        PostIconNotice({0x89, 'P'}, 7, 42, 9);
        PostNotice(NoticeKind::Searching);
        const auto notices = recorder.Notices();
        ASSERT_EQ(notices.size(), 2u);
        EXPECT_EQ(notices[0].kind, NoticeKind::RowIconReady);
        ASSERT_TRUE(notices[0].payload);
        EXPECT_EQ(notices[0].payload->GetBytes(u"图标"), (ByteBuffer{0x89, 'P'}));
        EXPECT_EQ(notices[0].payload->GetInt(u"表项索引"), 7);
        EXPECT_EQ(notices[0].payload->GetInt(u"搜索指纹"), 42);
        EXPECT_EQ(notices[0].payload->GetInt(u"记录索引"), 9);
        EXPECT_EQ(notices[1].kind, NoticeKind::Searching);
        EXPECT_FALSE(notices[1].payload);
    }
    // The recorder took itself out again.
    NoticeRecorder outer;
    { NoticeRecorder inner; }
    // When the inner recorder was destroyed, it put the outer one back as the receiver, so this
    // ClearList reaches outer exactly once.
    PostNotice(NoticeKind::ClearList);
    EXPECT_EQ(outer.Count(NoticeKind::ClearList), 1u);
}

}  // namespace
}  // namespace tolvane
