/*
 * Works out the whole layout of an archive from tile ids and content lengths, writes everything
 * before the tile data, then places tile bytes as they come. The constructor checks the plan,
 * merges it into entries, and sets offsets_ and header_, on which every write() depends. write()
 * gathers adjoining bytes in buffer_, and flush() puts them at bufferAt_. Bytes still in the
 * buffer are not written on destruction, so a writer must end with finish(), or with sync() if
 * another is to go on.
 */
#include "planned_archive.h"

#include <algorithm>
#include <limits>
#include <stdexcept>

#include "pmtiles/directory_layout.h"

namespace cellspot::pmtiles {
namespace {

constexpr std::uint64_t kUnplaced = std::numeric_limits<std::uint64_t>::max();

void checkTiles(const std::vector<PlannedTile>& tiles, const std::vector<std::uint32_t>& lengths) {
    if (tiles.empty()) {
        throw std::invalid_argument("an archive needs at least one tile");
    }
    for (const PlannedTile& tile : tiles) {
        const std::string id = "tile " + std::to_string(tile.tileId);
        if (tile.runLength == 0) {
            throw std::invalid_argument(id + " has an empty run");
        }
        // Testing both ends covers the whole run, since ids are numbered without gaps. Empty runs
        // are refused first because runLength - 1 would otherwise name the id before the tile.
        if (!tileXyz(tile.tileId) || !tileXyz(tile.tileId + tile.runLength - 1)) {
            throw std::invalid_argument(id + " is beyond zoom " + std::to_string(kMaxZoom));
        }
        if (tile.content >= lengths.size()) {
            throw std::invalid_argument(id + " shows content " + std::to_string(tile.content) +
                                        " of " + std::to_string(lengths.size()));
        }
        if (lengths[tile.content] == 0) {
            throw std::invalid_argument(id + " has no bytes");
        }
    }
}

// Tile entries by id, runs of one content merged, and where each content goes (contents
// in the order of the first id that shows them).
std::vector<Entry> entriesOf(std::vector<PlannedTile> tiles,
                             const std::vector<std::uint32_t>& lengths,
                             std::vector<std::uint64_t>& offsets, std::uint64_t& dataLength) {
    std::sort(tiles.begin(), tiles.end(),
              [](const PlannedTile& a, const PlannedTile& b) { return a.tileId < b.tileId; });
    offsets.assign(lengths.size(), kUnplaced);
    std::vector<Entry> entries;
    for (const PlannedTile& tile : tiles) {
        // The first id to show a content fixes its place. With lengths 100 and 40, id 1 showing
        // content 1 and id 2 showing content 0, content 1 goes to 0, content 0 to 40, and
        // dataLength ends at 140.
        if (offsets[tile.content] == kUnplaced) {
            offsets[tile.content] = dataLength;
            dataLength += lengths[tile.content];
        }
        if (!entries.empty()) {
            Entry& last = entries.back();
            // With sorted ids, looking at the last entry is enough: one at 5 with run 3 covers 5
            // to 7, so a tile at 7 is refused.
            if (last.tileId + last.runLength > tile.tileId) {
                throw std::invalid_argument("tile " + std::to_string(tile.tileId) +
                                            " is given twice");
            }
            // Equal offsets mean the same content, because checkTiles() lets no shown content have
            // length 0. A tile at 8 would stretch the run 5 to 7 to length 4; a sum beyond 32 bits
            // starts a new entry instead.
            const bool joins = last.offset == offsets[tile.content] &&
                               last.tileId + last.runLength == tile.tileId &&
                               std::uint64_t{last.runLength} + tile.runLength <= UINT32_MAX;
            if (joins) {
                last.runLength += tile.runLength;
                continue;
            }
        }
        entries.push_back(
            {tile.tileId, offsets[tile.content], lengths[tile.content], tile.runLength});
    }
    if (std::find(offsets.begin(), offsets.end(), kUnplaced) != offsets.end()) {
        throw std::invalid_argument("a content is shown by no tile");
    }
    return entries;
}

}  // namespace

PlannedArchiveWriter::PlannedArchiveWriter(const std::string& path, ArchivePlan plan)
    : PlannedArchiveWriter(path, std::move(plan), 0) {}

PlannedArchiveWriter::PlannedArchiveWriter(const std::string& path, ArchivePlan plan,
                                           std::size_t contentsWritten)
    : path_(path), lengths_(std::move(plan.contentLengths)) {
    // Must run before entriesOf(), which indexes by content without checking.
    checkTiles(plan.tiles, lengths_);
    std::uint64_t dataLength = 0;
    const std::vector<Entry> entries =
        entriesOf(std::move(plan.tiles), lengths_, offsets_, dataLength);
    const DirectoryLayout directories = layOutDirectories(entries, ArchiveWriter::kRootBudget);
    const std::string metadata = gzip(plan.metadata);
    header_ = headerFor(directories, metadata.size(), entries, lengths_.size(), dataLength);
    header_.tileType = plan.tileType;
    header_.tileCompression = plan.tileCompression;
    // checkTiles() has shown both ids to be valid, so the optionals hold a value. Ids grow with
    // zoom, so the two ends give the range.
    header_.minZoom = tileXyz(entries.front().tileId)->zoom;
    header_.maxZoom = tileXyz(entries.back().tileId + entries.back().runLength - 1)->zoom;
    header_.minLon = plan.bounds.minLon;
    header_.minLat = plan.bounds.minLat;
    header_.maxLon = plan.bounds.maxLon;
    header_.maxLat = plan.bounds.maxLat;
    header_.centerZoom = plan.center.zoom;
    header_.centerLon = plan.center.lon;
    header_.centerLat = plan.center.lat;
    if (contentsWritten > lengths_.size()) {
        throw std::invalid_argument("an archive of " + std::to_string(lengths_.size()) +
                                    " contents cannot have " + std::to_string(contentsWritten) +
                                    " written");
    }
    // Contents taken as in place count as given, or finish() would find bytes lacking.
    for (std::size_t i = 0; i < contentsWritten; ++i) {
        given_ += lengths_[i];
    }
    out_.emplace(path, 0600,
                 contentsWritten > 0 ? OutputFile::Existing::Keep : OutputFile::Existing::Truncate);
    // open() applies its mode only to a file it creates, so one already there needs this.
    out_->setMode(0600);
    // The header's offsets assume that these four parts follow one another from byte 0 without a
    // gap.
    out_->write(writeHeader(header_));
    out_->write(directories.root);
    out_->write(metadata);
    out_->write(directories.leaves);
}

void PlannedArchiveWriter::write(std::size_t content, std::uint64_t at, std::string_view bytes) {
    // The start is tested before the subtraction, which would otherwise wrap.
    if (content >= lengths_.size() || at > lengths_[content] ||
        bytes.size() > lengths_[content] - at) {
        throw std::out_of_range("bytes beyond content " + std::to_string(content) + " of " + path_);
    }
    const std::uint64_t offset = header_.tileDataOffset + offsets_[content] + at;
    if (offset != bufferAt_ + buffer_.size() || buffer_.size() + bytes.size() > kBufferBytes) {
        flush();
        bufferAt_ = offset;
    }
    // The buffer is empty here: anything in it plus this much would have passed the limit and been
    // flushed above.
    if (bytes.size() >= kBufferBytes) {
        out_->writeAt(offset, bytes);
        bufferAt_ = offset + bytes.size();
    } else {
        buffer_.append(bytes);
    }
    given_ += bytes.size();
}

void PlannedArchiveWriter::flush() {
    if (!buffer_.empty()) {
        out_->writeAt(bufferAt_, buffer_);
        bufferAt_ += buffer_.size();
        buffer_.clear();
    }
}

void PlannedArchiveWriter::sync() {
    flush();
    out_->sync();
}

Header PlannedArchiveWriter::finish() {
    flush();
    // Compares totals only, which relies on the caller giving each byte once.
    if (given_ != header_.tileDataLength) {
        throw std::runtime_error("the PMTiles archive " + path_ + " got " + std::to_string(given_) +
                                 " of its " + std::to_string(header_.tileDataLength) +
                                 " tile bytes");
    }
    out_->finish();
    return std::get<Header>(readHeader(writeHeader(header_)));  // rounded degrees
}

}  // namespace cellspot::pmtiles
