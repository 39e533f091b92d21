// The built plug-in library, loaded the way the host loads it, and the images it carries.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <QBuffer>
#include <QByteArray>
#include <QImageReader>

#include "plugins/netquery/fake_web_host.h"
#include "plugins/netquery/row_images.h"
#include "plugins/netquery/web_rows.h"

namespace tolvane {
namespace {

using netquery_test::FakeWebHost;

// Describes one embedded image as QImageReader sees it: format name, size, frame count, and how
// long the first frame shows, in milliseconds.
struct ImageFacts {
    QByteArray format;
    QSize size;
    int frames = 0;
    int firstDelay = 0;
};

// Copies the bytes into a QBuffer so QImageReader can tell the format from the content. Size and
// frame count come from the header before any frame is decoded.
ImageFacts Inspect(std::span<const uint8_t> bytes) {
    QByteArray data(reinterpret_cast<const char*>(bytes.data()), static_cast<qsizetype>(bytes.size()));
    QBuffer buffer(&data);
    QImageReader reader(&buffer);
    ImageFacts facts;
    facts.format = reader.format();
    facts.size = reader.size();
    facts.frames = reader.imageCount();
    // Decoding the first frame makes nextImageDelay report how long that frame shows before the
    // next one.
    reader.read();
    facts.firstDelay = reader.nextImageDelay();
    return facts;
}

// The loading image must be a 12-frame 240×240 gif whose first frame shows 100 ms. The four still
// images are checked only as png of the listed sizes.
TEST(NetqueryLibrary, CarriesItsFiveRowImages) {
    const ImageFacts loading = Inspect(ImageLoading());
    EXPECT_EQ(loading.format, "gif");
    EXPECT_EQ(loading.size, QSize(240, 240));
    EXPECT_EQ(loading.frames, 12);
    EXPECT_EQ(loading.firstDelay, 100);
    const std::pair<std::span<const uint8_t>, QSize> stills[] = {
        {ImageFailed(), QSize(20, 20)},
        {ImageResult(), QSize(32, 32)},
        {ImageSummary(), QSize(200, 200)},
        {ImagePaging(), QSize(32, 32)},
    };
    for (const auto& [bytes, size] : stills) {
        const ImageFacts facts = Inspect(bytes);
        EXPECT_EQ(facts.format, "png");
        EXPECT_EQ(facts.size, size);
    }
}

// Loads the built library as the host does. RTLD_NOW makes any unresolved symbol fail here at
// dlopen rather than at a later call, and RTLD_LOCAL keeps the library's symbols out of the
// test's.
TEST(NetqueryLibrary, RegistersAndAnswersQueriesThroughItsOnlyExport) {
    FakeWebHost host;
    void* library = dlopen(NETQUERY_PLUGIN_PATH, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(library, nullptr) << dlerror();
    auto getInfo = reinterpret_cast<GetPlugInfoFunction>(dlsym(library, "GetPlugInfo"));
    ASSERT_NE(getInfo, nullptr);

    // The first GetPlugInfo call also creates the plug-in's application object, which reaches the
    // fake host through Resolve.
    const PluginInfo* info = getInfo(&FakeWebHost::Resolve);
    ASSERT_NE(info, nullptr);
    EXPECT_EQ(info->SDK版本, 1.0);
    EXPECT_EQ(std::u16string(info->插件名称), u"netquery");
    EXPECT_EQ(std::u16string(info->简介), u"提供便捷的netquery引擎..");
    EXPECT_EQ(std::u16string(info->插件唯一标记), u"483EB9FC-13CC-A210-9551-3658BE3310EE");
    const std::span<const uint8_t> icon = ImageResult();
    // Sizes are compared first, so std::equal never reads past the end of the plug-in's icon.
    ASSERT_EQ(info->图标大小, static_cast<int32_t>(icon.size()));
    EXPECT_TRUE(std::equal(icon.begin(), icon.end(), info->图标));
    EXPECT_EQ(host.SubscribedTypes(), (std::vector<int32_t>{1, 4, 2, 3, 6, 7, 5}));

    // The library searches the real service; its start row only names the URL.
    host.RaiseSearch(7, u"天气");
    // One search makes exactly one row call. That row is keyed as the next-page row, and its data
    // holds the service URL with the search text percent-encoded as UTF-8.
    const std::vector<netquery_test::RowCall> calls = host.Calls();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].key, kNextPageKey);
    EXPECT_EQ(calls[0].icon, "result");
    EXPECT_EQ(calls[0].data, WebRowData(u"https://www.baidu.com/s?wd=%E5%A4%A9%E6%B0%94", 1));

    // Unloading destroys the application object, whose destructor stops and joins the page
    // workers.
    EXPECT_EQ(dlclose(library), 0);
}

}  // namespace
}  // namespace tolvane
