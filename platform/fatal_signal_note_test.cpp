#include "platform/fatal_signal_note.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/mman.h>
#include <unistd.h>

#include <thread>

namespace tolvane {
namespace {

// Writes to a page that may not be written: a real fault, which a sanitizer does not catch
// first as it would a null pointer.
void WriteToProtectedPage() {
    void* page = mmap(nullptr, 4096, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    ASSERT_NE(page, MAP_FAILED);
    *static_cast<volatile int*>(page) = 1;
}

// Runs down the stack until it runs out (the limit is never reached).
volatile int g_depthLimit = 1 << 30;
int Recurse(int depth) {
    volatile char frame[1024];
    frame[0] = static_cast<char>(depth);
    if (depth >= g_depthLimit) return frame[0];
    return Recurse(depth + 1) + frame[0];
}

// Each fatal signal, sent or raised by a fault, on the note's thread or another, is named with
// the note's last text and still ends the process by that signal.
TEST(FatalSignalNoteTest, AFatalSignalNamesWhatRanThenEndsTheProcess) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    struct Case {
        const char* what;
        int signal;
        void (*cause)();
    };
    const Case cases[] = {
        {"SIGSEGV", SIGSEGV, [] { WriteToProtectedPage(); }},
        {"SIGBUS", SIGBUS, [] { raise(SIGBUS); }},
        {"SIGABRT", SIGABRT, [] { abort(); }},
        {"SIGILL", SIGILL, [] { __builtin_trap(); }},
        {"SIGSEGV", SIGSEGV, [] { std::thread([] { raise(SIGSEGV); }).join(); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_DEATH(
            {
                FatalSignalNote note("loading a.so");
                note.Rename("loading the plug-in /p/b.so");
                c.cause();
            },
            std::string("Tolvane: ") + c.what + " while loading the plug-in /p/b\\.so");
    }
}

// A fault whose instruction lies in a library whose code was noted names that library's owner
// after what the note names (as a plug-in's thread that faults while the program ends): here the
// test program's own code, on another thread.
TEST(FatalSignalNoteTest, AFaultInNotedCodeNamesItsOwner) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(
        {
            NoteLibraryCode(reinterpret_cast<const void*>(&WriteToProtectedPage),
                            "the plug-in /p/c.so");
            FatalSignalNote note("ending the program");
            std::thread([] { WriteToProtectedPage(); }).join();
        },
        "Tolvane: SIGSEGV while ending the program \\(in the plug-in /p/c\\.so\\)");
}

// Without a note, a fatal signal in a noted library's code, or in code it called (abort()), still
// names that library (a plug-in's thread while the program runs); one elsewhere writes nothing.
// Here the test program's own code stands for the library.
TEST(FatalSignalNoteTest, WithoutANoteOnlyAFaultInOrUnderNotedCodeIsNamed) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    struct Case {
        const char* what;
        void (*cause)();
        const char* line;
    };
    const Case cases[] = {
        {"fault in its code", [] { std::thread([] { WriteToProtectedPage(); }).join(); },
         "Tolvane: SIGSEGV \\(in the plug-in /p/c\\.so\\)"},
        {"abort() it called", [] { std::thread([] { abort(); }).join(); },
         "Tolvane: SIGABRT \\(called from the plug-in /p/c\\.so\\)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_DEATH(
            {
                NoteLibraryCode(reinterpret_cast<const void*>(&WriteToProtectedPage),
                                "the plug-in /p/c.so");
                c.cause();
            },
            c.line);
    }
}

// A note made while another lives (an end that comes while a plug-in loads) names its own text,
// and once it ends the other's again.
TEST(FatalSignalNoteTest, ANoteInsideAnotherNamesItsTextUntilItEnds) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(
        {
            FatalSignalNote outer("loading the plug-in /p/a.so");
            { FatalSignalNote inner("ending the program"); }
            raise(SIGBUS);
        },
        "Tolvane: SIGBUS while loading the plug-in /p/a\\.so");
    EXPECT_DEATH(
        {
            FatalSignalNote outer("loading the plug-in /p/a.so");
            FatalSignalNote inner("ending the program");
            raise(SIGBUS);
        },
        "Tolvane: SIGBUS while ending the program");
}

#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
// A stack that ran out is named too (the handler runs on a stack of its own). The sanitizers
// report an overflow themselves and end the process their own way.
TEST(FatalSignalNoteTest, AStackOverflowIsNamed) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            FatalSignalNote note("loading deep.so");
            Recurse(0);
        },
        testing::KilledBySignal(SIGSEGV), "Tolvane: SIGSEGV while loading deep\\.so");
}
#endif

// Once the note is gone, a signal meets the handler that was there before.
TEST(FatalSignalNoteTest, TheEndOfTheNotePutsBackThePreviousHandlers) {
    struct sigaction before {};
    sigaction(SIGBUS, nullptr, &before);
    stack_t stackBefore{};
    sigaltstack(nullptr, &stackBefore);
    { FatalSignalNote note("nothing"); }
    stack_t stackAfter{};
    sigaltstack(nullptr, &stackAfter);
    EXPECT_EQ(stackAfter.ss_sp, stackBefore.ss_sp);
    EXPECT_EQ(stackAfter.ss_flags, stackBefore.ss_flags);
    struct sigaction after {};
    sigaction(SIGBUS, nullptr, &after);
    EXPECT_EQ(after.sa_handler, before.sa_handler);
}

}  // namespace
}  // namespace tolvane
