/*
 * Brings measurement logs into the database and learns the cells they mention again. Each file's
 * first line decides its layout, and CSV rows and geosubmit batches both go through an
 * ObservationSink, which stores them in transactions and remembers the cells touched. Learning
 * reads back from the database, so observations must be flushed before learnTouched() runs, and it
 * runs once after all files. Changing an import's trust and storing observations directly use the
 * same sink.
 */
#include "log_importer.h"

#include <algorithm>
#include <filesystem>
#include <memory>
#include <optional>
#include <variant>

#include "celldb/dump_reader.h"
#include "celldb/observation_store.h"
#include "core/clock.h"
#include "core/plural.h"
#include "core/printable.h"
#include "learning/cell_learner.h"
#include "learning/geosubmit_stream.h"
#include "learning/log_digest.h"
#include "learning/measurement_log.h"

namespace cellspot::learning {
namespace {

// Splits the learning into several commits: 5,000 touched cells are saved as 2,000, 2,000 and
// 1,000.
constexpr std::size_t kCellsPerTransaction = 2'000;

// Observations on their way into the database, and the cells they touch.
class ObservationSink {
  public:
    // The database and the report are held by reference and must outlive the sink.
    ObservationSink(celldb::CellDatabase& database, LogImportReport& report, bool trusted = false)
        : database_(database), report_(report), trusted_(trusted) {}

    // This only queues in memory. What is still pending when the sink goes away is not stored, so
    // callers end with flush().
    void add(celldb::Observation observation) { pending_.push_back(std::move(observation)); }
    [[nodiscard]] std::size_t pending() const { return pending_.size(); }

    void flush(const std::string& sourceName) {
        // Without this, a file that gave no observations would still register a source.
        if (pending_.empty()) {
            return;
        }
        // Sorting by cell, then time, puts the observations of one cell next to each other, which
        // the loop over touched_ below makes use of.
        std::sort(pending_.begin(), pending_.end(), [](const auto& a, const auto& b) {
            return std::tie(a.key, a.timeMs) < std::tie(b.key, b.timeMs);
        });
        celldb::Connection& connection = database_.connection();
        // The source, its trust and the observations are written in one transaction, so they are
        // committed together.
        celldb::Transaction transaction(connection);
        const std::int64_t source =
            celldb::sourceId(connection, sourceName, unixSeconds(systemClock()));
        if (trusted_) {
            celldb::trustSource(connection, source);
        }
        report_.imports.emplace(source, sourceName);
        const std::uint64_t added = celldb::storeObservations(connection, pending_, source);
        transaction.commit();
        // The counts move only after the commit. With 100 pending and 70 of them new, added grows
        // by 70 and alreadyStored by 30.
        report_.added += added;
        report_.alreadyStored += pending_.size() - added;
        for (const auto& observation : pending_) {
            // A shortcut for runs of one cell: the largest key so far is compared first, which
            // saves a search of the set. Where it does not match, the set still drops duplicates.
            if (touched_.empty() || !(*touched_.rbegin() == observation.key)) {
                touched_.insert(observation.key);
            }
        }
        pending_.clear();
    }

    // For cells that need learning again though no observation was added, as after a change of
    // trust.
    void touch(std::vector<celldb::CellKey> cells) {
        touched_.insert(std::make_move_iterator(cells.begin()),
                        std::make_move_iterator(cells.end()));
    }

    // Learns every touched cell again from all its stored observations.
    void learnTouched() {
        celldb::Connection& connection = database_.connection();
        auto transaction = std::make_unique<celldb::Transaction>(connection);
        std::size_t inTransaction = 0;
        for (const celldb::CellKey& key : touched_) {
            // A cell with no stored observations gives nullopt, and is neither saved nor counted.
            if (const auto learnt = learnCell(celldb::observationsOf(connection, key))) {
                celldb::saveLearntCell(connection, key, *learnt);
                ++report_.cellsLearnt;
            }
            if (++inTransaction == kCellsPerTransaction) {
                // The commit has to come first: the new Transaction is constructed before the
                // assignment destroys the old one.
                transaction->commit();
                transaction = std::make_unique<celldb::Transaction>(connection);
                inTransaction = 0;
            }
        }
        // Commits the remainder, which may be empty.
        transaction->commit();
        touched_.clear();
    }

  private:
    celldb::CellDatabase& database_;
    LogImportReport& report_;
    bool trusted_;
    std::vector<celldb::Observation> pending_;
    std::set<celldb::CellKey> touched_;
};

void countMalformed(LogImportReport& report, const std::string& file, std::uint64_t line,
                    std::string reason) {
    ++report.malformed;
    // The total counts each bad row, while details are kept for the first kMalformedShown only, so
    // a bad file cannot swell the report.
    if (report.firstMalformed.size() < celldb::ImportReport::kMalformedShown) {
        report.firstMalformed.push_back({file, line, std::move(reason)});
    }
}

// name is the file's, in messages; source the import's, in the database.
void importCsv(celldb::DumpReader& reader, LogLayout layout, std::string_view header,
               const std::string& name, const std::string& source, std::size_t chunk,
               ObservationSink& sink, LogImportReport& report) {
    const CsvLogReader rows(layout, header);
    while (const auto line = reader.nextLine()) {
        // A lone "\r" is a blank line of a file with Windows line ends; blank lines do not count
        // as rows.
        if (line->empty() || *line == "\r") {
            continue;
        }
        ++report.rowsRead;
        if (line->size() > celldb::kMaxLineLength) {
            countMalformed(report, name, reader.lineNumber(), "line too long");
            continue;
        }
        auto read = rows.read(*line);
        if (auto* problem = std::get_if<RowProblem>(&read)) {
            countMalformed(report, name, reader.lineNumber(), std::move(problem->reason));
            continue;
        }
        sink.add(std::move(std::get<celldb::Observation>(read)));
        // Keeps memory to about one chunk. The last, partial chunk is left pending for the caller
        // to flush.
        if (sink.pending() >= chunk) {
            sink.flush(source);
        }
    }
}

// Observations of a file stored (or found stored already) since `before`, in words.
std::string importedSince(const LogImportReport& report, std::uint64_t before) {
    // `before` is the same sum taken when the file began: 500 then and 620 now means 120 from this
    // file. Observations still pending are not in it, so a flush must come first.
    const std::uint64_t imported = report.added + report.alreadyStored - before;
    return imported == 0   ? "nothing of it was imported"
           : imported == 1 ? "the one observation read before it was imported"
                           : "the " + counted(static_cast<std::int64_t>(imported), "observation") +
                                 " read before it were imported";
}

// Read as a stream, so that neither the length of its one line nor its size matters.
void importGeosubmit(const std::string& path, const std::string& name, const std::string& source,
                     std::size_t chunk, ObservationSink& sink, LogImportReport& report) {
    celldb::DumpReader reader(path);
    const std::uint64_t before = report.added + report.alreadyStored;
    const GeosubmitStreamEnd end = readGeosubmitStream(
        [&reader](char* into, std::size_t size) { return reader.readBytes(into, size); }, chunk,
        [&](GeosubmitRead& batch) {
            // A row here is one observation or one problem, not one item: an item with three
            // usable towers counts as three.
            report.rowsRead += batch.observations.size() + batch.problems.size();
            for (std::string& problem : batch.problems) {
                // A streamed body has no useful line numbers, so 0 stands in the line's place.
                countMalformed(report, name, 0, std::move(problem));
            }
            for (celldb::Observation& observation : batch.observations) {
                sink.add(std::move(observation));
            }
            // Each batch is already of about chunk size, so it is stored at once and nothing is
            // left pending at the end.
            sink.flush(source);
        });
    // A read failure is reported ahead of the JSON error, because a body cut short by it usually
    // looks malformed too.
    if (reader.problem() != celldb::ReadProblem::None) {
        report.fileErrors.push_back(validUtf8(path) + ": stopped after " +
                                    std::to_string(end.bytes) + " bytes (" + reader.error() +
                                    "); " + importedSince(report, before));
    } else if (!end.error.empty()) {
        report.fileErrors.push_back(name + ": " + end.error + "; " + importedSince(report, before));
    }
}

// The start of the file's first line, up to kMaxLineLength bytes, read as bytes: a file of
// one long line, or one cut short within its first line, still shows what it is.
std::string firstLineStart(const std::string& path) {
    // A reader of its own, so that the caller's reader still stands at the start of the file.
    celldb::DumpReader reader(path);
    std::string start(celldb::kMaxLineLength, '\0');
    std::size_t filled = 0;
    // One read may return fewer bytes than asked for, so reading goes on until the buffer is full
    // or the file ends.
    while (filled < start.size()) {
        const std::size_t got = reader.readBytes(start.data() + filled, start.size() - filled);
        if (got == 0) {
            break;
        }
        filled += got;
    }
    start.resize(filled);
    // Without a line break, find() gives npos and the whole start is returned.
    return start.substr(0, start.find('\n'));
}

}  // namespace

bool isMeasurementLog(const std::string& path) {
    try {
        const LogLayout layout = layoutOf(firstLineStart(path));
        return layout != LogLayout::CellDump && layout != LogLayout::Unknown;
    } catch (const std::runtime_error&) {
        // A file that cannot be read is answered with false, not an exception.
        return false;
    }
}

namespace {

LogImportReport importLogsTrusting(celldb::CellDatabase& database,
                                   const std::vector<std::string>& files,
                                   std::size_t chunkObservations, bool trusted) {
    LogImportReport report;
    // One sink serves all the files, so a cell heard in several of them is learnt once, from
    // everything stored.
    ObservationSink sink(database, report, trusted);
    for (const std::string& path : files) {
        std::unique_ptr<celldb::DumpReader> reader;
        LogLayout layout = LogLayout::Unknown;
        std::string digest;
        try {
            reader = std::make_unique<celldb::DumpReader>(path);
            layout = layoutOf(firstLineStart(path));
            digest = fileDigest(path);
        } catch (const std::runtime_error& error) {
            // A file that cannot be opened or read goes into the report and the remaining files
            // are still imported.
            report.fileErrors.emplace_back(validUtf8(error.what()));
            continue;
        }
        // Only the last part of the path enters the source name, so a log moved to another folder
        // keeps its source.
        const std::string name = validUtf8(std::filesystem::path(path).filename().string());
        const std::string source = logSourceName(name, digest);
        if (layout == LogLayout::Geosubmit) {
            // importGeosubmit opens the file again by its path, so this reader is closed first.
            reader.reset();
            importGeosubmit(path, name, source, chunkObservations, sink, report);
            continue;
        }
        const auto first = reader->nextLine();
        const std::uint64_t before = report.added + report.alreadyStored;
        // An empty file has no first line and is reported below as no measurement log; if reading
        // that line failed, the read problem is reported instead.
        if (first &&
            (layout == LogLayout::OpenCellIdMeasurements || layout == LogLayout::AndroidLogger)) {
            // The header gets a string of its own that lasts for the whole call, while the reader
            // moves on through the file.
            importCsv(*reader, layout, std::string(*first), name, source, chunkObservations, sink,
                      report);
            // Stores the last partial chunk, before importedSince() counts what this file brought.
            sink.flush(source);
        } else if (reader->problem() == celldb::ReadProblem::None) {
            report.fileErrors.push_back(validUtf8(path) +
                                        ": not a measurement log this version reads");
            continue;
        }
        if (reader->problem() != celldb::ReadProblem::None) {
            report.fileErrors.push_back(validUtf8(path) + ": stopped after line " +
                                        std::to_string(reader->lineNumber()) + " (" +
                                        reader->error() + "); " + importedSince(report, before));
        }
    }
    sink.learnTouched();
    return report;
}

}  // namespace

LogImportReport importLogs(celldb::CellDatabase& database, const std::vector<std::string>& files,
                           std::size_t chunkObservations) {
    return importLogsTrusting(database, files, chunkObservations, false);
}

LogImportReport importTrustedLogs(celldb::CellDatabase& database,
                                  const std::vector<std::string>& files) {
    return importLogsTrusting(database, files, kDefaultChunkObservations, true);
}

// The string is the reason for a refusal. The checks run before anything is written, so a refused
// change leaves the database as it was.
std::variant<TrustChange, std::string> changeTrust(celldb::CellDatabase& database,
                                                   std::int64_t importId, bool trusted) {
    celldb::Connection& connection = database.connection();
    const auto source = celldb::sourceTrust(connection, importId);
    const std::string id = "import " + std::to_string(importId);
    if (!source) {
        return id + " does not exist (cellspot-cli status lists the imports of your logs)";
    }
    if (!celldb::trustableSource(source->name)) {
        return id + " (" + source->name +
               ") holds submissions from other programs, which are never trusted";
    }
    if (source->observations == 0) {
        return id + " (" + source->name + ") holds none of your own observations";
    }
    // Whether the trust differs is worked out before the write. If it does not, the trust is set
    // again and the cells are learnt again all the same.
    TrustChange change{source->name, source->trusted != trusted};
    {
        // The inner block ends this transaction before learnTouched() opens its own on the same
        // connection.
        celldb::Transaction transaction(connection);
        if (trusted) {
            celldb::trustSource(connection, importId);
        } else {
            (void)celldb::withdrawTrust(connection, importId);
        }
        transaction.commit();
    }
    LogImportReport report;
    ObservationSink sink(database, report);
    // Trust affects which observations count when a cell is learnt, so all cells of this import
    // are learnt again.
    sink.touch(celldb::cellsOfSource(connection, importId));
    sink.learnTouched();
    change.cellsLearnt = report.cellsLearnt;
    return change;
}

// The observations are stored in one flush, whatever their number, under the name as given and
// without marking it trusted. An empty list stores nothing and learns nothing.
LogImportReport storeAndLearn(celldb::CellDatabase& database, const std::string& sourceName,
                              std::vector<celldb::Observation> observations) {
    LogImportReport report;
    report.rowsRead = observations.size();
    ObservationSink sink(database, report);
    for (celldb::Observation& observation : observations) {
        sink.add(std::move(observation));
    }
    sink.flush(sourceName);
    sink.learnTouched();
    return report;
}

}  // namespace cellspot::learning
