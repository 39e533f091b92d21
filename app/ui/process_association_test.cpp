/*
 * Checks how commands are parsed and names normalised, how program file types are built from a
 * fixed class registry, and how association texts are stored in a settings file made for the test.
 * The registry test resets SearchSettings both before and after, so its separator change does not
 * carry into other tests. The fixture's settings file already holds a process pattern table, which
 * shows that saving an association leaves other tables on disk.
 */
#include "app/ui/process_association.h"

#include <gtest/gtest.h>

#include <fstream>
#include <optional>

#include "app/core/settings_test_util.h"
#include "app/pluginhost/process_rows.h"
#include "platform/text_codec.h"
#include "platform/x11/class_registry.h"

namespace tolvane {
namespace {

TEST(ProcessAssociationTest, TheProgramOfACommand) {
    // Covers quoted paths with blanks inside and around them, unquoted paths ending after ".exe"
    // in either letter case, a command without ".exe", a quote after unquoted text, and an empty
    // command.
    const std::pair<std::u16string, std::u16string> cases[] = {
        {u"\"C:\\Program Files\\App\\app.exe\" \"%1\"", u"C:\\Program Files\\App\\app.exe"},
        {u"\"  /usr/bin/gedit \" %U", u"/usr/bin/gedit"},
        {u"C:\\Program Files\\App\\app.exe -open %1", u"C:\\Program Files\\App\\app.exe"},
        {u"C:\\Tools\\APP.EXE %1", u"C:\\Tools\\APP.EXE"},
        {u"notepad %1", u"notepad %1"},  // no ".exe" before the blank: the whole text
        {u"/usr/bin/gedit", u"/usr/bin/gedit"},
        {u"prog\"x\"", u"prog"},
        {u"", u""},
    };
    for (const auto& [command, path] : cases) EXPECT_EQ(ExtractExePath(command), path) << Utf16ToUtf8(command);
    EXPECT_EQ(NormaliseExeName(u"VSLAUNCHER.exe"), u"devenv.exe");
    // Names other than VSLauncher are only folded to lower case.
    EXPECT_EQ(NormaliseExeName(u"Gedit"), u"gedit");
}

TEST(ProcessAssociationTest, ProgramsGetTheFileTypesTheyOpen) {
    SearchSettings = SearchSettingsValues{};
    // The registry mixes types that yield patterns with two that must yield none: a relative
    // command and an empty quoted path.
    const std::unique_ptr<ClassRegistry> registry = MakeFixedClassRegistry({
        {u".txt", u"text/plain"},
        {u".log", u"text/x-log"},
        {u".md", u"text/plain"},
        {u".c", u"text/x-csrc"},
        {u".png", u"image/png"},
        {u".sh", u"text/x-sh"},
        {u"text/plain\\Shell\\open\\Command\\", u"\"/usr/bin/Gedit\" %U"},
        {u"text/plain\\Shell\\edit\\Command\\", u"\"/usr/bin/gedit\""},
        {u"text/x-log\\Shell\\open\\Command\\", u"\"/usr/bin/gedit\" %U"},
        {u"text/x-csrc\\Shell\\open\\Command\\", u"\"/opt/VS/VSLauncher.exe\" %1"},
        {u"image/png\\Shell\\open\\Command\\", u"eog %U"},  // not an absolute path: skipped
        {u"text/x-sh\\Shell\\open\\Command\\", u"\"\""},
    });
    KeyValueTable types;
    BuildProgramFileTypes(*registry, types);
    // Two types, two verbs of one: each pattern once, in the order found (types in key order).
    EXPECT_EQ(types.GetText(u"gedit"), u"*.md | *.txt | *.log");
    // The VSLauncher command is stored under the normalised name "devenv.exe".
    EXPECT_EQ(types.GetText(u"devenv.exe"), u"*.c");
    std::vector<std::u16string> keys;
    // Exactly two programs: eog's relative command and the empty quoted command of text/x-sh add
    // no key.
    EXPECT_EQ(types.GetKeys(keys), 2);

    SearchSettings.OrSeparator = u';';
    // Building again empties the table first and joins the patterns with the new separator.
    BuildProgramFileTypes(*registry, types);
    EXPECT_EQ(types.GetText(u"devenv.exe"), u"*.c");
    EXPECT_EQ(types.GetText(u"gedit"), u"*.md ; *.txt ; *.log");
    SearchSettings = SearchSettingsValues{};
}

// A settings file of the test's own, holding a pattern override of the process rows.
class AssociationSettingsTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // The file already holds a process pattern override, so the test can show it surviving an
        // association save.
        settings_.emplace(R"({"关联进程":{"procops.terminate":"*.exe|gedit"}})");
    }
    void TearDown() override { settings_.reset(); }

    std::optional<testing_util::TestSettingsFile> settings_;
};

TEST_F(AssociationSettingsTest, AssociationsAreKeptByLowerCaseNameAndSaved) {
    KeyValueTable defaults;
    defaults.SetText(u"gedit", u"*.txt | *.md");
    // Before anything is stored, the lookup folds the name and falls back to the defaults.
    EXPECT_EQ(GetProcessAssociation(defaults, u"GEdit"), u"*.txt | *.md");
    SetProcessAssociation(u"GEdit", u"todo");
    SetProcessAssociation(u"Notepad.EXE", u"*.ini");
    EXPECT_EQ(GetProcessAssociation(defaults, u"gedit"), u"todo");
    EXPECT_EQ(GetProcessAssociation(defaults, u"notepad.exe"), u"*.ini");

    // On disk after each change, not only at the next window resize.
    KeyValueTable saved;
    // The file is read straight from disk, so the check sees what was written and not what is held
    // in memory.
    std::ifstream file(settings_->path());
    const std::string json((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    ASSERT_TRUE(saved.ParseText(Utf8ToUtf16(json)));
    EXPECT_EQ(saved.GetTable(kAssociationTable, false).GetText(u"gedit"), u"todo");
    // The other table written at set-up is still present after the saves.
    EXPECT_TRUE(saved.GetTable(kProcessPatternTable, false).HasKey(u"procops.terminate"));

    // An empty text removes the entry: the default comes back; other entries stay.
    SetProcessAssociation(u"GEDIT", u"");
    EXPECT_EQ(GetProcessAssociation(defaults, u"gedit"), u"*.txt | *.md");
    EXPECT_EQ(GetProcessAssociation(defaults, u"notepad.exe"), u"*.ini");
    // A program with neither a stored text nor a default gives an empty text.
    EXPECT_EQ(GetProcessAssociation(defaults, u"unknown"), u"");
}

}  // namespace
}  // namespace tolvane
