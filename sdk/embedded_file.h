// Files a plug-in carries inside its library (its icons): the assembler copies the file's bytes
// into the library's read-only data at build time, so nothing is looked up on disk at run time.
//
//     TOLVANE_EMBED_FILE(my_icon, "my_icon.png")   // at namespace scope, once per library
//     std::span<const uint8_t> bytes = TOLVANE_EMBEDDED_BYTES(my_icon);
//
// The assembler finds the file through its include path: give the plug-in's source folder with
// `-Wa,-I<folder>` on the source file that embeds it (and OBJECT_DEPENDS on the file, so a
// changed file rebuilds it). The symbols are hidden: they never leave the library.
#pragma once

#include <cstdint>
#include <span>

#define TOLVANE_EMBED_FILE(symbol, file)                                                    \
    __asm__(".pushsection .rodata." #symbol ",\"a\",@progbits\n"                           \
            ".globl " #symbol "_begin\n"                                                    \
            ".hidden " #symbol "_begin\n" #symbol "_begin:\n"                               \
            ".incbin \"" file "\"\n"                                                        \
            ".globl " #symbol "_end\n"                                                      \
            ".hidden " #symbol "_end\n" #symbol "_end:\n"                                   \
            ".popsection\n");                                                               \
    extern "C" __attribute__((visibility("hidden"))) const uint8_t symbol##_begin[];        \
    extern "C" __attribute__((visibility("hidden"))) const uint8_t symbol##_end[]

#define TOLVANE_EMBEDDED_BYTES(symbol) \
    (std::span<const uint8_t>(symbol##_begin, symbol##_end))
