#pragma once

#include <future>
#include <memory>
#include <string>

#include "place_finder.h"

// The place boundaries, read on a thread of their own from the moment the source is made,
// so that starting a program does not wait for them; the first lookup that needs them does.
namespace cellspot::places {

class PlaceSource {
  public:
    // Starts reading `path` (by default the installed boundary file).
    explicit PlaceSource(std::string path = defaultPath());

    // The finder once read, or nullptr when the file could not be read (see error()).
    [[nodiscard]] const PlaceFinder* finder() const;
    // Why the boundaries are missing; empty when they were read.
    [[nodiscard]] std::string error() const;

    // places.bin in the installed data folder, else in the build folder.
    [[nodiscard]] static std::string defaultPath();
    // The folder of the open data files (places.bin and the basemap's layers).
    [[nodiscard]] static std::string dataFolder();

  private:
    struct Loaded {
        std::unique_ptr<const PlaceFinder> finder;
        std::string error;
    };
    std::shared_future<std::shared_ptr<const Loaded>> loaded_;
};

}  // namespace cellspot::places
