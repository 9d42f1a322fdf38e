// PMTiles directories of any bytes: decoded within the entry cap or refused, round trips of
// what decodes, and lookups that agree with the entries; gzip streams within their cap.
#include "fuzz_check.h"
#include "pmtiles/pmtiles_format.h"

using cellspot::fuzz::require;
namespace pmtiles = cellspot::pmtiles;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes = cellspot::fuzz::bytesOf(data, size);
    // Both reads below use this cap, so a directory accepted the first time cannot be refused for
    // its entry count the second time.
    constexpr std::size_t kMaxEntries = 4'096;
    constexpr std::size_t kMaxInflated = 1 << 20;

    // An empty result means the stream was refused, which is fine for arbitrary bytes. What was
    // inflated is not read on: the directory below comes from the raw input.
    if (const auto inflated = pmtiles::gunzip(bytes, kMaxInflated)) {
        require(inflated->size() <= kMaxInflated, "gunzip keeps to its cap");
    }
    const auto read = pmtiles::readDirectory(bytes, kMaxEntries);
    const auto* entries = std::get_if<std::vector<pmtiles::Entry>>(&read);
    if (entries == nullptr) {
        require(!std::get<std::string>(read).empty(), "a refusal gives its reason");
        return 0;
    }
    require(!entries->empty() && entries->size() <= kMaxEntries, "entries within the cap");
    // Entries are compared, not bytes, so the input need not be spelled the way writeDirectory
    // would spell it.
    const auto again = pmtiles::readDirectory(pmtiles::writeDirectory(*entries), kMaxEntries);
    require(std::holds_alternative<std::vector<pmtiles::Entry>>(again) &&
                std::get<std::vector<pmtiles::Entry>>(again) == *entries,
            "readDirectory(writeDirectory(entries)) == entries");
    for (std::size_t i = 0; i < entries->size(); ++i) {
        const pmtiles::Entry& entry = (*entries)[i];
        // Strictly greater, so two entries with the same id fail too.
        require(i == 0 || entry.tileId > (*entries)[i - 1].tileId, "ids ascend");
        require(entry.length > 0, "no entry of length 0");
        const auto found = pmtiles::findEntry(*entries, entry.tileId);
        require(found == entry, "findEntry finds each entry by its id");
        // A run covers tileId to tileId + runLength - 1: id 10 with a run of 3 covers 10, 11 and
        // 12. The guard also keeps out a run length of 0, where the sum would give the id before
        // the entry.
        if (entry.runLength > 1) {
            require(pmtiles::findEntry(*entries, entry.tileId + entry.runLength - 1) == entry,
                    "findEntry finds the end of a run");
        }
        // The id just before may lie in a gap and find nothing, or belong to an earlier entry, but
        // it must not find this one. Id 0 has no id before it.
        if (entry.tileId > 0) {
            if (const auto before = pmtiles::findEntry(*entries, entry.tileId - 1)) {
                require(before->tileId < entry.tileId, "a lookup never lands past its id");
            }
        }
    }
    return 0;
}
