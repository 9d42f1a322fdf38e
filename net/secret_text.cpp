#include "secret_text.h"

#include <algorithm>
#include <cctype>

namespace cellspot::net {
namespace {

constexpr std::string_view kHidden = "…";

bool glues(char c) {
    return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '-' || c == '_';
}

bool wholeAt(std::string_view text, std::size_t at, std::size_t length) {
    const bool startsWord = at == 0 || !glues(text[at - 1]);
    const bool endsWord = at + length == text.size() || !glues(text[at + length]);
    return startsWord && endsWord;
}

int hexValue(char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    const char lower = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return lower >= 'a' && lower <= 'f' ? lower - 'a' + 10 : -1;
}

std::string unescaped(std::string_view value) {
    std::string text;
    for (std::size_t at = 0; at < value.size(); ++at) {
        if (value[at] == '%' && at + 2 < value.size() && hexValue(value[at + 1]) >= 0 &&
            hexValue(value[at + 2]) >= 0) {
            text += static_cast<char>(hexValue(value[at + 1]) * 16 + hexValue(value[at + 2]));
            at += 2;
        } else {
            text += value[at];
        }
    }
    return text;
}

// The user information of an address ("user:password" of https://user:password@host/).
std::string_view userInfo(std::string_view address) {
    const auto scheme = address.find("://");
    if (scheme == std::string_view::npos) {
        return {};
    }
    const std::string_view rest = address.substr(scheme + 3);
    const std::string_view authority = rest.substr(0, rest.find_first_of("/?#"));
    const auto at = authority.rfind('@');
    return at == std::string_view::npos ? std::string_view() : authority.substr(0, at);
}

// The first occurrence of the secret at or after `from`, whatever its letter case: a server
// may echo a token lower-cased.
std::size_t findFolded(std::string_view text, std::string_view secret, std::size_t from) {
    const auto folded = [](char a, char b) {
        return std::tolower(static_cast<unsigned char>(a)) ==
               std::tolower(static_cast<unsigned char>(b));
    };
    if (from > text.size()) {
        return std::string::npos;
    }
    const auto found = std::search(text.begin() + static_cast<std::ptrdiff_t>(from), text.end(),
                                   secret.begin(), secret.end(), folded);
    return found == text.end() ? std::string::npos : static_cast<std::size_t>(found - text.begin());
}

}  // namespace

std::string escapedForUrl(std::string_view value) {
    constexpr std::string_view kHex = "0123456789ABCDEF";
    std::string escaped;
    for (const char c : value) {
        const auto byte = static_cast<unsigned char>(c);
        if (std::isalnum(byte) != 0 || c == '-' || c == '.' || c == '_' || c == '~') {
            escaped += c;
        } else {
            escaped += '%';
            escaped += kHex[byte >> 4];
            escaped += kHex[byte & 0xF];
        }
    }
    return escaped;
}

Secrets::Secrets(std::string_view token, std::string_view source) {
    const auto add = [this](std::string_view value) {
        if (!value.empty()) {
            values_.emplace_back(value);
            values_.push_back(escapedForUrl(value));
        }
    };
    add(token);
    const std::string_view info = userInfo(source);
    add(info);
    if (const auto colon = info.find(':'); colon != std::string_view::npos) {
        add(info.substr(colon + 1));
        add(unescaped(info.substr(colon + 1)));
    }
    std::sort(values_.begin(), values_.end(), [](const std::string& a, const std::string& b) {
        return a.size() != b.size() ? a.size() > b.size() : a < b;
    });
    values_.erase(std::unique(values_.begin(), values_.end()), values_.end());
}

std::string Secrets::hiddenIn(std::string text) const {
    for (const std::string& secret : values_) {
        std::size_t at = findFolded(text, secret, 0);
        while (at != std::string::npos) {
            if (wholeAt(text, at, secret.size())) {
                text.replace(at, secret.size(), kHidden);
                at = findFolded(text, secret, at + kHidden.size());
            } else {
                at = findFolded(text, secret, at + 1);
            }
        }
    }
    return text;
}

std::string withoutUserInfo(std::string_view address) {
    const std::string_view info = userInfo(address);
    if (info.empty()) {
        return std::string(address);
    }
    const auto start = address.find("://") + 3;
    return std::string(address.substr(0, start)) + std::string(kHidden) +
           std::string(address.substr(start + info.size()));
}

}  // namespace cellspot::net
