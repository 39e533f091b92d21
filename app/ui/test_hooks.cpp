/*
 * Reads three environment variables once and installs test hooks for each one that is set and
 * non-empty. One hook swaps the engine's index roots for a fixed list. Another routes message
 * boxes to MessageLog, which appends each box to a file and answers it by its button kind. The
 * last logs the runs of each drawn cell, with highlighted text marked.
 */
#include "app/ui/test_hooks.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "app/ui/highlight.h"

#include "platform/message_box.h"
#include "platform/text_codec.h"

namespace tolvane {
namespace {

// One write per line with O_APPEND, so that lines of several processes never mix.
void AppendLine(const std::string& path, const std::string& line) {
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    // If the file cannot be opened, the line is dropped silently.
    if (fd < 0) return;
    (void)!write(fd, line.data(), line.size());
    close(fd);
}

class MessageLog final : public MessageBoxService {
  public:
    explicit MessageLog(std::string path) : path_(std::move(path)) {}

    MessageAnswer Show(const MessageBoxRequest& request) override {
        std::string line = std::to_string(static_cast<int>(request.icon)) + "\t" +
                           Utf16ToUtf8(request.caption) + "\t";
        // Line breaks become the two characters backslash-n and carriage returns are dropped, so
        // "a\r\nb" is logged as a\nb.
        for (const char c : Utf16ToUtf8(request.text)) {
            if (c == '\n') {
                line += "\\n";
            } else if (c != '\r') {
                line += c;
            }
        }
        line += "\n";
        AppendLine(path_, line);
        // Ok gets Ok, YesNo gets No, and any other set gets Cancel.
        switch (request.buttons) {
            case MessageButtons::Ok:
                return MessageAnswer::Ok;
            case MessageButtons::YesNo:
                return MessageAnswer::No;
            default:
                return MessageAnswer::Cancel;
        }
    }

  private:
    std::string path_;
};

// Shared with LogDrawnRuns, so it is assigned before that hook is installed.
std::string drawLogPath;

void LogDrawnRuns(const std::vector<HighlightRun>& runs) {
    std::string line;
    for (const HighlightRun& run : runs)
        line += run.highlighted ? "«" + Utf16ToUtf8(run.text) + "»" : Utf16ToUtf8(run.text);
    AppendLine(drawLogPath, line + "\n");
}

}  // namespace

void ApplyTestHooks(ApplicationServices& services) {
    if (const char* roots = std::getenv("TOLVANE_TEST_INDEX_ROOTS"); roots != nullptr && *roots) {
        std::vector<std::u16string> list;
        std::string text(roots);
        size_t start = 0;
        // Testing with <= also reads the piece after the last colon. For "/a::b:/c" this keeps
        // "/a" and "/c" and skips the empty piece and the relative "b".
        while (start <= text.size()) {
            const size_t end = std::min(text.find(':', start), text.size());
            const std::string root = text.substr(start, end - start);
            if (!root.empty() && root[0] == '/') list.push_back(Utf8ToUtf16(root));
            start = end + 1;
        }
        // The lambda holds its own copy of the list.
        services.engine.listRoots = [list] { return list; };
    }
    if (const char* log = std::getenv("TOLVANE_TEST_MESSAGE_LOG"); log != nullptr && *log)
        SetMessageBoxService(std::make_shared<MessageLog>(log));
    if (const char* log = std::getenv("TOLVANE_TEST_DRAW_LOG"); log != nullptr && *log) {
        drawLogPath = log;
        SetRunsDrawnHook(&LogDrawnRuns);
    }
}

}  // namespace tolvane
