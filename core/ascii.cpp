/*
 * Lowers and compares text by changing the ASCII capitals alone; equality rests on the prefix
 * test, which compares lowered characters.
 */
#include "ascii.h"

#include <algorithm>

namespace cellspot {
namespace {

// Q is 81, and 81 - 65 + 97 = 113 is q.
char lowerAscii(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

}  // namespace

std::string asciiLower(std::string_view text) {
    std::string result(text);
    std::ranges::transform(result, result.begin(), lowerAscii);
    return result;
}

bool startsWithAsciiNoCase(std::string_view text, std::string_view prefix) {
    return text.size() >= prefix.size() &&
           std::ranges::equal(prefix, text.substr(0, prefix.size()),
                              [](char a, char b) { return lowerAscii(a) == lowerAscii(b); });
}

// With equal sizes, a prefix match covers the whole text.
bool equalsAsciiNoCase(std::string_view a, std::string_view b) {
    return a.size() == b.size() && startsWithAsciiNoCase(a, b);
}

}  // namespace cellspot
