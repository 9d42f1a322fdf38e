#pragma once

#include <string>
#include <string_view>

// The escape form the map address carries its token in: ASCII letters and digits as
// themselves, "%XX" for other code units up to U+00FF, "%uXXXX" for larger ones.
namespace cellspot {

// Escapes every code unit that is not an ASCII letter or digit; uppercase hex digits,
// never dropping a leading zero. U+0000 and U+F001 to U+FFFF are written as "%u" and
// four digits too, so that every text reads back unchanged.
[[nodiscard]] std::u16string Enscape(std::u16string_view enstr);

}  // namespace cellspot
