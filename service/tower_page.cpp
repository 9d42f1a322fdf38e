/*
 * Renders the tower map page and answers the JSON request that turns a cell's numbers into a map
 * address. The page is built in two passes: the map template is filled with the choices and the
 * start-up data, and its text then becomes the content of the surrounding frame. The address
 * request decodes its parameters from UTF-8 to UTF-16 for locate and encodes the outcome back, be
 * it an address or an error. No state is kept between calls.
 */
#include "tower_page.h"

#include <nlohmann/json.hpp>

#include "celltiles/cell_filter.h"
#include "core/lookup_request.h"
#include "core/utf8.h"
#include "service/page_template.h"

namespace cellspot::service {
namespace {

using nlohmann::json;

constexpr const char* kJson = "application/json; charset=utf-8";
// The map opens on China as a whole.
constexpr double kCentreLat = 35.0;
constexpr double kCentreLon = 105.0;
constexpr int kOpeningZoom = 4;

// Labels pair with the operator groups by position, so the array must hold at least
// kOperatorGroups entries in the order of the enum's values.
json operatorChoices() {
    const char* labels[] = {"移动", "联通", "电信", "广电", "其他"};
    json choices = json::array();
    for (std::size_t i = 0; i < celltiles::kOperatorGroups; ++i) {
        choices.push_back(
            {{"value", celltiles::groupName(static_cast<celltiles::OperatorGroup>(i))},
             {"label", labels[i]}});
    }
    return choices;
}

json radioChoices() {
    json radios = json::array();
    for (const std::string_view radio : celltiles::kRadios) {
        radios.push_back(radio);
    }
    return radios;
}

web::HttpResponse jsonAnswer(int status, const json& body) {
    return {status, kJson, body.dump(2), {}};
}

}  // namespace

Page towerMapPage() {
    const json data = {{"basemap", "/basemap/"},
                       {"centre", {{"lat", kCentreLat}, {"lon", kCentreLon}}},
                       {"zoom", kOpeningZoom}};
    const std::string content = renderTemplate("tower_map", {{"operators", operatorChoices()},
                                                             {"radios", radioChoices()},
                                                             {"data", scriptSafeJson(data)},
                                                             {"stamp", assetStamp()}});
    return {200, renderTemplate("frame", {{"title", "基站地图"},
                                          {"withMap", true},
                                          {"bodyClass", "with-map towers"},
                                          {"content", content},
                                          {"stamp", assetStamp()}})};
}

web::HttpResponse mapAddressApi(const web::HttpRequest& request, const std::u16string& sealingKey) {
    // A missing parameter and one that is not valid UTF-8 both become an empty string, so locate
    // gets the same input for either.
    const auto text = [&request](const char* name) {
        const std::string* value = request.parameter(name);
        const Utf8Decoded decoded = fromUtf8(value != nullptr ? *value : std::string());
        return decoded.ok() ? decoded.text : std::u16string();
    };
    // The default operator applies only when the parameter is absent; a parameter that is present
    // but empty is passed on as empty.
    const LocateInput input{text("mnc"), text("lac"), text("cellid"),
                            request.parameter("operator") != nullptr ? text("operator") : u"移动"};
    const LocateContext context{sealingKey, u"", [] { return std::u16string(u"towers"); }};
    const LocateResult address = locate(input, context);
    if (const auto* error = std::get_if<InputError>(&address)) {
        return jsonAnswer(400, {{"error", toUtf8(messageFor(*error))}});
    }
    return jsonAnswer(200, {{"url", toUtf8(std::get<std::u16string>(address))}});
}

}  // namespace cellspot::service
