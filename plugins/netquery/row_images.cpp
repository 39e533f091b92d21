/*
 * Embeds five image files in the library and hands out each one's bytes as a read-only span. Each
 * accessor only returns the span that TOLVANE_EMBEDDED_BYTES gives for the symbol its
 * TOLVANE_EMBED_FILE line declared, so every call returns the same bytes. An accessor and its
 * TOLVANE_EMBED_FILE line must name the same symbol.
 */
#include "plugins/netquery/row_images.h"

#include "sdk/embedded_file.h"

// The assembler finds the image files through the include path that
// plugins/netquery/CMakeLists.txt gives this file.
TOLVANE_EMBED_FILE(tolvane_netquery_loading, "loading.gif");
TOLVANE_EMBED_FILE(tolvane_netquery_failed, "failed.png");
TOLVANE_EMBED_FILE(tolvane_netquery_result, "result.png");
TOLVANE_EMBED_FILE(tolvane_netquery_summary, "summary.png");
TOLVANE_EMBED_FILE(tolvane_netquery_paging, "paging.png");

namespace tolvane {

std::span<const uint8_t> ImageLoading() {
    return TOLVANE_EMBEDDED_BYTES(tolvane_netquery_loading);
}

std::span<const uint8_t> ImageFailed() {
    return TOLVANE_EMBEDDED_BYTES(tolvane_netquery_failed);
}

std::span<const uint8_t> ImageResult() {
    return TOLVANE_EMBEDDED_BYTES(tolvane_netquery_result);
}

std::span<const uint8_t> ImageSummary() {
    return TOLVANE_EMBEDDED_BYTES(tolvane_netquery_summary);
}

std::span<const uint8_t> ImagePaging() {
    return TOLVANE_EMBEDDED_BYTES(tolvane_netquery_paging);
}

}  // namespace tolvane
