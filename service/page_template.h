#pragma once

#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

// The service's HTML, rendered from the page folder's Mustache templates: every {{value}}
// is escaped for HTML; {{> name}} includes the template "templates/name.mustache".
namespace cellspot::service {

// Renders templates/NAME.mustache with the model; a missing or malformed template is a
// logic_error.
[[nodiscard]] std::string renderTemplate(std::string_view name, const nlohmann::json& model);

// A short digest of the page's own scripts and styles. The pages put it in those files'
// addresses, so that a browser holding an older version's copies fetches the new ones.
[[nodiscard]] const std::string& assetStamp();

// The model's JSON made safe inside a <script type="application/json"> element: "<" is
// written as \u003c, so no value can end the element.
[[nodiscard]] std::string scriptSafeJson(const nlohmann::json& value);

}  // namespace cellspot::service
