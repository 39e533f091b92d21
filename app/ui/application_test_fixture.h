// The fixture of the window's tests: an Application with its window built from the shipped
// layouts, fake tray and window-manager services, a settings file of the test's choosing, and an
// empty file table whose records tests add. Tests only.
#pragma once

#include <gtest/gtest.h>

#include <QBuffer>
#include <QImage>
#include <QLabel>
#include <QPaintEvent>
#include <QRegion>
#include <QTest>
#include <condition_variable>
#include <fstream>
#include <iterator>
#include <mutex>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "app/core/query_globals.h"
#include "app/core/settings.h"
#include "app/index/build/test_tree.h"
#include "app/index/engine_test_util.h"
#include "app/results/result_list.h"
#include "app/ui/application.h"
#include "platform/message_box.h"
#include "platform/text_codec.h"
#include "uikit/kit_test_support.h"
#include "uikit/notify_popup.h"

namespace tolvane::ui_test {

using namespace testing_util;

inline const QString kResources = QStringLiteral(TOLVANE_RESOURCES_DIR "/");

// The bytes of a small PNG image of one colour.
inline ByteBuffer PngBytes(QColor color = Qt::red) {
    QImage image(4, 4, QImage::Format_ARGB32);
    image.fill(color);
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return ByteBuffer(png.begin(), png.end());
}

// The paints a widget gets while it lives, and the region they covered.
class PaintRecorder final : public QObject {
  public:
    explicit PaintRecorder(QWidget* widget) { widget->installEventFilter(this); }
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Paint) {
            ++paints;
            region += static_cast<QPaintEvent*>(event)->region();
        }
        return false;
    }
    void Clear() {
        paints = 0;
        region = {};
    }
    int paints = 0;
    QRegion region;
};

class NoIcons final : public IconProvider {
  public:
    FileIcon LoadIcon(const std::string&) override { return {}; }
};

class FakeTray final : public TrayIcon {
  public:
    bool Add(const QIcon&, const QString& tip) override {
        ++adds;
        this->tip = tip;
        return available;
    }
    void Remove() override { ++removes; }
    bool DeliversDoubleClicks() const override { return doubleClicks; }

    bool available = true;
    bool doubleClicks = true;
    int adds = 0;
    int removes = 0;
    QString tip;
};

class ApplicationFixture : public ::testing::Test {
  protected:
    void SetUp() override {
        TestApplication();
        ResetSearchState();
        {
            std::lock_guard hold(VisibleResultIdsLock);
            VisibleResultIds.clear();
        }
        ListDirty = 0;
        tree_.Folder("Config");
        tree_.Folder("db");
    }
    void TearDown() override {
        app_.reset();
        SetNoticeReceiver(nullptr);
        ResetSearchState();
        std::lock_guard hold(VisibleResultIdsLock);
        VisibleResultIds.clear();
    }

    // The application with the settings `json`, its window built from the shipped layouts.
    void Start(const std::string& json = "{}") {
        std::ofstream(tree_.Path("Config/设置.json")) << json;
        LoadSettings(Utf8ToUtf16(tree_.Path("Config/设置.json")));
        ApplicationServices services;
        services.exitProcess = [this](int code) {
            std::lock_guard hold(exitLock_);
            exits_.push_back(code);
            exited_.notify_all();
        };
        services.endWaitLimit = endWaitLimit_;
        services.saveWaitLimit = endWaitLimit_;
        services.createTray = [this] {
            auto tray = std::make_unique<FakeTray>();
            tray->available = trayAvailable_;
            tray_ = tray.get();
            return tray;
        };
        services.setTopmost = [this](QWidget* window, bool above) {
            topmost_.emplace_back(window, above);
        };
        services.foregroundIsOwn = [this] { return ownForeground_; };
        services.programFolder = tree_.root() + "/";
        services.engine.iconProvider = std::make_shared<NoIcons>();
        services.engine.databaseFolder = Utf8ToUtf16(tree_.Path("db/"));
        services.engine.listRoots = [this] { return roots_; };
        services.engine.isAdministrator = [] { return true; };
        services.engine.restartElevated = [](std::u16string_view, std::u16string_view) {
            return 0;
        };
        services.engine.indexDrive = [this](IndexBuildContext&, std::u16string_view) {
            std::unique_lock hold(buildLock_);
            building_ = true;
            buildChanged_.notify_all();
            buildChanged_.wait(hold, [this] { return buildMayEnd_; });
        };
        services.engine.startWatching = [](const std::vector<std::u16string>&) {};
        services.engine.stopWatching = [] {};
        app_ = std::make_unique<Application>(std::move(services));
        app_->BuildMainWindow(kResources + "UI/窗口.xml", kResources + "UI/表项布局.xml");
        app_->AddTrayIcon();
        app_->Window().MainWindow()->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(app_->Window().MainWindow()));
    }

    // `count` file rows in the list, as a finished search leaves them.
    void ShowRows(int32_t count) {
        std::vector<int32_t> ids;
        for (int32_t i = 0; i < count; ++i)
            ids.push_back(AddFileRecord(u"file" + Utf8ToUtf16(std::to_string(i)), -1));
        {
            std::lock_guard hold(VisibleResultIdsLock);
            VisibleResultIds = ids;
        }
        app_->Window().OnNotice(NoticeKind::ResultsReady, Results(count, true, 0, QuerySerial.load()));
    }

    static std::unique_ptr<KeyValueTable> Results(int32_t count, bool scroll, int64_t elapsed,
                                                  int64_t serial) {
        auto payload = std::make_unique<KeyValueTable>();
        payload->SetInt(u"成员数", count);
        payload->SetBool(u"回到顶部", scroll);
        payload->SetInt64(u"搜索耗时", elapsed);
        payload->SetInt64(u"搜索指纹", serial);
        return payload;
    }

    // Whether the database file holds the name (names are stored as UTF-16).
    bool DatabaseHolds(std::u16string_view name) {
        std::ifstream in(tree_.Path("db/lunq_1.0.db"), std::ios::binary);
        const std::string saved((std::istreambuf_iterator<char>(in)), {});
        return saved.find(std::string(reinterpret_cast<const char*>(name.data()), name.size() * 2)) !=
               std::string::npos;
    }

    std::u16string Hint() const { return app_->Window().HintBar()->text().toStdU16String(); }

    // The titles and texts of the notification popups shown over the window, which then go.
    QStringList TakeNotifications() {
        QStringList texts;
        for (NotifyPopup* popup : app_->Window().MainWindow()->findChildren<NotifyPopup*>()) {
            for (const QLabel* label : popup->findChildren<QLabel*>()) {
                if (!label->text().isEmpty()) texts << label->text();
            }
            delete popup;
        }
        return texts;
    }

    testing::TempTree tree_;
    MessageBoxRecorder boxes_;
    std::unique_ptr<Application> app_;
    FakeTray* tray_ = nullptr;
    bool trayAvailable_ = true;  // whether the desktop has a tray host
    std::vector<int> exits_;  // guarded by exitLock_ while another thread may end the process
    std::mutex exitLock_;
    std::condition_variable exited_;
    // How long each stage of an end may wait: long enough that no test's end is cut short
    // unless it asks for that.
    std::chrono::milliseconds endWaitLimit_ = std::chrono::minutes(10);
    std::vector<std::pair<QWidget*, bool>> topmost_;
    bool ownForeground_ = false;
    std::vector<std::u16string> roots_;
    // A build that runs until the test lets it end.
    std::mutex buildLock_;
    std::condition_variable buildChanged_;
    bool building_ = false;
    bool buildMayEnd_ = false;
};

}  // namespace tolvane::ui_test
