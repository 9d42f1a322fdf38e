/*
 * Rewrites arbitrary bytes as valid UTF-8, optionally spelling out control characters. Both public
 * functions share rewrite, which cuts the input into valid sequences, replaces what is not valid,
 * and hands each good sequence to a callback that decides what to append.
 */
#include "printable.h"

#include "utf8.h"

namespace cellspot {
namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";  // U+FFFD in UTF-8

// Length of the valid UTF-8 sequence at the start of bytes, 0 when there is none.
std::size_t validSequenceLength(std::string_view bytes) {
    const auto lead = static_cast<unsigned char>(bytes.front());
    const std::size_t length = utf8SequenceLength(lead);
    if (length == 0 || length > bytes.size()) {
        return 0;
    }
    return fromUtf8(bytes.substr(0, length)).ok() ? length : 0;
}

// Expects one complete valid sequence, as rewrite delivers it.
bool isControl(std::string_view sequence) {
    const auto first = static_cast<unsigned char>(sequence.front());
    if (sequence.size() == 1) {
        return first < 0x20 || first == 0x7F;
    }
    // U+0080 to U+009F are C2 80 to C2 9F.
    return sequence.size() == 2 && first == 0xC2 && static_cast<unsigned char>(sequence[1]) < 0xA0;
}

void appendEscaped(std::string& out, std::string_view sequence) {
    constexpr std::string_view kHex = "0123456789ABCDEF";
    // For the two-byte controls the second byte equals the code point, so U+009B, stored as C2 9B,
    // is written "\x9B".
    const auto code = static_cast<unsigned char>(sequence.size() == 1 ? sequence[0] : sequence[1]);
    out += "\\x";
    out += kHex[code >> 4];
    out += kHex[code & 0xF];
}

template <typename OnSequence>
std::string rewrite(std::string_view bytes, OnSequence onSequence) {
    std::string out;
    out.reserve(bytes.size());
    while (!bytes.empty()) {
        const std::size_t length = validSequenceLength(bytes);
        if (length == 0) {
            out += kReplacement;
            // Skips a single byte and tries again at the next, so a good sequence right after a
            // bad byte survives.
            bytes.remove_prefix(1);
            continue;
        }
        onSequence(out, bytes.substr(0, length));
        bytes.remove_prefix(length);
    }
    return out;
}

}  // namespace

std::string validUtf8(std::string_view bytes) {
    return rewrite(bytes, [](std::string& out, std::string_view sequence) { out += sequence; });
}

std::string escapeControls(std::string_view bytes) {
    return rewrite(bytes, [](std::string& out, std::string_view sequence) {
        if (isControl(sequence)) {
            appendEscaped(out, sequence);
        } else {
            out += sequence;
        }
    });
}

}  // namespace cellspot
