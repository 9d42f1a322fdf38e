#pragma once

#include <string>
#include <string_view>
#include <vector>

// Values of the user's never to be shown: the download token, and a user name and
// password written into the download address (https://user:password@mirror/...).
namespace cellspot::net {

class Secrets {
  public:
    Secrets() = default;
    // The token, and the user information of source if it holds any; each as given and
    // as escaped in a URL, and a password also as it reads once unescaped.
    Secrets(std::string_view token, std::string_view source);

    // The text with every whole occurrence of a secret, in any letter case (a server may
    // echo a token lower-cased), written "…". An occurrence is
    // whole when the characters on both sides of it (if any) are neither letters, digits,
    // '-' nor '_': so a short token ("a") is not cut out of words, while one beside '=',
    // '&', ' ', '"' or '.' is hidden.
    [[nodiscard]] std::string hiddenIn(std::string text) const;

  private:
    std::vector<std::string> values_;  // longest first, so a longer one is hidden whole
};

// The address with any user information before the host written "…" ("https://…@host/").
[[nodiscard]] std::string withoutUserInfo(std::string_view address);

// The value with every byte but RFC 3986's unreserved characters written %XX.
[[nodiscard]] std::string escapedForUrl(std::string_view value);

}  // namespace cellspot::net
