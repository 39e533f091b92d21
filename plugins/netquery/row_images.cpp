#include "plugins/netquery/row_images.h"

// The image files are assembled straight into the library's read-only data; the assembler finds
// them through the include path that plugins/netquery/CMakeLists.txt gives this file.
#define TOLVANE_ROW_IMAGE(symbol, file)                            \
    ".pushsection .rodata.tolvane_netquery_" #symbol ",\"a\",@progbits\n" \
    ".globl tolvane_netquery_" #symbol "_begin\n"                  \
    ".hidden tolvane_netquery_" #symbol "_begin\n"                 \
    "tolvane_netquery_" #symbol "_begin:\n"                        \
    ".incbin \"" file "\"\n"                                       \
    ".globl tolvane_netquery_" #symbol "_end\n"                    \
    ".hidden tolvane_netquery_" #symbol "_end\n"                   \
    "tolvane_netquery_" #symbol "_end:\n"                          \
    ".popsection\n"

__asm__(TOLVANE_ROW_IMAGE(loading, "loading.gif") TOLVANE_ROW_IMAGE(failed, "failed.png")
            TOLVANE_ROW_IMAGE(result, "result.png") TOLVANE_ROW_IMAGE(summary, "summary.png")
                TOLVANE_ROW_IMAGE(paging, "paging.png"));

#define TOLVANE_ROW_IMAGE_BYTES(symbol, function)                                                 \
    extern "C" __attribute__((visibility("hidden"))) const uint8_t                                \
        tolvane_netquery_##symbol##_begin[];                                                      \
    extern "C" __attribute__((visibility("hidden"))) const uint8_t                                \
        tolvane_netquery_##symbol##_end[];                                                        \
    std::span<const uint8_t> tolvane::function() {                                                \
        return {tolvane_netquery_##symbol##_begin, tolvane_netquery_##symbol##_end};              \
    }

TOLVANE_ROW_IMAGE_BYTES(loading, ImageLoading)
TOLVANE_ROW_IMAGE_BYTES(failed, ImageFailed)
TOLVANE_ROW_IMAGE_BYTES(result, ImageResult)
TOLVANE_ROW_IMAGE_BYTES(summary, ImageSummary)
TOLVANE_ROW_IMAGE_BYTES(paging, ImagePaging)
