/*
 * Copies the tiles of one bounding box and zoom range out of a PMTiles archive, read by byte
 * ranges, into a new archive on disk. cutRegion runs cutOnce, which reads the header, walks the
 * directories, checks and estimates the tiles, and lets the caller decline before the tiles are
 * fetched. Tile bytes flow from the reader through TileStream into the archive writer, while
 * ProgressKeeper records how many contents are whole. A content's index in the list sorted by
 * offset ties these parts together: plan, writer and progress record use the same number. Failures
 * are returned as CutFailure values.
 */
#include "region_cutter.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>
#include <optional>
#include <set>

#include <nlohmann/json.hpp>

#include "files/removed_at_scope_exit.h"
#include "net/answer_body.h"
#include "pmtiles/archive_reader.h"
#include "pmtiles/planned_archive.h"
#include "pmtiles/pmtiles_format.h"
#include "regionfetch/fetch_progress.h"
#include "regionfetch/request_plan.h"

namespace cellspot::regionfetch {
namespace {

// What is kept must be what `serve` and `map list` read: the local reader's limits.
const pmtiles::ReaderLimits kLimits{};
// Leaf directories read for one region, over every level, and the entries they hold.
constexpr std::size_t kMaxLeaves = std::size_t{1} << 16;
// Counts entries decoded, not entries kept: the whole root and each leaf read for the region add
// to it, up to 4,194,304. A small region can reach it when the leaves it touches are dense.
constexpr std::uint64_t kMaxRegionEntries = std::uint64_t{1} << 22;
// The fallback of metadataFor, used when the source's metadata has no attribution that is a
// non-empty string.
constexpr const char* kOsmAttribution = "© OpenStreetMap contributors";

// The end of a section, or nullopt when offset + length wraps around.
std::optional<std::uint64_t> endOf(std::uint64_t offset, std::uint64_t length) {
    // Tested by subtraction, as the sum would already have wrapped before it could be compared.
    // With length 10 the largest offset accepted is max - 10, whose end is exactly max; one more
    // gives nullopt.
    if (offset > std::numeric_limits<std::uint64_t>::max() - length) {
        return std::nullopt;
    }
    return offset + length;
}

// Leaves lie close together in their section: read through bigger gaps than between tiles.
// Zooms above this are not kept: tiles there are a quarter of a city block.
constexpr int kMaxFetchZoom = 20;

// For leaf directories alone, with sizes of 256 KiB and 32 MiB; cutOnce plans the tile requests
// with a default MergePolicy.
const MergePolicy kLeafPolicy{std::uint64_t{256} << 10, 4, 0.5, std::uint64_t{32} << 20};

// Leaves the fetch kind empty, so neither cutRegion's fresh start nor its test for a changed
// source can be set off by a failure found here.
CutFailure failed(CutError kind, std::string message) {
    return {kind, std::move(message), std::nullopt};
}

// Carries the fetch kind along with the message: cutRegion starts again on Changed, and resumable
// decides by the kind whether the partial file is worth keeping.
CutFailure fromFetch(const FetchFailure& failure) {
    return {CutError::Source, failure.message, failure.kind};
}

// The archive being cut: what its header and directories said, and the source.
struct Source {
    RangeReader& reader;
    pmtiles::Header header;
    std::string start;  // the first bytes of the file, header and usually the root
};

// Takes an absolute range of the file, so callers add the section's own offset first. The string
// in the result is the section's bytes, still compressed if the source compresses them.
std::variant<std::string, CutFailure> readSection(Source& source, std::uint64_t offset,
                                                  std::uint64_t length) {
    const auto end = endOf(offset, length);
    if (!end) {
        return failed(CutError::Damaged, "the map source " + source.reader.source().shown +
                                             " names a section at " + std::to_string(offset) + "+" +
                                             std::to_string(length) +
                                             " that wraps around the 64-bit range");
    }
    // A section that lies wholly in the bytes openSource read costs no request. With 16,000 bytes
    // at hand, 127+500 is cut from memory, while 15,900+200 passes the end and is read whole from
    // the source.
    if (*end <= source.start.size()) {
        return source.start.substr(offset, length);
    }
    auto bytes = source.reader.read(offset, length);
    if (auto* failure = std::get_if<FetchFailure>(&bytes)) {
        return fromFetch(*failure);
    }
    return std::move(std::get<std::string>(bytes));
}

// Follows the header's internal compression, which covers directories and metadata; tile contents
// never pass through here and are copied as stored. `what` only names the section in the message.
std::variant<std::string, CutFailure> decompressed(const Source& source, std::string_view bytes,
                                                   std::size_t maxBytes, std::string_view what) {
    if (source.header.internalCompression == pmtiles::Compression::None) {
        return std::string(bytes);
    }
    // maxBytes bounds the plain size, not the packed one: a short gzip stream can unfold to a very
    // large text, so checking the packed length beforehand is not enough.
    auto plain = pmtiles::gunzip(bytes, maxBytes);
    if (!plain) {
        return failed(CutError::Damaged, "the map source " + source.reader.source().shown +
                                             " has a " + std::string(what) +
                                             " that is not sound gzip (or is too large)");
    }
    return std::move(*plain);
}

// Two limits apply in turn: the unpacked size in bytes, then the number of entries. regionEntries
// adds a third over all directories together.
std::variant<std::vector<pmtiles::Entry>, CutFailure> decodeDirectory(const Source& source,
                                                                      std::string_view bytes) {
    auto plain = decompressed(source, bytes, kLimits.maxDirectoryBytes, "directory");
    if (auto* failure = std::get_if<CutFailure>(&plain)) {
        return *failure;
    }
    // Here the string alternative is the reason of a failure, whereas in the result of
    // decompressed just above it is the data.
    auto entries = pmtiles::readDirectory(std::get<std::string>(plain), kLimits.maxEntries);
    if (auto* reason = std::get_if<std::string>(&entries)) {
        return failed(CutError::Damaged, "the map source " + source.reader.source().shown +
                                             " has a damaged directory: " + *reason);
    }
    return std::move(std::get<std::vector<pmtiles::Entry>>(entries));
}

// The first run that ends at or after `id`.
std::vector<IdRun>::const_iterator firstRunFrom(const std::vector<IdRun>& runs, std::uint64_t id) {
    // The binary search needs runs in ascending order that do not overlap. For runs 5..9 and
    // 20..30, id 9 finds the first, id 10 the second, and id 31 gives end().
    return std::lower_bound(runs.begin(), runs.end(), id,
                            [](const IdRun& run, std::uint64_t value) { return run.last < value; });
}

// Looking at one run is enough, since later ones start further on. With runs 5..9 and 20..30, the
// range 10..19 finds 20..30 and fails as 20 > 19, while 10..20 touches it.
bool touchesRuns(const std::vector<IdRun>& runs, std::uint64_t first, std::uint64_t last) {
    const auto run = firstRunFrom(runs, first);
    return run != runs.end() && run->first <= last;
}

// A leaf to read: its entry and the last id it may hold.
struct LeafToRead {
    pmtiles::Entry entry;
    // A leaf entry says where its ids begin but not where they end, so the end is worked out by
    // the parent directory and carried along for the last entry inside this leaf.
    std::uint64_t lastId = 0;
};

// The last id of a run, or nullopt when it passes the 64-bit range.
std::optional<std::uint64_t> lastOfRun(const pmtiles::Entry& entry) {
    // Meant for tile entries alone: a leaf entry has run length 0, which would give the id before
    // its first. sortEntries deals with leaves before it calls this.
    const auto end = endOf(entry.tileId, entry.runLength);
    return end ? std::optional(*end - 1) : std::nullopt;
}

// Adds the directory's tiles in the runs to `tiles` (tile entries cut to the runs) and the
// leaves that may hold some to `leaves`.
void sortEntries(const std::vector<pmtiles::Entry>& entries, std::uint64_t lastId,
                 const std::vector<IdRun>& runs, std::vector<pmtiles::Entry>& tiles,
                 std::vector<LeafToRead>& leaves) {
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const pmtiles::Entry& entry = entries[i];
        if (entry.runLength == 0) {
            // A leaf holds the ids up to the next entry's first, and the last leaf up to the end
            // of its parent. Leaf entries at 0, 100 and 250 with lastId 999 cover 0..99, 100..249
            // and 250..999. This rests on the entries being in ascending order.
            const std::uint64_t last = i + 1 < entries.size() ? entries[i + 1].tileId - 1 : lastId;
            if (touchesRuns(runs, entry.tileId, last)) {
                leaves.push_back({entry, last});
            }
            continue;
        }
        // A run that passes the 64-bit range is cut at the largest id instead of wrapping to a
        // small one, which would make it miss the runs it covers.
        const std::uint64_t last =
            lastOfRun(entry).value_or(std::numeric_limits<std::uint64_t>::max());
        for (auto run = firstRunFrom(runs, entry.tileId); run != runs.end() && run->first <= last;
             ++run) {
            const std::uint64_t from = std::max(run->first, entry.tileId);
            const std::uint64_t to = std::min(run->last, last);
            // One entry may give several pieces, all with the same offset and length because a run
            // shows the same bytes for each id. An entry for 10..14 against runs 8..11 and 13..20
            // gives 10..11 and 13..14, two ids each. A piece is never longer than the entry's own
            // run, so the count fits 32 bits.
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
    // Nothing bounds the root from above, so its last leaf may hold ids up to the largest one.
    sortEntries(root, std::numeric_limits<std::uint64_t>::max(), runs, tiles, leaves);
    const std::string& shown = source.reader.source().shown;
    const auto damaged = [&shown](const std::string& what) {
        return failed(CutError::Damaged, "the map source " + shown + " " + what);
    };
    // Every leaf is read once: one met again is a loop, found before it can expand.
    std::set<std::uint64_t> seen;
    // Starts with the root, as its entries were decoded before this method was called.
    std::uint64_t entriesRead = root.size();
    // Goes down one level per pass: the leaves of a level are checked and planned together, so
    // that close ones can share a request, and the leaves they name form the next level. It ends
    // when a level names no leaf that touches the runs.
    for (int depth = 1; !leaves.empty(); ++depth) {
        if (depth > kLimits.maxLeafDepth) {
            return damaged("nests leaf directories deeper than " +
                           std::to_string(kLimits.maxLeafDepth));
        }
        std::vector<ByteRange> pieces;
        for (const LeafToRead& leaf : leaves) {
            const auto end = endOf(leaf.entry.offset, leaf.entry.length);
            // Leaf offsets count from the start of the leaf section, so they are compared with its
            // length. The section's place in the file is added only when the pieces are built.
            if (!end || *end > source.header.leafLength) {
                return damaged("points to a leaf directory at " +
                               std::to_string(leaf.entry.offset) + "+" +
                               std::to_string(leaf.entry.length) + ", beyond its leaf section (" +
                               std::to_string(source.header.leafLength) + " bytes)");
            }
            // Checked on the packed length before anything is requested, so a leaf that is too
            // long costs no download; decodeDirectory applies the same limit again to the unpacked
            // bytes.
            if (leaf.entry.length > kLimits.maxDirectoryBytes) {
                return damaged("has a leaf directory of " + std::to_string(leaf.entry.length) +
                               " bytes, more than the " +
                               std::to_string(kLimits.maxDirectoryBytes >> 20) + " MiB read");
            }
            // The set lives across levels and goes by offset alone, so two entries of the same
            // directory that name one leaf are refused just like a leaf that names its own parent.
            if (!seen.insert(leaf.entry.offset).second) {
                return damaged("points to the leaf directory at " +
                               std::to_string(leaf.entry.offset) +
                               " more than once (a loop in its directories)");
            }
            // Also checked before the requests of this level are sent, so the limit stops the walk
            // before the leaves beyond it are read.
            if (seen.size() > kMaxLeaves) {
                return damaged("has more than " + std::to_string(kMaxLeaves) +
                               " leaf directories in the region; fetch a smaller one");
            }
            pieces.push_back({source.header.leafOffset + leaf.entry.offset, leaf.entry.length});
        }
        std::vector<LeafToRead> next;
        // The requests may join several leaves and the gaps between them. Each block is held in
        // memory only for its own pass, and the leaves are cut out of it again below.
        for (const ByteRange& request : planRequests(pieces, kLeafPolicy)) {
            auto bytes = readSection(source, request.offset, request.length);
            if (auto* failure = std::get_if<CutFailure>(&bytes)) {
                return *failure;
            }
            const std::string& block = std::get<std::string>(bytes);
            for (const LeafToRead& leaf : leaves) {
                const std::uint64_t at = source.header.leafOffset + leaf.entry.offset;
                // Takes only leaves that lie whole in this request; the others belong to another
                // one. This counts on planRequests never splitting a piece, as a split leaf would
                // match no request and its tiles would be left out.
                if (at < request.offset || at + leaf.entry.length > request.end()) {
                    continue;
                }
                // The view is relative to the request: for a request at 1,000 and a leaf at 1,300
                // the directory starts at byte 300 of the block.
                auto entries = decodeDirectory(
                    source, std::string_view(block).substr(at - request.offset, leaf.entry.length));
                if (auto* failure = std::get_if<CutFailure>(&entries)) {
                    return *failure;
                }
                const auto& decoded = std::get<std::vector<pmtiles::Entry>>(entries);
                // Added up after decoding, so the limit can be passed by the entries of one
                // directory at most before the walk stops.
                entriesRead += decoded.size();
                if (entriesRead > kMaxRegionEntries) {
                    return damaged("has more than " + std::to_string(kMaxRegionEntries) +
                                   " directory entries in the region; fetch a smaller one or "
                                   "a lower --maxzoom");
                }
                // Tiles of all levels gather in one list, while the leaves go to `next`, because
                // `leaves` is still being walked by the loops around this call.
                sortEntries(decoded, leaf.lastId, runs, tiles, next);
            }
        }
        leaves = std::move(next);
    }
    // Leaves are visited level by level, so tiles listed in the root come before those of leaves
    // with smaller ids. Sorting puts the ids of all levels in one ascending order.
    std::sort(tiles.begin(), tiles.end(),
              [](const pmtiles::Entry& a, const pmtiles::Entry& b) { return a.tileId < b.tileId; });
    return tiles;
}

// The distinct tile contents the entries point to, by offset in the tile section.
std::vector<ByteRange> contentsOf(const std::vector<pmtiles::Entry>& tiles) {
    // The map merges tiles that share an offset and keeps the result sorted, which planRequests
    // and the forward-only TileStream are then given.
    std::map<std::uint64_t, std::uint64_t> lengths;
    for (const pmtiles::Entry& tile : tiles) {
        auto& length = lengths[tile.offset];
        // A new key starts at 0, so the first length always wins over it. Entries that disagree on
        // the length count with the longest here; contentsInOrder later decides whether they can
        // be kept at all.
        length = std::max<std::uint64_t>(length, tile.length);
    }
    std::vector<ByteRange> contents;
    contents.reserve(lengths.size());
    for (const auto& [offset, length] : lengths) {
        contents.push_back({offset, length});
    }
    return contents;
}

// Keeps the source's other keys and sets name, source and fetched over whatever stood there. The
// text depends on `fetchedDay`, so a cut that goes on from an earlier one must pass the earlier
// day to get the same bytes.
std::string metadataFor(const Source& source, std::string_view sourceJson,
                        const CutRequest& request, const std::string& fetchedDay) {
    // Parses without exceptions: text that is not JSON comes back as discarded, and like an array
    // or a bare value it is replaced by an empty object, so poor metadata does not stop the cut.
    auto json = nlohmann::json::parse(sourceJson, nullptr, false);
    if (json.is_discarded() || !json.is_object()) {
        json = nlohmann::json::object();
    }
    json["name"] = request.name;
    json["source"] = source.reader.source().shown;
    json["fetched"] = fetchedDay;
    const auto attribution = json.find("attribution");
    if (attribution == json.end() || !attribution->is_string() ||
        attribution->get<std::string>().empty()) {
        json["attribution"] = kOsmAttribution;
    }
    // The replace handler swaps invalid UTF-8, which a region name may contain, for a replacement
    // character; the default handler would throw here.
    return json.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

// One tile content and the tile entries that show it, in the order of the tile section.
struct Content {
    std::uint64_t offset = 0;
    std::uint32_t length = 0;
    // Points into the region's tile list, which must neither change nor go away while contents are
    // in use. cutOnce keeps that list alive until the result is built.
    std::vector<const pmtiles::Entry*> entries;
};

// Sorts pointers rather than entries, so the caller's list stays in id order. Tiles at 0+100,
// 0+100 and 100+50 give two contents, the first with two entries; 0+100 followed by 60+50 fails,
// since 60 < 100.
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
        // Only an exact match of offset and length is the same content. The same offset with
        // another length falls through to the overlap test below.
        if (!contents.empty() && contents.back().offset == tile->offset &&
            contents.back().length == tile->length) {
            contents.back().entries.push_back(tile);
            continue;
        }
        // The sum cannot wrap: checkTiles has already held each tile's end within the tile
        // section. Overlaps must be refused because TileStream moves forward only and could not
        // hand the shared bytes out twice.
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
    // Contents before `first` are in place already; `done` is told the index of the next
    // content each time one is whole.
    TileStream(const std::vector<Content>& contents, pmtiles::PlannedArchiveWriter& writer,
               std::size_t first, std::function<void(std::size_t)> done)
        : contents_(contents), writer_(writer), done_(std::move(done)), next_(first) {}

    // The next bytes of the tile section, which start at `offset`.
    void startAt(std::uint64_t offset) { position_ = offset; }

    // After the first failure the remaining bytes are ignored and the first reason stays. The
    // caller must look at failure() once the request ends, as nothing is reported from here.
    void take(std::string_view bytes) {
        if (failure_) {
            return;
        }
        try {
            // The `done` callback runs inside this call too, so an exception from it is recorded
            // in the same way as one from the writer.
            place(bytes);
        } catch (const std::exception& error) {
            failure_ = error.what();
        }
    }

    // Why a write failed; nullopt while none has.
    [[nodiscard]] const std::optional<std::string>& failure() const { return failure_; }

  private:
    // Chunks may end anywhere, so next_, written_ and position_ carry the state from one call to
    // the next. Bytes after the last content are dropped when the loop ends.
    void place(std::string_view bytes) {
        while (!bytes.empty() && next_ < contents_.size()) {
            const Content& content = contents_[next_];
            if (position_ < content.offset) {
                // Skips a gap that was fetched only to join two tiles, or as much of it as this
                // chunk holds. At position 100 with the next content at 130, a chunk of 50 bytes
                // loses 30 and its last 20 are written.
                const auto skip = static_cast<std::size_t>(
                    std::min<std::uint64_t>(content.offset - position_, bytes.size()));
                bytes.remove_prefix(skip);
                position_ += skip;
                continue;
            }
            // Stops at the end of the content even if the chunk goes on. With 70 of 100 bytes
            // written and a chunk of 50, 30 go here and the other 20 are left for the next round.
            const std::size_t piece =
                std::min<std::size_t>(content.length - written_, bytes.size());
            writer_.write(next_, written_, bytes.substr(0, piece));
            bytes.remove_prefix(piece);
            position_ += piece;
            written_ += piece;
            if (written_ == content.length) {
                // Moves on before the callback, so `done` gets the number of whole contents, which
                // is also the index of the first one still missing.
                ++next_;
                written_ = 0;
                if (done_) {
                    done_(next_);
                }
            }
        }
    }

    const std::vector<Content>& contents_;
    pmtiles::PlannedArchiveWriter& writer_;
    std::function<void(std::size_t)> done_;
    std::size_t next_ = 0;        // the content being written
    std::uint64_t written_ = 0;   // of its bytes
    std::uint64_t position_ = 0;  // in the source's tile section
    std::optional<std::string> failure_;
};

// The message says the file was removed because writeRegion's scope guard removes it on each path
// that returns this failure.
CutFailure writeFailure(const std::string& reason) {
    return failed(CutError::Write, reason + " (is the disk full?); the partial file was removed");
}

// Saves how far the tiles got, now and then, so that a later cut can go on from there.
class ProgressKeeper {
  public:
    ProgressKeeper(const CutRequest& request, FetchProgress progress,
                   const std::vector<Content>& contents)
        : request_(request), progress_(std::move(progress)), contents_(contents) {}

    // Content `next` is the first not yet whole; saved once enough bytes came since the last.
    void reached(std::size_t next, pmtiles::PlannedArchiveWriter& writer) {
        // Only whole contents are counted, so a tile that is half written when the cut stops is
        // fetched again from its start.
        while (counted_ < next) {
            bytes_ += contents_[counted_++].length;
        }
        // Measured from the last save that worked. With progressEvery at 1,000 and saves at 5,000
        // bytes, the next comes with the first content that brings the total to 6,000 or more.
        if (bytes_ - savedBytes_ >= request_.progressEvery) {
            save(writer);
        }
    }

    // Puts what arrived on the disk and records it; false when nothing could be kept.
    bool save(pmtiles::PlannedArchiveWriter& writer) {
        // Without a source version a later cut could not tell that the source is still the same,
        // so nothing is recorded.
        if (request_.progressFile.empty() || progress_.version.empty()) {
            return false;
        }
        try {
            // Must come before writeProgress: a record written first could, after a crash, claim
            // tiles that never reached the disk.
            writer.sync();
        } catch (const std::exception&) {
            return false;
        }
        progress_.done = counted_;
        progress_.doneBytes = bytes_;
        if (!writeProgress(request_.progressFile, progress_)) {
            return false;
        }
        // Set only once both steps worked, so savedBytes() never reports more than the record on
        // the disk says.
        savedBytes_ = bytes_;
        return true;
    }

    // To be called once, before the first reached(), as the lengths are added to bytes_ without
    // clearing it. Setting savedBytes_ too makes the part from an earlier cut count as saved.
    void startAt(std::size_t first) {
        counted_ = first;
        for (std::size_t i = 0; i < first; ++i) {
            bytes_ += contents_[i].length;
        }
        savedBytes_ = bytes_;
    }

    // Above 0 also right after going on from an earlier cut, which lets writeRegion keep that part
    // when the source fails before any new tile is whole.
    [[nodiscard]] std::uint64_t savedBytes() const { return savedBytes_; }

  private:
    const CutRequest& request_;
    FetchProgress progress_;
    const std::vector<Content>& contents_;
    std::size_t counted_ = 0;
    std::uint64_t bytes_ = 0;
    std::uint64_t savedBytes_ = 0;
};

// Fetches every content from `first` on into the archive, its bytes as the source has them.
std::optional<CutFailure> fetchTiles(Source& source, const std::vector<Content>& contents,
                                     const std::vector<ByteRange>& requests, std::size_t first,
                                     pmtiles::PlannedArchiveWriter& writer,
                                     ProgressKeeper& keeper) {
    // The stream calls the keeper from inside the download, each time a content is whole, so
    // progress is saved while a long request is still running.
    TileStream stream(contents, writer, first,
                      [&keeper, &writer](std::size_t next) { keeper.reached(next, writer); });
    const ByteSink sink = [&stream](std::string_view bytes) { stream.take(bytes); };
    // The plan of requests covers the whole region, including what an earlier cut wrote. When all
    // contents are in place, the largest value makes each request below count as done.
    const std::uint64_t from = first < contents.size() ? contents[first].offset : UINT64_MAX;
    for (ByteRange request : requests) {
        if (request.end() <= from) {
            continue;  // on the disk already
        }
        // Trims the request that straddles the point to go on from. With `from` at 500, a request
        // of 300+400 becomes 500+200.
        if (request.offset < from) {
            request = {from, request.end() - from};
        }
        // Tells the stream where the bytes to come belong, since the sink gets them without a
        // position. Offsets here count from the tile section; the file offset is added for the
        // reader alone.
        stream.startAt(request.offset);
        if (auto failure = source.reader.stream(source.header.tileDataOffset + request.offset,
                                                request.length, sink)) {
            return fromFetch(*failure);
        }
        // The sink cannot report a failed write, so it is looked up after each request, before the
        // next one is sent.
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
    // The index `i` becomes the content's number in the writer and must match the one TileStream
    // writes under, so both take the same vector in the same order.
    for (std::size_t i = 0; i < contents.size(); ++i) {
        plan.contentLengths.push_back(contents[i].length);
        for (const pmtiles::Entry* entry : contents[i].entries) {
            plan.tiles.push_back({entry->tileId, entry->runLength, i});
        }
    }
    return plan;
}

// Whether a failure leaves a part worth going on from: the source could not be read for
// now, not a source that is damaged or changed.
bool resumable(const CutFailure& failure) {
    // Changed is left out because the bytes on the disk belong to a version the source no longer
    // has. A failure to write has another kind and fails the first test.
    return failure.kind == CutError::Source && failure.fetch != FetchError::Changed &&
           failure.fetch != FetchError::Redirected;
}

// Writes the region's tiles into the archive at `output` as they arrive, from content
// `first` on; the file holds the directories and one buffer's worth of bytes in memory,
// never the region. A resumable failure keeps the file and its progress.
std::optional<CutFailure> writeRegion(Source& source, const std::vector<Content>& contents,
                                      const std::vector<ByteRange>& requests,
                                      pmtiles::ArchivePlan plan, const CutRequest& request,
                                      std::size_t first, ProgressKeeper& keeper) {
    const std::filesystem::path& output = request.output;
    // Removes the file on each return that does not call keep(), and this includes a part from an
    // earlier cut. The writer is declared after it and so is destroyed first, before the file is
    // removed.
    files::RemovedAtScopeExit partial(output);
    std::optional<pmtiles::PlannedArchiveWriter> writer;
    try {
        // The two kinds of exception tell the cause apart: a runtime_error is taken as trouble
        // with the file, a logic_error as tiles from the source that do not fit the plan.
        writer.emplace(output.string(), std::move(plan), first);
    } catch (const std::runtime_error& error) {
        return writeFailure(error.what());
    } catch (const std::logic_error& error) {
        return failed(CutError::Damaged, "the map source " + source.reader.source().shown +
                                             " lists tiles that cannot be stored: " + error.what());
    }
    keeper.startAt(first);
    if (auto failure = fetchTiles(source, contents, requests, first, *writer, keeper)) {
        // The order matters: save() puts the bytes on the disk and writes the record, and only
        // then may savedBytes() be asked. With nothing whole yet there is nothing to go on from,
        // and the file goes.
        if (resumable(*failure) && keeper.save(*writer) && keeper.savedBytes() > 0) {
            partial.keep();
            failure->partKept = true;
            failure->keptBytes = keeper.savedBytes();
        }
        return failure;
    }
    try {
        static_cast<void>(writer->finish());
    } catch (const std::exception& error) {
        return writeFailure(error.what());
    }
    // Comes after finish(), so a file that could not be completed is still removed.
    partial.keep();
    return std::nullopt;
}

// The source's bounds, made sane: a hostile header may name any doubles.
Bbox sourceBounds(const pmtiles::Header& header) {
    const auto within = [](double value, double low, double high) {
        return std::isfinite(value) ? std::clamp(value, low, high) : low;
    };
    // The whole world in Web Mercator: the square map ends at about 85.05 degrees north and south,
    // and tiles cover nothing beyond.
    const Bbox whole{-180, -85.0511288, 180, 85.0511288};
    return {within(header.minLon, whole.west, whole.east),
            within(header.minLat, whole.south, whole.north),
            within(header.maxLon, whole.west, whole.east),
            within(header.maxLat, whole.south, whole.north)};
}

// The common part of both boxes: 5..15 in a source covering 0..10 gives 5..10. They must overlap,
// or west could end up east of east; findTiles checks that first.
Bbox withinSource(const Bbox& box, const Bbox& covered) {
    return {std::max(box.west, covered.west), std::max(box.south, covered.south),
            std::min(box.east, covered.east), std::min(box.north, covered.north)};
}

// Checks from the first bytes alone that the file can be read, before any other section is asked
// for. The Source it returns refers to `reader`, which must outlive it.
std::variant<Source, CutFailure> openSource(RangeReader& reader) {
    auto start = reader.readStart(pmtiles::kRootFetchBytes);
    if (auto* failure = std::get_if<FetchFailure>(&start)) {
        return fromFetch(*failure);
    }
    auto& bytes = std::get<std::string>(start);
    const std::string& shown = reader.source().shown;
    // Tested before the header is parsed, so that an answer of another sort, such as a web page,
    // is described to the user instead of being reported as a bad header.
    if (!bytes.starts_with("PMTiles")) {
        return failed(CutError::NotAnArchive,
                      "the map source " + shown + " is not a PMTiles archive: it sent " +
                          net::describeAnswerBody(bytes, reader.contentType(), ""));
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
    // Possible only when the reader knows the file's size; otherwise a section beyond the end
    // shows up when it is read. Empty sections are passed over, as their offset is never used for
    // a read.
    if (const auto size = reader.fileSize()) {
        for (const auto& [name, offset, length] :
             {std::tuple{"root directory", read.rootOffset, read.rootLength},
              std::tuple{"metadata", read.metadataOffset, read.metadataLength},
              std::tuple{"leaf section", read.leafOffset, read.leafLength},
              std::tuple{"tile section", read.tileDataOffset, read.tileDataLength}}) {
            const auto end = endOf(offset, length);
            if (length > 0 && (!end || *end > *size)) {
                return failed(CutError::Damaged, "the map source " + shown + " names its " + name +
                                                     " at bytes " + std::to_string(offset) + "+" +
                                                     std::to_string(length) +
                                                     ", beyond the end of the file (" +
                                                     std::to_string(*size) + " bytes)");
            }
        }
    }
    // Moves the first bytes into the Source, where readSection serves from them; `bytes` must not
    // be used after this.
    return Source{reader, read, std::move(bytes)};
}

// The source's metadata, read within the limits a kept region is read with.
std::variant<std::string, CutFailure> sourceMetadata(Source& source) {
    const pmtiles::Header& header = source.header;
    // An archive without metadata gets an empty object, to which metadataFor adds its keys as
    // usual.
    if (header.metadataLength == 0) {
        return std::string("{}");
    }
    if (header.metadataLength > kLimits.maxMetadataBytes) {
        return failed(CutError::Damaged,
                      "the map source " + source.reader.source().shown + "'s metadata takes " +
                          std::to_string(header.metadataLength) + " bytes, more than the " +
                          std::to_string(kLimits.maxMetadataBytes >> 20) +
                          " MiB that map list and serve read");
    }
    // The length check above is on the packed size and saves the download; the same limit is
    // applied again to the unpacked text below.
    auto raw = readSection(source, header.metadataOffset, header.metadataLength);
    if (auto* failure = std::get_if<CutFailure>(&raw)) {
        return *failure;
    }
    return decompressed(source, std::get<std::string>(raw), kLimits.maxMetadataBytes, "metadata");
}

// Each tile the region keeps must be one serve reads: inside the tile section, within the
// tile size limit.
std::optional<CutFailure> checkTiles(const std::vector<pmtiles::Entry>& tiles,
                                     const pmtiles::Header& header, const std::string& shown) {
    // Offsets count from the start of the tile section. Later steps add offset and length without
    // testing again, so this must run before contentsInOrder.
    for (const pmtiles::Entry& tile : tiles) {
        const auto end = endOf(tile.offset, tile.length);
        if (!end || *end > header.tileDataLength) {
            return failed(CutError::Damaged, "the map source " + shown + " points tile " +
                                                 std::to_string(tile.tileId) + " to bytes " +
                                                 std::to_string(tile.offset) + "+" +
                                                 std::to_string(tile.length) +
                                                 ", beyond its tile section");
        }
        if (tile.length > kLimits.maxTileBytes) {
            return failed(CutError::Damaged,
                          "the map source " + shown + " has a tile of " +
                              std::to_string(tile.length) + " bytes, more than the " +
                              std::to_string(kLimits.maxTileBytes >> 20) + " MiB served");
        }
    }
    return std::nullopt;
}

// The zooms to cut: the source's, below --maxzoom, never above kMaxFetchZoom.
struct Zooms {
    int low = 0;
    int high = 0;
    // Set only when kMaxFetchZoom lowered the range; resultOf passes it on to the user.
    std::optional<std::string> note;
};

std::variant<Zooms, CutFailure> zoomsFor(const pmtiles::Header& header, const CutRequest& request,
                                         const std::string& shown) {
    // The request can lower the top zoom but not raise it. A source with zooms 0 to 14 and a limit
    // of 10 gives 0 to 10, a limit of 18 gives 0 to 14, and a source up to 22 without a limit is
    // cut to 20 with a note.
    Zooms zooms{header.minZoom, std::min(request.maxZoom.value_or(header.maxZoom), header.maxZoom),
                std::nullopt};
    if (zooms.high > kMaxFetchZoom) {
        zooms.note = "the map source " + shown + " has zooms up to " + std::to_string(zooms.high) +
                     "; map get keeps zooms up to " + std::to_string(kMaxFetchZoom);
        zooms.high = kMaxFetchZoom;
    }
    // Happens when the limit lies under the source's lowest zoom: zooms 5 to 14 with a limit of 3.
    // From here on low <= high holds, which the clamp in archivePlanFor needs.
    if (zooms.high < zooms.low) {
        return failed(CutError::Outside, "the map source " + shown + " has zooms " +
                                             std::to_string(header.minZoom) + " to " +
                                             std::to_string(header.maxZoom) + "; zoom " +
                                             std::to_string(zooms.high) + " is below them");
    }
    return zooms;
}

// The first content to fetch: past those an earlier cut of the same region from the same
// source version left on the disk, or 0. Takes that cut's day, so the layout is the same.
std::size_t goOnFrom(const CutRequest& request, FetchProgress& progress) {
    if (request.restart || request.progressFile.empty()) {
        return 0;
    }
    // A record counts only together with its file: when either is missing, the file is empty or
    // the record is of another fetch, the cut starts from the first content.
    const auto kept = readProgress(request.progressFile);
    std::error_code error;
    const auto size = std::filesystem::file_size(request.output, error);
    if (!kept || error || size == 0 || !sameFetch(*kept, progress)) {
        return 0;
    }
    // Changes the caller's progress, so cutOnce must call this before it builds the final metadata
    // and the keeper.
    progress.fetchedDay = kept->fetchedDay;
    return static_cast<std::size_t>(kept->done);
}

// Errors are ignored, and a missing file is not one: most failures and each success end here,
// whether or not a record was ever written.
void forgetProgress(const CutRequest& request) {
    if (!request.progressFile.empty()) {
        std::error_code ignored;
        std::filesystem::remove(request.progressFile, ignored);
    }
}

// The written region, opened as serve and map list open it.
std::optional<CutFailure> checkReadable(const std::filesystem::path& output) {
    try {
        // Only the reader's construction is tried; the object is dropped at once, and an exception
        // is the sign that the file was refused.
        const pmtiles::ArchiveReader reader(output.string(), kLimits);
    } catch (const std::exception& error) {
        return failed(CutError::Damaged,
                      std::string("the region cannot be read back: ") + error.what());
    }
    return std::nullopt;
}

// The tiles a source holds in the region, and the part of the region and the zooms they
// cover.
struct RegionTiles {
    Bbox box;
    Zooms zooms;
    std::vector<pmtiles::Entry> tiles;
};

std::variant<RegionTiles, CutFailure> findTiles(Source& source, const CutRequest& request,
                                                const std::string& shown) {
    const pmtiles::Header& header = source.header;
    const Bbox covered = sourceBounds(header);
    // Region and zooms are checked against the header first, so a wrong box or zoom limit ends the
    // cut before a directory is read.
    if (!overlaps(request.box, covered)) {
        return failed(CutError::Outside, "the map source " + shown + " covers " +
                                             formatBbox(covered) + "; the region " +
                                             formatBbox(request.box) + " lies outside it");
    }
    const Bbox box = withinSource(request.box, covered);
    auto zoomed = zoomsFor(header, request, shown);
    if (auto* failure = std::get_if<CutFailure>(&zoomed)) {
        return *failure;
    }
    const Zooms zooms = std::get<Zooms>(zoomed);
    if (header.rootLength > kLimits.maxDirectoryBytes) {
        return failed(CutError::Damaged,
                      "the map source " + shown + " has a root directory of " +
                          std::to_string(header.rootLength) + " bytes, more than the " +
                          std::to_string(kLimits.maxDirectoryBytes >> 20) + " MiB read");
    }
    auto rootBytes = readSection(source, header.rootOffset, header.rootLength);
    if (auto* failure = std::get_if<CutFailure>(&rootBytes)) {
        return *failure;
    }
    auto root = decodeDirectory(source, std::get<std::string>(rootBytes));
    if (auto* failure = std::get_if<CutFailure>(&root)) {
        return *failure;
    }
    // Built from the box already cut to the source's bounds, so no ids are looked for where the
    // source claims to have no tiles.
    const std::vector<IdRun> runs = coverIds(box, zooms.low, zooms.high);
    auto entries = regionEntries(source, std::get<std::vector<pmtiles::Entry>>(root), runs);
    if (auto* failure = std::get_if<CutFailure>(&entries)) {
        return *failure;
    }
    auto& tiles = std::get<std::vector<pmtiles::Entry>>(entries);
    if (tiles.empty()) {
        return failed(CutError::Outside, "the map source " + shown +
                                             " has no tiles in the region " + formatBbox(box) +
                                             " at zooms " + std::to_string(zooms.low) + " to " +
                                             std::to_string(zooms.high));
    }
    // Comes before the estimate is shown, so the user is not asked to confirm a region that could
    // not be kept.
    if (auto failure = checkTiles(tiles, header, shown)) {
        return *failure;
    }
    return RegionTiles{box, zooms, std::move(tiles)};
}

// Tiles count ids, tileBytes counts each content once, and fetchBytes includes the gaps read
// through. Four ids sharing one content of 300 bytes are 4 tiles and 300 bytes; contents 0+100 and
// 150+50 joined in one request are 150 tile bytes but 200 fetched.
CutEstimate estimateFor(const std::vector<pmtiles::Entry>& tiles,
                        const std::vector<ByteRange>& contents,
                        const std::vector<ByteRange>& requests) {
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
    return estimate;
}

// Tells the caller what the fetch will cost; a failure when a large one was not confirmed.
std::optional<CutFailure> declined(const CutRequest& request, const CutEstimate& estimate) {
    // Called for regions of any size and before the question, so the caller can show the numbers
    // first. Both callbacks run a second time if cutRegion starts again.
    if (request.planned) {
        request.planned(estimate);
    }
    // Exactly askAbove passes without a question. Above it, a missing confirm callback counts as a
    // no.
    if (estimate.tileBytes > request.askAbove && (!request.confirm || !request.confirm(estimate))) {
        return failed(CutError::Declined, "the region was not fetched");
    }
    return std::nullopt;
}

// The archive to write: the source's header, the region's bounds and the metadata of the
// fetch; a failure when the metadata passes what map list and serve read.
std::variant<pmtiles::ArchivePlan, CutFailure> archivePlanFor(
    const Source& source, const std::vector<Content>& inOrder, const std::string& sourceJson,
    const CutRequest& request, const RegionTiles& region, const std::string& shown) {
    pmtiles::ArchivePlan plan = planFor(source.header, inOrder);
    plan.metadata = metadataFor(source, sourceJson, request, request.fetchedDay);
    // Measured again although sourceMetadata checked the source's text: the name, source and day
    // added here can push it past the limit, and the finished file would then be refused by its
    // readers.
    if (plan.metadata.size() > kLimits.maxMetadataBytes) {
        return failed(CutError::Damaged, "the map source " + shown +
                                             "'s metadata, with the region's name and source, "
                                             "passes the " +
                                             std::to_string(kLimits.maxMetadataBytes >> 20) +
                                             " MiB that map list and serve read");
    }
    const Bbox& box = region.box;
    plan.bounds = {box.west, box.south, box.east, box.north};
    // The source's centre zoom may lie outside the zooms kept, so it is moved to the nearest one:
    // 12 becomes 10 for a region of zooms 0 to 10. The point itself is the middle of the region,
    // not the source's centre.
    plan.center = {std::clamp(source.header.centerZoom, region.zooms.low, region.zooms.high),
                   (box.west + box.east) / 2, (box.south + box.north) / 2};
    return plan;
}

// The file written and read back whole; what was learnt of the progress goes as it does.
std::optional<CutFailure> writeChecked(Source& source, const std::vector<Content>& inOrder,
                                       const std::vector<ByteRange>& requests,
                                       pmtiles::ArchivePlan plan, const CutRequest& request,
                                       std::size_t first, ProgressKeeper& keeper) {
    if (auto failure =
            writeRegion(source, inOrder, requests, std::move(plan), request, first, keeper)) {
        // When the file was not kept its record has to go too, or a later cut would find progress
        // for tiles that are no longer there.
        if (!failure->partKept) {
            forgetProgress(request);
        }
        return failure;
    }
    // Removed once the file is complete, so that a later cut of the same region does not take the
    // finished archive for a partial one.
    forgetProgress(request);
    if (auto failure = checkReadable(request.output)) {
        std::error_code ignored;
        std::filesystem::remove(request.output, ignored);
        return failure;
    }
    return std::nullopt;
}

CutResult resultOf(const CutRequest& request, const RegionTiles& region,
                   const CutEstimate& estimate, const std::vector<Content>& inOrder,
                   std::size_t first) {
    CutResult result;
    result.tiles = estimate.tiles;
    std::error_code ignored;
    result.fileBytes = std::filesystem::file_size(request.output, ignored);
    result.minZoom = region.zooms.low;
    result.maxZoom = region.zooms.high;
    result.bounds = region.box;
    result.estimate = estimate;
    // What was already on the disk when this cut began; the estimate beside it still covers the
    // whole region.
    for (std::size_t i = 0; i < first; ++i) {
        result.resumedBytes += inOrder[i].length;
    }
    if (region.zooms.note) {
        result.notes.push_back(*region.zooms.note);
    }
    return result;
}

// One full attempt, ordered so that cheap checks come first: header, directories and metadata are
// read and judged, then the caller is asked, and only then is the output file touched.
std::variant<CutResult, CutFailure> cutOnce(RangeReader& reader, const CutRequest& request) {
    auto opened = openSource(reader);
    if (auto* failure = std::get_if<CutFailure>(&opened)) {
        return *failure;
    }
    auto& source = std::get<Source>(opened);
    const std::string& shown = reader.source().shown;
    auto found = findTiles(source, request, shown);
    if (auto* failure = std::get_if<CutFailure>(&found)) {
        return *failure;
    }
    const RegionTiles& region = std::get<RegionTiles>(found);
    // Read before the caller is asked, so damaged metadata is reported before anyone confirms a
    // long fetch.
    auto metadata = sourceMetadata(source);
    if (auto* failure = std::get_if<CutFailure>(&metadata)) {
        return *failure;
    }
    const std::vector<ByteRange> contents = contentsOf(region.tiles);
    const std::vector<ByteRange> requests = planRequests(contents, MergePolicy{});
    const CutEstimate estimate = estimateFor(region.tiles, contents, requests);
    if (auto failure = declined(request, estimate)) {
        return *failure;
    }
    auto ordered = contentsInOrder(region.tiles, shown);
    if (auto* failure = std::get_if<CutFailure>(&ordered)) {
        return *failure;
    }
    const std::vector<Content>& inOrder = std::get<std::vector<Content>>(ordered);
    const std::string& sourceJson = std::get<std::string>(metadata);
    auto planned = archivePlanFor(source, inOrder, sourceJson, request, region, shown);
    if (auto* failure = std::get_if<CutFailure>(&planned)) {
        return *failure;
    }
    auto& plan = std::get<pmtiles::ArchivePlan>(planned);
    // Describes this fetch for comparison with a record left by an earlier one, and serves as the
    // base of the records ProgressKeeper writes.
    FetchProgress progress{shown,
                           reader.version(),
                           region.box,
                           region.zooms.high,
                           inOrder.size(),
                           estimate.tileBytes,
                           request.fetchedDay,
                           0,
                           0,
                           request.pid};
    const std::size_t first = goOnFrom(request, progress);
    // Built a second time because goOnFrom may have put the earlier cut's day into `progress`. The
    // metadata must match that cut's, or the tiles already on the disk would not be where the new
    // layout expects them.
    plan.metadata = metadataFor(source, sourceJson, request, progress.fetchedDay);
    // Takes its own copy of `progress`, so it must be made after goOnFrom has settled the day.
    ProgressKeeper keeper(request, progress, inOrder);
    if (auto failure =
            writeChecked(source, inOrder, requests, std::move(plan), request, first, keeper)) {
        return *failure;
    }
    return resultOf(request, region, estimate, inOrder, first);
}

}  // namespace

// Each other failure is returned as it is. A change noticed while tiles are fetched is not
// resumable, so writeChecked has already dropped that attempt's file and record, and the second
// attempt cannot mix two versions.
std::variant<CutResult, CutFailure> cutRegion(RangeReader& reader, const CutRequest& request) {
    auto cut = cutOnce(reader, request);
    const auto* failure = std::get_if<CutFailure>(&cut);
    if (failure == nullptr || failure->fetch != FetchError::Changed) {
        return cut;
    }
    // The source was replaced under us: the region starts again, once, from its header.
    reader.startOver();
    // Overwrites the first result, so `failure` points to nothing valid from here on; the outcome
    // is looked up afresh below.
    cut = cutOnce(reader, request);
    if (auto* again = std::get_if<CutFailure>(&cut);
        again != nullptr && again->fetch == FetchError::Changed) {
        again->message += "; it changed again after a fresh start, so try later";
        return cut;
    }
    // Tells the user that the tiles come from a newer version than the one the fetch began with.
    if (auto* done = std::get_if<CutResult>(&cut)) {
        done->notes.push_back("the map source " + reader.source().shown +
                              " changed during the fetch; the region was read again from its "
                              "new version");
    }
    return cut;
}

}  // namespace cellspot::regionfetch
