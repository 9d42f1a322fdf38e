// Base64 decoding of any text, and encode-then-decode round trips of any bytes.
#include "core/base64.h"
#include "fuzz_check.h"

using cellspot::fuzz::require;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes = cellspot::fuzz::bytesOf(data, size);

    const cellspot::ByteArray array(bytes.begin(), bytes.end());
    const auto decoded = cellspot::php_Base64Decode(cellspot::php_Base64Encode(array));
    // Empty input is the exception to the round trip: its encoding must decode to nullopt, not to
    // an empty array.
    require(array.empty() ? !decoded.has_value() : decoded == array,
            "php_Base64Decode(php_Base64Encode(bytes)) == bytes");
    require(cellspot::Base64decode(cellspot::Base64encode(bytes)) == bytes,
            "Base64decode(Base64encode(bytes)) == bytes");

    const std::u16string text = cellspot::fuzz::latin1Of(bytes);
    if (const auto any = cellspot::php_Base64Decode(text)) {
        // Rounds up to whole groups of four: 5 characters allow 6 bytes. A refused text is fine
        // too.
        require(any->size() <= (text.size() + 3) / 4 * 3, "decoded size fits the text");
    }
    const cellspot::ByteString strict = cellspot::Base64decode(bytes);
    // Rounds down instead: 7 characters allow 3 bytes, so an incomplete last group may add
    // nothing.
    require(strict.size() <= bytes.size() / 4 * 3, "strict decoded size fits the text");
    return 0;
}
