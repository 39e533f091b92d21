// libFuzzer target for the file-type filter file read at start: any bytes as that file, then
// the type lookups that every indexed name and the filter box go through. Not part of ctest; run
// it with
//
//   scripts/fuzz.sh filters -max_len=4096
//
// Besides running without a fault, every extension the file lists must give its filter's type
// back through a name that ends with it.
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <string>

#include "app/index/table/file_filters.h"
#include "platform/file_trust.h"
#include "platform/text_codec.h"

using namespace tolvane;

namespace {

// One scratch file for the whole run, in a folder of its own: the filter file is only read from
// a folder no other user can write to (the shared /tmp would make every input the defaults).
const std::string& ScratchPath() {
    static const std::string path = [] {
        std::string folder = "/tmp/tolvane-filters-fuzz-XXXXXX";
        if (mkdtemp(folder.data()) == nullptr) abort();
        return folder + "/filters";
    }();
    return path;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    {
        std::ofstream out(ScratchPath(), std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    }
    const std::u16string path = Utf8ToUtf16(ScratchPath());
    const auto loaded = LoadFileTypeFilters(path);
    // A refused file would leave every input the defaults: nothing would be fuzzed.
    if (!TakeUntrustedFileNotes().empty()) abort();
    // A file that does not parse gives the built-in filters, and says so.
    if (loaded == 0 && (FilterList.Count() != 7 || FilterFileProblems.empty())) abort();
    for (const auto& [extension, type] : ExtensionTypeMap) {
        // No type wraps into the folders' mark or into none.
        if (type == 0 || type == 127 || type < -128 || type > 127) abort();
        if (extension.find_first_of(u"./") != std::u16string::npos) continue;
        if (GetFileTypeByName(u"name." + extension) != static_cast<int8_t>(type)) abort();
    }
    for (int32_t i = 0; i < FilterList.Count(); ++i)
        GetFilterType(FilterList.GetText(i, std::u16string_view(u"名称")));
    GetFilterType(u"目录");
    return 0;
}
