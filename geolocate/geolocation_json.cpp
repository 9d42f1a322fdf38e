/*
 * Turns a request body into a status and a JSON answer. Parsing comes first, and only a request
 * that parses reaches the estimator and its cell finder. A refused body becomes a 400, no position
 * a 404 and an estimate a 200.
 */
#include "geolocation_json.h"

#include <cmath>

namespace cellspot::geolocate {
namespace {

constexpr double kCoordinateScale = 1e7;  // seven decimals: about a centimetre

// 31.23456789 becomes 31.2345679.
double rounded(double value) {
    return std::round(value * kCoordinateScale) / kCoordinateScale;
}

}  // namespace

JsonAnswer answerFor(const std::optional<PositionEstimate>& estimate) {
    if (!estimate) {
        return errorAnswer(404, "notFound", "Not Found");
    }
    // Accuracy is kept to a tenth of a metre: 123.456 becomes 123.5.
    nlohmann::json body = {
        {"location",
         {{"lat", rounded(estimate->position.lat)}, {"lng", rounded(estimate->position.lon)}}},
        {"accuracy", std::round(estimate->accuracyMetres * 10) / 10}};
    if (estimate->fromAreasOnly) {
        body["fallback"] = "lacf";
    }
    return {200, std::move(body)};
}

JsonAnswer errorAnswer(int status, std::string_view reason, std::string_view message) {
    // The status and message appear twice because the body repeats them for clients that read only
    // the JSON; json::array keeps "errors" a list though it holds one entry.
    return {
        status,
        {{"error",
          {{"errors", nlohmann::json::array(
                          {{{"domain", "geolocation"}, {"reason", reason}, {"message", message}}})},
           {"code", status},
           {"message", message}}}}};
}

JsonAnswer geolocate(std::string_view body, const CellFinder& find) {
    const ParsedRequest parsed = parseGeolocationRequest(body);
    if (const auto* error = std::get_if<RequestError>(&parsed)) {
        return errorAnswer(400, "parseError", "Parse Error: " + error->message);
    }
    return answerFor(estimatePosition(std::get<GeolocationRequest>(parsed), find));
}

}  // namespace cellspot::geolocate
