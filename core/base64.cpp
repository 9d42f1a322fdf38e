/*
 * Encodes bytes as Base64 and decodes them from narrow or UTF-16 text. The public functions settle
 * the length and convert the types; encodeBytes and decodeGroups do the work, three bytes or four
 * characters at a time. The UTF-16 decoder adds missing padding first, while the narrow one turns
 * down a length that is not a multiple of 4.
 */
#include "base64.h"

#include <array>
#include <cstdint>

namespace cellspot {
namespace {

// RFC 4648, table 1.
constexpr std::string_view kAlphabet =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr char kPad = '=';
// The same value as "/", so a character outside the alphabet decodes as six one bits and does not
// stop the decoding.
constexpr std::uint8_t kOutsideAlphabet = 63;

constexpr std::array<std::uint8_t, 128> makeValues() {
    std::array<std::uint8_t, 128> values{};
    values.fill(kOutsideAlphabet);
    for (std::size_t i = 0; i < kAlphabet.size(); ++i) {
        values[static_cast<unsigned char>(kAlphabet[i])] = static_cast<std::uint8_t>(i);
    }
    return values;
}
constexpr std::array<std::uint8_t, 128> kValues = makeValues();

template <typename Char>
std::uint8_t valueOf(Char c) {
    // Going through the unsigned type turns a negative char, such as byte 0xE6, into 230, which
    // lies beyond the table.
    const auto code = static_cast<std::uint32_t>(static_cast<std::make_unsigned_t<Char>>(c));
    return code < kValues.size() ? kValues[code] : kOutsideAlphabet;
}

std::string encodeBytes(const std::uint8_t* data, std::size_t size) {
    std::string out;
    // Rounds up to whole groups: 5 bytes need 7 / 3 * 4 = 8 characters.
    out.reserve((size + 2) / 3 * 4);
    std::size_t i = 0;
    // Written as a sum because size - 3 would wrap around for fewer than 3 bytes.
    for (; i + 3 <= size; i += 3) {
        const std::uint32_t group = (data[i] << 16) | (data[i + 1] << 8) | data[i + 2];
        out.push_back(kAlphabet[(group >> 18) & 63]);
        out.push_back(kAlphabet[(group >> 12) & 63]);
        out.push_back(kAlphabet[(group >> 6) & 63]);
        out.push_back(kAlphabet[group & 63]);
    }
    const std::size_t rest = size - i;
    // One byte left gives 2 characters and two pads, two bytes give 3 and one. M (0x4D) splits
    // into 19 and 16, so it becomes TQ==.
    if (rest > 0) {
        const std::uint32_t group = (data[i] << 16) | (rest == 2 ? data[i + 1] << 8 : 0);
        out.push_back(kAlphabet[(group >> 18) & 63]);
        out.push_back(kAlphabet[(group >> 12) & 63]);
        out.push_back(rest == 2 ? kAlphabet[(group >> 6) & 63] : kPad);
        out.push_back(kPad);
    }
    return out;
}

// Decodes text whose length is a non-zero multiple of 4. The padding tests look only
// at the last two characters; any other "=" decodes as a character outside the alphabet.
template <typename Char>
ByteArray decodeGroups(std::basic_string_view<Char> text) {
    std::size_t lastGroupData = 4;
    if (text.back() == static_cast<Char>(kPad)) {
        lastGroupData = 3;
    }
    // Tested second so that 2 replaces 3 when both characters are padding.
    if (text[text.size() - 2] == static_cast<Char>(kPad)) {
        lastGroupData = 2;
    }
    ByteArray bytes;
    bytes.reserve(text.size() / 4 * 3);
    for (std::size_t start = 0; start < text.size(); start += 4) {
        const bool last = start + 4 == text.size();
        const std::size_t dataChars = last ? lastGroupData : 4;
        std::array<std::uint8_t, 4> v{};  // missing characters count as "A" (0)
        for (std::size_t k = 0; k < dataChars; ++k) {
            v[k] = valueOf(text[start + k]);
        }
        const std::array<std::uint8_t, 3> group = {
            static_cast<std::uint8_t>(((v[0] << 2) & 0xFF) | (v[1] >> 4)),
            static_cast<std::uint8_t>(((v[1] << 4) & 0xFF) | (v[2] >> 2)),
            static_cast<std::uint8_t>(((v[2] & 3) << 6) | v[3])};
        // Each group yields one byte fewer than its data characters: TQ== has the values 19 and
        // 16, which give 76 | 1 = 77, M, and the two bytes made from missing characters are
        // dropped.
        bytes.insert(bytes.end(), group.begin(), group.begin() + (dataChars - 1));
    }
    return bytes;
}

}  // namespace

std::u16string php_Base64Encode(const ByteArray& ByteArr) {
    const std::string ascii = encodeBytes(ByteArr.data(), ByteArr.size());
    return {ascii.begin(), ascii.end()};
}

std::optional<ByteArray> php_Base64Decode(std::u16string_view asContent) {
    if (asContent.empty()) {
        return std::nullopt;
    }
    std::u16string padded(asContent);
    // Length 42 gets 2 pads; the outer % 4 gives length 44 none instead of 4.
    padded.append((4 - padded.size() % 4) % 4, static_cast<char16_t>(kPad));
    return decodeGroups<char16_t>(padded);
}

ByteString Base64encode(std::string_view asContents) {
    return encodeBytes(reinterpret_cast<const std::uint8_t*>(asContents.data()), asContents.size());
}

ByteString Base64decode(std::string_view asContents) {
    // Empty input and a wrong length give the same empty result, so a caller cannot tell them
    // apart.
    if (asContents.empty() || asContents.size() % 4 != 0) {
        return {};
    }
    const ByteArray bytes = decodeGroups<char>(asContents);
    return {bytes.begin(), bytes.end()};
}

}  // namespace cellspot
