#pragma once

#include <map>
#include <string>
#include <string_view>

namespace cellspot::web {

// The parameters of a URL query ("a=1&b=x%20y"): "%XX" escapes and "+" decoded, a
// malformed escape kept as it stands, the first of repeated names kept.
[[nodiscard]] std::map<std::string, std::string, std::less<>> parseQuery(std::string_view query);

// "%XX" escapes and "+" decoded; a malformed escape is kept as it stands.
[[nodiscard]] std::string decodeQueryComponent(std::string_view text);

}  // namespace cellspot::web
