// libFuzzer target for the two readers of outside data: the JSON text reader and the
// KeyValueBinary decoder. Not part of ctest; built and run by
//
//   scripts/fuzz.sh key-value -runs=3000000
//
// The first byte picks the reader; the rest is the input. Whatever is accepted must come back
// unchanged through a second round.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "util/fuzz_input.h"
#include "util/json_reader.h"
#include "util/key_value_document.h"

using namespace tolvane;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    const uint8_t mode = data[0] % 4;
    ++data;
    --size;
    if (mode < 2) {
        const std::u16string text = FuzzUnits(FuzzBytes(data, size));
        KeyValueTable errors;
        if (mode == 0) {
            KeyValueTable table;
            if (table.ParseText(text, &errors)) {
                KeyValueTable again;
                if (!again.ParseText(table.ToJson()) || again.ToJson() != table.ToJson()) abort();
            }
        } else {
            KeyValueList list;
            if (JSON解析().解析列表(text, 0, list, size % 2, &errors) >= 0) {
                KeyValueList again;
                if (JSON解析().解析列表(list.ToJson(), 0, again, 1, nullptr) < 0 ||
                    again.ToJson() != list.ToJson()) {
                    abort();
                }
            }
        }
        return 0;
    }
    const ByteBuffer image(data, data + size);
    if (mode == 2) {
        KeyValueTable table;
        if (table.FromBinary(image)) {
            KeyValueTable again;
            if (!again.FromBinary(table.ToBinary()) || again.ToBinary() != table.ToBinary())
                abort();
        }
    } else {
        KeyValueList list;
        if (list.FromBinary(image)) {
            KeyValueList again;
            if (!again.FromBinary(list.ToBinary()) || again.ToBinary() != list.ToBinary()) abort();
        }
    }
    return 0;
}
