// Strict UTF-8 decoding of any bytes, and UTF-16 to UTF-8 and back for any code units.
#include "core/utf8.h"
#include "fuzz_check.h"

using cellspot::fuzz::require;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes = cellspot::fuzz::bytesOf(data, size);

    const cellspot::Utf8Decoded decoded = cellspot::fromUtf8(bytes);
    if (decoded.ok()) {
        // This would fail if an overlong form were accepted: the bytes C0 80 read as U+0000 would
        // come back as one byte.
        require(cellspot::toUtf8(decoded.text) == bytes, "valid UTF-8 re-encodes to itself");
    } else {
        // The offset counts from 0 and must be below the size, so an empty input can never be
        // refused.
        require(*decoded.errorOffset < bytes.size(), "the error offset lies inside the input");
        require(decoded.text.empty(), "a refused input leaves no text");
    }

    const std::u16string units = cellspot::fuzz::codeUnitsOf(bytes);
    const cellspot::Utf8Decoded back = cellspot::fromUtf8(cellspot::toUtf8(units));
    require(back.ok(), "toUtf8 always writes valid UTF-8");
    // Sizes are compared, not texts, because a lone surrogate comes back changed. U+FFFD is one
    // unit and a proper pair stays two, so the count holds.
    require(back.text.size() == units.size(), "a lone surrogate becomes one U+FFFD");
    return 0;
}
