/*
 * Reads a JSON body into cell towers ready for lookup, or into one message that says what is
 * wrong. The size is checked first, then the JSON syntax, and then requestFrom reads the
 * request-wide defaults before the towers that may need them. Helpers report a bad field by
 * throwing BadField, which parseGeolocationRequest turns into a RequestError. The first bad field
 * ends the reading, so one bad tower refuses the whole body.
 */
#include "geolocation_request.h"

#include <array>
#include <cmath>
#include <nlohmann/json.hpp>
#include <utility>

#include "core/printable.h"

namespace cellspot::geolocate {
namespace {

using nlohmann::json;

// The API's radio type names and the cell database's.
constexpr std::array<std::pair<std::string_view, std::string_view>, 5> kRadioTypes = {{
    {"gsm", "GSM"},
    {"wcdma", "UMTS"},
    {"lte", "LTE"},
    {"nr", "NR"},
    {"cdma", "CDMA"},
}};

// Not derived from std::exception, so a handler for that type would not catch it.
struct BadField {
    std::string message;
};

// Names must match exactly, case included: "LTE" is refused. The result always holds a value; it
// is optional so that it can stand beside a default that may be absent.
std::optional<std::string> radioFor(const json& value, std::string_view field) {
    if (!value.is_string()) {
        throw BadField{std::string(field) + " must be a string"};
    }
    const auto text = value.get<std::string>();
    for (const auto& [api, database] : kRadioTypes) {
        if (text == api) {
            return std::string(database);
        }
    }
    // Cut before it is quoted; a character cut in two shows as U+FFFD.
    throw BadField{std::string(field) + " \"" + validUtf8(text.substr(0, 20)) +
                   "\" is not gsm, wcdma, lte, nr or cdma"};
}

// Absent and null both give nullopt; whether that is an error is left to the caller.
std::optional<std::int64_t> wholeNumber(const json& object, const char* field) {
    const auto found = object.find(field);
    if (found == object.end() || found->is_null()) {
        return std::nullopt;
    }
    // The type is tested before the value is read, as get on a string would throw a type that
    // parseGeolocationRequest does not catch. 5.0 is refused as a floating-point number. An
    // unsigned value above the 64-bit signed range turns negative in the conversion and is refused
    // too.
    if (!found->is_number_integer() || found->get<std::int64_t>() < 0) {
        throw BadField{std::string(field) + " must be a whole number, not negative"};
    }
    return found->get<std::int64_t>();
}

std::optional<double> number(const json& object, const char* field) {
    const auto found = object.find(field);
    if (found == object.end() || found->is_null()) {
        return std::nullopt;
    }
    // Integers are accepted as well, and negative values too, as a signal strength in dBm normally
    // is one.
    if (!found->is_number() || !std::isfinite(found->get<double>())) {
        throw BadField{std::string(field) + " must be a number"};
    }
    return found->get<double>();
}

// Zero counts as present; the field name serves only the message.
std::int64_t required(std::optional<std::int64_t> value, const char* field) {
    if (!value) {
        throw BadField{std::string("every cell tower needs ") + field};
    }
    return *value;
}

CellTower towerFrom(const json& object, const std::optional<std::string>& defaultRadio,
                    std::optional<std::int64_t> defaultMcc) {
    if (!object.is_object()) {
        throw BadField{"cellTowers must hold objects"};
    }
    CellTower tower;
    const auto radio = object.find("radioType");
    // A radioType of null counts as absent and takes the default, while an unknown name is an
    // error even when a default exists.
    const std::optional<std::string> ownRadio =
        radio != object.end() && !radio->is_null() ? radioFor(*radio, "radioType") : defaultRadio;
    // An empty radio means not stated; the position estimate then accepts a row of whichever radio
    // comes first.
    tower.radio = ownRadio.value_or("");
    const auto mcc = wholeNumber(object, "mobileCountryCode");
    // The tower's own country wins over the request's; only when both are absent is the tower
    // refused.
    tower.mcc = required(mcc ? mcc : defaultMcc, "mobileCountryCode");
    tower.mnc = required(wholeNumber(object, "mobileNetworkCode"), "mobileNetworkCode");
    tower.area = required(wholeNumber(object, "locationAreaCode"), "locationAreaCode");
    // newRadioCellId wins when both ids are given, and cellId is then not read at all, not even
    // for its type.
    const auto nrCell = wholeNumber(object, "newRadioCellId");
    tower.cell =
        required(nrCell ? nrCell : wholeNumber(object, "cellId"), "cellId (or newRadioCellId)");
    // Only fills a radio that neither the tower nor the request named: a tower marked "lte" that
    // carries newRadioCellId stays LTE.
    if (nrCell && tower.radio.empty()) {
        tower.radio = "NR";
    }
    tower.signalStrength = number(object, "signalStrength");
    tower.timingAdvance = wholeNumber(object, "timingAdvance");
    (void)number(object, "age");  // checked for its type, not used
    (void)wholeNumber(object, "psc");
    return tower;
}

GeolocationRequest requestFrom(const json& body) {
    if (!body.is_object()) {
        throw BadField{"the body must be a JSON object"};
    }
    const auto radio = body.find("radioType");
    // Request-wide fields are read even if there are no towers, so a bad one refuses the body
    // either way.
    const std::optional<std::string> defaultRadio =
        radio != body.end() && !radio->is_null() ? radioFor(*radio, "radioType") : std::nullopt;
    const auto defaultMcc = wholeNumber(body, "homeMobileCountryCode");
    (void)wholeNumber(body, "homeMobileNetworkCode");
    // Only the type is checked, and the value has no effect. Unlike the other fields here, an
    // explicit null is refused.
    if (const auto considerIp = body.find("considerIp");
        considerIp != body.end() && !considerIp->is_boolean()) {
        throw BadField{"considerIp must be true or false"};
    }
    GeolocationRequest request;
    const auto towers = body.find("cellTowers");
    // A request without towers is valid; with nothing to look up, the estimate is empty and the
    // answer becomes notFound.
    if (towers == body.end() || towers->is_null()) {
        return request;
    }
    if (!towers->is_array()) {
        throw BadField{"cellTowers must be an array"};
    }
    // Checked before any tower is read; 100 towers pass and 101 are refused.
    if (towers->size() > kMaxCellTowers) {
        throw BadField{"at most " + std::to_string(kMaxCellTowers) + " cell towers are read"};
    }
    for (const json& tower : *towers) {
        request.cellTowers.push_back(towerFrom(tower, defaultRadio, defaultMcc));
    }
    return request;
}

}  // namespace

ParsedRequest parseGeolocationRequest(std::string_view body) {
    // Comes before parsing so that an oversized body costs no parsing work; exactly 65,536 bytes
    // still pass.
    if (body.size() > kMaxRequestBytes) {
        return RequestError{"the body is larger than " + std::to_string(kMaxRequestBytes) +
                            " bytes"};
    }
    // The final false turns the parser's exceptions off, so malformed text yields a discarded
    // value, tested next.
    const json parsed = json::parse(body, nullptr, false);
    if (parsed.is_discarded()) {
        return RequestError{"the body is not JSON"};
    }
    try {
        return requestFrom(parsed);
    } catch (const BadField& error) {
        return RequestError{error.message};
    }
}

}  // namespace cellspot::geolocate
