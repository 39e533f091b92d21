#include "resources/pinyin_data.h"

// The committed table is assembled straight into .rodata, so the build needs neither the
// generator nor its source data, and the bytes are mapped with the program, never copied.
// The assembler finds pinyin.bin through the include path that resources/CMakeLists.txt gives it.
__asm__(
    ".pushsection .rodata.tolvane_pinyin,\"a\",@progbits\n"
    ".balign 16\n"
    ".globl tolvane_pinyin_table_begin\n"
    ".hidden tolvane_pinyin_table_begin\n"
    ".type tolvane_pinyin_table_begin, @object\n"
    ".size tolvane_pinyin_table_begin, 877884\n"
    "tolvane_pinyin_table_begin:\n"
    ".incbin \"pinyin.bin\"\n"
    "tolvane_pinyin_table_end:\n"
    ".popsection\n");

extern "C" __attribute__((visibility("hidden"))) const uint8_t tolvane_pinyin_table_end[];

namespace tolvane {

std::span<const uint8_t> EmbeddedPinyinTable() {
    return {tolvane_pinyin_table_begin, tolvane_pinyin_table_end};
}

}  // namespace tolvane
