#pragma once

#include <cstdint>
#include <functional>
#include <set>
#include <string>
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
};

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

// Imports the logs as importLogs does and trusts their sources: their observations, those
// stored before included, show a move at once (celldb::trustSource), and every cell they
// hold is learnt again.
[[nodiscard]] LogImportReport importTrustedLogs(celldb::CellDatabase& database,
                                                const std::vector<std::string>& files);

// Stores observations from elsewhere (a geosubmit request) under the source name, in one
// transaction, and learns their cells again.
[[nodiscard]] LogImportReport storeAndLearn(celldb::CellDatabase& database,
                                            const std::string& sourceName,
                                            std::vector<celldb::Observation> observations);

}  // namespace cellspot::learning
