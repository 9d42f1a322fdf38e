#include "region_cutter.h"

#include <algorithm>
#include <limits>
#include <map>
#include <optional>

#include <nlohmann/json.hpp>

#include "pmtiles/planned_archive.h"
#include "pmtiles/pmtiles_format.h"
#include "regionfetch/partial_file.h"
#include "regionfetch/request_plan.h"
#include "update/answer_body.h"

namespace cellspot::regionfetch {
namespace {

constexpr std::size_t kMaxDirectoryBytes = std::size_t{16} << 20;
constexpr std::size_t kMaxEntries = std::size_t{1} << 21;
constexpr std::size_t kMaxMetadataBytes = std::size_t{8} << 20;
constexpr int kMaxLeafDepth = 4;
constexpr const char* kOsmAttribution = "© OpenStreetMap contributors";

// Leaves lie close together in their section: read through bigger gaps than between tiles.
const MergePolicy kLeafPolicy{std::uint64_t{256} << 10, 4, 0.5, std::uint64_t{32} << 20};

CutFailure failed(CutError kind, std::string message) {
    return {kind, std::move(message), std::nullopt};
}

CutFailure fromFetch(const FetchFailure& failure) {
    return {CutError::Source, failure.message, failure.kind};
}

// The archive being cut: what its header and directories said, and the source.
struct Source {
    RangeReader& reader;
    pmtiles::Header header;
    std::string start;  // the first bytes of the file, header and usually the root
};

std::variant<std::string, CutFailure> readSection(Source& source, std::uint64_t offset,
                                                  std::uint64_t length) {
    if (offset + length <= source.start.size()) {
        return source.start.substr(offset, length);
    }
    auto bytes = source.reader.read(offset, length);
    if (auto* failure = std::get_if<FetchFailure>(&bytes)) {
        return fromFetch(*failure);
    }
    return std::move(std::get<std::string>(bytes));
}

std::variant<std::string, CutFailure> decompressed(const Source& source, std::string_view bytes,
                                                   std::size_t maxBytes, std::string_view what) {
    if (source.header.internalCompression == pmtiles::Compression::None) {
        return std::string(bytes);
    }
    auto plain = pmtiles::gunzip(bytes, maxBytes);
    if (!plain) {
        return failed(CutError::Damaged, "the map source " + source.reader.source().shown +
                                             " has a " + std::string(what) +
                                             " that is not sound gzip (or is too large)");
    }
    return std::move(*plain);
}

std::variant<std::vector<pmtiles::Entry>, CutFailure> decodeDirectory(const Source& source,
                                                                      std::string_view bytes) {
    auto plain = decompressed(source, bytes, kMaxDirectoryBytes, "directory");
    if (auto* failure = std::get_if<CutFailure>(&plain)) {
        return *failure;
    }
    auto entries = pmtiles::readDirectory(std::get<std::string>(plain), kMaxEntries);
    if (auto* reason = std::get_if<std::string>(&entries)) {
        return failed(CutError::Damaged, "the map source " + source.reader.source().shown +
                                             " has a damaged directory: " + *reason);
    }
    return std::move(std::get<std::vector<pmtiles::Entry>>(entries));
}

// The first run that ends at or after `id`.
std::vector<IdRun>::const_iterator firstRunFrom(const std::vector<IdRun>& runs, std::uint64_t id) {
    return std::lower_bound(runs.begin(), runs.end(), id,
                            [](const IdRun& run, std::uint64_t value) { return run.last < value; });
}

bool touchesRuns(const std::vector<IdRun>& runs, std::uint64_t first, std::uint64_t last) {
    const auto run = firstRunFrom(runs, first);
    return run != runs.end() && run->first <= last;
}

// A leaf to read: its entry and the last id it may hold.
struct LeafToRead {
    pmtiles::Entry entry;
    std::uint64_t lastId = 0;
};

// Adds the directory's tiles in the runs to `tiles` (tile entries cut to the runs) and the
// leaves that may hold some to `leaves`.
void sortEntries(const std::vector<pmtiles::Entry>& entries, std::uint64_t lastId,
                 const std::vector<IdRun>& runs, std::vector<pmtiles::Entry>& tiles,
                 std::vector<LeafToRead>& leaves) {
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const pmtiles::Entry& entry = entries[i];
        if (entry.runLength == 0) {
            const std::uint64_t last = i + 1 < entries.size() ? entries[i + 1].tileId - 1 : lastId;
            if (touchesRuns(runs, entry.tileId, last)) {
                leaves.push_back({entry, last});
            }
            continue;
        }
        const std::uint64_t last = entry.tileId + entry.runLength - 1;
        for (auto run = firstRunFrom(runs, entry.tileId); run != runs.end() && run->first <= last;
             ++run) {
            const std::uint64_t from = std::max(run->first, entry.tileId);
            const std::uint64_t to = std::min(run->last, last);
            tiles.push_back(
                {from, entry.offset, entry.length, static_cast<std::uint32_t>(to - from + 1)});
        }
    }
}

// Every tile entry of the region, following leaves down to kMaxLeafDepth.
std::variant<std::vector<pmtiles::Entry>, CutFailure> regionEntries(
    Source& source, const std::vector<pmtiles::Entry>& root, const std::vector<IdRun>& runs) {
    std::vector<pmtiles::Entry> tiles;
    std::vector<LeafToRead> leaves;
    sortEntries(root, std::numeric_limits<std::uint64_t>::max(), runs, tiles, leaves);
    const std::string& shown = source.reader.source().shown;
    for (int depth = 1; !leaves.empty(); ++depth) {
        if (depth > kMaxLeafDepth) {
            return failed(CutError::Damaged, "the map source " + shown +
                                                 " nests leaf directories "
                                                 "deeper than " +
                                                 std::to_string(kMaxLeafDepth) + " (a loop?)");
        }
        std::vector<ByteRange> pieces;
        for (const LeafToRead& leaf : leaves) {
            if (leaf.entry.offset + leaf.entry.length > source.header.leafLength) {
                return failed(CutError::Damaged, "the map source " + shown +
                                                     " points to a leaf directory beyond its "
                                                     "leaf section");
            }
            pieces.push_back({source.header.leafOffset + leaf.entry.offset, leaf.entry.length});
        }
        std::vector<LeafToRead> next;
        for (const ByteRange& request : planRequests(pieces, kLeafPolicy)) {
            auto bytes = readSection(source, request.offset, request.length);
            if (auto* failure = std::get_if<CutFailure>(&bytes)) {
                return *failure;
            }
            const std::string& block = std::get<std::string>(bytes);
            for (const LeafToRead& leaf : leaves) {
                const std::uint64_t at = source.header.leafOffset + leaf.entry.offset;
                if (at < request.offset || at + leaf.entry.length > request.end()) {
                    continue;
                }
                auto entries = decodeDirectory(
                    source, std::string_view(block).substr(at - request.offset, leaf.entry.length));
                if (auto* failure = std::get_if<CutFailure>(&entries)) {
                    return *failure;
                }
                sortEntries(std::get<std::vector<pmtiles::Entry>>(entries), leaf.lastId, runs,
                            tiles, next);
            }
        }
        leaves = std::move(next);
    }
    std::sort(tiles.begin(), tiles.end(),
              [](const pmtiles::Entry& a, const pmtiles::Entry& b) { return a.tileId < b.tileId; });
    return tiles;
}

// The distinct tile contents the entries point to, by offset in the tile section.
std::vector<ByteRange> contentsOf(const std::vector<pmtiles::Entry>& tiles) {
    std::map<std::uint64_t, std::uint64_t> lengths;
    for (const pmtiles::Entry& tile : tiles) {
        auto& length = lengths[tile.offset];
        length = std::max<std::uint64_t>(length, tile.length);
    }
    std::vector<ByteRange> contents;
    contents.reserve(lengths.size());
    for (const auto& [offset, length] : lengths) {
        contents.push_back({offset, length});
    }
    return contents;
}

std::string metadataFor(const Source& source, std::string_view sourceJson,
                        const CutRequest& request) {
    auto json = nlohmann::json::parse(sourceJson, nullptr, false);
    if (json.is_discarded() || !json.is_object()) {
        json = nlohmann::json::object();
    }
    json["name"] = request.name;
    json["source"] = source.reader.source().shown;
    json["fetched"] = request.fetchedDay;
    const auto attribution = json.find("attribution");
    if (attribution == json.end() || !attribution->is_string() ||
        attribution->get<std::string>().empty()) {
        json["attribution"] = kOsmAttribution;
    }
    return json.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

// One tile content and the tile entries that show it, in the order of the tile section.
struct Content {
    std::uint64_t offset = 0;
    std::uint32_t length = 0;
    std::vector<const pmtiles::Entry*> entries;
};

std::variant<std::vector<Content>, CutFailure> contentsInOrder(
    const std::vector<pmtiles::Entry>& tiles, const std::string& shown) {
    std::vector<const pmtiles::Entry*> byOffset;
    byOffset.reserve(tiles.size());
    for (const pmtiles::Entry& tile : tiles) {
        byOffset.push_back(&tile);
    }
    std::sort(
        byOffset.begin(), byOffset.end(),
        [](const pmtiles::Entry* a, const pmtiles::Entry* b) { return a->offset < b->offset; });
    std::vector<Content> contents;
    for (const pmtiles::Entry* tile : byOffset) {
        if (!contents.empty() && contents.back().offset == tile->offset &&
            contents.back().length == tile->length) {
            contents.back().entries.push_back(tile);
            continue;
        }
        if (!contents.empty() && tile->offset < contents.back().offset + contents.back().length) {
            return failed(CutError::Damaged,
                          "the map source " + shown + " has tiles whose bytes overlap");
        }
        contents.push_back({tile->offset, tile->length, {tile}});
    }
    return contents;
}

// Hands the bytes of each request to the writer as they arrive, at their place in their
// tile, skipping the gaps between tiles. A write that fails is kept, not thrown: the bytes
// come from inside the download, and the rest of the request is then dropped.
class TileStream {
  public:
    TileStream(const std::vector<Content>& contents, pmtiles::PlannedArchiveWriter& writer)
        : contents_(contents), writer_(writer) {}

    // The next bytes of the tile section, which start at `offset`.
    void startAt(std::uint64_t offset) { position_ = offset; }

    void take(std::string_view bytes) {
        if (failure_) {
            return;
        }
        try {
            place(bytes);
        } catch (const std::exception& error) {
            failure_ = error.what();
        }
    }

    // Why a write failed; nullopt while none has.
    [[nodiscard]] const std::optional<std::string>& failure() const { return failure_; }

  private:
    void place(std::string_view bytes) {
        while (!bytes.empty() && next_ < contents_.size()) {
            const Content& content = contents_[next_];
            if (position_ < content.offset) {
                const auto skip = static_cast<std::size_t>(
                    std::min<std::uint64_t>(content.offset - position_, bytes.size()));
                bytes.remove_prefix(skip);
                position_ += skip;
                continue;
            }
            const std::size_t piece =
                std::min<std::size_t>(content.length - written_, bytes.size());
            writer_.write(next_, written_, bytes.substr(0, piece));
            bytes.remove_prefix(piece);
            position_ += piece;
            written_ += piece;
            if (written_ == content.length) {
                ++next_;
                written_ = 0;
            }
        }
    }

    const std::vector<Content>& contents_;
    pmtiles::PlannedArchiveWriter& writer_;
    std::size_t next_ = 0;        // the content being written
    std::uint64_t written_ = 0;   // of its bytes
    std::uint64_t position_ = 0;  // in the source's tile section
    std::optional<std::string> failure_;
};

CutFailure writeFailure(const std::string& reason) {
    return failed(CutError::Write, reason + " (is the disk full?); the partial file was removed");
}

// Fetches every content into the archive, its bytes as the source has them.
std::optional<CutFailure> fetchTiles(Source& source, const std::vector<Content>& contents,
                                     const std::vector<ByteRange>& requests,
                                     pmtiles::PlannedArchiveWriter& writer) {
    TileStream stream(contents, writer);
    const ByteSink sink = [&stream](std::string_view bytes) { stream.take(bytes); };
    for (const ByteRange& request : requests) {
        stream.startAt(request.offset);
        if (auto failure = source.reader.stream(source.header.tileDataOffset + request.offset,
                                                request.length, sink)) {
            return fromFetch(*failure);
        }
        if (stream.failure()) {
            return writeFailure(*stream.failure());
        }
    }
    return std::nullopt;
}

// The archive's plan: each content of the source once, shown by the region's tile entries.
pmtiles::ArchivePlan planFor(const pmtiles::Header& header, const std::vector<Content>& contents) {
    pmtiles::ArchivePlan plan;
    plan.tileType = header.tileType;
    plan.tileCompression = header.tileCompression;
    plan.contentLengths.reserve(contents.size());
    for (std::size_t i = 0; i < contents.size(); ++i) {
        plan.contentLengths.push_back(contents[i].length);
        for (const pmtiles::Entry* entry : contents[i].entries) {
            plan.tiles.push_back({entry->tileId, entry->runLength, i});
        }
    }
    return plan;
}

// Writes the region's tiles into the archive at `output` as they arrive; the file holds
// the directories and one buffer's worth of bytes in memory, never the region.
std::optional<CutFailure> writeRegion(Source& source, const std::vector<Content>& contents,
                                      const std::vector<ByteRange>& requests,
                                      pmtiles::ArchivePlan plan,
                                      const std::filesystem::path& output) {
    PartialFile partial(output);
    std::optional<pmtiles::PlannedArchiveWriter> writer;
    try {
        writer.emplace(output.string(), std::move(plan));
    } catch (const std::runtime_error& error) {
        return writeFailure(error.what());
    } catch (const std::logic_error& error) {
        return failed(CutError::Damaged, "the map source " + source.reader.source().shown +
                                             " lists tiles that cannot be stored: " + error.what());
    }
    if (auto failure = fetchTiles(source, contents, requests, *writer)) {
        return failure;
    }
    try {
        static_cast<void>(writer->finish());
    } catch (const std::exception& error) {
        return writeFailure(error.what());
    }
    partial.keep();
    return std::nullopt;
}

Bbox withinSource(const Bbox& box, const pmtiles::Header& header) {
    return {std::max(box.west, header.minLon), std::max(box.south, header.minLat),
            std::min(box.east, header.maxLon), std::min(box.north, header.maxLat)};
}

std::variant<Source, CutFailure> openSource(RangeReader& reader) {
    auto start = reader.readStart(pmtiles::kRootFetchBytes);
    if (auto* failure = std::get_if<FetchFailure>(&start)) {
        return fromFetch(*failure);
    }
    std::string& bytes = std::get<std::string>(start);
    const std::string& shown = reader.source().shown;
    if (!bytes.starts_with("PMTiles")) {
        return failed(CutError::NotAnArchive,
                      "the map source " + shown + " is not a PMTiles archive: it sent " +
                          update::describeAnswerBody(bytes, reader.contentType(), ""));
    }
    auto header = pmtiles::readHeader(bytes);
    if (auto* reason = std::get_if<std::string>(&header)) {
        return failed(CutError::NotAnArchive,
                      "the map source " + shown + " is not a PMTiles v3 archive: " + *reason);
    }
    const pmtiles::Header& read = std::get<pmtiles::Header>(header);
    if (read.internalCompression != pmtiles::Compression::None &&
        read.internalCompression != pmtiles::Compression::Gzip) {
        return failed(CutError::NotAnArchive,
                      "the map source " + shown + " compresses its directories with " +
                          std::string(pmtiles::nameOf(read.internalCompression)) +
                          "; map get reads gzip or uncompressed directories");
    }
    return Source{reader, read, std::move(bytes)};
}

}  // namespace

std::variant<CutResult, CutFailure> cutRegion(RangeReader& reader, const CutRequest& request) {
    auto opened = openSource(reader);
    if (auto* failure = std::get_if<CutFailure>(&opened)) {
        return *failure;
    }
    Source& source = std::get<Source>(opened);
    const pmtiles::Header& header = source.header;
    const std::string& shown = reader.source().shown;
    const Bbox covered{header.minLon, header.minLat, header.maxLon, header.maxLat};
    if (!overlaps(request.box, covered)) {
        return failed(CutError::Outside, "the map source " + shown + " covers " +
                                             formatBbox(covered) + "; the region " +
                                             formatBbox(request.box) + " lies outside it");
    }
    const int maxZoom = std::min(request.maxZoom.value_or(header.maxZoom), header.maxZoom);
    if (maxZoom < header.minZoom) {
        return failed(CutError::Outside, "the map source " + shown + " has zooms " +
                                             std::to_string(header.minZoom) + " to " +
                                             std::to_string(header.maxZoom) + "; --maxzoom " +
                                             std::to_string(maxZoom) + " is below them");
    }
    auto rootBytes = readSection(source, header.rootOffset, header.rootLength);
    if (auto* failure = std::get_if<CutFailure>(&rootBytes)) {
        return *failure;
    }
    auto root = decodeDirectory(source, std::get<std::string>(rootBytes));
    if (auto* failure = std::get_if<CutFailure>(&root)) {
        return *failure;
    }
    const std::vector<IdRun> runs = coverIds(request.box, header.minZoom, maxZoom);
    auto entries = regionEntries(source, std::get<std::vector<pmtiles::Entry>>(root), runs);
    if (auto* failure = std::get_if<CutFailure>(&entries)) {
        return *failure;
    }
    const std::vector<pmtiles::Entry>& tiles = std::get<std::vector<pmtiles::Entry>>(entries);
    if (tiles.empty()) {
        return failed(CutError::Outside,
                      "the map source " + shown + " has no tiles in the region " +
                          formatBbox(request.box) + " at zooms " + std::to_string(header.minZoom) +
                          " to " + std::to_string(maxZoom));
    }
    std::string metadata = "{}";
    if (header.metadataLength > 0) {
        if (header.metadataLength > kMaxMetadataBytes) {
            return failed(CutError::Damaged, "the map source " + shown +
                                                 "'s metadata is larger "
                                                 "than " +
                                                 std::to_string(kMaxMetadataBytes >> 20) + " MiB");
        }
        auto raw = readSection(source, header.metadataOffset, header.metadataLength);
        if (auto* failure = std::get_if<CutFailure>(&raw)) {
            return *failure;
        }
        auto plain =
            decompressed(source, std::get<std::string>(raw), kMaxMetadataBytes, "metadata");
        if (auto* failure = std::get_if<CutFailure>(&plain)) {
            return *failure;
        }
        metadata = std::move(std::get<std::string>(plain));
    }
    for (const pmtiles::Entry& tile : tiles) {
        if (tile.offset + tile.length > header.tileDataLength) {
            return failed(CutError::Damaged,
                          "the map source " + shown + " points to a tile beyond its tile section");
        }
    }

    const std::vector<ByteRange> contents = contentsOf(tiles);
    const std::vector<ByteRange> requests = planRequests(contents, MergePolicy{});
    CutEstimate estimate;
    estimate.requests = requests.size();
    for (const pmtiles::Entry& tile : tiles) {
        estimate.tiles += tile.runLength;
    }
    for (const ByteRange& content : contents) {
        estimate.tileBytes += content.length;
    }
    for (const ByteRange& fetch : requests) {
        estimate.fetchBytes += fetch.length;
    }
    if (request.planned) {
        request.planned(estimate);
    }
    if (estimate.tileBytes > request.askAbove && (!request.confirm || !request.confirm(estimate))) {
        return failed(CutError::Declined, "the region was not fetched");
    }

    auto ordered = contentsInOrder(tiles, shown);
    if (auto* failure = std::get_if<CutFailure>(&ordered)) {
        return *failure;
    }
    const std::vector<Content>& inOrder = std::get<std::vector<Content>>(ordered);
    pmtiles::ArchivePlan plan = planFor(header, inOrder);
    plan.metadata = metadataFor(source, metadata, request);
    const Bbox bounds = withinSource(request.box, header);
    plan.bounds = {bounds.west, bounds.south, bounds.east, bounds.north};
    plan.center = {std::clamp(header.centerZoom, header.minZoom, maxZoom),
                   (bounds.west + bounds.east) / 2, (bounds.south + bounds.north) / 2};
    if (auto failure = writeRegion(source, inOrder, requests, std::move(plan), request.output)) {
        return *failure;
    }
    CutResult result;
    result.tiles = estimate.tiles;
    std::error_code ignored;
    result.fileBytes = std::filesystem::file_size(request.output, ignored);
    result.minZoom = header.minZoom;
    result.maxZoom = maxZoom;
    result.bounds = bounds;
    result.estimate = estimate;
    return result;
}

}  // namespace cellspot::regionfetch
