/*
 * Loads the boundaries in a background task whose outcome, a finder or an error text, is shared by
 * both accessors; each blocks until the task ends.
 */
#include "place_source.h"

#include <filesystem>
#include <stdexcept>

namespace cellspot::places {

PlaceSource::PlaceSource(std::string path)
    : loaded_(std::async(std::launch::async, [path = std::move(path)] {
                  auto loaded = std::make_shared<Loaded>();
                  // Caught here so that get() doesn't rethrow in the accessors: a failure leaves
                  // the finder null and fills the error.
                  try {
                      loaded->finder =
                          std::make_unique<const PlaceFinder>(PlaceFinder::fromFile(path));
                  } catch (const std::exception& error) {
                      loaded->error = error.what();
                  }
                  return std::shared_ptr<const Loaded>(std::move(loaded));
              }).share()) {}

const PlaceFinder* PlaceSource::finder() const {
    return loaded_.get()->finder.get();
}

std::string PlaceSource::error() const {
    return loaded_.get()->error;
}

std::string PlaceSource::dataFolder() {
    std::error_code ignored;
    // A program at /usr/bin/x gives /usr/share/cellspot/opendata; a failed link read gives an
    // empty path, and the build folder is used.
    const std::filesystem::path program = std::filesystem::read_symlink("/proc/self/exe", ignored);
    const std::filesystem::path installed =
        program.parent_path().parent_path() / "share" / "cellspot" / "opendata";
    if (!program.empty() && std::filesystem::exists(installed / "places.bin", ignored)) {
        return installed.string();
    }
    return CELLSPOT_BUILD_OPENDATA_DIR;
}

std::string PlaceSource::defaultPath() {
    return dataFolder() + "/places.bin";
}

}  // namespace cellspot::places
