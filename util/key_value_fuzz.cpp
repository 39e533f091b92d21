// libFuzzer target for the two readers of outside data: the JSON text reader and the
// KeyValueBinary decoder. Not part of ctest. Build with clang, for example:
//
//   clang++ -std=c++20 -g -O1 -fsanitize=fuzzer,address,undefined -I. util/key_value_fuzz.cpp \
//       util/{tagged_value,number_text,base64,text_number_chain,json_writer,json_reader}.cpp \
//       util/{key_value_binary,key_value_table,key_value_list,text_template,command_line}.cpp \
//       util/{document_file,text_helpers,calculator,size_text,token_scanner,array_sorter}.cpp \
//       platform/{text_codec,message_box,clock,process_arguments}.cpp -o /tmp/key_value_fuzz
//
// The first byte picks the reader; the rest is the input. Whatever is accepted must come back
// unchanged through a second round.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "util/json_reader.h"
#include "util/key_value_document.h"

using namespace tolvane;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    const uint8_t mode = data[0] % 4;
    ++data;
    --size;
    if (mode < 2) {
        std::u16string text;
        for (size_t i = 0; i + 1 < size; i += 2) {
            text.push_back(static_cast<char16_t>(data[i] | (data[i + 1] << 8)));
        }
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
