/*
 * Collects tiles in memory and writes them as one PMTiles archive. add stores each distinct
 * content once and maps tile ids to it; write has layOut assign offsets and build the directories,
 * then completes the header and puts out the sections in order. The file is opened only when the
 * header, directories and metadata are ready. write changes no member, so it can be called again
 * after more tiles are added.
 */
#include "archive_writer.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <stdexcept>

#include "pmtiles/directory_layout.h"
#include "pmtiles/output_file.h"

namespace cellspot::pmtiles {
namespace {

double lonOf(double x, int zoom) {
    return x / std::ldexp(1.0, zoom) * 360.0 - 180.0;
}

double latOf(double y, int zoom) {
    const double n = std::numbers::pi * (1.0 - 2.0 * y / std::ldexp(1.0, zoom));
    return std::atan(std::sinh(n)) * 180.0 / std::numbers::pi;
}

}  // namespace

struct ArchiveWriter::Layout {
    std::vector<Entry> entries;             // tile entries, by id
    std::vector<std::size_t> contentOrder;  // contents in the order they are stored
    std::uint64_t tileDataLength = 0;
    DirectoryLayout directories;
};

ArchiveWriter::ArchiveWriter(TileType tileType, Compression tileCompression)
    : tileType_(tileType), tileCompression_(tileCompression) {}

void ArchiveWriter::add(int zoom, std::uint32_t x, std::uint32_t y, std::string bytes) {
    add(tileId(zoom, x, y), std::move(bytes));
}

void ArchiveWriter::add(std::uint64_t id, std::string bytes) {
    if (!tileXyz(id)) {
        throw std::invalid_argument("tile id " + std::to_string(id) + " is beyond zoom " +
                                    std::to_string(kMaxZoom));
    }
    if (bytes.empty()) {
        throw std::invalid_argument("tile " + std::to_string(id) + " has no bytes");
    }
    // A directory entry holds the length in 32 bits, so layOut's cast relies on this limit.
    if (bytes.size() > UINT32_MAX) {
        throw std::invalid_argument("tile " + std::to_string(id) + " is larger than 4 GiB");
    }
    auto known = contentIndex_.find(std::string_view(bytes));
    if (known == contentIndex_.end()) {
        contents_.push_back(std::make_unique<const std::string>(std::move(bytes)));
        // The key is a view of the stored string, not of bytes, which has been moved from. Each
        // string has its own heap object, so the views stay valid when contents_ grows.
        known =
            contentIndex_.emplace(std::string_view(*contents_.back()), contents_.size() - 1).first;
    }
    // Adding an id again replaces its tile. The earlier content stays in contents_, but is written
    // only if another tile uses it.
    tiles_[id] = known->second;
}

ArchiveWriter::Layout ArchiveWriter::layOut() const {
    Layout layout;
    std::vector<std::optional<std::uint64_t>> offsetOf(contents_.size());
    for (const auto& [id, content] : tiles_) {
        // A content gets its offset at its first tile in id order; later tiles with the same
        // content reuse it and add no data.
        if (!offsetOf[content]) {
            offsetOf[content] = layout.tileDataLength;
            layout.tileDataLength += contents_[content]->size();
            layout.contentOrder.push_back(content);
        }
        const auto length = static_cast<std::uint32_t>(contents_[content]->size());
        if (!layout.entries.empty()) {
            Entry& last = layout.entries.back();
            // Extends a run when the content is the same and the id follows on. Tiles 5, 6 and 7
            // sharing one content become one entry with run length 3; tile 9 starts a new one, as
            // 5 + 3 is 8. Offsets can stand for contents because none is empty.
            if (last.offset == *offsetOf[content] && last.tileId + last.runLength == id) {
                ++last.runLength;
                continue;
            }
        }
        layout.entries.push_back({id, *offsetOf[content], length, 1});
    }

    layout.directories = layOutDirectories(layout.entries, kRootBudget);
    return layout;
}

Header ArchiveWriter::write(const std::string& path) const {
    if (tiles_.empty()) {
        throw std::runtime_error("the PMTiles archive " + path + " would hold no tile");
    }
    const Layout layout = layOut();
    const std::string metadata = gzip(metadata_);

    Header header = headerFor(layout.directories, metadata.size(), layout.entries,
                              layout.contentOrder.size(), layout.tileDataLength);
    header.tileCompression = tileCompression_;
    header.tileType = tileType_;

    // Ids grow with zoom, so the first and last tiles give the zoom range. add has refused ids
    // that tileXyz cannot resolve, and the check above ensures that there is a tile.
    const TileXyz lowest = *tileXyz(tiles_.begin()->first);
    const TileXyz highest = *tileXyz(tiles_.rbegin()->first);
    header.minZoom = lowest.zoom;
    header.maxZoom = highest.zoom;
    Bounds bounds;
    if (bounds_) {
        bounds = *bounds_;
    } else {
        std::uint32_t minX = UINT32_MAX;
        std::uint32_t minY = UINT32_MAX;
        std::uint32_t maxX = 0;
        std::uint32_t maxY = 0;
        // Starts at the first id of the highest zoom and runs to the end, so only the finest tiles
        // set the bounds.
        for (auto at = tiles_.lower_bound(tileId(highest.zoom, 0, 0)); at != tiles_.end(); ++at) {
            const TileXyz tile = *tileXyz(at->first);
            minX = std::min(minX, tile.x);
            minY = std::min(minY, tile.y);
            maxX = std::max(maxX, tile.x);
            maxY = std::max(maxY, tile.y);
        }
        // The far edges lie one tile on, and the largest y is the southern one. A single tile at
        // zoom 1, x 1, y 0 gives longitudes 0 to 180 and latitudes 0 to about 85.05.
        bounds = {lonOf(minX, highest.zoom), latOf(maxY + 1.0, highest.zoom),
                  lonOf(maxX + 1.0, highest.zoom), latOf(minY, highest.zoom)};
    }
    header.minLon = bounds.minLon;
    header.minLat = bounds.minLat;
    header.maxLon = bounds.maxLon;
    header.maxLat = bounds.maxLat;
    const Center center = center_.value_or(Center{lowest.zoom, (bounds.minLon + bounds.maxLon) / 2,
                                                  (bounds.minLat + bounds.maxLat) / 2});
    header.centerZoom = center.zoom;
    header.centerLon = center.lon;
    header.centerLat = center.lat;

    const std::string headerBytes = writeHeader(header);
    OutputFile out(path, 0644);
    out.write(headerBytes);
    out.write(layout.directories.root);
    out.write(metadata);
    out.write(layout.directories.leaves);
    // Must follow contentOrder, since the entries' offsets were added up in that order.
    for (const std::size_t content : layout.contentOrder) {
        out.write(*contents_[content]);
    }
    out.finish();
    return std::get<Header>(readHeader(headerBytes));  // as a reader sees it: rounded degrees
}

}  // namespace cellspot::pmtiles
