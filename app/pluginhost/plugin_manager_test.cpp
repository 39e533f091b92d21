#include "app/pluginhost/plugin_manager.h"

#include <gtest/gtest.h>

#include <elf.h>
#include <fcntl.h>
#include <link.h>
#include <stdlib.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "app/pluginhost/host_test_util.h"
#include "app/pluginhost/row_events.h"
#include "platform/file_trust.h"
#include "platform/library_file.h"
#include "platform/message_box.h"
#include "platform/text_codec.h"
#include "util/temp_folder.h"

namespace tolvane {
namespace {

// The fixture plug-ins the build put into tests/plugins.
std::u16string FixtureFolder() {
    const char* folder = std::getenv("TOLVANE_TEST_PLUGINS");
    return folder != nullptr ? Utf8ToUtf16(folder) + u"/" : std::u16string();
}

std::u16string FileName(const std::u16string& path) {
    return path.substr(path.rfind(u'/') + 1);
}

std::vector<std::u16string> StoreNames() {
    std::vector<std::u16string> names;
    std::lock_guard<std::mutex> hold(ExtraRowStore.lock);
    for (const auto& row : ExtraRowStore.rows) names.push_back(row.mark + u"|" + row.名称);
    return names;
}

class PluginManagerTest : public ::testing::Test {
  protected:
    void SetUp() override {
        testing_util::ResetHostState();
        SetHostWindow(window);
        TakeUntrustedFileNotes();  // each test looks at its own
        ASSERT_FALSE(FixtureFolder().empty()) << "TOLVANE_TEST_PLUGINS is not set";
    }
    void TearDown() override {
        manager.UnloadPlugins();
        // The callbacks belonged to the libraries just unloaded.
        testing_util::ResetHostState();
        SetHostWindow(nullptr);
    }

    testing_util::TestUiThread ui;
    std::shared_ptr<testing_util::FakeHostWindow> window =
        std::make_shared<testing_util::FakeHostWindow>();
    MessageBoxRecorder boxes;
    PluginManager manager;
};

TEST_F(PluginManagerTest, LoadsEveryLibraryOfTheFolderInNameOrder) {
    testing::internal::CaptureStderr();
    manager.LoadPlugins(FixtureFolder());
    const std::string said = testing::internal::GetCapturedStderr();
    std::vector<std::u16string> files;
    for (const PluginLibrary& library : manager.libraries()) files.push_back(FileName(library.path()));
    // sub/nested.so is not loaded: subfolders are not entered.
    ASSERT_EQ(files, (std::vector<std::u16string>{u"bad.so", u"null_info.so", u"twin_a.so",
                                                   u"twin_b.so", u"valid.so"}));
    EXPECT_EQ(manager.libraries()[0].module(), nullptr);
    for (size_t i = 1; i < files.size(); ++i) EXPECT_NE(manager.libraries()[i].module(), nullptr);

    KeyValueList& infos = manager.infos();
    ASSERT_EQ(infos.Count(), 5);
    EXPECT_EQ(infos.GetText(0, u"插件名称"), kInvalidPluginName);
    EXPECT_EQ(infos.GetText(0, u"简介"), kInvalidPluginDescription);
    std::vector<std::u16string> keys;
    EXPECT_EQ(infos.GetTableAt(1).GetKeys(keys), 0);  // GetPlugInfo returned null

    KeyValueTable valid = infos.GetTableAt(4);
    EXPECT_EQ(valid.GetText(u"插件名称"), u"Valid fixture");
    EXPECT_EQ(valid.GetText(u"简介"), u"Adds one row");
    EXPECT_EQ(valid.GetText(u"插件唯一标记"), u"{fixture-valid}");
    EXPECT_EQ(valid.GetBytes(u"图标"), (ByteBuffer{0x89, 'P', 'N', 'G'}));
    const TaggedValue* version = valid.GetValue(u"SDK版本");
    ASSERT_NE(version, nullptr);

    // The later of two libraries with one mark wins the index; the events stay with the first,
    // and the error output says so.
    EXPECT_EQ(manager.marks().at(u"{fixture-twin}"), 3);
    EXPECT_NE(said.find("twin_b.so announces the mark {fixture-twin}, which a plug-in loaded "
                        "before it holds"),
              std::string::npos)
        << said;
    EXPECT_EQ(manager.marks().at(u"{fixture-valid}"), 4);
    EXPECT_EQ(manager.marks().at(u""), 1);
    EXPECT_EQ(boxes.Count(), 0u);  // every id the SDK asked for was known
}

TEST_F(PluginManagerTest, LoadedPluginsHearEventsAndAddRows) {
    manager.LoadPlugins(FixtureFolder());
    // null_info (search), twin_a (search; twin_b was refused the same pair), valid (all seven).
    EXPECT_EQ(SubscriptionCount(), 9u);

    SetQueryText(u"abc");
    DispatchSearchEvent(QuerySerial.load(), u"abc");
    EXPECT_EQ(StoreNames(),
              (std::vector<std::u16string>{u"{fixture-null}|from null", u"{fixture-twin}|twin_a",
                                           u"{fixture-valid}|found abc"}));

    DispatchContextMenu(QuerySerial.load(), nullptr);
    EXPECT_EQ(window->menuItems, (std::vector<std::u16string>{u"valid item"}));

    manager.UnloadPlugins();
    EXPECT_TRUE(manager.libraries().empty());
    EXPECT_EQ(manager.infos().Count(), 5);  // the information stays
    // Their code is gone: no event may reach them any more.
    EXPECT_EQ(SubscriptionCount(), 0u);
    DispatchSearchEvent(QuerySerial.load(), u"abc");
    DispatchContextMenu(QuerySerial.load(), nullptr);
}

// A folder of its own with copies of the valid fixture, removed at the end.
class OwnFolder {
  public:
    std::string Copy(const std::string& name, std::filesystem::perms mode) const {
        const std::string to = folder_.Path(name);
        std::filesystem::copy_file(Utf16ToUtf8(FixtureFolder()) + "valid.so", to);
        std::filesystem::permissions(to, mode);
        return to;
    }
    std::string path() const { return folder_.path().string(); }

  private:
    TempFolder folder_{"tolvane_plugins"};
};

TEST_F(PluginManagerTest, OnlyLibrariesNoOtherUserCouldWriteAreLoaded) {
    using std::filesystem::perms;
    const perms kOwnerOnly = perms::owner_all | perms::group_read | perms::group_exec |
                             perms::others_read | perms::others_exec;
    OwnFolder folder;
    std::filesystem::permissions(folder.path(), kOwnerOnly);
    folder.Copy("a.so", kOwnerOnly);
    folder.Copy("b.so", perms::all);  // 0666 and more: anyone may change it
    std::filesystem::create_symlink(Utf16ToUtf8(FixtureFolder()) + "valid.so",
                                    folder.path() + "/c.so");          // leads outside
    std::filesystem::create_symlink(folder.path() + "/a.so", folder.path() + "/d.so");  // inside
    manager.LoadPlugins(Utf8ToUtf16(folder.path()) + u"/");

    std::vector<std::u16string> loaded;
    for (const PluginLibrary& library : manager.libraries()) {
        if (library.module() != nullptr) loaded.push_back(FileName(library.path()));
    }
    EXPECT_EQ(loaded, (std::vector<std::u16string>{u"a.so", u"d.so"}));
    std::vector<std::u16string> refused;
    for (const auto& r : manager.refused()) refused.push_back(FileName(r.path) + u" " + r.reason);
    EXPECT_EQ(refused, (std::vector<std::u16string>{u"b.so 文件可被其他用户修改",
                                                    u"c.so 链接指向所在目录之外"}));
    EXPECT_EQ(manager.infos().GetText(1, u"插件名称"), kInvalidPluginName);
    // Each refusal is noted once for the program's notice.
    const std::vector<std::u16string> notes = TakeUntrustedFileNotes();
    ASSERT_EQ(notes.size(), 2u);
    EXPECT_NE(notes[0].find(u"b.so: 文件可被其他用户修改"), std::u16string::npos);
    manager.UnloadPlugins();

    // A folder anyone may write to: nothing in it is loaded.
    // Nor is any file in it opened: what is in such a folder may be anything (a device, say).
    std::filesystem::permissions(folder.path(), perms::all);
    const Descriptor watch(inotify_init1(IN_NONBLOCK | IN_CLOEXEC));
    ASSERT_GE(watch.get(), 0);
    ASSERT_GE(inotify_add_watch(watch.get(), folder.path().c_str(), IN_OPEN), 0);
    PluginManager open;
    open.LoadPlugins(Utf8ToUtf16(folder.path()));
    alignas(inotify_event) char events[4096];
    std::vector<std::string> opened;
    for (ssize_t n; (n = read(watch.get(), events, sizeof events)) > 0;) {
        for (ssize_t at = 0; at < n;) {
            const auto* event = reinterpret_cast<const inotify_event*>(events + at);
            if (event->len > 0) opened.emplace_back(event->name);
            at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
        }
    }
    EXPECT_EQ(errno, EAGAIN);
    EXPECT_EQ(opened, std::vector<std::string>{});
    for (const PluginLibrary& library : open.libraries()) EXPECT_EQ(library.module(), nullptr);
    ASSERT_EQ(open.refused().size(), 4u);
    EXPECT_EQ(open.refused()[0].reason, u"所在目录可被其他用户修改");
    // Files of a user other than the one the program runs as (and not root's).
    if (geteuid() != 0) {
        std::filesystem::permissions(folder.path(), kOwnerOnly);
        PluginManager other;
        other.LoadPlugins(Utf8ToUtf16(folder.path()), geteuid() + 1);
        ASSERT_FALSE(other.refused().empty());
        EXPECT_EQ(other.refused()[0].reason, u"所在目录属于其他用户");
    }
    TakeUntrustedFileNotes();
}

// Damaged files, made from a real plug-in: none reaches the loader (a copy cut short used to end
// the process with SIGBUS), each is named with its reason, and the whole library beside them
// still loads.
TEST_F(PluginManagerTest, DamagedLibrariesAreSkippedAndNamed) {
    const std::string fixture = Utf16ToUtf8(FixtureFolder()) + "valid.so";
    std::string library;
    {
        std::ifstream in(fixture, std::ios::binary);
        library.assign(std::istreambuf_iterator<char>(in), {});
    }
    ASSERT_GT(library.size(), 8192u);
    const auto patched = [&library](size_t offset, std::string bytes) {
        std::string copy = library;
        copy.replace(offset, bytes.size(), bytes);
        return copy;
    };
    struct Case {
        const char* name;
        std::string bytes;
        std::u16string reason;
    };
    const std::vector<Case> cases = {
        {"a_empty.so", "", u"不是ELF库"},
        {"b_text.so", "This is a text file, not a library.\n", u"不是ELF库"},
        {"c_ident_only.so", library.substr(0, 16), u"文件不完整或已损坏"},
        {"d_cut_4096.so", library.substr(0, 4096), u"文件不完整或已损坏"},
        {"e_cut_half.so", library.substr(0, library.size() / 2), u"文件不完整或已损坏"},
        {"f_cut_last_byte.so", library.substr(0, library.size() - 1), u"文件不完整或已损坏"},
        // AArch64
        {"g_other_machine.so", patched(18, std::string("\xB7\x00", 2)), u"不是本机的ELF库"},
        {"h_32_bit.so", patched(4, "\x01"), u"不是本机的ELF库"},
        {"i_program.so", patched(16, std::string("\x02\x00", 2)), u"不是共享库"},  // ET_EXEC
    };
    OwnFolder folder;
    std::filesystem::permissions(folder.path(), std::filesystem::perms::owner_all);
    for (const Case& c : cases) {
        std::ofstream(folder.path() + "/" + c.name, std::ios::binary) << c.bytes;
        std::filesystem::permissions(folder.path() + "/" + c.name,
                                     std::filesystem::perms::owner_read |
                                         std::filesystem::perms::owner_write);
    }
    folder.Copy("z_whole.so", std::filesystem::perms::owner_read);
    manager.LoadPlugins(Utf8ToUtf16(folder.path()));

    ASSERT_EQ(manager.libraries().size(), cases.size() + 1);
    EXPECT_NE(manager.libraries().back().module(), nullptr);
    EXPECT_EQ(manager.infos().GetText(static_cast<int32_t>(cases.size()), u"插件名称"),
              u"Valid fixture");
    ASSERT_EQ(manager.refused().size(), cases.size());
    const std::vector<std::u16string> notes = TakeUntrustedFileNotes();
    ASSERT_EQ(notes.size(), cases.size());
    for (size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(cases[i].name);
        EXPECT_EQ(manager.libraries()[i].module(), nullptr);
        EXPECT_EQ(manager.infos().GetText(static_cast<int32_t>(i), u"插件名称"), kInvalidPluginName);
        EXPECT_EQ(FileName(manager.libraries()[i].path()), Utf8ToUtf16(cases[i].name));
        EXPECT_EQ(manager.refused()[i].path, manager.libraries()[i].path());
        EXPECT_EQ(manager.refused()[i].reason, cases[i].reason);
        EXPECT_EQ(notes[i], manager.refused()[i].path + u": " + cases[i].reason);
    }
}

// A plug-in that loads first and subscribes under the mark another one announces later loses
// those subscriptions when the other announces it: the other's row comes, the first's does not.
TEST_F(PluginManagerTest, AMarkBelongsToTheLibraryThatAnnouncedIt) {
    OwnFolder folder;
    std::filesystem::permissions(folder.path(), std::filesystem::perms::owner_all);
    std::filesystem::copy_file(Utf16ToUtf8(FixtureFolder()) + "../probe/probe.so",
                               folder.path() + "/a_probe.so");
    folder.Copy("b_valid.so", std::filesystem::perms::owner_read);
    setenv("TOLVANE_PROBE", "foreign-mark", 1);
    setenv("TOLVANE_PROBE_MARK", "{fixture-valid}", 1);
    manager.LoadPlugins(Utf8ToUtf16(folder.path()));
    unsetenv("TOLVANE_PROBE");
    unsetenv("TOLVANE_PROBE_MARK");
    ASSERT_EQ(manager.libraries().size(), 2u);
    ASSERT_NE(manager.libraries()[0].module(), nullptr);
    SetQueryText(u"abc");
    DispatchSearchEvent(QuerySerial.load(), u"abc");
    EXPECT_EQ(StoreNames(), (std::vector<std::u16string>{u"{fixture-valid}|found abc"}));
}

// The C probe, linked with lld: all its writable data is .bss, so its last loadable segment has
// no bytes in the file. The loader maps it as memory alone; the check must let it through.
TEST_F(PluginManagerTest, ALibraryWhoseLastSegmentIsMemoryAloneLoads) {
    const std::string probe = Utf16ToUtf8(FixtureFolder()) + "../probe/probe.so";
    std::string bytes;
    {
        std::ifstream in(probe, std::ios::binary);
        bytes.assign(std::istreambuf_iterator<char>(in), {});
    }
    ASSERT_GT(bytes.size(), sizeof(ElfW(Ehdr)));
    ElfW(Ehdr) header;
    std::memcpy(&header, bytes.data(), sizeof header);
    ElfW(Phdr) last{};
    for (int i = 0; i < header.e_phnum; ++i) {
        ElfW(Phdr) segment;
        std::memcpy(&segment, bytes.data() + header.e_phoff + i * sizeof segment, sizeof segment);
        if (segment.p_type == PT_LOAD) last = segment;
    }
    if (last.p_filesz != 0) GTEST_SKIP() << "the probe was linked without lld (scripts/deps.sh)";
    ASSERT_GT(last.p_memsz, 0u);

    OwnFolder folder;
    std::filesystem::permissions(folder.path(), std::filesystem::perms::owner_all);
    std::filesystem::copy_file(probe, folder.path() + "/probe.so");
    manager.LoadPlugins(Utf8ToUtf16(folder.path()));
    EXPECT_TRUE(manager.refused().empty());
    ASSERT_EQ(manager.libraries().size(), 1u);
    EXPECT_NE(manager.libraries()[0].module(), nullptr);
    EXPECT_EQ(manager.infos().GetText(0, u"插件名称"), u"Probe");
}

// What is kept loaded is the file that was checked: another library that takes its name between
// the check and the load is seen as the object the loader mapped, and unloaded.
TEST_F(PluginManagerTest, AFileThatTookTheNameAfterTheCheckIsNotKept) {
    OwnFolder folder;
    const std::string path = folder.Copy("a.so", std::filesystem::perms::owner_read);
    const CheckedLibraryFile checked(Utf8ToUtf16(path));
    ASSERT_EQ(checked.Reason(), u"");
    EXPECT_EQ(UntrustedOpenFileReason(checked.Fd(), geteuid()), u"");
    EXPECT_EQ(UntrustedOpenFileReason(checked.Fd(), geteuid() + 1),
              geteuid() == 0 ? u"" : u"文件属于其他用户");
    PluginLibrary same;
    ASSERT_TRUE(same.Load(Utf8ToUtf16(path)));
    EXPECT_EQ(checked.LoadedReason(same.module()), u"");
    same.Unload();

    std::filesystem::copy_file(Utf16ToUtf8(FixtureFolder()) + "twin_a.so", folder.path() + "/new.so");
    std::filesystem::rename(folder.path() + "/new.so", path);
    PluginLibrary other;
    ASSERT_TRUE(other.Load(Utf8ToUtf16(path)));
    EXPECT_EQ(checked.LoadedReason(other.module()), u"加载的不是检查过的文件");
    other.Unload();
    EXPECT_EQ(checked.LoadedReason(nullptr), u"无法确认加载的文件");
}

// A plug-in that finds the library it ships beside it through "$ORIGIN" loads (the helper, no
// plug-in, is kept quietly); one whose library is missing is named with the loader's words.
TEST_F(PluginManagerTest, APluginFindsItsLibraryBesideItAndALoaderRefusalIsNamed) {
    const char* built = std::getenv("TOLVANE_TEST_ORIGIN");
    ASSERT_NE(built, nullptr) << "TOLVANE_TEST_ORIGIN is not set";
    OwnFolder folder;
    std::filesystem::permissions(folder.path(), std::filesystem::perms::owner_all);
    for (const char* name : {"origin.so", "liboriginhelper.so"})
        std::filesystem::copy_file(std::string(built) + "/" + name, folder.path() + "/" + name);
    manager.LoadPlugins(Utf8ToUtf16(folder.path()));
    EXPECT_TRUE(manager.refused().empty());
    ASSERT_EQ(manager.libraries().size(), 2u);
    EXPECT_EQ(FileName(manager.libraries()[1].path()), u"origin.so");
    EXPECT_EQ(manager.infos().GetText(1, u"插件名称"), u"Found beside me");
    EXPECT_EQ(manager.infos().GetText(0, u"插件名称"), kInvalidPluginName);
    manager.UnloadPlugins();

    std::filesystem::remove(folder.path() + "/liboriginhelper.so");
    PluginManager alone;
    alone.LoadPlugins(Utf8ToUtf16(folder.path()));
    ASSERT_EQ(alone.refused().size(), 1u);
    EXPECT_EQ(alone.refused()[0].reason.rfind(u"无法加载: ", 0), 0u) << Utf16ToUtf8(alone.refused()[0].reason);
    EXPECT_NE(alone.refused()[0].reason.find(u"liboriginhelper.so"), std::u16string::npos);
    EXPECT_EQ(TakeUntrustedFileNotes().size(), 1u);
}

// A read the system fails is no answer about the file's contents: the library is refused as
// unreadable, not as something other than a library or as damaged. The descriptor opened for
// writing only is a whole library whose every read fails (EBADF).
TEST_F(PluginManagerTest, ALibraryWhoseReadFailsIsUnreadable) {
    OwnFolder folder;
    const std::string path = folder.Copy("a.so", std::filesystem::perms::owner_all);
    const Descriptor readable(open(path.c_str(), O_RDONLY | O_CLOEXEC));
    ASSERT_GE(readable.get(), 0);
    EXPECT_EQ(UnloadableOpenLibraryReason(readable.get()), u"");
    const Descriptor writeOnly(open(path.c_str(), O_WRONLY | O_CLOEXEC));
    ASSERT_GE(writeOnly.get(), 0);
    EXPECT_EQ(UnloadableOpenLibraryReason(writeOnly.get()), u"无法读取文件");
}

TEST_F(PluginManagerTest, AMissingFolderLoadsNothing) {
    manager.LoadPlugins(FixtureFolder() + u"no-such-folder/");
    EXPECT_TRUE(manager.libraries().empty());
    EXPECT_EQ(boxes.Count(), 0u);
}

}  // namespace
}  // namespace tolvane
