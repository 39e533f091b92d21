// The program's early ends and its ordered exit, run as the real program in a program folder of
// its own, with a home folder of its own and the offscreen platform. Message boxes are written
// to a log (the program's test hook) instead of waiting for a click.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QDeadlineTimer>
#include <QThread>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>

#include "app/index/build/test_tree.h"
#include "platform/shared_resources_test_util.h"

extern char** environ;

namespace tolvane {
namespace {

namespace fs = std::filesystem;

std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

class ProgramTest : public ::testing::Test {
  protected:
    void SetUp() override {
        tree_.Folder("home");
        tree_.Folder("run", 0700);
        tree_.Folder("index/docs");
        tree_.File("index/docs/report.txt");
        std::ofstream(tree_.Path("lsan.supp")) << "leak:libdbus-1.so\nleak:libfontconfig.so\n";
        Folder("prog");
    }
    void TearDown() override {
        for (const pid_t pid : running_) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
    }

    // A program folder as the build writes it: the program (linked, not copied, where the file
    // system allows), its UI files and an empty Config folder.
    void Folder(const std::string& name) {
        program_ = tree_.Path(name);
        const fs::path built(TOLVANE_PROGRAM);
        fs::create_directories(program_ + "/Config");
        std::error_code linked;
        fs::create_hard_link(built, program_ + "/Tolvane", linked);
        if (linked) fs::copy_file(built, program_ + "/Tolvane");
        fs::copy(built.parent_path() / "UI", program_ + "/UI", fs::copy_options::recursive);
    }

    pid_t Spawn(const std::vector<std::string>& arguments = {}) {
        std::vector<std::string> env = {
            "PATH=/usr/bin:/bin",
            "HOME=" + tree_.Path("home"),
            "QT_QPA_PLATFORM=offscreen",
            "TOLVANE_TEST_MESSAGE_LOG=" + tree_.Path("messages.log"),
            "TOLVANE_TEST_INDEX_ROOTS=" + tree_.Path("index"),
            "LSAN_OPTIONS=suppressions=" + tree_.Path("lsan.supp"),
        };
        if (runtimeFolder_) env.push_back("XDG_RUNTIME_DIR=" + *runtimeFolder_);
        for (const char* keep : {"ASAN_OPTIONS", "UBSAN_OPTIONS"}) {
            if (const char* value = std::getenv(keep)) env.push_back(std::string(keep) + "=" + value);
        }
        std::vector<std::string> args = launcher_;
        args.push_back(program_ + "/Tolvane");
        args.insert(args.end(), arguments.begin(), arguments.end());
        std::vector<char*> argv;
        for (std::string& a : args)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        std::vector<char*> envp;
        for (std::string& e : env)
            envp.push_back(e.data());
        envp.push_back(nullptr);
        // The error output of every start, one after the other.
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 2, tree_.Path("stderr.log").c_str(),
                                         O_WRONLY | O_CREAT | O_APPEND, 0600);
        pid_t pid = -1;
        EXPECT_EQ(posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data()), 0);
        posix_spawn_file_actions_destroy(&actions);
        running_.push_back(pid);
        return pid;
    }

    // The exit code; -1 when the process had not ended within the time-out.
    int Wait(pid_t pid, int timeoutMs = 60000) {
        QDeadlineTimer deadline(timeoutMs);
        for (;;) {
            int status = 0;
            const pid_t done = waitpid(pid, &status, WNOHANG);
            if (done == pid) {
                std::erase(running_, pid);
                return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            }
            if (deadline.hasExpired()) return -1;
            QThread::msleep(20);
        }
    }

    bool Running(pid_t pid) {
        int status = 0;
        return waitpid(pid, &status, WNOHANG) == 0;
    }

    // Waits until the program started last has written its database, while it works (a loaded
    // machine slows it down); false once it has stopped working without.
    bool WaitForDatabase() {
        return tolvane::testing::WaitWhileWorking(
            [&] {
                if (fs::exists(Database())) return true;
                QThread::msleep(20);
                return false;
            },
            std::chrono::seconds(15), std::chrono::seconds(600), running_.back());
    }

    std::string Database() const { return tree_.Path("home/.local/share/Tolvane/lunq_1.0.db"); }
    std::string Messages() const { return ReadFile(tree_.Path("messages.log")); }

    testing::TempTree tree_;
    std::optional<std::string> runtimeFolder_ = tree_.Path("run");  // none: not set
    std::vector<std::string> launcher_;  // runs the program (its path and switches come after)
    std::string program_;
    std::vector<pid_t> running_;
};

TEST_F(ProgramTest, AutoStartIsRegisteredWithTheQuotedPathAndTheProgramEnds) {
    Folder("my programs");  // a blank in the program's folder
    EXPECT_EQ(Wait(Spawn({"-kjzqd=true"})), 0);
    const std::string entry = ReadFile(tree_.Path("home/.config/autostart/Tolvane.desktop"));
    EXPECT_NE(entry.find("\nExec=\"" + program_ + "/Tolvane\" -zqd=true\n"), std::string::npos)
        << entry;
    EXPECT_EQ(Messages(), "");
    EXPECT_FALSE(fs::exists(Database()));  // nothing else ran
}

TEST_F(ProgramTest, ASecondInstanceSaysSoAndEndsTheFirstEndsInOrderOnASignal) {
    const pid_t first = Spawn();
    ASSERT_TRUE(WaitForDatabase());
    EXPECT_EQ(Wait(Spawn()), 0);
    EXPECT_EQ(Messages(),
              "2\t信息:\t程序已经运行,不可重复运行,请按下鼠标中键激活,或者再托盘菜单中双击!\n");
    ASSERT_TRUE(Running(first));
    // The session ending the program goes through the exit command.
    kill(first, SIGTERM);
    EXPECT_EQ(Wait(first), 0);
    // The index of the fixture tree was saved (names are stored as UTF-16LE).
    const std::string name("r\0e\0p\0o\0r\0t\0.\0t\0x\0t\0", 20);
    EXPECT_NE(ReadFile(Database()).find(name), std::string::npos);
    // The settings were written at start-up: the default text, then the window size.
    EXPECT_NE(ReadFile(program_ + "/Config/设置.json").find("窗口尺寸"), std::string::npos);
}

// Whatever runtime folder each start sees, a second start while the first runs says so and
// ends: without one, or one the lock cannot be made in (missing), the private folder holds the
// single-instance lock; and two starts that see different folders (one set, one not), which
// would each lock a folder of their own, meet at the lock beside the database.
TEST_F(ProgramTest, ASecondStartEndsWhateverRuntimeFolderEitherSees) {
    using Folder = std::optional<std::string>;
    const Folder run = tree_.Path("run");
    const Folder gone = tree_.Path("gone");
    const struct Case {
        Folder first;
        Folder second;
    } cases[] = {{Folder(), Folder()}, {gone, gone}, {run, Folder()}, {Folder(), run}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.first.value_or("not set") + " then " + c.second.value_or("not set"));
        runtimeFolder_ = c.first;
        fs::remove(Database());  // written by the first start once it holds the lock
        const pid_t first = Spawn();
        ASSERT_TRUE(WaitForDatabase());
        std::ofstream(tree_.Path("messages.log"), std::ios::trunc);
        runtimeFolder_ = c.second;
        EXPECT_EQ(Wait(Spawn()), 0);
        EXPECT_EQ(Messages(),
                  "2\t信息:\t程序已经运行,不可重复运行,请按下鼠标中键激活,或者再托盘菜单中双击!\n");
        ASSERT_TRUE(Running(first));
        kill(first, SIGTERM);
        EXPECT_EQ(Wait(first), 0);
    }
    EXPECT_TRUE(fs::is_regular_file(Database() + ".lock"));
}

// An end whose save failed says so with a status of its own: here the program may write no
// file past 8 KiB (a full disk for the database, which the many names make larger; the
// settings fit), so the build's save and the end's both fail.
TEST_F(ProgramTest, AnEndWhoseSaveFailedHasAStatusOfItsOwn) {
    for (int i = 0; i < 300; ++i)
        tree_.File("index/docs/a_name_long_enough_to_make_the_database_large_" + std::to_string(i));
    launcher_ = {"/usr/bin/prlimit", "--fsize=8192"};
    // An ignored signal stays ignored in the program: a write past the limit fails with EFBIG
    // instead of ending it.
    const auto before = signal(SIGXFSZ, SIG_IGN);
    const pid_t pid = Spawn({"-zqd=true"});
    signal(SIGXFSZ, before);
    ASSERT_TRUE(tolvane::testing::WaitWhileWorking(
        [&] {
            if (ReadFile(tree_.Path("stderr.log")).find("could not write the index") !=
                std::string::npos)
                return true;
            QThread::msleep(20);
            return false;
        },
        std::chrono::seconds(15), std::chrono::seconds(600), pid));
    kill(pid, SIGTERM);
    EXPECT_EQ(Wait(pid), 4);
    EXPECT_NE(ReadFile(tree_.Path("stderr.log")).find("exit status 4"), std::string::npos);
    EXPECT_FALSE(fs::exists(Database()));
}

TEST_F(ProgramTest, AnUnparseableSettingsFileEndsTheProgram) {
    const std::string broken = "{\"搜索设置\":{";
    std::ofstream(program_ + "/Config/设置.json") << broken;
    EXPECT_EQ(Wait(Spawn()), 0);
    EXPECT_EQ(Messages(), "3\t加载失败:\t配置文件加载失败:" + program_ + "/Config/设置.json\n");
    EXPECT_EQ(ReadFile(program_ + "/Config/设置.json"), broken);
    EXPECT_FALSE(fs::exists(Database()));
}

TEST_F(ProgramTest, WithoutItsWindowLayoutTheProgramStillRunsTheEngine) {
    fs::remove(program_ + "/UI/窗口.xml");
    const pid_t pid = Spawn({"-zqd=true"});
    ASSERT_TRUE(WaitForDatabase());
    EXPECT_EQ(Messages(), "3\t信息:\t窗口加载失败!\n");
    kill(pid, SIGTERM);
    EXPECT_EQ(Wait(pid), 0);
}

}  // namespace
}  // namespace tolvane
