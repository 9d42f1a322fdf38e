#pragma once

#include <optional>
#include <string_view>

// The map pages' scripts, styles and templates, compiled in from this folder.
namespace cellspot::page {

// A file by its path under page/ ("map.js", "templates/frame.mustache"), or an npm
// package's file by "vendor/" and its name ("vendor/protomaps-leaflet.js"); nullopt if none.
[[nodiscard]] std::optional<std::string_view> pageFile(std::string_view path);

}  // namespace cellspot::page
