// The plug-in against a fake host: its registration, the rows it answers search texts with, and
// what opening rows starts.
#include "plugins/calculator/calculator_app.h"

#include <gtest/gtest.h>

#include <QImage>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "platform/text_codec.h"
#include "plugins/calculator/calculator_launcher.h"
#include "plugins/calculator/sdk_calculator_host.h"
#include "sdk/testing/fake_host.h"

namespace tolvane::calculator {
namespace {

using plugin_testing::FakeHost;
using Row = plugin_testing::ResultRowCall;

// The host's matching setting.
bool g_ignoreCase = true;

// Folds ASCII capitals only, adding 32 to get the lower-case letter; every other unit, Chinese
// ones included, compares as it is.
char16_t Fold(char16_t c, bool ignoreCase) {
    return ignoreCase && c >= u'A' && c <= u'Z' ? static_cast<char16_t>(c + 32) : c;
}

// "*" for any run, "?" for one unit, the letter case as the host is set.
bool Wildcard(const char16_t* s, const char16_t* p, bool ignoreCase) {
    // The pattern is consumed one unit at a time, and the subject must be used up when the pattern
    // ends.
    if (*p == u'\0') return *s == u'\0';
    // A "*" first tries matching nothing, then swallows one subject unit and retries. For example,
    // "calc" against "*alc*" skips "c", then matches "alc", and the final "*" matches the empty
    // rest.
    if (*p == u'*') return Wildcard(s, p + 1, ignoreCase) || (*s && Wildcard(s + 1, p, ignoreCase));
    if (*s == u'\0') return false;
    if (*p != u'?' && Fold(*p, ignoreCase) != Fold(*s, ignoreCase)) return false;
    return Wildcard(s + 1, p + 1, ignoreCase);
}

// Has the C signature the fake host hands out as its UTF-16 matcher. It reads g_ignoreCase at each
// call, so a test can change the host's case setting between searches.
extern "C" int32_t FakeMatch(const char16_t* subject, const char16_t* pattern) {
    return Wildcard(subject, pattern, g_ignoreCase) ? 1 : 0;
}

// Stands in for the desktop launcher so that no program is started. It counts the calls and
// answers with `succeed`.
class CountingLauncher final : public CalculatorLauncher {
  public:
    bool Launch() override {
        ++launches;
        return succeed;
    }
    int launches = 0;
    bool succeed = true;
};

class CalculatorPluginTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // g_ignoreCase is a global and outlives each test, so it is reset here. The matcher and
        // the counting launcher are in place before BuildPlugInfo registers the plug-in, and the
        // launcher that was installed is kept for TearDown.
        g_ignoreCase = true;
        host_.Offer(HostApiId::MatchTextUtf16, FakeMatch);
        previous_ = SetCalculatorLauncher(launcher_);
        info_ = BuildPlugInfo(FakeHost::Resolve);
    }
    // Puts back the launcher that SetUp replaced, so later tests see the process's own launcher
    // again.
    void TearDown() override { SetCalculatorLauncher(previous_); }

    // Raises the host's events through the subscribed callbacks, as the host does.
    void Search(const std::u16string& text, int32_t serial = 41) {
        host_.RaiseSearch(serial, text);
    }
    void OpenRow(const std::u16string& mark, const std::u16string& key) {
        host_.OpenRow(7, -1, mark, key);
    }
    // The names of the rows one search text gets.
    std::vector<std::u16string> NamesFor(const std::u16string& text) {
        // Clearing first leaves only the rows of this one search.
        host_.rows.clear();
        Search(text);
        std::vector<std::u16string> names;
        for (const Row& row : host_.rows)
            names.push_back(row.name.value_or(u"<null>"));
        return names;
    }

    // Members are built in this order, so sdkHost_ exists before plugin_ binds the events in its
    // constructor. They are destroyed in reverse, so plugin_ unbinds before the hosts go.
    FakeHost host_;
    SdkCalculatorHost sdkHost_;
    CalculatorPlugin plugin_{sdkHost_};
    std::shared_ptr<CountingLauncher> launcher_ = std::make_shared<CountingLauncher>();
    std::shared_ptr<CalculatorLauncher> previous_;
    const PluginInfo* info_ = nullptr;
};

TEST_F(CalculatorPluginTest, RegistersItselfWithItsIcon) {
    ASSERT_NE(info_, nullptr);
    EXPECT_EQ(std::u16string(info_->插件唯一标记), kCalculatorMark);
    EXPECT_EQ(std::u16string(info_->插件名称), u"计算器");
    EXPECT_EQ(std::u16string(info_->简介), u"提供便捷的计算器");
    const std::span<const uint8_t> icon = CalculatorIcon();
    ASSERT_EQ(info_->图标大小, static_cast<int32_t>(icon.size()));
    const QImage image = QImage::fromData(icon.data(), static_cast<int>(icon.size()), "PNG");
    EXPECT_EQ(image.size(), QSize(128, 128));

    // The seven subscription types, in the order RegisterAllSdkEvents subscribes them.
    EXPECT_EQ(host_.SubscribedTypes(), (std::vector<int32_t>{1, 4, 2, 3, 6, 7, 5}));
}

TEST_F(CalculatorPluginTest, AnExpressionGetsOneRowWithItsValue) {
    // An unusual serial shows that the search's serial reaches the row unchanged.
    Search(u"1+2", 9);
    ASSERT_EQ(host_.rows.size(), 1u);
    const Row& row = host_.rows[0];
    const std::span<const uint8_t> icon = CalculatorIcon();
    EXPECT_EQ(row.serial, 9);
    EXPECT_EQ(row.mark, kCalculatorMark);
    EXPECT_EQ(row.key, u"计算器");
    EXPECT_EQ(row.append, 1);
    EXPECT_EQ(row.replace, 0);
    EXPECT_EQ(row.parseHighlight, 0);
    EXPECT_EQ(row.icon, std::vector<uint8_t>(icon.begin(), icon.end()));
    EXPECT_EQ(row.name, u"3");
    // The directory column carries the search text and the time column carries kCalculatorKey, as
    // AddRow passes them.
    EXPECT_EQ(row.directory, u"1+2");
    EXPECT_EQ(row.size, u"");
    EXPECT_EQ(row.time, u"计算器");
    EXPECT_EQ(row.data, u"");
    EXPECT_EQ(row.itemTemplate, u"");
}

// "1)+5" shows 1 because the stop position is ignored. "1e5" is not a plain decimal, so it is
// evaluated. "" becomes the pattern "**", which matches both words yet gives one row. "1+" fails
// to evaluate and occurs in neither word.
TEST_F(CalculatorPluginTest, SearchTextsAndTheRowsTheyGet) {
    const std::u16string calculatorRow = u"计算器";
    const struct {
        const char16_t* text;
        std::vector<std::u16string> names;
    } cases[] = {
        {u"2^10", {u"1024"}},
        {u"1/3", {u"0.333333333333333"}},
        {u"10/4", {u"2.5"}},
        {u"0.0000001*1", {u"0"}},  // within a millionth of zero
        {u"-0.000001*1", {u"0"}},
        {u"pi", {u"3.14159265358979"}},
        {u"PI", {u"3.14159265358979"}},
        {u"-5+1", {u"-4"}},
        {u"(1+2)*3", {u"9"}},
        {u"1)+5", {u"1"}},  // the evaluation stops at the unmatched ")"
        {u"1e5", {u"100000"}},  // not a bare number: evaluated
        {u"10^20", {u"1E+20"}},
        // Bare numbers are never evaluated, and occur in neither word.
        {u"12", {}},
        {u"-3.5", {}},
        {u"7.", {}},
        // Texts that name the calculator; one row even where both words hold the text.
        {u"计算", {calculatorRow}},
        {u"算器", {calculatorRow}},
        {u"ca", {calculatorRow}},
        {u"alc", {calculatorRow}},
        {u"CALC", {calculatorRow}},
        {u"", {calculatorRow}},  // the pattern "**" matches anything
        {u"c?l", {calculatorRow}},
        {u"abc", {}},
        {u"1+", {}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(NamesFor(c.text), c.names) << Utf16ToUtf8(c.text);

    // The comma expression clears the rows, searches, and then copies the rows that search
    // produced.
    const std::vector<Row> rows = (host_.rows.clear(), Search(u"alc"), host_.rows);
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].directory, u"听说您找奴家?");
    EXPECT_EQ(rows[0].time, u"计算器");
    EXPECT_EQ(rows[0].key, u"计算器");
}

TEST_F(CalculatorPluginTest, TheHostsLetterCaseSettingDecidesTheWordTest) {
    // With case respected, the pattern "*CALC*" is found in neither "calc" nor "计算器", while
    // "*calc*" is.
    g_ignoreCase = false;
    EXPECT_EQ(NamesFor(u"CALC"), std::vector<std::u16string>{});
    EXPECT_EQ(NamesFor(u"calc"), std::vector<std::u16string>{u"计算器"});
}

TEST_F(CalculatorPluginTest, WithoutTheHostsRowFunctionNothingIsAdded) {
    // Without the host's row function, SdkCalculatorHost adds nothing, and the plug-in does not
    // turn the missing rows into a notification.
    host_.Withhold(HostApiId::AddResultRow);
    Search(u"1+2");
    Search(u"calc");
    EXPECT_TRUE(host_.rows.empty());
    EXPECT_TRUE(host_.notifications.empty());
}

TEST_F(CalculatorPluginTest, OpeningItsRowsStartsTheCalculator) {
    OpenRow(kCalculatorMark, u"计算器");
    OpenRow(kCalculatorMark, u"anything");  // the key is not looked at
    EXPECT_EQ(launcher_->launches, 2);

    // The mark comparison is exact: an empty mark, a different mark and the lower-case spelling of
    // this plug-in's own mark all start nothing.
    for (const char16_t* mark : {u"", u"83886432-E43D-5E0B-5082-7380CD601F14",
                                 u"b92a7dd2-8feb-6f64-13fb-242a2de15cac"}) {
        OpenRow(mark, u"计算器");
    }
    EXPECT_EQ(launcher_->launches, 2);
    EXPECT_TRUE(host_.notifications.empty());
}

TEST_F(CalculatorPluginTest, NoCalculatorToStartIsToldInANotification) {
    // Launch now returns false, which makes OnCalcExecute show its failure notification.
    launcher_->succeed = false;
    OpenRow(kCalculatorMark, u"计算器");
    EXPECT_EQ(host_.Notices(2),
              std::vector<std::u16string>{u"启动计算器失败|没有找到可以启动的计算器程序!|"});
}

}  // namespace
}  // namespace tolvane::calculator
