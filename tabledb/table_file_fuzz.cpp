// libFuzzer target: any bytes as a table file. The load must succeed or fail with a message,
// and never read outside the file. Not part of ctest; built and run by
//   scripts/fuzz.sh table -runs=3000000 -max_len=4096
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <string>

#include "platform/message_box.h"
#include "platform/text_codec.h"
#include "tabledb/mem_table.h"

namespace {

// Message boxes of the loader are answered at once and forgotten.
class SilentMessages : public tolvane::MessageBoxService {
  public:
    tolvane::MessageAnswer Show(const tolvane::MessageBoxRequest& request) override {
        return tolvane::DefaultAnswer(request.buttons);
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool installed = [] {
        tolvane::SetMessageBoxService(std::make_shared<SilentMessages>());
        return true;
    }();
    (void)installed;

    // The bytes live in an anonymous memory file, reached through its /proc path.
    int fd = ::memfd_create("table", MFD_CLOEXEC);
    if (fd < 0) std::abort();
    if (size > 0 && ::write(fd, data, size) != static_cast<ssize_t>(size)) std::abort();
    const std::string path = "/proc/self/fd/" + std::to_string(fd);
    {
        tolvane::MemTable table;
        std::u16string error;
        if (table.LoadFile(tolvane::Utf8ToUtf16(path), &error)) {
            // A loaded table answers every getter.
            for (int32_t id = 0; id < table.SlotCount(); ++id) {
                for (int32_t field = 0; field < table.FieldCount(); ++field) {
                    (void)table.GetText(id, field);
                    (void)table.GetDouble(id, field);
                }
            }
        } else if (error.empty()) {
            std::abort();
        }
    }
    ::close(fd);
    return 0;
}
