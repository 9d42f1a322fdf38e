#pragma once

#include <map>
#include <memory>
#include <string>
#include <string_view>

// The offline basemap's layers (GeoJSON of countries and provinces, the prefectures in one
// file per province with an index of their boxes, and the points where names go), built
// from open data with the project and read once.
namespace cellspot::basemap {

class BasemapFiles {
  public:
    // Reads every .json file under `folder`; a missing layer is left out and the page
    // draws the rest.
    explicit BasemapFiles(const std::string& folder);

    // The layer named "countries.json", "prefectures/330000.json" and so on, or nullptr.
    // Shared, so the answers that send a layer never copy it.
    [[nodiscard]] std::shared_ptr<const std::string> find(std::string_view name) const;
    // Whether the four top-level layers are all there.
    [[nodiscard]] bool complete() const;

  private:
    std::map<std::string, std::shared_ptr<const std::string>, std::less<>> files_;
};

}  // namespace cellspot::basemap
