// The desktop's MIME database as a ClassRegistry: Qt's MIME database for the globs (extension
// to type), GIO for the default application of each type (the freedesktop rules for
// mimeapps.list and .desktop files).
#include <gio/gio.h>
#include <limits.h>
#include <stdlib.h>

#include <QMimeDatabase>
#include <map>
#include <set>

#include "platform/text_codec.h"
#include "platform/x11/class_registry.h"

namespace tolvane {
namespace {

// The absolute path of the file a command's program runs, symbolic links followed; empty when
// it is not found.
std::string ResolveProgram(const char* executable) {
    if (executable == nullptr || *executable == '\0') return {};
    gchar* found = g_find_program_in_path(executable);
    if (found == nullptr) return {};
    std::string path(found);
    g_free(found);
    char real[PATH_MAX];
    if (realpath(path.c_str(), real) != nullptr) path = real;
    return path;
}

// The quoted program of the type's default application; empty when it has none.
std::string DefaultCommand(const std::string& type) {
    GAppInfo* application = g_app_info_get_default_for_type(type.c_str(), FALSE);
    if (application == nullptr) return {};
    const std::string program = ResolveProgram(g_app_info_get_executable(application));
    g_object_unref(application);
    if (program.empty()) return {};
    std::string quoted(1, '"');
    quoted.append(program).push_back('"');
    return quoted;
}

}  // namespace

std::unique_ptr<ClassRegistry> OpenXdgClassRegistry() {
    std::vector<std::pair<std::u16string, std::u16string>> keys;
    std::set<std::string> types;
    const QMimeDatabase database;
    std::set<QString> extensions;
    for (const QMimeType& type : database.allMimeTypes())
        for (const QString& suffix : type.suffixes()) extensions.insert(suffix);
    for (const QString& extension : extensions) {
        // The type a file of that extension gets (the heaviest glob wins).
        const QMimeType type =
            database.mimeTypeForFile(QStringLiteral("x.") + extension, QMimeDatabase::MatchExtension);
        if (!type.isValid() || type.isDefault()) continue;
        keys.emplace_back((QStringLiteral(".") + extension).toStdU16String(),
                          type.name().toStdU16String());
        types.insert(type.name().toStdString());
    }
    for (const std::string& type : types) {
        const std::string command = DefaultCommand(type);
        if (command.empty()) continue;
        keys.emplace_back(Utf8ToUtf16(type + "\\Shell\\open\\Command"), Utf8ToUtf16(command));
    }
    return MakeFixedClassRegistry(keys);
}

}  // namespace tolvane
