#include "importer.h"

#include <fcntl.h>
#include <sqlite3.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <ctime>
#include <filesystem>
#include <limits>
#include <memory>
#include <optional>
#include <span>
#include <stdexcept>
#include <system_error>

#include "celldb/area_summary.h"
#include "celldb/cell_row.h"
#include "celldb/dump_reader.h"
#include "celldb/observation_store.h"
#include "celldb/position_index.h"
#include "celldb/row_sorter.h"
#include "celldb/sample_data.h"
#include "core/dates.h"
#include "core/plural.h"
#include "core/printable.h"

namespace cellspot::celldb {
namespace {

constexpr auto kProgressInterval = std::chrono::milliseconds(200);

using Clock = std::chrono::steady_clock;

double secondsSince(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// A statement for one row or several, stepped once per call: bound in place (the
// radio's text is static), reset without clearing its bindings.
class RowStatement {
  public:
    RowStatement(Connection& connection, const std::string& sql) : db_(connection.handle()) {
        sqlite3_stmt* statement = nullptr;
        check(sqlite3_prepare_v3(db_, sql.c_str(), -1, SQLITE_PREPARE_PERSISTENT, &statement,
                                 nullptr));
        statement_.reset(statement);
    }

    // Runs it for rows, their columns bound in turn from parameter 1 on; the number of
    // rows it changed.
    std::int64_t run(std::span<const PackedRow> rows, std::int64_t sourceId) {
        sqlite3_stmt* s = statement_.get();
        int p = 0;
        for (const PackedRow& row : rows) {
            const std::string_view radio = row.radio();
            check(sqlite3_bind_int64(s, ++p, row.mcc()));
            check(sqlite3_bind_int64(s, ++p, row.net()));
            check(sqlite3_bind_int64(s, ++p, row.area()));
            check(sqlite3_bind_int64(s, ++p, row.cell()));
            check(sqlite3_bind_text(s, ++p, radio.data(), static_cast<int>(radio.size()),
                                    SQLITE_STATIC));
            check(sqlite3_bind_double(s, ++p, row.lon));
            check(sqlite3_bind_double(s, ++p, row.lat));
            check(sqlite3_bind_int64(s, ++p, row.range));
            check(sqlite3_bind_int64(s, ++p, row.samples));
            check(sqlite3_bind_int64(s, ++p, row.created));
            check(sqlite3_bind_int64(s, ++p, row.updated));
            check(sqlite3_bind_int64(s, ++p, sourceId));
        }
        const int code = sqlite3_step(s);
        sqlite3_reset(s);
        if (code != SQLITE_DONE) {
            throw SqliteError(sqlite3_errmsg(db_));
        }
        return sqlite3_changes64(db_);
    }

  private:
    void check(int code) const {
        if (code != SQLITE_OK) {
            throw SqliteError(sqlite3_errmsg(db_));
        }
    }
    struct Finalizer {
        void operator()(sqlite3_stmt* statement) const { sqlite3_finalize(statement); }
    };
    sqlite3* db_;
    std::unique_ptr<sqlite3_stmt, Finalizer> statement_;
};

constexpr std::size_t kRowsPerInsert = 64;  // one statement step writes this many new rows

std::string insertSql(std::size_t rows) {
    std::string sql =
        "INSERT OR IGNORE INTO cells (mcc, mnc, area, cell, radio, lon, lat, range, samples, "
        "created, updated, source_id) VALUES ";
    for (std::size_t i = 0; i < rows; ++i) {
        sql += i == 0 ? "(?,?,?,?,?,?,?,?,?,?,?,?)" : ",(?,?,?,?,?,?,?,?,?,?,?,?)";
    }
    return sql;
}

// The statements of one import, prepared once. Into an empty table every row is new
// (the sorter hands on one row per key), so rows are inserted kRowsPerInsert at a time.
class RowWriter {
  public:
    RowWriter(CellDatabase& database, bool emptyTable, std::int64_t sourceId)
        : emptyTable_(emptyTable),
          sourceId_(sourceId),
          insert_(database.connection(), insertSql(1)),
          insertMany_(database.connection(), insertSql(kRowsPerInsert)),
          replace_(database.connection(),
                   "UPDATE cells SET lon = ?6, lat = ?7, range = ?8, samples = ?9, created = ?10, "
                   "updated = ?11, source_id = ?12 WHERE mcc = ?1 AND mnc = ?2 AND area = ?3 AND "
                   "cell = ?4 AND radio = ?5 AND updated < ?11") {
        pending_.reserve(kRowsPerInsert);
    }

    // Counts the row and the rows folded into it as a write of each in turn would have.
    void write(const PackedRow& row, ImportReport& report) {
        if (emptyTable_) {
            pending_.push_back(row);
            if (pending_.size() == kRowsPerInsert) {
                flush(report);
            }
            return;
        }
        if (insert_.run({&row, 1}, sourceId_) > 0) {
            countWritten(row, report, false);
        } else if (replace_.run({&row, 1}, sourceId_) > 0) {
            countWritten(row, report, true);
        } else {
            report.unchanged += 1 + row.repeats;
        }
    }

    // Writes the rows held back; before a commit, and at the end.
    void flush(ImportReport& report) {
        const std::span<const PackedRow> rows(pending_);
        const std::int64_t inserted =
            rows.size() == kRowsPerInsert ? insertMany_.run(rows, sourceId_) : insertEach(rows);
        for (const PackedRow& row : rows) {
            countWritten(row, report, false);
        }
        report.kept -= rows.size() - static_cast<std::uint64_t>(inserted);
        pending_.clear();
    }

  private:
    std::int64_t insertEach(std::span<const PackedRow> rows) {
        std::int64_t inserted = 0;
        for (const PackedRow& row : rows) {
            inserted += insert_.run({&row, 1}, sourceId_);
        }
        return inserted;
    }

    static void countWritten(const PackedRow& row, ImportReport& report, bool replaced) {
        ++(replaced ? report.replaced : report.kept);
        report.replaced += row.raises;
        report.unchanged += row.repeats - row.raises;
    }

    bool emptyTable_;
    std::int64_t sourceId_;
    RowStatement insert_;
    RowStatement insertMany_;
    RowStatement replace_;
    std::vector<PackedRow> pending_;
};

// Where the sorter may spill: beside the database, which has to hold the rows anyway.
std::filesystem::path spillFolderFor(const CellDatabase& database) {
    const std::filesystem::path folder = std::filesystem::path(database.path()).parent_path();
    return folder.empty() ? std::filesystem::temp_directory_path() : folder;
}

// Reads every line of one source into the sorter, counting what is not kept.
// What reading one source found besides its rows.
struct SourceRead {
    bool header = false;      // the first line is the dump's header row
    std::int64_t newest = 0;  // the latest "updated" time of a row kept
};

template <typename NextLine>
SourceRead readLines(const std::string& sourceName, NextLine nextLine, const ImportOptions& options,
                     RowSorter& sorter, ImportReport& report,
                     const std::function<void()>& reportProgress) {
    const std::int64_t latestTime = latestPlausibleTime(*options.clock);
    SourceRead read;
    std::uint64_t lineNumber = 0;
    auto lastProgress = std::chrono::steady_clock::now();
    const auto malformed = [&](std::string reason) {
        ++report.malformed;
        if (report.firstMalformed.size() < ImportReport::kMalformedShown) {
            report.firstMalformed.push_back({sourceName, lineNumber, std::move(reason)});
        }
    };
    while (const auto line = nextLine()) {
        ++lineNumber;
        if (lineNumber == 1 && isHeaderRow(*line)) {
            read.header = true;
            continue;
        }
        if (line->empty() || *line == "\r") {
            continue;
        }
        ++report.rowsRead;
        if ((report.rowsRead & 0x3FFF) == 0 &&
            std::chrono::steady_clock::now() - lastProgress > kProgressInterval) {
            lastProgress = std::chrono::steady_clock::now();
            reportProgress();
        }
        if (line->size() > kMaxLineLength) {
            malformed("line longer than " + std::to_string(kMaxLineLength) + " bytes");
            continue;
        }
        const ParsedRow parsed = parseCellRow(*line, latestTime);
        if (const auto* error = std::get_if<RowError>(&parsed)) {
            malformed(error->reason);
            continue;
        }
        const auto& row = std::get<CellRow>(parsed);
        if (!options.mccs.empty() &&
            std::find(options.mccs.begin(), options.mccs.end(), row.mcc) == options.mccs.end()) {
            ++report.filtered;
            continue;
        }
        read.newest = std::max(read.newest, row.updated);
        sorter.add(row);
    }
    return read;
}

// Records who made the source's data, under which licence, and its day.
void creditSource(Connection& connection, const std::string& sourceName,
                  const ImportOptions& options, std::int64_t newest) {
    const DataCredit credit = options.credit.value_or(creditForFileName(sourceName));
    const std::string day = options.dataDay.value_or(newest > 0 ? formatUtcDate(newest) : "");
    Statement update(connection,
                     "UPDATE sources SET provider = ?2, licence = ?3, data_day = ?4 "
                     "WHERE name = ?1");
    update.bind(1, std::string_view(sourceName));
    const auto bindOrNull = [&update](int index, const std::string& text) {
        if (text.empty()) {
            update.bindNull(index);
        } else {
            update.bind(index, std::string_view(text));
        }
    };
    bindOrNull(2, credit.provider);
    bindOrNull(3, credit.licence);
    bindOrNull(4, day);
    update.run();
}

bool tableHoldsCells(Connection& connection) {
    Statement any(connection, "SELECT 1 FROM cells LIMIT 1");
    return any.step();
}

// Writes the sorted rows in batched transactions, then summarises the areas they are in.
void writeSorted(CellDatabase& database, const std::string& sourceName, RowSorter& sorter,
                 const ImportOptions& options, ImportReport& report,
                 const std::function<void(std::uint64_t)>& reportWritten) {
    Connection& connection = database.connection();
    // Into an empty table, each area's cells all come from this file, together: they are
    // summarised as they pass instead of being read back.
    const bool emptyTable = !tableHoldsCells(connection);
    // Inside the caller's transaction (ImportSession) a batch would commit nothing, and a
    // savepoint would copy every page it changes aside: the rows go straight into it.
    const bool inCallersTransaction = sqlite3_get_autocommit(connection.handle()) == 0;
    auto batch = inCallersTransaction ? nullptr : std::make_unique<Transaction>(connection);
    RowWriter writer(database, emptyTable,
                     celldb::sourceId(connection, sourceName, unixSeconds(*options.clock)));
    std::optional<AreaSummarizer> summarizer;
    if (emptyTable) {
        summarizer.emplace(connection, sourceName == kSampleDataName);
    }
    const std::size_t batchRows =
        options.newFile ? std::numeric_limits<std::size_t>::max() : options.batchRows;
    std::size_t inBatch = 0;
    std::uint64_t visited = 0;
    std::uint64_t written = 0;
    std::vector<AreaKey> areas;  // in key order, so an area's rows come together
    const auto sortStart = Clock::now();
    std::optional<Clock::time_point> writeStart;
    sorter.forEachInKeyOrder([&](const PackedRow& row) {
        if (!writeStart) {
            writeStart = Clock::now();
            report.times.sorting += std::chrono::duration<double>(*writeStart - sortStart).count();
        }
        writer.write(row, report);
        const AreaKey area{row.mcc(), row.net(), row.area()};
        if (summarizer) {
            summarizer->add(area, row.radio(), {row.lat, row.lon});
        } else if (areas.empty() || !(areas.back() == area)) {
            areas.push_back(area);
        }
        if (batch && ++inBatch >= batchRows) {
            writer.flush(report);
            batch->commit();
            batch = std::make_unique<Transaction>(connection);
            inBatch = 0;
        }
        written += 1 + row.repeats;
        if ((++visited & 0x3FFF) == 0) {
            reportWritten(written);
        }
    });
    writer.flush(report);
    if (writeStart) {
        report.times.writing += secondsSince(*writeStart);
    }
    const auto areasStart = Clock::now();
    if (summarizer) {
        summarizer->finish();
    } else {
        summarizeAreas(connection, areas);
    }
    if (batch) {
        batch->commit();
    }
    report.times.areas += secondsSince(areasStart);
    report.peakSpillBytes = std::max(report.peakSpillBytes, sorter.peakSpillBytes());
}

// Keeping the position index in step costs a random write per row once the index
// outgrows the cache (about 20 us a row at 5 M cells); building it afresh costs about
// 1.2 s per million cells. So a write of many rows into a database of not many more drops
// it and builds it at the end. Should the import stop before that, the next import
// builds it, and lookups meanwhile go without neighbouring cells.
constexpr std::uint64_t kRebuildMinimumRows = 100'000;
constexpr std::uint64_t kRebuildShare = 20;

bool cheaperToRebuildIndex(const Connection& connection, std::uint64_t rowsToWrite) {
    if (rowsToWrite < kRebuildMinimumRows) {
        return false;
    }
    Statement count(connection, "SELECT count(*) FROM cells");
    count.step();
    return rowsToWrite * kRebuildShare > static_cast<std::uint64_t>(count.integer(0));
}

// While rows go in key order and the position index is left to the end, a small page
// cache is faster than a large one: the pages written are not read again, and SQLite's
// sorter for the index sorts in small runs that stay in the processor's caches (a 64 MiB
// cache made building the index twice as slow). The usual cache serves lookups and an
// index kept in step.
void useStreamingCache(Connection& connection, bool streaming) {
    connection.execute(streaming ? "PRAGMA cache_size = -2048" : "PRAGMA cache_size = -65536");
}

// A new file is written as fast as SQLite goes: nothing needs to survive a crash, since
// the file is thrown away unless it is complete.
void startNewFile(Connection& connection) {
    connection.execute("PRAGMA journal_mode = OFF");
    connection.execute("PRAGMA synchronous = OFF");
}

// Gives a completed new file what readers and later writers expect: WAL mode, and every
// page on disk before the file is put in place.
void finishNewFile(CellDatabase& database) {
    Connection& connection = database.connection();
    connection.execute("PRAGMA synchronous = NORMAL");
    connection.execute("PRAGMA journal_mode = WAL");
    const int descriptor = ::open(database.path().c_str(), O_RDONLY | O_CLOEXEC);
    const bool synced = descriptor >= 0 && ::fsync(descriptor) == 0;
    if (descriptor >= 0) {
        ::close(descriptor);
    }
    if (!synced) {
        throw SqliteError("cannot write " + database.path() +
                          " to disk: " + std::system_category().message(errno));
    }
}

}  // namespace

namespace {

// Why none of a file's rows may be kept: not a dump where whole files are asked for, or
// damaged; nullopt when its rows are kept.
std::optional<std::string> whyNoneKept(const DumpReader& reader, bool header,
                                       const ImportOptions& options, const std::string& shownPath,
                                       std::size_t rows) {
    if (options.wholeFilesOnly && !header) {
        return shownPath +
               ": not a cell dump (its first line is not the header "
               "radio,mcc,net,area,cell,...); none of its rows were kept";
    }
    if (reader.problem() == ReadProblem::Damaged ||
        (options.wholeFilesOnly && reader.problem() != ReadProblem::None)) {
        const std::string lost =
            rows == 1
                ? "its one row was not kept"
                : "none of its " + counted(static_cast<std::int64_t>(rows), "row") + " were kept";
        return shownPath + ": damaged after line " + std::to_string(reader.lineNumber()) + " (" +
               reader.error() + "); " + lost;
    }
    return std::nullopt;
}

// Reads one file, sorts its rows and writes them; a file that cannot be read or kept is
// told in the report. Once the rows to write make it cheaper, the position index is
// dropped and indexAtEnd set.
void importFile(CellDatabase& database, const std::string& path, const ImportOptions& options,
                ImportReport& report, bool& indexAtEnd) {
    std::unique_ptr<DumpReader> reader;
    try {
        reader = std::make_unique<DumpReader>(path);
    } catch (const std::runtime_error& error) {
        report.fileErrors.emplace_back(validUtf8(error.what()));
        return;
    }
    const std::string name = validUtf8(std::filesystem::path(path).filename().string());
    const std::string shownPath = validUtf8(path);
    ImportProgress progress{name};
    progress.writesAfterReading = true;
    const auto update = [&] {
        if (options.progress) {
            progress.bytesRead = reader->bytesRead();
            progress.bytesTotal = reader->bytesTotal();
            progress.rowsRead = report.rowsRead;
            options.progress(progress);
        }
    };
    RowSorter sorter(options.memoryBytes, spillFolderFor(database));
    const auto readStart = Clock::now();
    const SourceRead read = readLines(
        name, [&reader] { return reader->nextLine(); }, options, sorter, report, update);
    report.times.reading += secondsSince(readStart) - sorter.sortSeconds();
    report.times.sorting += sorter.sortSeconds();
    update();
    if (auto refused = whyNoneKept(*reader, read.header, options, shownPath, sorter.size())) {
        report.discarded += sorter.size();
        report.fileErrors.push_back(std::move(*refused));
        return;
    }
    if (reader->problem() != ReadProblem::None) {
        // Its rows before the stop are written; whether they are kept is the caller's call.
        report.fileErrors.push_back(shownPath + ": cannot be read after line " +
                                    std::to_string(reader->lineNumber()) + " (" + reader->error() +
                                    ")");
    }
    progress.rowsToWrite = sorter.size();
    if (!indexAtEnd && cheaperToRebuildIndex(database.connection(), sorter.size())) {
        dropPositionIndex(database.connection());
        useStreamingCache(database.connection(), true);
        indexAtEnd = true;
    }
    writeSorted(database, name, sorter, options, report, [&](std::uint64_t written) {
        progress.rowsWritten = written;
        update();
    });
    creditSource(database.connection(), name, options, read.newest);
    if (read.newest > 0) {
        report.newestDay = std::max(report.newestDay, formatUtcDate(read.newest));
    }
}

void buildPositionIndex(CellDatabase& database, const ImportOptions& options,
                        ImportReport& report) {
    if (options.progress) {
        ImportProgress indexing;
        indexing.indexing = true;
        options.progress(indexing);
    }
    const auto indexStart = Clock::now();
    createPositionIndex(database.connection());
    useStreamingCache(database.connection(), false);
    report.times.indexing += secondsSince(indexStart);
}

}  // namespace

ImportReport importDumps(CellDatabase& database, const std::vector<std::string>& files,
                         const ImportOptions& options) {
    ImportReport report;
    bool indexAtEnd = false;
    if (options.newFile) {
        startNewFile(database.connection());
    }
    for (const std::string& path : files) {
        importFile(database, path, options, report, indexAtEnd);
    }
    if (indexAtEnd) {
        buildPositionIndex(database, options, report);
    }
    if (options.newFile) {
        finishNewFile(database);
    }
    return report;
}

ImportReport importText(CellDatabase& database, const std::string& sourceName,
                        std::string_view text) {
    ImportReport report;
    std::size_t position = 0;
    const auto nextLine = [&]() -> std::optional<std::string_view> {
        if (position >= text.size()) {
            return std::nullopt;
        }
        const std::size_t newline = text.find('\n', position);
        const std::size_t end = newline == std::string_view::npos ? text.size() : newline;
        const std::string_view line = text.substr(position, end - position);
        position = end + 1;
        return line;
    };
    const ImportOptions options;
    RowSorter sorter(options.memoryBytes, spillFolderFor(database));
    const SourceRead read = readLines(sourceName, nextLine, options, sorter, report, [] {});
    writeSorted(database, validUtf8(sourceName), sorter, options, report, [](std::uint64_t) {});
    creditSource(database.connection(), validUtf8(sourceName), options, read.newest);
    return report;
}

}  // namespace cellspot::celldb
