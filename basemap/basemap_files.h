#pragma once

#include <map>
#include <string>
#include <string_view>

// The offline basemap's layers (GeoJSON of countries, provinces and prefectures, and the
// points where their names go), built from open data with the project and read once.
namespace cellspot::basemap {

class BasemapFiles {
  public:
    // Reads the layers from `folder`; a missing layer is left out and the page draws the rest.
    explicit BasemapFiles(const std::string& folder);

    // The layer named "countries.json" and so on, or nullptr.
    [[nodiscard]] const std::string* find(std::string_view name) const;
    [[nodiscard]] bool complete() const { return files_.size() == kLayerCount; }

    static constexpr std::size_t kLayerCount = 4;

  private:
    std::map<std::string, std::string, std::less<>> files_;
};

}  // namespace cellspot::basemap
