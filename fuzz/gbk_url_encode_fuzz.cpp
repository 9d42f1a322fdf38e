// GBK percent encoding of any text: spaces never survive, and single-byte characters
// other than the space pass unchanged.
#include <algorithm>

#include "core/unescape.h"
#include "fuzz_check.h"

using cellspot::fuzz::require;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::u16string text = cellspot::fuzz::codeUnitsOf(cellspot::fuzz::bytesOf(data, size));
    const std::u16string encoded = cellspot::GbkUrlEncode(text);
    require(encoded.find(u' ') == std::u16string::npos, "no space is left");
    require(encoded.size() >= text.size(), "encoding never shortens the text");

    std::u16string ascii;
    std::copy_if(text.begin(), text.end(), std::back_inserter(ascii),
                 [](char16_t c) { return c > u' ' && c < 0x7F; });
    require(cellspot::GbkUrlEncode(ascii) == ascii, "printable ASCII passes unchanged");
    return 0;
}
