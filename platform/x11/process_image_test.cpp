/*
 * Tests the loader-name check and the ".exe" pick on fixed cases. It then checks ProcessImagePath
 * on the test process itself and on IDs that name no process. Last, a child runs a copy of sleep
 * under a Wine loader's name, with a Windows path as argument 0, and the result must be that
 * Windows path.
 */
#include "platform/x11/process_image.h"
#include "util/temp_folder.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>

namespace tolvane {
namespace {

TEST(ProcessImageTest, WineLoadersAndTheWindowsProgramOfACommandLine) {
    for (const char* loader : {"/usr/bin/wine", "/usr/lib/wine/wine64", "wine-preloader",
                               "/opt/wine/bin/wine64-preloader"})
        EXPECT_TRUE(IsWineLoader(loader)) << loader;
    // "winecfg" and "wineserver" start with "wine" but must not match, since the whole file name
    // is compared.
    for (const char* other : {"/usr/bin/winecfg", "/usr/bin/wineserver", "/usr/bin/gedit", ""})
        EXPECT_FALSE(IsWineLoader(other)) << other;

    struct Case {
        std::vector<std::string> args;
        std::string program;
    };
    // These cases cover the loader path before the program, an upper-case ".EXE" chosen over a
    // later "a.exe", a ".msi" that does not count, and no arguments.
    const Case cases[] = {
        {{"C:\\windows\\notepad.exe"}, "C:\\windows\\notepad.exe"},
        {{"/usr/lib/wine/wine64", "Z:\\home\\u\\App.EXE", "a.exe"}, "Z:\\home\\u\\App.EXE"},
        {{"wine", "/home/u/.wine/drive_c/Program Files/Foo/foo.exe", "/q"},
         "/home/u/.wine/drive_c/Program Files/Foo/foo.exe"},
        {{"wine", "setup.msi"}, ""},
        {{}, ""},
    };
    for (const Case& c : cases) EXPECT_EQ(WindowsProgramOf(c.args), c.program);
}

TEST(ProcessImageTest, AProcessIsNamedByItsExecutableOrUnderWineByItsWindowsProgram) {
    EXPECT_EQ(ProcessImagePath(getpid()), std::filesystem::read_symlink("/proc/self/exe"));
    EXPECT_EQ(ProcessImagePath(0), "");
    EXPECT_EQ(ProcessImagePath(-5), "");

    // A copy of sleep under a Wine loader's name, whose command line names a Windows program, as
    // Wine's loader leaves it.
    const TempFolder own("tolvane-wine");
    const std::filesystem::path& folder = own.path();
    const std::filesystem::path loader = folder / "wine64-preloader";
    std::filesystem::copy_file("/bin/sleep", loader,
                               std::filesystem::copy_options::overwrite_existing);
    // The pipe tells the parent when the exec has happened. Its write end is close-on-exec in the
    // child, so the parent's read gets end of file only after the exec (or the child's exit). Then
    // the cmdline read is the sleep copy's and not the forked test's.
    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    const pid_t child = fork();
    if (child == 0) {
        close(ready[0]);
        char arg0[] = "C:\\Program Files\\Notepad++\\notepad++.exe";
        // "30" keeps sleep running for 30 seconds, well past the check.
        char arg1[] = "30";
        char* argv[] = {arg0, arg1, nullptr};
        fcntl(ready[1], F_SETFD, FD_CLOEXEC);
        execv(loader.c_str(), argv);
        // When the exec fails, the child leaves with _exit and never runs the rest of the test.
        _exit(127);
    }
    // The parent closes its own write end, or its read would never see end of file.
    close(ready[1]);
    char byte = 0;
    EXPECT_EQ(read(ready[0], &byte, 1), 0);  // closed by the exec
    close(ready[0]);
    EXPECT_EQ(ProcessImagePath(child), "C:\\Program Files\\Notepad++\\notepad++.exe");
    // The child is stopped and reaped, so no sleeping process outlives the test.
    kill(child, SIGTERM);
    waitpid(child, nullptr, 0);
}

}  // namespace
}  // namespace tolvane
