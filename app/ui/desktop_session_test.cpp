#include "app/ui/desktop_session.h"

#include <gtest/gtest.h>

#include "app/results/source_process.h"
#include "app/pluginhost/source_services.h"
#include "platform/x11/x11_test_session.h"

namespace tolvane {
namespace {

using testing_util::TestClient;

// The host's source-window services on the real desktop: a private display with a window
// manager and the test client as the source program.
class DesktopSessionTest : public ::testing::Test {
  protected:
    void SetUp() override {
        if (!display_.Start(why_)) GTEST_SKIP() << "no private X display: " << why_;
        session_ = OpenX11DesktopSession();
        ASSERT_NE(session_, nullptr);
        InstallDesktopSession(session_);
    }
    void TearDown() override {
        InstallDesktopSession(nullptr);
        CaptureSourceProcess(0, 0, u"", u"");
    }
    void CaptureClient(intptr_t window) {
        const int64_t pid = session_->WindowProcessId(window);
        CaptureSourceProcess(window, pid, session_->ProcessImagePath(pid), u"client");
    }

    testing_util::X11TestSession display_;
    std::string why_;
    std::shared_ptr<DesktopSession> session_;
};

TEST_F(DesktopSessionTest, APasteGoesToTheSourceOnlyOnceItIsActive) {
    TestClient source(TOLVANE_X11_TEST_CLIENT, "source");
    TestClient other(TOLVANE_X11_TEST_CLIENT, "other");
    const auto sourceWindow = static_cast<intptr_t>(source.WaitReady());
    const auto otherWindow = static_cast<intptr_t>(other.WaitReady());
    ASSERT_TRUE(sourceWindow != 0 && otherWindow != 0);
    CaptureClient(sourceWindow);
    EXPECT_EQ(GetSourceProcessId(), source.pid());

    // The other window is in front; the paste brings the source up first.
    EXPECT_EQ(ActivateSourceWindow(), 1);
    session_->RequestActivation(otherWindow);
    ASSERT_FALSE(other.WaitForLine("focus in").empty());
    EXPECT_EQ(ActivateSourceAndPaste(1), 1);
    EXPECT_FALSE(source.WaitForLine("key ctrl+v").empty());

    // A source window that is gone never comes to the front: no keys at all, for nobody.
    session_->RequestActivation(otherWindow);
    for (int i = 0; i < 500 && session_->ForegroundWindow() != otherWindow; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    ASSERT_EQ(session_->ForegroundWindow(), otherWindow);
    CaptureSourceProcess(0x7ffff01, 1, u"", u"");
    EXPECT_EQ(ActivateSourceAndPaste(1), 0);
    session_->SendPasteKeys(otherWindow);  // a marker: the first ctrl+v the other window may see
    ASSERT_FALSE(other.WaitForLine("key ctrl+v").empty());
    int pastes = 0;
    for (const std::string& line : other.Lines()) pastes += line == "key ctrl+v" ? 1 : 0;
    EXPECT_EQ(pastes, 1);
}

TEST_F(DesktopSessionTest, ATerminalGetsItsOwnPasteKeys) {
    // Ctrl+V in a terminal inserts the next key literally; it pastes with Ctrl+Shift+V.
    TestClient terminal(TOLVANE_X11_TEST_CLIENT, "terminal", "-", {"class=Gnome-terminal"});
    const auto window = static_cast<intptr_t>(terminal.WaitReady());
    ASSERT_NE(window, 0);
    CaptureClient(window);
    EXPECT_EQ(ActivateSourceAndPaste(1), 1);
    EXPECT_FALSE(terminal.WaitForLine("key ctrl+shift+v").empty());
    for (const std::string& line : terminal.Lines()) EXPECT_NE(line, "key ctrl+v");
}

TEST_F(DesktopSessionTest, TheSourcesSelectionIsCopiedForThePlugins) {
    TestClient source(TOLVANE_X11_TEST_CLIENT, "editor", "void Crash() { *p = 0; }");
    const auto window = static_cast<intptr_t>(source.WaitReady());
    ASSERT_NE(window, 0);
    CaptureClient(window);
    EXPECT_EQ(CopySourceSelection(), 0);
    std::u16string text(CopySelectionText(nullptr, 0), u'\0');
    ASSERT_EQ(CopySelectionText(text.data(), static_cast<int32_t>(text.size())),
              static_cast<int32_t>(text.size()));
    EXPECT_EQ(text, u"void Crash() { *p = 0; }");
}

TEST_F(DesktopSessionTest, ATerminalsSelectionIsCopiedWithoutInterruptingItsProgram) {
    // Ctrl+C in a terminal interrupts the program running there. One of the xterm family has its
    // selection in PRIMARY as soon as it is made: nothing is pressed; the others copy with
    // Ctrl+Shift+C.
    const struct {
        const char* windowClass;
        const char* keysSeen;  // nullptr: none
    } cases[] = {{"XTerm", nullptr}, {"Gnome-terminal", "key ctrl+shift+c"}};
    for (const auto& c : cases) {
        TestClient terminal(TOLVANE_X11_TEST_CLIENT, "terminal", "int main() { return 0; }",
                            {std::string("class=") + c.windowClass, "primary"});
        const auto window = static_cast<intptr_t>(terminal.WaitReady());
        ASSERT_NE(window, 0);
        CaptureClient(window);
        EXPECT_EQ(CopySourceSelection(), 0) << c.windowClass;
        std::u16string text(CopySelectionText(nullptr, 0), u'\0');
        CopySelectionText(text.data(), static_cast<int32_t>(text.size()));
        EXPECT_EQ(text, u"int main() { return 0; }") << c.windowClass;
        if (c.keysSeen != nullptr) {
            EXPECT_FALSE(terminal.WaitForLine(c.keysSeen).empty());
        }
        for (const std::string& line : terminal.Lines()) EXPECT_NE(line, "key ctrl+c");
    }
}

}  // namespace
}  // namespace tolvane
