// Reading the escape form back: any text either decodes whole or names its bad escape,
// and whatever Enscape writes reads back unchanged.
#include "core/escape.h"
#include "core/unescape.h"
#include "fuzz_check.h"

using cellspot::fuzz::require;

namespace {

// False both when the escaped text is refused and when it decodes to something else.
bool readsBackAs(std::u16string_view escaped, std::u16string_view text) {
    const cellspot::UnescapeResult read = cellspot::UnEnscape(escaped);
    const auto* decoded = std::get_if<std::u16string>(&read);
    return decoded != nullptr && *decoded == text;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes = cellspot::fuzz::bytesOf(data, size);
    const std::u16string text = cellspot::fuzz::latin1Of(bytes);

    const cellspot::UnescapeResult read = cellspot::UnEnscape(text);
    if (const auto* error = std::get_if<cellspot::UnescapeError>(&read)) {
        // Positions count from 1: in "ab%" the '%' is at position 3, index 2. The range is checked
        // before the position is used as an index.
        require(error->position >= 1 && error->position <= text.size(),
                "an error names a position inside the text");
        require(text[error->position - 1] == u'%', "an error points at a '%'");
    } else {
        const auto& decoded = std::get<std::u16string>(read);
        require(decoded.size() <= text.size(), "decoding never lengthens the text");
        // Starts from the decoded text; that Enscape would give the input's own spelling again is
        // not claimed.
        require(readsBackAs(cellspot::Enscape(decoded), decoded),
                "UnEnscape(Enscape(decoded)) == decoded");
    }

    // The same bytes again, now as arbitrary code units, so Enscape also meets values that Latin-1
    // text cannot hold.
    const std::u16string units = cellspot::fuzz::codeUnitsOf(bytes);
    require(readsBackAs(cellspot::Enscape(units), units), "UnEnscape(Enscape(text)) == text");
    return 0;
}
