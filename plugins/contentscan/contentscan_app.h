// ContentSearchPlugin: the file-content search as the host loads it. It offers one command in
// the result list's context menu, "搜索TXT内容", that opens the content-search window over the
// selected file rows; the other host events stay unbound.
//
// Going away unbinds the context-menu event, waits for a handler that is running, and stops a
// running search and joins its threads, so the library is never unloaded under them. Construct
// and destroy it on the host's UI thread; the plug-in's entry makes exactly one. Not copyable.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "plugins/contentscan/content_scan_host.h"
#include "plugins/contentscan/content_search_window.h"
#include "sdk/plugin_events.h"
#include "sdk/plugin_protocol.h"

namespace tolvane::contentscan {

inline constexpr char16_t kContentScanMark[] = u"D92B203E-83A4-F376-4016-232C8E81069E";
// The context-menu command's caption.
inline constexpr char16_t kContentScanMenuCaption[] = u"搜索TXT内容";

class ContentSearchPlugin {
  public:
    // `layoutPath`: the window's layout file (the program folder + kSearchWindowLayout).
    ContentSearchPlugin(ContentScanHost& host, std::u16string layoutPath);
    ~ContentSearchPlugin();
    ContentSearchPlugin(const ContentSearchPlugin&) = delete;
    ContentSearchPlugin& operator=(const ContentSearchPlugin&) = delete;

    ContentSearchWindow& window() { return window_; }

  private:
    // Binds the context-menu event: every menu gets the command.
    void WireAppEvents();

    ContentSearchWindow window_;
    std::shared_ptr<EventReceiver> receiver_ = EventReceiver::Create(this);
};

// Registers the plug-in and its event subscriptions; the PluginInfo the SDK filled (null when the
// SDK refused the registration).
const PluginInfo* BuildPlugInfo(HostResolver resolver);

}  // namespace tolvane::contentscan
