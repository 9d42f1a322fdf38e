#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "celldb/cell_lookup.h"
#include "core/numeric.h"

// What a map address asks for: the query's sealed token, opened and split into the
// cell's identities.
namespace cellspot::service {

struct MapRequest {
    celldb::CellQuery query;
    std::u16string operatorText;  // 移动, 联通 or 电信, from the operator code
};

enum class MapRequestError {
    NoToken,        // no "p" parameter, or one that is not in the escape form
    TokenRefused,   // does not open with the key, altered or expired
    NotCellFields,  // opened, but not five fields of cell identities
};

// One of the three identities is a number, but not a whole one the lookup can use.
struct BadIdentity {
    std::string_view field;  // "MNC", "LAC" or "Cell ID"
    std::u16string value;    // as it stood in the token
    WholeNumberError reason;
};

using MapRequestResult = std::variant<MapRequest, MapRequestError, BadIdentity>;

// Reads "p" from the raw query string (after "?"), undoes the address escaping, opens
// the token with key and reads "cellid,lac,operator,installation,mnc". The identities are
// read as the window's numeric test accepts them ("1e3" is 1000).
[[nodiscard]] MapRequestResult readMapRequest(std::string_view rawQuery, std::u16string_view key,
                                              std::int64_t mcc = celldb::kChinaMcc);

// The value of one parameter of a raw query string, still escaped, or nullopt.
[[nodiscard]] std::optional<std::string_view> rawParameter(std::string_view rawQuery,
                                                           std::string_view name);

}  // namespace cellspot::service
