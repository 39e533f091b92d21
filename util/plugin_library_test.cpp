/*
 * Tests PluginLibrary against a real system library, using dlopen with RTLD_NOLOAD to see whether
 * the process still has it mapped. The tests cover loading, symbol lookup, moving and destruction,
 * how freeOnDestroy decides whether destruction unloads, and that a failed Load drops the library
 * loaded before it.
 */
#include "util/plugin_library.h"

#include <dlfcn.h>
#include <gtest/gtest.h>

namespace tolvane {
namespace {

// A small system library that nothing else in the test loads.
constexpr char16_t kLibrary[] = u"libresolv.so.2";

bool IsLoaded() {
    // RTLD_NOLOAD returns a handle only when the library is already loaded, and that handle holds
    // a reference, so it is closed at once to leave the count unchanged.
    void* handle = dlopen("libresolv.so.2", RTLD_NOW | RTLD_NOLOAD);
    if (handle != nullptr) dlclose(handle);
    return handle != nullptr;
}

TEST(PluginLibrary, LoadsLooksUpAndUnloadsOnlyWhenAsked) {
    // Every later check depends on the library being absent at the start.
    ASSERT_FALSE(IsLoaded());
    void* kept = nullptr;
    {
        PluginLibrary library;
        ASSERT_TRUE(library.Load(kLibrary));
        EXPECT_EQ(library.path(), kLibrary);
        EXPECT_NE(library.GetFunction(u"__b64_ntop"), nullptr);
        EXPECT_EQ(library.GetFunction(u"no_such_function"), nullptr);
        EXPECT_EQ(library.GetFunction(u""), nullptr);
        kept = library.module();
    }
    // Destroyed with freeOnDestroy clear: the library stays loaded.
    EXPECT_TRUE(IsLoaded());
    // Drops the reference the destroyed object left behind, so the library is unloaded.
    dlclose(kept);
    EXPECT_FALSE(IsLoaded());

    {
        PluginLibrary library;
        ASSERT_TRUE(library.Load(kLibrary));
        library.freeOnDestroy = true;
        // The moved-to object takes the module and freeOnDestroy, so it unloads at the end of the
        // scope.
        PluginLibrary moved = std::move(library);
        EXPECT_EQ(library.module(), nullptr);
        EXPECT_TRUE(IsLoaded());
    }
    EXPECT_FALSE(IsLoaded());
}

TEST(PluginLibrary, FailedLoadsLeaveNoModule) {
    PluginLibrary library;
    ASSERT_TRUE(library.Load(kLibrary));
    EXPECT_FALSE(library.Load(u"/nonexistent/libnothing.so"));  // unloads the previous one
    EXPECT_EQ(library.module(), nullptr);
    EXPECT_FALSE(IsLoaded());
    EXPECT_EQ(library.GetFunction(u"__b64_ntop"), nullptr);
    EXPECT_FALSE(library.Load(u""));
}

}  // namespace
}  // namespace tolvane
