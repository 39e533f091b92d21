// The window's menus made in code: the menu bar and its commands, the toolbar's sort buttons and
// filter box, the search box's menu, and the tray icon's clicks.
#include <gtest/gtest.h>

#include <QAction>
#include <QClipboard>
#include <QComboBox>
#include <QDialog>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTimer>
#include <filesystem>

#include "app/index/table/file_filters.h"
#include "app/results/source_process.h"
#include "app/ui/application_test_fixture.h"
#include "app/ui/menu_bar.h"
#include "app/ui/process_association.h"
#include "app/ui/search_box_menu.h"
#include "app/ui/toolbar.h"

namespace tolvane {
namespace {

using namespace ui_test;
namespace fs = std::filesystem;

class WindowMenusTest : public ApplicationFixture {
  protected:
    void TearDown() override {
        while (QWidget* menu = QApplication::activePopupWidget()) menu->close();
        CaptureSourceProcess(0, 0, u"", u"");
        ApplicationFixture::TearDown();
        LoadFileTypeFilters(u"/nonexistent/筛选器.json");  // the built-in filters again
    }

    // The program folder's UI files that the commands load.
    void CopyUiFile(const std::string& relative) {
        std::filesystem::create_directories(std::filesystem::path(tree_.Path(relative)).parent_path());
        std::filesystem::copy_file(kResources.toStdString() + relative, tree_.Path(relative));
    }

    static QMenu* OpenPopup() { return qobject_cast<QMenu*>(QApplication::activePopupWidget()); }
};

TEST_F(WindowMenusTest, TheMenuBarsMenusAndTheirCommands) {
    Start();
    const QList<QAction*> buttons = app_->Window().MenuBar()->actions();
    ASSERT_GE(buttons.size(), 3);
    struct Menu {
        QString title;
        std::vector<std::pair<int32_t, QString>> items;
    };
    const Menu menus[] = {
        {"通常", {{100, "设置"}, {101, "搜索进程关联"}}},
        {"插件", {{201, "插件设置"}, {202, "插件商城"}}},
        {"帮助", {{301, "关于"}}},
    };
    for (int i = 0; i < 3; ++i) {
        const QMenu* menu = buttons[i]->menu();
        ASSERT_NE(menu, nullptr);
        EXPECT_EQ(menu->title(), menus[i].title);
        std::vector<std::pair<int32_t, QString>> items;
        for (const QAction* action : menu->actions()) items.emplace_back(action->data().toInt(), action->text());
        EXPECT_EQ(items, menus[i].items) << menus[i].title.toStdString();
    }

    // Chosen in the menu, an item runs its command.
    buttons[1]->menu()->actions()[0]->trigger();
    ASSERT_EQ(boxes_.Count(), 1u);
    EXPECT_EQ(boxes_.Requests()[0].text, u"暂时不可设置");
    app_->Window().OnMenuCommand(kMenuPluginStore);
    EXPECT_EQ(boxes_.Requests()[1].text, u"暂时不可设置");
    app_->Window().OnMenuCommand(kMenuAbout);
    EXPECT_EQ(boxes_.Requests()[2].caption, u"信息:");
    EXPECT_TRUE(boxes_.Requests()[2].text.starts_with(
        u"快速定位:\r\n   在搜索框输入\"*.txt\" 按下回车,会自动定位到经常打开的项目!"));
    app_->Window().OnMenuCommand(999);
    EXPECT_EQ(boxes_.Count(), 3u);
}

TEST_F(WindowMenusTest, TheSettingsWindowIsShownAgainOrLoadedAnew) {
    Start();
    app_->Window().OnMenuCommand(kMenuSettings);  // no layout in the program folder: nothing happens
    EXPECT_EQ(app_->Window().SettingsWindow(), nullptr);
    EXPECT_EQ(boxes_.Count(), 0u);

    CopyUiFile("UI/设置窗口.xml");
    app_->Window().OnMenuCommand(kMenuSettings);
    QPointer<QWidget> first = app_->Window().SettingsWindow();
    ASSERT_FALSE(first.isNull());
    EXPECT_TRUE(first->isVisible());
    app_->Window().OnMenuCommand(kMenuSettings);  // visible: the same window
    EXPECT_EQ(app_->Window().SettingsWindow(), first);

    first->hide();  // hidden: replaced by a new one
    app_->Window().OnMenuCommand(kMenuSettings);
    EXPECT_TRUE(first.isNull());
    QPointer<QWidget> second = app_->Window().SettingsWindow();
    ASSERT_FALSE(second.isNull());
    second->close();  // closed: gone, and the next command loads the layout again
    EXPECT_TRUE(WaitUntil([&] { return second.isNull(); }));
    EXPECT_EQ(app_->Window().SettingsWindow(), nullptr);
}

TEST_F(WindowMenusTest, TheAssociationOfTheSourceProgramIsEditedAndSaved) {
    Start();
    app_->Window().OnMenuCommand(kMenuProcessAssociation);  // no program captured yet
    EXPECT_EQ(TakeNotifications(),
              (QStringList{"未选中进程", "请关闭程序界面后,再您想关联的窗口里,单击中键!"}));

    CopyUiFile("UI/UI组件/窗_输入框.xml");
    CaptureSourceProcess(0, 1, u"/usr/bin/Gedit", u"Gedit");
    app_->Window().ProgramFileTypes().SetText(u"gedit", u"*.txt | *.md");
    QString prompt;
    QString shownDefault;
    // Answers the input box the menu command opens with `typed`.
    auto answer = [&](const char* typed) {
        QTimer::singleShot(0, [&, typed] {
            auto* box = qobject_cast<QDialog*>(QApplication::activeModalWidget());
            ASSERT_NE(box, nullptr);
            auto* edit = box->findChild<QLineEdit*>(QStringLiteral("输入框_编辑框"));
            ASSERT_NE(edit, nullptr);
            shownDefault = edit->text();
            if (auto* shown = box->findChild<QPlainTextEdit*>(QStringLiteral("输入框_提示")))
                prompt = shown->toPlainText();
            QTest::keyClicks(edit, typed);  // typed over the selected default
            auto* ok = box->findChild<QPushButton*>(QStringLiteral("输入框_确认"));
            ASSERT_NE(ok, nullptr);
            ok->click();
        });
        app_->Window().OnMenuCommand(kMenuProcessAssociation);
    };
    answer("*.log");
    EXPECT_EQ(shownDefault, QStringLiteral("*.txt | *.md"));  // from the program's file types
    EXPECT_TRUE(prompt.startsWith(QStringLiteral("修改 \"Gedit\" 搜索进程关联.在指定窗口上,双击鼠标中键!")))
        << prompt.toStdString();
    EXPECT_TRUE(prompt.endsWith(QStringLiteral("便会自动搜索以下内容:"))) << prompt.toStdString();

    // The confirmed text is in the settings file at once, under the lower-case name.
    KeyValueTable saved;
    std::ifstream in(tree_.Path("Config/设置.json"));
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ASSERT_TRUE(saved.ParseText(Utf8ToUtf16(text)));
    EXPECT_EQ(saved.GetTable(u"搜索进程关联", false).GetText(u"gedit"), u"*.log");
    EXPECT_EQ(boxes_.Count(), 0u);

    // A settings file that cannot be written: the edit holds for this run and the user is told
    // that it was not saved.
    fs::remove_all(tree_.Path("Config"));
    answer("*.c");
    EXPECT_EQ(GetProcessAssociation(app_->Window().ProgramFileTypes(), u"Gedit"), u"*.c");
    ASSERT_EQ(boxes_.Count(), 1u);
    EXPECT_EQ(boxes_.Requests()[0].text, u"设置保存失败:" + Utf8ToUtf16(tree_.Path("Config/设置.json")));
}

TEST_F(WindowMenusTest, SortButtonsAndTheFilterBox) {
    std::ofstream(tree_.Path("Config/筛选器.json"))
        << R"([{"名称":"文档","类型":5,"后缀":"txt"},{"名称":"图片","类型":6,"后缀":"png"}])";
    ASSERT_EQ(LoadFileTypeFilters(Utf8ToUtf16(tree_.Path("Config/筛选器.json"))), 1);
    TypeFilter = 6;
    Start();
    QStringList captions;
    for (const QPushButton* button : app_->Window().ToolbarItems().sortButtons) {
        ASSERT_NE(button, nullptr);
        EXPECT_EQ(button->property("userData").toInt(), 1);
        EXPECT_EQ(button->size(), QSize(80, 20));
        captions << button->text();
    }
    EXPECT_EQ(captions, (QStringList{"不排序", "名称", "目录", "修改时间", "文件大小", "文件类型", "优先级"}));
    // The first click of a button that was never toggled shows the down arrow.
    app_->Window().ToolbarItems().sortButtons[0]->click();
    EXPECT_EQ(app_->Window().ToolbarItems().sortButtons[0]->text(), QStringLiteral("不排序 ↓"));

    QComboBox* combo = app_->Window().ToolbarItems().filter;
    ASSERT_NE(combo, nullptr);
    EXPECT_EQ(TypeFilter.load(), 0);
    EXPECT_EQ(combo->currentIndex(), 0);
    QStringList items;
    for (int i = 0; i < combo->count(); ++i) items << combo->itemText(i);
    EXPECT_EQ(items, (QStringList{"全部", "文档", "图片"}));
    EXPECT_EQ(combo->geometry(), QRect(app_->Window().MainWindow()->width() - 180, 0, 160, 20));

    // Each choice sets the type and runs the search again.
    NoticeRecorder notices;
    for (const auto& [index, type] : {std::pair{2, 6}, std::pair{1, 5}, std::pair{0, 0}}) {
        OnFilterSelected(app_->Window().ToolbarItems().filter, app_->Engine(), index);
        EXPECT_EQ(TypeFilter.load(), type) << index;
    }
    EXPECT_EQ(notices.Count(NoticeKind::ResultsReady), 3u);
}

TEST_F(WindowMenusTest, TheSearchBoxMenu) {
    Start();
    QLineEdit* box = app_->Window().SearchBox();
    QClipboard* clipboard = QGuiApplication::clipboard();
    clipboard->clear();
    box->setText(QStringLiteral("abc def"));
    ShowSearchBoxMenu(app_->Window().SearchBox());
    QMenu* menu = OpenPopup();
    ASSERT_NE(menu, nullptr);
    EXPECT_EQ(MenuCaptions(menu), (QStringList{"粘贴", "复制", "剪切", "全选", "删除"}));
    std::vector<bool> enabled;
    for (const QAction* action : menu->actions()) enabled.push_back(action->isEnabled());
    EXPECT_EQ(enabled, (std::vector<bool>{false, true, true, true, true}));  // no text to paste
    EXPECT_EQ(box->selectedText(), QStringLiteral("abc def"));  // nothing was selected: all is
    menu->close();

    box->setSelection(4, 3);  // a selection stays as it is
    clipboard->setText(QStringLiteral("xyz"));
    ShowSearchBoxMenu(app_->Window().SearchBox());
    ASSERT_NE(OpenPopup(), nullptr);
    EXPECT_TRUE(OpenPopup()->actions()[0]->isEnabled());
    EXPECT_EQ(box->selectedText(), QStringLiteral("def"));
    OpenPopup()->close();

    // Commands: the ones that change the text start one search for it.
    int32_t serial = QuerySerial.load();
    app_->OnPopupCommand(kSearchBoxCopy);
    EXPECT_EQ(clipboard->text(), QStringLiteral("def"));
    EXPECT_EQ(QuerySerial.load(), serial);
    app_->OnPopupCommand(kSearchBoxDelete);
    EXPECT_EQ(box->text(), QStringLiteral("abc "));
    EXPECT_EQ(QuerySerial.load(), ++serial);
    EXPECT_EQ(CopyQueryText(), u"abc ");
    app_->OnPopupCommand(kSearchBoxDelete);  // nothing selected: nothing deleted
    EXPECT_EQ(QuerySerial.load(), serial);
    app_->OnPopupCommand(kSearchBoxSelectAll);
    EXPECT_EQ(box->selectedText(), QStringLiteral("abc "));
    clipboard->setText(QStringLiteral("xyz"));
    app_->OnPopupCommand(kSearchBoxPaste);
    EXPECT_EQ(box->text(), QStringLiteral("xyz"));
    EXPECT_EQ(CopyQueryText(), u"xyz");
    EXPECT_EQ(QuerySerial.load(), ++serial);
    box->selectAll();
    app_->OnPopupCommand(kSearchBoxCut);
    EXPECT_EQ(box->text(), QString());
    EXPECT_EQ(clipboard->text(), QStringLiteral("xyz"));
    EXPECT_EQ(QuerySerial.load(), ++serial);
    EXPECT_EQ(boxes_.Count(), 0u);
}

TEST_F(WindowMenusTest, TrayClicks) {
    Start();
    app_->Window().MainWindow()->hide();
    app_->OnTrayIcon(TrayEvent::Click);  // a single click does nothing
    EXPECT_FALSE(app_->Window().MainWindow()->isVisible());
    app_->OnTrayIcon(TrayEvent::DoubleClick);
    EXPECT_TRUE(app_->Window().MainWindow()->isVisible());
    // A tray host that reports no double click (a StatusNotifierItem's): its click shows it.
    app_->Window().MainWindow()->hide();
    tray_->doubleClicks = false;
    app_->OnTrayIcon(TrayEvent::Click);
    EXPECT_TRUE(app_->Window().MainWindow()->isVisible());
    app_->OnTrayIcon(TrayEvent::ContextMenu);
    QMenu* menu = OpenPopup();
    ASSERT_NE(menu, nullptr);
    EXPECT_EQ(MenuCaptions(menu), (QStringList{"打开主界面", "选项", "退出程序"}));
    menu->actions()[1]->trigger();
    EXPECT_TRUE(WaitUntil([&] { return boxes_.Count() == 1; }));
    EXPECT_EQ(boxes_.Requests()[0].text, u"暂未编写");
}

// A filter file that cannot be used gives the built-in filters (and says so); one that parses
// but names no filter leaves "全部" alone. The user's file stays as it was, to be mended.
TEST_F(WindowMenusTest, ADamagedFilterFileGivesTheBuiltInFilters) {
    const std::string path = tree_.Path("Config/筛选器.json");
    const QStringList builtIn = {"全部", "快捷方式", "程序", "视频",
                                 "图片", "文档",     "办公", "压缩包"};
    struct Case {
        std::string damaged;
        QStringList items;
    } const cases[] = {
        {"[{\"名称\":\"文档\",\"类型\":5,\"后缀\":\"txt\"", builtIn},  // cut short
        {"", builtIn},
        {"[1, 2, {\"类型\":5,\"后缀\":\"txt\"}]", {"全部"}},  // no filter has a name
    };
    for (const Case& c : cases) {
        std::ofstream(path, std::ios::binary | std::ios::trunc) << c.damaged;
        LoadFileTypeFilters(Utf8ToUtf16(path));
        Start();
        QComboBox* combo = app_->Window().ToolbarItems().filter;
        ASSERT_NE(combo, nullptr);
        QStringList items;
        for (int i = 0; i < combo->count(); ++i) items << combo->itemText(i);
        EXPECT_EQ(items, c.items) << c.damaged;
        EXPECT_EQ(combo->currentIndex(), 0);
        EXPECT_EQ(TypeFilter.load(), 0);
        EXPECT_FALSE(FilterFileProblems.empty()) << c.damaged;
        std::ifstream in(path, std::ios::binary);
        EXPECT_EQ(
            std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>()),
            c.damaged);
        app_.reset();
    }
}

}  // namespace
}  // namespace tolvane
