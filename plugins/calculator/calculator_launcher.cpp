/*
 * Finds and starts the desktop's calculator. g_launcher holds the installed launcher, a
 * DesktopCalculator unless replaced. That launcher looks through PATH for the first name of
 * kCalculators that is an executable regular file and starts it detached through QProcess.
 * SetCalculatorLauncher swaps the launcher, with null bringing back a new DesktopCalculator, and
 * CurrentCalculatorLauncher reads it.
 */
#include "plugins/calculator/calculator_launcher.h"

#include <sys/stat.h>
#include <unistd.h>

#include <QFile>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <cstdlib>
#include <utility>

#include "util/installed_service.h"

namespace tolvane::calculator {

namespace {

constexpr const char* kCalculators[] = {
    "gnome-calculator", "kcalc", "qalculate-gtk", "qalculate-qt", "galculator",
    "mate-calc",        "speedcrunch", "xcalc",
};

class DesktopCalculator final : public CalculatorLauncher {
  public:
    bool Launch() override {
        // An unset PATH is searched as an empty list, which yields no program, so Launch returns
        // false.
        const char* searchPath = std::getenv("PATH");
        const std::string program =
            FindProgramInPath(searchPath ? searchPath : "", DesktopCalculatorNames());
        return !program.empty() && StartDetached(program, {});
    }
};

InstalledService<CalculatorLauncher> g_launcher{std::make_shared<DesktopCalculator>()};

bool IsExecutableFile(const std::string& path) {
    struct stat info {};
    // stat follows symbolic links, so a link to a program counts. S_ISREG rules out folders of
    // that name, and access checks execute permission for the real user.
    return stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) && access(path.c_str(), X_OK) == 0;
}

}  // namespace

std::shared_ptr<CalculatorLauncher> SetCalculatorLauncher(
    std::shared_ptr<CalculatorLauncher> launcher) {
    if (!launcher) launcher = std::make_shared<DesktopCalculator>();
    return g_launcher.Set(std::move(launcher));
}

std::shared_ptr<CalculatorLauncher> CurrentCalculatorLauncher() {
    return g_launcher.Get();
}

std::span<const char* const> DesktopCalculatorNames() {
    return kCalculators;
}

std::string FindProgramInPath(std::string_view searchPath, std::span<const char* const> names) {
    // Names form the outer loop, so a preferred name in a late folder beats a later name in an
    // early folder.
    for (const char* name : names) {
        size_t start = 0;
        // The `<=` also visits the entry after the last ":". For example, "/a:" yields "/a" and
        // then an empty entry at start 3, and an empty PATH yields one empty entry; empty entries
        // are skipped below.
        while (start <= searchPath.size()) {
            size_t end = searchPath.find(':', start);
            if (end == std::string_view::npos) end = searchPath.size();
            std::string folder(searchPath.substr(start, end - start));
            start = end + 1;
            if (folder.empty() || folder.front() != '/') continue;
            // A slash is added only when the entry lacks one, so "/usr/bin" and "/usr/bin/" both
            // give "/usr/bin/<name>".
            if (folder.back() != '/') folder += '/';
            std::string candidate = folder + name;
            if (IsExecutableFile(candidate)) return candidate;
        }
    }
    return {};
}

bool StartDetached(const std::string& program, const std::vector<std::string>& arguments) {
    // A relative program would be looked up by QProcess itself, so only absolute paths get
    // through.
    if (program.empty() || program.front() != '/') return false;
    QStringList list;
    for (const std::string& argument : arguments)
        list.push_back(QFile::decodeName(QByteArray::fromStdString(argument)));
    // QProcess starts it in a session of its own through an intermediate process that is reaped
    // at once, and reports whether the program itself could be executed.
    return QProcess::startDetached(QFile::decodeName(QByteArray::fromStdString(program)), list);
}

}  // namespace tolvane::calculator
