#pragma once

#include <nlohmann/json.hpp>
#include <string_view>

#include "geolocate/position_estimate.h"

// Answers in the geolocation API's own shapes.
namespace cellspot::geolocate {

struct JsonAnswer {
    int status = 200;
    nlohmann::json body;
};

// {"location": {"lat", "lng"}, "accuracy"} plus "fallback": "lacf" for areas only, or the
// notFound error when nothing is known.
[[nodiscard]] JsonAnswer answerFor(const std::optional<PositionEstimate>& estimate);

// {"error": {"errors": [{"domain": "geolocation", "reason", "message"}], "code", "message"}}
[[nodiscard]] JsonAnswer errorAnswer(int status, std::string_view reason, std::string_view message);

// The whole exchange: a body in, an answer out; a bad body costs no more than reading it.
[[nodiscard]] JsonAnswer geolocate(std::string_view body, const CellFinder& find);

}  // namespace cellspot::geolocate
