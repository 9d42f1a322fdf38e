// Sealed tokens: any text opens to a payload or to nothing, an opened payload seals and
// opens again unchanged, and any text of four or more code units survives a round trip
// through its code page 936 form.
#include <fuzzer/FuzzedDataProvider.h>

#include "core/authcode.h"
#include "core/text_codecs.h"
#include "fuzz_check.h"

using cellspot::fuzz::require;

namespace {

constexpr std::u16string_view kKey = u"abcdefg1234";
constexpr std::int64_t kNow = 1'700'000'000;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzedDataProvider input(data, size);
    const std::u16string prefix = cellspot::fuzz::latin1Of(input.ConsumeBytesAsString(4));
    const std::string rest = input.ConsumeRemainingBytesAsString();

    const std::u16string token = cellspot::fuzz::latin1Of(rest);
    const std::u16string opened = cellspot::openAt(token, kKey, kNow);
    if (!opened.empty()) {
        require(token.size() >= 4, "only a token with a prefix opens");
        const std::u16string resealed = cellspot::sealWithPrefix(opened, kKey, token.substr(0, 4));
        require(opened.size() < 4 || cellspot::openAt(resealed, kKey, kNow) == opened,
                "an opened payload seals and opens unchanged");
    }

    const std::u16string text = cellspot::fuzz::codeUnitsOf(rest);
    const std::u16string sealed = cellspot::sealWithPrefix(text, kKey, prefix);
    if (text.size() < 4) {
        require(sealed.empty(), "a text under 4 code units is not sealed");
        return 0;
    }
    const std::u16string expected = cellspot::BytesToStr(cellspot::StrToBytes(text));
    require(cellspot::openAt(sealed, kKey, kNow) == expected,
            "openAt(sealWithPrefix(text)) is the text as code page 936 carries it");
    require(cellspot::openAt(sealed, u"another-key", kNow).empty() || expected.empty(),
            "another key does not open it");
    return 0;
}
