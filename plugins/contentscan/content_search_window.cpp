#include "plugins/contentscan/content_search_window.h"

#include <QBuffer>
#include <QComboBox>
#include <QCoreApplication>
#include <QEvent>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QThread>
#include <QTimer>
#include <QTreeWidget>
#include <QtDesigner/QFormBuilder>
#include <QWidget>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <utility>

#include "platform/file_trust.h"
#include "platform/layout_xml/layout_check.h"
#include "platform/message_box.h"
#include "plugins/contentscan/result_tree.h"
#include "plugins/contentscan/text_tools.h"
#include "plugins/contentscan/window_notice.h"
#include "util/number_text.h"

namespace tolvane::contentscan {
namespace {

constexpr char16_t kCaption[] = u"信息:";
constexpr char16_t kBinding[] = u"暂无绑定信息";
constexpr int kStatusTimerMs = 100;

QString ToQ(std::u16string_view text) { return QString::fromStdU16String(std::u16string(text)); }

// The elements the window cannot work without, by name and class.
const std::vector<RequiredElement>& RequiredElements() {
    static const std::vector<RequiredElement> elements = {
        {QStringLiteral("检索内容_编辑框"), {QStringLiteral("QLineEdit")}},
        {QStringLiteral("检索内容_树形框"), {QStringLiteral("QTreeWidget")}},
        {QStringLiteral("检索内容_组合框_文件编码"), {QStringLiteral("QComboBox")}},
        {QStringLiteral("检索内容_组合框_线程数"), {QStringLiteral("QComboBox")}},
        {QStringLiteral("检索内容_开始"), {QStringLiteral("QPushButton")}},
        {QStringLiteral("检索内容_停止"), {QStringLiteral("QPushButton")}},
    };
    return elements;
}

bool OnUiThread() {
    const QCoreApplication* app = QCoreApplication::instance();
    return app != nullptr && QThread::currentThread() == app->thread();
}

// Hands a close request of the window to its owner, which may refuse it.
class CloseFilter : public QObject {
  public:
    CloseFilter(ContentSearchWindow& owner, QObject* parent) : QObject(parent), owner_(owner) {}
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Close && owner_.OnSearchWindowClose()) {
            event->ignore();
            return true;
        }
        return QObject::eventFilter(watched, event);
    }

  private:
    ContentSearchWindow& owner_;
};

// The full path of a row: its folder followed by its name, without a doubled "/".
std::u16string JoinRowPath(std::u16string directory, std::u16string_view name) {
    if (!directory.empty() && directory.back() != u'/') directory += u'/';
    return directory + std::u16string(name);
}

}  // namespace

struct ContentSearchWindow::Elements {
    QPointer<QWidget> window;
    QPointer<QLineEdit> edit;
    QPointer<QTreeWidget> tree;
    QPointer<QComboBox> encoding;
    QPointer<QComboBox> workers;
    QPointer<QPushButton> start;
    QPointer<QPushButton> stop;
    QPointer<QTimer> timer;
};

ContentSearchWindow::ContentSearchWindow(ContentScanHost& host, std::u16string layoutPath,
                                         TickClock clock)
    : host_(host),
      layoutPath_(std::move(layoutPath)),
      ui_(std::make_unique<Elements>()),
      manager_([&host](std::u16string_view query) { return host.CompileQuery(query); },
               std::move(clock)) {
    // The stop button and the waits for the waiter keep the UI thread's queued calls flowing,
    // but not the user's input, so no second click arrives in the middle of one.
    manager_.SetMessagePump(
        [] { QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents); });
    manager_.TaskStarted.Bind([this](auto, auto path) { return OnFileTaskStarted(path); });
    manager_.TaskFailed.Bind(
        [this](auto, auto path, auto reason) { return OnFileFailed(path, reason); });
    manager_.TaskProgress.Bind(
        [this](auto, auto path, int64_t, double percent) { return OnFileProgress(path, percent); });
    manager_.LineMatched.Bind([this](auto, auto path, auto group, int64_t number, auto line,
                                     int64_t) { return OnLineMatched(path, group, number, line); });
    manager_.AllTasksDone.Bind([this] { return OnAllTasksDone(); });
}

ContentSearchWindow::~ContentSearchWindow() {
    Shutdown();
}

QWidget* ContentSearchWindow::window() const { return ui_->window.data(); }

void ContentSearchWindow::Shutdown() {
    manager_.Shutdown(OnUiThread());
    if (QWidget* w = ui_->window.data(); w != nullptr && OnUiThread()) {
        ForgetWindow();
        delete w;
    }
}

bool ContentSearchWindow::LoadWindow() {
    // A layout someone else could have written is not used.
    if (RefuseUntrustedFile(layoutPath_)) return false;
    QFile file(ToQ(layoutPath_));
    if (!file.open(QIODevice::ReadOnly)) return false;
    // The builder recurses once per level and trusts what it reads: the file is tested first,
    // and the builder gets the bytes that passed.
    QByteArray xml = file.read(kMaxLayoutBytes + 1);
    QString problem;
    if (file.error() != QFileDevice::NoError)
        problem = QStringLiteral("it could not be read (%1)").arg(file.errorString());
    else if (xml.size() > kMaxLayoutBytes)
        problem = QStringLiteral("it is larger than %1 bytes").arg(kMaxLayoutBytes);
    else
        problem = LayoutProblem(xml, RequiredElements());
    if (!problem.isEmpty()) {
        std::fprintf(stderr, "contentscan: the layout %s is not used: %s\n",
                     file.fileName().toUtf8().constData(), problem.toUtf8().constData());
        return false;
    }
    QBuffer bytes(&xml);
    bytes.open(QIODevice::ReadOnly);
    // Qt's form builder looks for no Designer plug-ins (QUiLoader's constructor loads them all,
    // Qt Quick and the network libraries among them); the layout uses Qt's own widgets.
    QFormBuilder loader;
    QWidget* w = loader.load(&bytes, host_.MainWindow());
    if (w == nullptr) return false;
    Elements found;
    found.window = w;
    found.edit = w->findChild<QLineEdit*>(QStringLiteral("检索内容_编辑框"));
    found.tree = w->findChild<QTreeWidget*>(QStringLiteral("检索内容_树形框"));
    found.encoding = w->findChild<QComboBox*>(QStringLiteral("检索内容_组合框_文件编码"));
    found.workers = w->findChild<QComboBox*>(QStringLiteral("检索内容_组合框_线程数"));
    found.start = w->findChild<QPushButton*>(QStringLiteral("检索内容_开始"));
    found.stop = w->findChild<QPushButton*>(QStringLiteral("检索内容_停止"));
    if (!found.edit || !found.tree || !found.encoding || !found.workers || !found.start ||
        !found.stop) {
        delete w;
        return false;
    }
    w->setWindowFlag(Qt::Window, true);
    w->setAttribute(Qt::WA_DeleteOnClose, true);
    w->installEventFilter(new CloseFilter(*this, w));
    QObject::connect(found.start, &QPushButton::clicked, w,
                     [this, b = found.start.data()] { OnStartStopClick(b); });
    QObject::connect(found.stop, &QPushButton::clicked, w,
                     [this, b = found.stop.data()] { OnStartStopClick(b); });
    // Enter in the query box starts the search, as the start button (the window's default
    // button) does.
    QObject::connect(found.edit, &QLineEdit::returnPressed, w,
                     [this, b = found.start.data()] { OnStartStopClick(b); });
    found.timer = new QTimer(w);
    QObject::connect(found.timer, &QTimer::timeout, w, [this] { OnStatusTimer(); });

    found.encoding->clear();
    found.encoding->setEditable(false);
    for (const char16_t* name : {u"自动检测", u"UTF-8", u"GBK", u"UTF-16"}) {
        found.encoding->addItem(ToQ(name));
    }
    found.encoding->setCurrentIndex(0);
    found.workers->clear();
    found.workers->setEditable(false);
    found.workers->addItem(QStringLiteral("1"));
    found.workers->setCurrentIndex(0);

    found.tree->clear();
    found.tree->setColumnCount(1);
    found.tree->setHeaderHidden(true);
    found.tree->setUniformRowHeights(true);
    found.tree->setItemDelegate(new ResultTreeDelegate(fileStates_, found.tree));
    *ui_ = found;
    return true;
}

void ContentSearchWindow::OpenSearchWindow() {
    if (windowOpen_) {
        host_.PostNotification(u"正在搜索", u"当前已有窗口,请关闭之前的窗口后,再试!", 4);
        return;
    }
    if (!LoadWindow()) {
        ShowMessageBox(kCaption, u"无法加载窗口布局文件:" + layoutPath_, MessageIcon::Error);
        return;
    }
    CollectSelectedFiles();
    ui_->edit->setFocus();
    ui_->timer->start(kStatusTimerMs);
    ui_->window->show();
    windowOpen_ = true;

    if (!fileRecordList_.empty()) {
        SetTitle(u"要搜索的文件数量:" + DecimalText(static_cast<int64_t>(fileRecordList_.size())));
        ui_->window->update();
    } else {
        ShowMessageBox(kCaption, u"没有选中任何有效的文件,无法进行搜索哦!", MessageIcon::Error);
        if (ui_->window) ui_->window->close();
    }
}

void ContentSearchWindow::CollectSelectedFiles() {
    fileRecordList_.clear();
    const std::vector<int32_t> ids = host_.SelectedRowIds();
    fileRecordList_.reserve(ids.size());
    for (const int32_t id : ids) {
        // Folders and plug-in rows are left out.
        if (!host_.IsFileRow(id)) continue;
        const std::u16string path = JoinRowPath(host_.RowDirectory(id), host_.RowName(id));
        if (path.empty() || path.front() != u'/') continue;
        fileRecordList_.push_back(path);
        fileStates_.With(path, [](FileState& s) { s.colour = kPendingColour; });
    }
}

void ContentSearchWindow::SetTitle(std::u16string_view title) {
    if (ui_->window) ui_->window->setWindowTitle(ToQ(title));
}

void ContentSearchWindow::OnStartStopClick(QObject* sender) {
    if (!ui_->window || sender == nullptr) return;
    if (sender == ui_->start.data()) {
        StartSearch();
    } else if (sender == ui_->stop.data()) {
        // Told before the wait: the final message may come while the stop waits for the worker.
        if (manager_.IsBusy()) stoppedByUser_ = true;
        manager_.StopSearch(true);
    }
}

void ContentSearchWindow::StartSearch() {
    const std::u16string query = ui_->edit->text().toStdU16String();
    const std::u16string encoding = ui_->encoding->currentText().toStdU16String();
    if (query.empty()) {
        ShowMessageBox(kCaption, u"请输入要搜索的内容!", MessageIcon::Error);
        return;
    }
    if (manager_.IsBusy()) {
        ShowMessageBox(kCaption, u"目前已经正在搜索,如果需要重新搜索,请先停止!",
                       MessageIcon::Error);
        return;
    }
    // A search stopped a moment ago may still have its waiter about to end it; it must be gone
    // before this search starts, or it would stop this one.
    manager_.JoinWaiter(true);
    if (!ui_->window) return;

    ui_->tree->clear();
    feed_.Forget();
    stoppedByUser_ = false;
    queuedMatchNodes_ = 0;
    matchesFound_ = 0;
    failedFiles_ = 0;
    // Each search starts every file afresh: no count, bar or node id of an earlier one.
    fileStates_.ResetAll(FileState{kPendingColour});
    for (const std::u16string& path : fileRecordList_) {
        manager_.AddSearchTask(query, path, kBinding, encoding);
    }
    if (manager_.StartSearch() != 1) {
        ShowMessageBox(kCaption, u"无法启动搜索线程!", MessageIcon::Error);
    }
}

bool ContentSearchWindow::OnSearchWindowClose() {
    if (manager_.IsBusy()) {
        ShowWindowNotice(ui_->window, u"无法退出",
                         u"当前正在搜索,不能直接关闭窗口哦,如需退出,请先停止搜索!");
        return true;
    }
    manager_.JoinWaiter(true);
    ForgetWindow();
    return false;
}

void ContentSearchWindow::ForgetWindow() {
    windowOpen_ = false;
    turnQueued_ = false;
    fileRecordList_.clear();
    fileStates_.Clear();
    feed_.Forget();
    if (ui_->timer) ui_->timer->stop();
    *ui_ = Elements{};
}

void ContentSearchWindow::OnStatusTimer() {
    if (!ui_->tree) return;
    if (std::chrono::steady_clock::now() >= nextTurn_) ApplyTreeChanges();
    ui_->tree->viewport()->update();
    if (manager_.IsBusy()) {
        SetTitle(manager_.GetSearchStatusText());
        ui_->window->update();
    }
}

bool ContentSearchWindow::ApplyTreeChanges(int64_t nodeLimit) {
    QTreeWidget* tree = ui_->tree.data();
    if (tree == nullptr) return false;
    const auto began = std::chrono::steady_clock::now();
    const TreeFeed::Turn turn = feed_.Apply(
        *tree, nodeLimit, kOpenedFileNodes,
        [this](int32_t, const QString& path) {
            return fileStates_.With(path.toStdU16String(), [](FileState& s) {
                return static_cast<int64_t>(s.matchCount) - s.matchNodes;
            });
        },
        [](int64_t more) { return ToQ(MoreMatchesText(more)); });
    if (turn.changed) {
        // The view lays its rows out again now rather than at its next paint, so that the
        // turn's cost is known: laying out a tree of many thousand rows is most of it.
        tree->doItemsLayout();
    }
    tree->viewport()->update();
    // The next turn waits as long as this one took: the window's loop spends at most half of
    // its time on the tree however large it grows, and a tree of a few rows keeps up with the
    // search at once.
    const auto cost = std::chrono::steady_clock::now() - began;
    nextTurn_ = std::chrono::steady_clock::now() + cost;
    // More than a turn's worth came meanwhile: the next turn follows then, not a timer's
    // period later, so that the tree keeps up with the search.
    if (turn.left && !turnQueued_) {
        turnQueued_ = true;
        const auto wait = std::chrono::duration_cast<std::chrono::milliseconds>(cost);
        QTimer::singleShot(wait, ui_->window, [this] {
            turnQueued_ = false;
            ApplyTreeChanges();
        });
    }
    return turn.left;
}

int32_t ContentSearchWindow::OnFileTaskStarted(std::u16string_view path) {
    countingPath_ = path;
    uncountedMatches_ = 0;
    countingOnly_ = false;
    const int32_t id = feed_.AddFileNode(ToQ(path));
    fileStates_.With(path, [id](FileState& s) { s.nodeId = id; });
    return 0;
}

int32_t ContentSearchWindow::TakeUncountedMatches(std::u16string_view path) {
    return path == countingPath_ ? std::exchange(uncountedMatches_, 0) : 0;
}

int32_t ContentSearchWindow::OnFileFailed(std::u16string_view path, std::u16string_view reason) {
    ++failedFiles_;
    const int32_t uncounted = TakeUncountedMatches(path);
    const int32_t id = fileStates_.With(path, [uncounted](FileState& s) {
        s.matchCount += uncounted;
        s.colour = kFailedColour;
        s.progress = 100.0;
        return s.nodeId;
    });
    if (id != 0) {
        // Said under the file's matches (and before the row of those left out).
        feed_.AddChildNode(id, ToQ(FailureNodeText(reason)));
        if (uncounted != 0) feed_.CountChanged(id);
    }
    return 0;
}

int32_t ContentSearchWindow::OnFileProgress(std::u16string_view path, double percent) {
    const bool finished = IsHundred(percent);
    const int32_t uncounted = TakeUncountedMatches(path);
    const auto [matches, id] = fileStates_.With(path, [&](FileState& s) {
        s.matchCount += uncounted;
        s.progress = percent;
        s.colour = finished ? kDoneColour : kPendingColour;
        return std::pair(s.matchCount, s.nodeId);
    });
    if (id == 0) return 0;
    if (uncounted != 0) feed_.CountChanged(id);
    // A file without a single match leaves the tree when it is finished.
    if (finished && matches == 0) feed_.RemoveFileNode(id);
    return 0;
}

int32_t ContentSearchWindow::OnLineMatched(std::u16string_view path, std::u16string_view group,
                                           int64_t lineNumber, std::u16string_view line) {
    ++matchesFound_;
    // Past the nodes the file gets, its matches are counted here until its next progress report.
    if (countingOnly_ && path == countingPath_) {
        ++uncountedMatches_;
        return 0;
    }
    // A node while the file and the tree have room for it; past that the match is only counted.
    const bool roomInTree = queuedMatchNodes_.load() < kMaxTreeMatchNodes;
    const auto [id, node] = fileStates_.With(path, [roomInTree](FileState& s) {
        ++s.matchCount;
        const bool node = roomInTree && s.nodeId != 0 && s.matchNodes < kMaxMatchNodes;
        if (node) ++s.matchNodes;
        return std::pair(s.nodeId, node);
    });
    if (node) {
        ++queuedMatchNodes_;
        feed_.AddChildNode(id, ToQ(MatchNodeText(lineNumber, group, line)));
    } else {
        if (id != 0) feed_.CountChanged(id);
        if (path == countingPath_) countingOnly_ = true;
    }
    return 0;
}

std::u16string ContentSearchWindow::MatchNodeText(int64_t lineNumber, std::u16string_view group,
                                                  std::u16string_view line) {
    return u"<行数>:" + DecimalText(lineNumber) + u"   <匹配条件>:" + std::u16string(group) +
           u"   <所在行内容>:" + TruncateText(line, u"...");
}

std::u16string ContentSearchWindow::MoreMatchesText(int64_t more) {
    return u"……还有" + DecimalText(more) + u"行匹配未列出";
}

std::u16string ContentSearchWindow::StoppedText(int64_t matches) {
    return u"任务已停止,已找到" + DecimalText(matches) + u"行匹配!";
}

std::u16string ContentSearchWindow::FailureNodeText(std::u16string_view reason) {
    return u"<未能搜索完>:" + std::u16string(reason);
}

std::u16string ContentSearchWindow::FinalText(bool stopped, int64_t matches, int64_t failedFiles) {
    std::u16string text = stopped ? StoppedText(matches) : u"任务已完成!";
    if (failedFiles > 0) {
        text += u"\n其中" + DecimalText(failedFiles) + u"个文件未能搜索完,原因见结果中这些文件下的说明。";
    }
    return text;
}

int32_t ContentSearchWindow::OnAllTasksDone() {
    host_.RunOnUiThread([this] {
        if (!ui_->window) return;
        // The tree is whole before the user is told the search is over. What is left goes in
        // turn by turn, the loop answering in between (taking no input), so that a large rest
        // freezes nothing.
        while (ApplyTreeChanges()) {
            QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
            if (!ui_->window) return;
        }
        SetTitle(manager_.GetSearchStatusText());
        ui_->window->repaint();
        ShowMessageBox(kCaption,
                       FinalText(stoppedByUser_, matchesFound_.load(), failedFiles_.load()),
                       MessageIcon::None);
    });
    return 0;
}

}  // namespace tolvane::contentscan
