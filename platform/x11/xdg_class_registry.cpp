// The desktop's MIME database as a ClassRegistry: the glob lists give the extensions, Qt's MIME
// database the type of each (the heaviest glob wins), GIO the default application of each type
// (the freedesktop rules for mimeapps.list and .desktop files).
#include <gio/gio.h>
#include <limits.h>
#include <stdlib.h>

#include <QFile>
#include <QMimeDatabase>
#include <QStandardPaths>
#include <algorithm>
#include <optional>
#include <set>

#include "platform/text_codec.h"
#include "platform/x11/class_registry.h"
#include "platform/x11/xdg_globs.h"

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

// The glob lists of the MIME folders Qt reads, the most important first; none when a folder has
// no glob list beside its cache (Qt then reads that folder's XML) or no folder holds the base
// package freedesktop.org.xml (Qt then adds its own copy of the database).
std::optional<std::vector<std::string>> ReadGlobLists() {
    const QStringList folders =
        QStandardPaths::locateAll(QStandardPaths::GenericDataLocation, QStringLiteral("mime"),
                                  QStandardPaths::LocateDirectory);
    const bool based = std::any_of(folders.begin(), folders.end(), [](const QString& folder) {
        return QFile::exists(folder + QStringLiteral("/packages/freedesktop.org.xml"));
    });
    if (!based) return std::nullopt;
    std::vector<std::string> lists;
    for (const QString& folder : folders) {
        QFile globs(folder + QStringLiteral("/globs2"));
        if (!QFile::exists(folder + QStringLiteral("/mime.cache")) ||
            !globs.open(QIODevice::ReadOnly))
            return std::nullopt;
        lists.push_back(globs.readAll().toStdString());
    }
    return lists;
}

// Every extension of a simple glob ("*.<extension>") the database knows. The glob lists hold
// them all at once; asking each type for its patterns instead would read the XML file of every
// type (some 850 files, most of a second on a busy machine). The lists write a pattern that
// ignores letter case in lower case: its extension is known in lower case only (".z", not ".Z").
std::set<QString> KnownExtensions(const QMimeDatabase& database) {
    std::set<QString> extensions;
    if (const std::optional<std::vector<std::string>> lists = ReadGlobLists()) {
        for (const std::string& extension : SimpleGlobExtensions(*lists))
            extensions.insert(QString::fromStdString(extension));
        return extensions;
    }
    for (const QMimeType& type : database.allMimeTypes())
        for (const QString& suffix : type.suffixes())
            extensions.insert(suffix);
    return extensions;
}

}  // namespace

std::unique_ptr<ClassRegistry> OpenXdgClassRegistry() {
    std::vector<std::pair<std::u16string, std::u16string>> keys;
    std::set<std::string> types;
    const QMimeDatabase database;
    for (const QString& extension : KnownExtensions(database)) {
        // The type a file of that extension gets (the heaviest glob wins).
        const QMimeType type = database.mimeTypeForFile(QStringLiteral("x.") + extension,
                                                        QMimeDatabase::MatchExtension);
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
