/*
 * Turns the raw query of a map address into a cell query, or into the reason it cannot be one. The
 * value of p is cut out, unescaped, opened with the key and split at commas, and three of its five
 * fields are read as numbers. Each stage runs after the one before it succeeded, so the error
 * tells how far the token got.
 */
#include "map_request.h"

#include <array>
#include <vector>

#include "core/authcode.h"
#include "core/lookup_request.h"
#include "core/unescape.h"
#include "core/utf8.h"

namespace cellspot::service {
namespace {

constexpr std::size_t kRequestFields = 5;
constexpr std::size_t kMaxTokenLength = 4096;

// An empty field is kept: "a,,b" gives three fields and an empty text gives one. The views point
// into text, which must outlive them.
std::vector<std::u16string_view> splitFields(std::u16string_view text) {
    std::vector<std::u16string_view> fields;
    std::size_t start = 0;
    while (true) {
        const std::size_t comma = text.find(u',', start);
        fields.push_back(text.substr(start, comma - start));
        if (comma == std::u16string_view::npos) {
            return fields;
        }
        start = comma + 1;
    }
}

struct IdentityField {
    std::string_view field;
    std::u16string_view text;
    std::int64_t* value;
};

}  // namespace

// The first pair with that name wins, and a pair without "=" is skipped. "p=" gives an empty view,
// not nullopt. The view points into rawQuery.
std::optional<std::string_view> rawParameter(std::string_view rawQuery, std::string_view name) {
    std::size_t start = 0;
    while (start <= rawQuery.size()) {
        const std::size_t end = std::min(rawQuery.find('&', start), rawQuery.size());
        const std::string_view pair = rawQuery.substr(start, end - start);
        const std::size_t equals = pair.find('=');
        if (equals != std::string_view::npos && pair.substr(0, equals) == name) {
            return pair.substr(equals + 1);
        }
        start = end + 1;
    }
    return std::nullopt;
}

MapRequestResult readMapRequest(std::string_view rawQuery, std::u16string_view key,
                                std::int64_t mcc) {
    const auto escaped = rawParameter(rawQuery, "p");
    if (!escaped || escaped->empty() || escaped->size() > kMaxTokenLength) {
        return MapRequestError::NoToken;
    }
    const Utf8Decoded text = fromUtf8(*escaped);
    if (!text.ok()) {
        return MapRequestError::NoToken;
    }
    const UnescapeResult token = UnEnscape(text.text);
    if (std::holds_alternative<UnescapeError>(token)) {
        return MapRequestError::NoToken;
    }
    const std::u16string opened =
        uc_authcode(std::get<std::u16string>(token), kDecodeOperation, key);
    if (opened.empty()) {
        return MapRequestError::TokenRefused;
    }
    const std::vector<std::u16string_view> fields = splitFields(opened);
    if (fields.size() != kRequestFields) {
        return MapRequestError::NotCellFields;
    }
    celldb::CellQuery query{mcc};
    // MNC is read first, so it is the one reported when several are bad. Opened as
    // "12345,678,x,y,0", the query gets cell 12345, area 678 and MNC 0.
    const std::array<IdentityField, 3> identities = {{
        {"MNC", fields[4], &query.mnc},
        {"LAC", fields[1], &query.area},
        {"Cell ID", fields[0], &query.cell},
    }};
    for (const IdentityField& identity : identities) {
        const WholeNumber number = readWholeNumber(identity.text);
        if (const auto* reason = std::get_if<WholeNumberError>(&number)) {
            if (*reason == WholeNumberError::NotANumber) {
                return MapRequestError::NotCellFields;
            }
            // The text is copied because opened, which the view points into, ends with this call.
            return BadIdentity{identity.field, std::u16string(identity.text), *reason};
        }
        *identity.value = std::get<std::int64_t>(number);
    }
    return MapRequest{query, std::u16string(operatorText(fields[2]))};
}

}  // namespace cellspot::service
