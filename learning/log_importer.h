#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <variant>
#include <vector>

#include "celldb/cell_database.h"
#include "celldb/importer.h"
#include "celldb/observation.h"

// Imports the user's measurement logs (plain or gzip) and learns their cells again.
namespace cellspot::learning {

inline constexpr std::size_t kDefaultChunkObservations = 250'000;

struct LogImportReport {
    std::uint64_t rowsRead = 0;       // data rows, or cell towers of geosubmit items
    std::uint64_t added = 0;          // observations new to the database
    std::uint64_t alreadyStored = 0;  // the same cell, moment and position, stored before
    std::uint64_t malformed = 0;      // counted, never kept
    std::vector<celldb::MalformedRow> firstMalformed;
    std::uint64_t cellsLearnt = 0;  // cells whose estimate was made again
    std::vector<std::string> fileErrors;
    std::map<std::int64_t, std::string> imports;  // the imports' ids and source names
};

// The source submissions are kept under: no file's name starts with '/', so no log shares
// it, and it is never trusted (celldb::trustableSource).
inline constexpr const char* kSubmissionSource = "/v2/geosubmit";

// Whether the file's first line is that of a measurement log this importer reads.
[[nodiscard]] bool isMeasurementLog(const std::string& path);

// Imports every log in turn, in chunks of chunkObservations sorted by cell, each in one
// transaction; then learns every cell they touched again. A geosubmit file is read as a
// stream, whatever its size or the length of its lines. A file in no known layout, or
// that cannot be read, is reported and the rest go on; one that stops early (a gzip cut
// short, malformed JSON) is reported with what of it was imported.
[[nodiscard]] LogImportReport importLogs(celldb::CellDatabase& database,
                                         const std::vector<std::string>& files,
                                         std::size_t chunkObservations = kDefaultChunkObservations);

// Each log is kept as an import named by its file's name and content
// (log_digest.h: "walk.csv sha256:..."): importing the same content again adds to that
// import, another file of the same name makes an import of its own.
//
// Imports the logs as importLogs does and trusts those imports: their observations, those
// stored before included, show a move at once (celldb::trustSource), and every cell they
// hold is learnt again. A later file of another content is not trusted, whatever its name.
[[nodiscard]] LogImportReport importTrustedLogs(celldb::CellDatabase& database,
                                                const std::vector<std::string>& files);

// Gives (trusted) or takes back the trust of the import with that id, and learns its cells
// again. The reason, and nothing changed, when there is no such import, it holds none of
// the user's observations, or it is one that is never trusted (submissions).
struct TrustChange {
    std::string name;      // the import's source name
    bool changed = false;  // false: it was so already
    std::uint64_t cellsLearnt = 0;
};
[[nodiscard]] std::variant<TrustChange, std::string> changeTrust(celldb::CellDatabase& database,
                                                                 std::int64_t importId,
                                                                 bool trusted);

// Stores observations from elsewhere (a geosubmit request) under the source name, in one
// transaction, and learns their cells again.
[[nodiscard]] LogImportReport storeAndLearn(celldb::CellDatabase& database,
                                            const std::string& sourceName,
                                            std::vector<celldb::Observation> observations);

}  // namespace cellspot::learning
