// The web search's five row images, part of the library's read-only data: each row gets a copy
// of the bytes of one of them. Thread-safe: the bytes never change.
#pragma once

#include <cstdint>
#include <span>

namespace tolvane {

// Animated GIF, 240 x 240, twelve frames of 100 ms: a row while its request runs.
std::span<const uint8_t> ImageLoading();
// PNG, 20 x 20, a red cross: a row whose request failed or whose page gave no result.
std::span<const uint8_t> ImageFailed();
// PNG, 32 x 32, the search emblem: the plug-in icon, start rows and result rows.
std::span<const uint8_t> ImageResult();
// PNG, 200 x 200, an outlined map pin: the summary row of a page.
std::span<const uint8_t> ImageSummary();
// PNG, 32 x 32, a downward arrow: the next-page and last-page rows.
std::span<const uint8_t> ImagePaging();

}  // namespace tolvane
