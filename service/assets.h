#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

// The only files the service serves: Leaflet and its marker clusters from the
// distribution's packages, read once at start, and the map page's own scripts and style
// with protomaps-leaflet, compiled in from page/.
namespace cellspot::service {

struct Asset {
    std::string contentType;
    std::shared_ptr<const std::string> body;  // shared by every answer that sends it
};

class Assets {
  public:
    // leafletFolder is where libjs-leaflet installs Leaflet; missing files are left out
    // and the pages then show their coordinates without a map.
    explicit Assets(const std::string& leafletFolder = "/usr/share/javascript/leaflet");

    // The asset at a URL path below /assets/, or nullopt.
    [[nodiscard]] const Asset* find(std::string_view path) const;
    [[nodiscard]] bool hasLeaflet() const { return hasLeaflet_; }

  private:
    std::map<std::string, Asset, std::less<>> files_;
    bool hasLeaflet_ = false;
};

}  // namespace cellspot::service
