/*
 * Provides the import, learn and lookup subcommands, from option parsing to printed answer. Each
 * add function binds its options to a shared struct and has the parse callback store a call in
 * run, so the work starts only after parsing. Import and learn change the database through
 * writeUnderLock, which hands them a copy and puts it in place afterwards. Lookup goes one of
 * three ways: a batch file, a free-text query, or a single identity that is checked, looked up and
 * shown as text or JSON. Answers go to out, while notes and errors go to err, which keeps JSON and
 * batch output readable by programs.
 */
#include "celldb_commands.h"

#include <unistd.h>

#include <array>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <iomanip>
#include <memory>
#include <optional>
#include <sstream>

#include "batch/batch_lookup.h"
#include "celldb/cell_lookup.h"
#include "celldb/database_path.h"
#include "celldb/database_status.h"
#include "celldb/dump_reader.h"
#include "celldb/identity_range.h"
#include "celldb/import_target.h"
#include "celldb/importer.h"
#include "celldb/learnt_trust.h"
#include "celldb/lookup_json.h"
#include "celldb/lookup_warnings.h"
#include "celldb/writer_lock.h"
#include "cli/cli_app.h"
#include "cli/import_report.h"
#include "cli/line_wrap.h"
#include "cli/output_check.h"
#include "cli/progress_bar.h"
#include "cli/search_command.h"
#include "cli/street_lines.h"
#include "cli/text_argument.h"
#include "core/dates.h"
#include "core/plural.h"
#include "core/printable.h"
#include "core/text_list.h"
#include "core/utf8.h"
#include "geo/coordinates.h"
#include "learning/log_digest.h"
#include "learning/log_importer.h"
#include "operators/network_operator.h"
#include "operators/operator_alias.h"
#include "places/place_json.h"
#include "places/place_source.h"
#include "streets/street_json.h"

namespace cellspot::cli {
namespace {

struct ImportCommandOptions {
    std::optional<std::string> db;
    std::optional<std::int64_t> mcc;
    // Held in MiB for the command line: the shift by 20 divides the default in bytes by 1048576,
    // and runImport shifts back, so 16 here becomes 16777216 bytes.
    std::size_t memoryMiB = celldb::kDefaultImportMemory >> 20;
    std::vector<std::string> files;
    std::string provider;  // who made the dumps' data; else told by their file names
    std::string licence;
};

// Serves three ways of asking, which runLookup tries in this order: batch, then query, then mnc,
// lac and cellId together. Those three stay text here because a value may be written in decimal or
// as 0x hexadecimal, and so that runLookup can tell a missing one by its being empty.
struct LookupCommandOptions {
    std::optional<std::string> db;
    std::string mnc;
    std::string lac;
    std::string cellId;
    std::string operatorName;  // when given, a note says if the MNC is another operator's
    std::string radio;         // GSM, UMTS, LTE, NR or CDMA: only its cells and areas
    std::int64_t mcc = celldb::kChinaMcc;
    std::optional<int> gnbBits;  // from CELLSPOT_GNB_BITS when not given
    bool json = false;
    bool site = false;                 // every known cell of the site, not only a summary
    std::optional<std::string> batch;  // a file of cells, or - for standard input
    std::string format = "csv";
    std::string query;  // any shape of cell identity, or a place name (search_command.h)
};

// Takes the writer lock of the database at path and runs write on a copy that is put in
// place only once write returns true: a new database that write gives up on is never
// made, so the sample cells go on answering. False, with the reason on err, when another
// writer holds the lock. Throws what opening, writing or putting in place throws.
bool writeUnderLock(const std::string& path, std::ostream& err,
                    const std::function<bool(celldb::CellDatabase&, bool newFile)>& write) {
    // Declared before target and database, so it is destroyed after them: the lock is held until
    // the copy is closed and target has finished with it.
    const auto lock = celldb::WriterLock::tryTake(path);
    if (!lock) {
        err << "error: " << celldb::lockedMessage(path) << '\n';
        return false;
    }
    celldb::ImportTarget target(path);
    auto database = celldb::CellDatabase::openForImport(target.writePath());
    // When write returns false or throws, complete is not reached, so the changes are not put in
    // place.
    if (write(database, target.buildsNewFile())) {
        target.complete(database);
    }
    // True says only that the lock was had, not that write's work was kept. Callers that need to
    // know carry it out through captured variables, as runImport does with madeNothing.
    return true;
}

// Whether dumps were named and none of their rows could be used: not one cell dump.
bool noUsableRow(const celldb::ImportReport& report) {
    // Rows dropped by the --mcc filter count as usable: 500 filtered rows and nothing kept is a
    // proper dump without cells of that country, so the result is false. Ten malformed rows and
    // nothing else give true, and so does a file without any rows. An empty list of dumps also has
    // no rows, which is why callers test for that first.
    return report.kept + report.replaced + report.unchanged + report.filtered == 0 &&
           (report.malformed + report.discarded > 0 || report.rowsRead == 0);
}

int runImport(const ImportCommandOptions& options, std::ostream& out, std::ostream& err) {
    const std::string path = celldb::databasePath(options.db);
    // Lives outside the try block so that the catch below can still finish it, and because the
    // progress callback holds a reference to it.
    ProgressBar bar(err);
    celldb::ImportOptions importOptions;
    if (options.mcc) {
        importOptions.mccs = {*options.mcc};
    }
    importOptions.memoryBytes = options.memoryMiB << 20;
    // One of the two is enough to set a credit; the other then stays an empty string in it.
    if (!options.provider.empty() || !options.licence.empty()) {
        importOptions.credit = celldb::DataCredit{options.provider, options.licence};
    }
    // Both tests are needed: isatty looks at the process's standard error, which says nothing
    // about err when the caller passed another stream. A redirected or substituted stream gets no
    // progress output.
    if (&err == &std::cerr && isatty(STDERR_FILENO) != 0) {
        importOptions.progress = [&bar](const celldb::ImportProgress& p) { bar.update(p); };
    }
    try {
        std::vector<std::string> dumps;
        std::vector<std::string> logs;
        // Dumps and logs have separate importers, so the files are split by what isMeasurementLog
        // says. Within each list the order of the command line is kept.
        for (const std::string& file : options.files) {
            (learning::isMeasurementLog(file) ? logs : dumps).push_back(file);
        }
        celldb::ImportReport report;
        learning::LogImportReport logReport;
        bool holdsCells = false;
        bool failed = false;
        bool madeNothing = false;
        // Runs inside writeUnderLock and leaves its findings in the variables above, since its own
        // return value only decides whether the copy is put in place.
        const auto write = [&](celldb::CellDatabase& database, bool newFile) {
            importOptions.newFile = newFile;
            // With no files at all this still runs, with an empty list, which is how the position
            // index is brought up to date. It is skipped only when there are logs and no dumps.
            // When both are given, the dumps go in before the logs.
            if (!dumps.empty() || logs.empty()) {
                report = celldb::importDumps(database, dumps, importOptions);
            }
            if (!logs.empty()) {
                logReport = learning::importLogs(database, logs);
            }
            holdsCells = celldb::holdsCells(database);
            // One unreadable file is enough for failed, even if others went in well. In an
            // existing database their rows are kept all the same and only the exit code tells of
            // the failure; a new database is given up as a whole.
            failed = !report.fileErrors.empty() || !logReport.fileErrors.empty() ||
                     (!dumps.empty() && noUsableRow(report));
            // A first import that fails makes no file: the sample cells still answer.
            madeNothing = failed && newFile;
            return !madeNothing;
        };
        if (!writeUnderLock(path, err, write)) {
            return kExitRefused;
        }
        bar.finish();
        out << "database:     " << path << '\n';
        if (!dumps.empty() || logs.empty()) {
            printImportReport(report, out);
        }
        if (!logs.empty()) {
            printLogImportReport(logReport, out);
        }
        for (const std::string& error : logReport.fileErrors) {
            err << "error: " << escapeControls(error) << '\n';
        }
        // Names the dumps together, as the counts in the report are sums over all of them and
        // cannot tell which file was at fault.
        if (!dumps.empty() && noUsableRow(report)) {
            err << "error: " << escapeControls(joinTexts(dumps, ", "))
                << ": no usable row; expected a cell dump: CSV (plain or .gz) with the header "
                   "radio,mcc,net,area,cell,unit,lon,lat,range,samples,changeable,created,"
                   "updated,averageSignal\n";
        }
        // At most one of the two messages appears. After an abandoned first import there is no new
        // database to call empty, so the warning about one without cells would mislead.
        if (madeNothing) {
            err << "note: the import failed, so no database was made at " << path
                << "; lookups answer from the bundled SAMPLE DATA as before\n";
        } else if (!holdsCells) {
            err << "warning: the database now holds no cells, so every lookup answers unknown "
                   "(the sample cells answer only while no database file exists). Download "
                   "data with: cellspot-cli update --mcc 460\n";
        }
        for (const std::string& error : report.fileErrors) {
            err << "error: " << escapeControls(error) << '\n';
        }
        return failed ? kExitRefused : kExitOk;
    } catch (const std::exception& error) {
        bar.finish();
        return reportFailure(error, err);
    }
}

// The three lists may be used together in one run. The first holds file paths, the other two hold
// import ids.
struct LearnCommandOptions {
    std::optional<std::string> db;
    std::vector<std::string> trusted;
    std::vector<std::int64_t> trustedImports;
    std::vector<std::int64_t> withdrawn;
};

// "  import 12 (walk.csv sha256:...) trusted, 3 cells learnt again".
void printTrustChange(std::int64_t id, const learning::TrustChange& change, bool trusted,
                      std::ostream& out) {
    // An unchanged import is marked by a word put after its state: "trusted" becomes "trusted
    // already". The name comes from the database, so its control characters are escaped before it
    // reaches the terminal.
    out << "import " << id << " (" << escapeControls(learning::shownSourceName(change.name)) << ") "
        << (trusted ? "trusted" : "no longer trusted") << (change.changed ? "" : " already") << ", "
        << counted(static_cast<std::int64_t>(change.cellsLearnt), "cell") << " learnt again\n";
}

// Gives or takes back the trust of imports by id; false after saying why one could not.
bool changeImportTrust(celldb::CellDatabase& database, const std::vector<std::int64_t>& ids,
                       bool trusted, std::ostream& out, std::ostream& err) {
    // An id that cannot be changed does not stop the rest: with ids 4, 99 and 7, where 99 gives a
    // problem, 4 and 7 are still changed, 99 is named on err and the result is false. An empty
    // list gives true.
    bool changed = true;
    for (const std::int64_t id : ids) {
        const auto change = learning::changeTrust(database, id, trusted);
        if (const auto* problem = std::get_if<std::string>(&change)) {
            err << "error: " << escapeControls(*problem) << '\n';
            changed = false;
            continue;
        }
        printTrustChange(id, std::get<learning::TrustChange>(change), trusted, out);
    }
    return changed;
}

// Imports the logs (what is stored already is kept once) and trusts those imports, so that
// a move they show is believed at once; their cells are learnt again. Trust belongs to the
// file's content: another file of the same name is not trusted. Imports are trusted or
// no longer trusted by id too.
int runLearn(const LearnCommandOptions& options, std::ostream& out, std::ostream& err) {
    if (options.trusted.empty() && options.trustedImports.empty() && options.withdrawn.empty()) {
        err << "error: name the logs you vouch for with --trust FILE (or an import with "
               "--trust-import ID, or withdraw trust with --withdraw ID)\n";
        return kExitBadInput;
    }
    // Every file is checked before the database is touched, so one cell dump among the logs
    // refuses the whole command and no import or trust change is left half done.
    for (const std::string& file : options.trusted) {
        if (!learning::isMeasurementLog(file)) {
            err << "error: " << escapeControls(file)
                << ": not a measurement log (only your own logs can be trusted; a cell dump is "
                   "imported with: cellspot-cli import FILE)\n";
            return kExitBadInput;
        }
    }
    const std::string path = celldb::databasePath(options.db);
    try {
        learning::LogImportReport report;
        bool idsChanged = true;
        // Lines about ids are collected here and printed after writeUnderLock returns. If putting
        // the database in place throws, they are dropped, so no change is announced that did not
        // last.
        std::ostringstream idLines;
        std::ostringstream idErrors;
        const auto write = [&](celldb::CellDatabase& database, bool /*newFile*/) {
            if (!options.trusted.empty()) {
                report = learning::importTrustedLogs(database, options.trusted);
            }
            // Both calls are made before their results are joined; written as one && expression, a
            // failed grant would skip the withdrawals. Grants come first, so an id given to both
            // options ends up without trust.
            const bool granted =
                changeImportTrust(database, options.trustedImports, true, idLines, idErrors);
            const bool withdrawn =
                changeImportTrust(database, options.withdrawn, false, idLines, idErrors);
            idsChanged = granted && withdrawn;
            // Returns true even when an id was refused, so the changes that did work are put in
            // place. The failure shows in idErrors and the exit code.
            return true;
        };
        if (!writeUnderLock(path, err, write)) {
            return kExitRefused;
        }
        out << "database:     " << path << '\n';
        if (!options.trusted.empty()) {
            printLogImportReport(report, out);
        }
        for (const std::string& error : report.fileErrors) {
            err << "error: " << escapeControls(error) << '\n';
        }
        // Trust is announced only when no file had an error; otherwise the report and the errors
        // above have to speak for themselves.
        if (!options.trusted.empty() && report.fileErrors.empty()) {
            for (const auto& [id, name] : report.imports) {
                out << "trusted:              import " << id << " ("
                    << escapeControls(learning::shownSourceName(name)) << ")\n";
            }
            out << "trusted:              " << counted(std::ssize(options.trusted), "log")
                << "; a move they show is believed at once (another file, even of the same "
                   "name, is not trusted)\n";
        }
        out << idLines.str();
        err << idErrors.str();
        return report.fileErrors.empty() && idsChanged ? kExitOk : kExitRefused;
    } catch (const std::exception& error) {
        err << "error: " << escapeControls(error.what()) << '\n';
        return kExitRefused;
    }
}

// Gives nullopt both when the text cannot be decoded and when it is no identity. Decimal and
// hexadecimal forms are equal: 0x75BCD15 and 123456789 are the same cell.
std::optional<std::int64_t> identityArgument(std::string_view name, const std::string& value,
                                             std::ostream& err) {
    const auto text = decodeArgument(name, value, err);
    if (!text) {
        return std::nullopt;
    }
    const auto identity = celldb::parseIdentity(*text);
    if (!identity) {
        err << "error: " << name << " \"" << value
            << "\" is not a cell identity (a whole number, decimal or 0x hexadecimal)\n";
    }
    return identity;
}

// The gNB ID length from the option, else from the setting; nullopt after saying why the
// setting cannot be used.
std::optional<int> usableGnbBits(std::optional<int> option, std::ostream& err) {
    // The option is taken before the environment is read, so an unusable CELLSPOT_GNB_BITS does no
    // harm when --gnb-bits is given.
    if (option) {
        return option;
    }
    const celldb::GnbBitsSetting setting = celldb::gnbBitsFromEnvironment();
    if (const auto* error = std::get_if<std::string>(&setting)) {
        err << "error: " << *error << '\n';
        return std::nullopt;
    }
    return std::get<int>(setting);
}

// Takes a WGS-84 point and writes it in three coordinate systems, latitude before longitude. With
// ordinary coordinates the text is at most about 90 characters, well inside the buffer, and
// snprintf would cut a longer one short and still end it with a zero.
std::string formatPosition(geo::LatLon wgs) {
    const auto [wgs84, gcj, bd] = geo::inEverySystem(wgs);
    std::array<char, 160> text{};
    std::snprintf(text.data(), text.size(), "WGS-84 %.6f,%.6f  GCJ-02 %.6f,%.6f  BD-09 %.6f,%.6f",
                  wgs84.lat, wgs84.lon, gcj.lat, gcj.lon, bd.lat, bd.lon);
    return text.data();
}

// "浙江省 杭州市", or why there is no name.
std::string placeText(const places::PlaceFinder* finder, geo::LatLon point) {
    // A null finder is an accepted input: lookups go on without place data, and this text tells
    // that case apart from a point that lies in no known place.
    if (finder == nullptr) {
        return "unknown (no place data)";
    }
    const auto place = finder->find(point.lat, point.lon);
    return place ? placeLine(*place) : "none (at sea or off the map's land)";
}

// "OpenCellID, CC BY-SA 4.0, of 2026-12-12", with a warning when the data is old.
std::string creditText(const celldb::CellHit& hit, celldb::Freshening freshening, long long now) {
    const std::string credit = celldb::creditLine(hit.credit);
    std::string text = escapeControls(credit.empty() ? "from an unknown provider" : credit);
    // The age hangs on the day: data without a day gets neither, and data with a day gets the
    // bracketed age and advice only when staleDays returns a number. Both texts from the database
    // are escaped.
    if (!hit.dataDay.empty()) {
        text += ", of " + escapeControls(hit.dataDay);
        if (const auto age = celldb::staleDays(hit.dataDay, hit.sample, now)) {
            text +=
                " (" + std::to_string(*age) + " days old: " + celldb::staleAdvice(freshening) + ")";
        }
    }
    return text;
}

// "site eNodeB 123456 at ..., 3 known cells", and with everyCell a line for each.
void printSite(const celldb::Site& site, bool everyCell, std::ostream& out) {
    out << "      site " << site.kind << ' ' << site.id << " at " << formatPosition(site.position)
        << ", " << counted(std::ssize(site.cells), "known cell")
        << (site.scattered ? " (some far from the rest: left out of the site's position)" : "")
        << '\n';
    if (!everyCell) {
        return;
    }
    // local is the cell's number within the site and cell.cell the full identity. In LTE the two
    // are tied by 256: sector 21 of eNodeB 482253 is cell 482253 * 256 + 21 = 123456789.
    for (const celldb::SiteCell& cell : site.cells) {
        out << "        " << (site.kind == "eNodeB" ? "sector " : "cell ") << cell.local << " ("
            << cell.cell << ")  " << formatPosition(cell.position) << ", range " << cell.rangeMetres
            << " m, " << std::lround(cell.fromSiteMetres) << " m from the site"
            << (cell.far ? ", far" : "") << '\n';
    }
}

// "      doubtful: last updated 12 years ago, from 2 samples", or nothing.
void printDoubt(const celldb::CellHit& hit, long long now, std::ostream& out) {
    // The two reasons are independent and either is enough for a line. With both, a semicolon
    // joins them: "the cell was last updated 12 years ago and may have moved; it rests on only 2
    // samples".
    const celldb::CellDoubt doubt =
        celldb::cellDoubt(hit.row.updated, hit.row.samples, hit.sample, now);
    if (!doubt.updatedYearsAgo && !doubt.fewSamples) {
        return;
    }
    out << "      doubtful position:";
    if (doubt.updatedYearsAgo) {
        out << " the cell was last updated " << *doubt.updatedYearsAgo
            << " years ago and may have moved" << (doubt.fewSamples ? ";" : "");
    }
    if (doubt.fewSamples) {
        out << " it rests on only " << counted(*doubt.fewSamples, "sample");
    }
    out << '\n';
}

// "中国移动 (460-00)", "德国 T-Mobile(Telekom) (262-01)"; an operator the tables do not know
// is "unknown (460-99, 中国)" in the line's own language, its country named as the data has it.
std::string operatorText(const operators::NetworkOperator& network) {
    // An empty name is the sign of an operator that is not in the tables; the country is added
    // only when it is known, so no stray comma appears.
    if (network.name.empty()) {
        return "unknown (" + network.code +
               (network.country.empty() ? "" : ", " + network.country) + ")";
    }
    return network.label();
}

// What one radio calls its area: TAC for LTE and NR, else what the labels say.
std::string_view radioAreaName(std::string_view radio, std::string_view labelled) {
    // The conditional reads from left to right: LTE and NR give TAC; for other radios a label of
    // TAC is turned back into LAC, and any other label, such as NID, is kept.
    return radio == "LTE" || radio == "NR" ? "TAC" : labelled == "TAC" ? "LAC" : labelled;
}

// LTE and NR call their areas TAC; GSM and UMTS keep LAC, and CDMA its NID.
std::string_view areaLabel(const celldb::IdentityLabels& labels,
                           const celldb::LookupResult& result) {
    // Gathers one radio name for each dump cell, learnt cell and area estimate. From an estimate
    // only the first name is used, so its radios list must not be empty.
    std::vector<std::string> radios;
    for (const celldb::CellHit& hit : result.cells) {
        radios.push_back(hit.row.radio);
    }
    for (const celldb::LearntHit& hit : result.learnt) {
        radios.push_back(hit.radio);
    }
    for (const auto* estimates : {&result.areas, &result.rough}) {
        for (const celldb::AreaEstimate& area : *estimates) {
            radios.push_back(area.radios.front());
        }
    }
    // all_of is true for an empty list, so without the emptiness test a result with no hits would
    // be labelled TAC. One GSM or UMTS entry among LTE ones is enough to keep LAC.
    const bool tracking = !radios.empty() && std::ranges::all_of(radios, [](const auto& radio) {
        return radio == "LTE" || radio == "NR";
    });
    // Only LAC is ever replaced; a label such as NID passes unchanged. The result is a view, so
    // the caller keeps labels alive while using it, as printLookup does with its local copy.
    return labels.area == "LAC" && tracking ? "TAC" : labels.area;
}

// Prints the text answer in a fixed order: the identity and its operator, cells from dumps, cells
// learnt from logs, area estimates, and last the areas too spread out for an estimate. Empty lists
// print nothing. finder may be null, while streets must be a real object; text taken from the
// database passes through escapeControls.
void printLookup(const celldb::CellQuery& query, const celldb::LookupResult& result, int gnbBits,
                 bool everySiteCell, const places::PlaceFinder* finder,
                 const streets::StreetFinder& streets, celldb::Freshening freshening, long long now,
                 std::ostream& out) {
    // Prints a line only when streetLine returns one, so a position without a street leaves no
    // gap. The accuracy is the cell's range in metres.
    const auto printStreet = [&streets, &out](geo::LatLon at, double accuracyMetres) {
        if (const auto line = streetLine(streets, at, accuracyMetres)) {
            out << "      " << *line << '\n';
        }
    };
    const celldb::IdentityLabels labels = celldb::labelsFor(query, result);
    const std::string_view areaName = areaLabel(labels, result);
    out << "MCC " << query.mcc << ", " << labels.mnc << ' ' << query.mnc << ", " << areaName << ' '
        << query.area << ", " << labels.cell << ' ' << query.cell << '\n'
        << "  operator " << operatorText(celldb::networkOf(query, result)) << '\n';
    for (const celldb::CellHit& hit : result.cells) {
        // Texts from the database file are shown, never obeyed, by the terminal.
        out << "  " << escapeControls(hit.row.radio) << "  "
            << formatPosition({hit.row.lat, hit.row.lon}) << '\n'
            << "      range " << hit.row.range << " m, " << counted(hit.row.samples, "sample")
            << ", updated " << formatUtcDate(hit.row.updated) << ", source "
            << escapeControls(hit.source) << (hit.sample ? " [SAMPLE DATA, not a real cell]" : "")
            << '\n'
            << "      data " << creditText(hit, freshening, now) << '\n';
        printDoubt(hit, now, out);
        out << "      place " << placeText(finder, {hit.row.lat, hit.row.lon}) << '\n';
        printStreet({hit.row.lat, hit.row.lon}, static_cast<double>(hit.row.range));
        // How an NR identity splits depends on the length of the gNB ID, so that length is printed
        // with it. Of the 36 bits, a 24-bit gNB ID leaves 12 for the cell; with another length the
        // same identity gives other numbers.
        if (const auto split = celldb::splitStation(hit.row.radio, hit.row.cell, gnbBits)) {
            out << "      " << split->stationName << ' ' << split->station << ", "
                << split->localName << ' ' << split->local;
            if (hit.row.radio == "NR") {
                out << " (" << gnbBits << "-bit gNB ID)";
            }
            out << '\n';
        }
        if (hit.site) {
            printSite(*hit.site, everySiteCell, out);
        }
    }
    for (const celldb::LearntHit& hit : result.learnt) {
        const celldb::LearntCell& cell = hit.cell;
        // The observation times are in milliseconds and formatUtcDate takes seconds, hence the
        // division by 1000. The cast of the range drops the fraction: 149.8 is shown as 149 m.
        out << "  " << escapeControls(hit.radio) << "  measured here, "
            << counted(cell.observations, "time") << "  " << formatPosition(cell.centre) << '\n'
            << "      range " << static_cast<std::int64_t>(cell.rangeMetres) << " m, learnt from "
            << "your own observations of " << formatUtcDate(cell.firstMs / 1000) << " to "
            << formatUtcDate(cell.lastMs / 1000)
            << (cell.moved ? " (it moved: earlier observations left out)" : "") << '\n';
        // The loop body reads cell.arfcn without a test, so it relies on measuredBands returning
        // nothing for a cell that has no channel.
        for (const bands::BandMatch& band : celldb::measuredBands(hit)) {
            out << "      channel " << *cell.arfcn << ": " << bands::describeInEnglish(band)
                << '\n';
        }
        if (cell.antenna) {
            out << "      antenna " << formatPosition(*cell.antenna) << '\n';
        }
        // Present only when distanceToDump has a distance to give; it shows how far your own
        // measurements and the dump disagree.
        if (const auto apart = celldb::distanceToDump(hit, result.cells)) {
            out << "      " << static_cast<std::int64_t>(*apart) << " m from the dump's row\n";
        }
        // Where it is and which site it belongs to, as a dump's row says.
        out << "      place " << placeText(finder, cell.centre) << '\n';
        printStreet(cell.centre, cell.rangeMetres);
        // learntAsHit gives the learnt cell the form of a dump row, with the query supplying its
        // identity, so that splitStation can be used here as it is for the dump cells.
        const celldb::CellRow row = celldb::learntAsHit(hit, query).row;
        if (const auto split = celldb::splitStation(row.radio, row.cell, gnbBits)) {
            out << "      " << split->stationName << ' ' << split->station << ", "
                << split->localName << ' ' << split->local << '\n';
        }
        if (hit.site) {
            printSite(*hit.site, everySiteCell, out);
        }
    }
    // Each estimate names its area in its own radio's terms, so one line may say TAC and another
    // LAC for the same query.area.
    for (const celldb::AreaEstimate& area : result.areas) {
        out << "  cell not found. " << escapeControls(area.radios.front())
            << " AREA ESTIMATE (not the cell's position) from "
            << counted(area.cellCount, "known cell") << " of "
            << radioAreaName(area.radios.front(), areaName) << ' ' << query.area << ":\n"
            << "      " << formatPosition(area.centre) << '\n'
            << "      spread " << static_cast<std::int64_t>(area.spreadMetres) << " m"
            << (area.sample ? " [SAMPLE DATA]" : "") << '\n'
            << "      area estimate's place " << placeText(finder, area.centre) << '\n';
        // The street itself is thrown away: the centre of an area is not where the cell stands.
        // The call only finds out whether there would be a line, and the fixed text is printed in
        // its place.
        if (streetLine(streets, area.centre, 0)) {
            out << "      " << kEstimateStreetLine << '\n';
        }
    }
    // No coordinates are printed for these, as the spread is too wide for them to mean anything.
    // The distance is rounded to whole kilometres: 48600 m is shown as 49 km.
    for (const celldb::AreaEstimate& area : result.rough) {
        out << "  cell not found, and no " << escapeControls(area.radios.front())
            << " area estimate: the area's " << area.cellCount << " known cells spread over "
            << std::lround(area.spreadMetres / 1000) << " km, too far apart to place the cell\n";
    }
}

// The callers dereference the result without a test. They can because a missing database is
// replaced by the sample, with a note on err so that output on out keeps its form.
std::optional<celldb::CellDatabase> databaseOrSample(const std::string& path, std::ostream& err) {
    auto database = celldb::CellDatabase::openForLookup(path);
    if (!database) {
        err << "note: no cell database at " << path
            << " yet; answering from the bundled SAMPLE DATA. Download real data with: "
               "cellspot-cli update --mcc 460 (or import your own files with: cellspot-cli "
               "import FILE)\n";
        database = celldb::CellDatabase::sample();
    }
    return database;
}

int runBatch(const LookupCommandOptions& options, long long now, std::ostream& out,
             std::ostream& err) {
    const std::string& file = *options.batch;
    // Any other text falls through to CSV; the option's own check has already limited the choice
    // to csv, geojson and kml.
    const batch::BatchFormat format = options.format == "geojson" ? batch::BatchFormat::GeoJson
                                      : options.format == "kml"   ? batch::BatchFormat::Kml
                                                                  : batch::BatchFormat::Csv;
    // The overload with an error code does not throw. When the path cannot be examined it returns
    // false, and the reader below meets the problem inside the try block.
    std::error_code ignored;
    if (file != "-" && std::filesystem::is_directory(file, ignored)) {
        err << "error: " << escapeControls(file)
            << " is a folder; expected a CSV file of cells (its first line naming mnc, lac and "
               "cellid), or - for standard input\n";
        return kExitBadInput;
    }
    ProgressBar bar(err);
    try {
        // The reader takes a path, so standard input is given to it as the device /dev/stdin.
        celldb::DumpReader reader(file == "-" ? "/dev/stdin" : file);
        auto database = databaseOrSample(celldb::databasePath(options.db), err);
        celldb::CellLookup lookup(*database);
        // The writer is given plain pointers from placeSource and streets. Both are declared
        // before it and so are destroyed after it; moving them below would leave it with dangling
        // pointers.
        const places::PlaceSource placeSource;
        const auto streets = streetFinderOnThisMachine();
        const auto writer = batch::makeWriter(format, out, placeSource.finder(), streets.get());
        const bool terminal = &err == &std::cerr && isatty(STDERR_FILENO) != 0;
        // lookUpBatch drives the work: it draws rows from reader, asks the first callback for each
        // answer and passes results to writer. The second callback only shows progress. What comes
        // back is either an error text or the counts.
        const auto outcome = batch::lookUpBatch(
            reader, [&lookup](const celldb::CellQuery& query) { return lookup.find(query); },
            *writer,
            [&](std::uint64_t rows) {
                if (terminal) {
                    bar.update(
                        {escapeControls(file), reader.bytesRead(), reader.bytesTotal(), rows});
                }
            },
            now);
        bar.finish();
        if (const auto* error = std::get_if<std::string>(&outcome)) {
            err << "error: " << escapeControls(file) << ": " << *error << '\n';
            return kExitBadInput;
        }
        // Checked before the summary, so that counts which read like success are not printed after
        // output that could not be written in full.
        if (outputProblem(out)) {
            return kExitRefused;  // the command runner names the output as incomplete
        }
        const auto& summary = std::get<batch::BatchSummary>(outcome);
        // The counts go to err because out holds the CSV, GeoJSON or KML itself, which an extra
        // line would spoil.
        err << counted(summary.rows, "row") << ": " << summary.found << " found, "
            << counted(summary.areaEstimates, "area estimate") << ", " << summary.unknown
            << " unknown, " << summary.malformed << " malformed\n";
        return kExitOk;
    } catch (const std::exception& error) {
        bar.finish();
        return reportFailure(error, err);
    }
}

// The window's choice for --operator's text ("CMCC" is 移动), empty when none was given;
// nullopt after naming a text that is no operator.
std::optional<std::string> pickedOperator(const std::string& text, std::ostream& err) {
    // Two kinds of nothing are kept apart: an empty string means that no operator was asked for
    // and the lookup goes on, while nullopt means the text was refused and the command must stop.
    if (text.empty()) {
        return std::string();
    }
    if (auto choice = operators::operatorChoice(text)) {
        return choice;
    }
    err << "error: --operator \"" << escapeControls(text)
        << "\" is an operator this lookup does not know; expected "
        << operators::knownOperatorNames() << '\n';
    return std::nullopt;
}

// A query with a value no network uses: said as such, never as a cell missing from the data.
int answerOutOfRange(const celldb::CellQuery& query, const celldb::WarningContext& context,
                     bool json, std::ostream& out, std::ostream& err) {
    // The JSON answer is built from an empty LookupResult, so a program gets the same kind of
    // object as for a cell that was not found, with the reason under warnings. The errors are
    // written to err in both modes.
    if (json) {
        nlohmann::json answer = celldb::lookupToJson(query, celldb::LookupResult{});
        answer["warnings"] =
            celldb::warningsToJson(celldb::lookupWarnings(query, celldb::LookupResult{}, context));
        out << answer.dump(2) << '\n';
    }
    for (const celldb::RangeProblem& problem : context.outOfRange) {
        err << "error: " << celldb::describeInEnglish(problem) << ", so no cell has it\n";
    }
    return kExitRefused;
}

// Chooses the way to answer and returns the exit code. Arguments are checked before the database
// is opened, so a mistyped value costs no time and is reported as bad input, while a cell that
// cannot be found ends in kExitRefused.
int runLookup(const LookupCommandOptions& options, std::ostream& out, std::ostream& err,
              const Clock& clock) {
    if (options.batch) {
        return runBatch(options, unixSeconds(clock), out, err);
    }
    // A query takes the place of the three numbers, which are not read on this path.
    if (!options.query.empty()) {
        const auto gnbBits = usableGnbBits(options.gnbBits, err);
        return gnbBits ? runSearch({options.query, celldb::databasePath(options.db), *gnbBits,
                                    options.json},
                                   out, err)
                       : kExitBadInput;
    }
    if (options.mnc.empty() || options.lac.empty() || options.cellId.empty()) {
        err << "error: --mnc, --lac and --cellid are required (or --batch FILE)\n";
        return kExitBadInput;
    }
    // All five values are worked out before the test below, so one run can report several bad
    // arguments and not just the first.
    const auto mnc = identityArgument("--mnc", options.mnc, err);
    const auto lac = identityArgument("--lac", options.lac, err);
    const auto cell = identityArgument("--cellid", options.cellId, err);
    const auto operatorText = decodeArgument("--operator", options.operatorName, err);
    const auto gnbBits = usableGnbBits(options.gnbBits, err);
    if (!mnc || !lac || !cell || !operatorText || !gnbBits) {
        return kExitBadInput;
    }
    const auto picked = pickedOperator(toUtf8(*operatorText), err);
    if (!picked) {
        return kExitBadInput;
    }
    const celldb::CellQuery query{options.mcc, *mnc, *lac, *cell, options.radio};
    // The clock is read once here. The warnings and the ages printed later both use context.now,
    // so they cannot disagree about the day.
    celldb::WarningContext context{unixSeconds(clock), *picked, celldb::outOfRange(query, *picked)};
    // Settled without the database: a value outside the valid range would otherwise end as "no
    // such cell", which suggests that more data might help.
    if (!context.outOfRange.empty()) {
        return answerOutOfRange(query, context, options.json, out, err);
    }
    const std::string path = celldb::databasePath(options.db);
    const places::PlaceSource placeSource;  // read while the database opens
    const auto streets = streetFinderOnThisMachine();
    try {
        auto database = databaseOrSample(path, err);
        celldb::CellLookup lookup(*database);
        const celldb::LookupResult result = lookup.findWithSites(query, *gnbBits);
        const places::PlaceFinder* finder = placeSource.finder();
        // Missing place names do not stop the lookup; finder stays null and is passed on as such.
        if (finder == nullptr) {
            err << "note: no place names: " << escapeControls(placeSource.error()) << '\n';
        }
        if (options.json) {
            // lookupToJson makes the object, and places, warnings and streets are then added to
            // the same one before it is written in a single step.
            nlohmann::json json = celldb::lookupToJson(query, result, *gnbBits);
            places::addPlaces(json, result, finder);
            json["warnings"] =
                celldb::warningsToJson(celldb::lookupWarnings(query, result, context));
            streets::addStreets(json, result, streets.get());
            out << json.dump(2) << '\n';
        } else {
            // Belongs to the text branch alone and ends with it: JSON is written as it is, and the
            // notes below come after the wrapping has ended.
            const ScopedLineWrap wrapped(out);
            printLookup(query, result, *gnbBits, options.site, finder, *streets,
                        celldb::fresheningOf(database->connection()), context.now, out);
        }
        // This note and the next are advice printed after the answer. Neither changes the exit
        // code.
        if (!picked->empty()) {
            const std::string mismatch = operators::choiceMismatch(*picked, query.mcc, query.mnc);
            if (!mismatch.empty()) {
                // In English as the rest of the line; the operators keep their names.
                err << "note: MNC " << query.mnc << " is "
                    << operators::operatorOf(query.mcc, query.mnc).name << "'s, not "
                    << escapeControls(toUtf8(*operatorText)) << "'s\n";
            }
        }
        if (celldb::cdmaTypedAsMnc(query, *picked, result)) {
            err << "note: a China Telecom CDMA cell is typed as SID, NID and BID in place of "
                   "MNC, LAC and Cell ID (its SIDs are 13824 to 14335); China Telecom's LTE "
                   "cells are MNC 11\n";
        }
        // An area estimate counts as an answer: the cell is not found, yet the exit code is
        // kExitOk. An area that is too spread out does not count and gets its own message, as more
        // data from the same place may not be the remedy. The answer on out has already been
        // written by now, in JSON mode too.
        if (result.cells.empty() && result.learnt.empty() && !result.area) {
            if (!result.rough.empty()) {
                err << "no such cell, and its area's known cells spread too far apart for an "
                       "estimate\n";
                return kExitRefused;
            }
            err << "no such cell, and no known cell in its area; download more data with: "
                   "cellspot-cli update --mcc 460 (or import your own files with: cellspot-cli "
                   "import FILE)\n";
            return kExitRefused;
        }
        return kExitOk;
    } catch (const std::exception& error) {
        return reportFailure(error, err);
    }
}

}  // namespace

void addImportCommand(CLI::App& app, Runner& run, std::ostream& out, std::ostream& err) {
    auto options = std::make_shared<ImportCommandOptions>();
    auto* command = app.add_subcommand(
        "import",
        "Import cell dumps (CSV, plain or .gz) and your own logs (OpenCellID measurement CSV, "
        "Android logger CSV, Geosubmit JSON)");
    command->add_option("--db", options->db, "Cell database file");
    command->add_option("--mcc", options->mcc, "Keep only cells of this MCC")
        ->check(CLI::Range(1, 999));
    // The limits are in MiB. The upper one, 1048576, becomes 2 to the power of 40 bytes once
    // runImport shifts it, which needs a 64-bit size_t.
    command
        ->add_option("--memory", options->memoryMiB,
                     "MiB of rows held for sorting before they spill to temporary files beside "
                     "the database")
        ->capture_default_str()
        ->check(CLI::Range(16, 1 << 20));
    command->add_option("--provider", options->provider,
                        "Who made the dumps' data (\"OpenCellID\"), credited in lookups, "
                        "the page and exports; else told by the file's name");
    command->add_option("--licence", options->licence,
                        "The dumps' licence as an SPDX identifier (\"CC-BY-SA-4.0\")");
    // Not marked as required, because running without files is a use of its own. Paths that do not
    // exist are refused during parsing, before runImport sees them.
    command
        ->add_option("FILE", options->files,
                     "Dump files (none: only bring the database's position index up to date)")
        ->check(CLI::ExistingFile);
    // The callback keeps the options alive by sharing them, as they are read only when run is
    // invoked, after this function has returned. The streams are held by reference and must last
    // until then.
    command->callback([options, &run, &out, &err] {
        run = [options, &out, &err] { return runImport(*options, out, err); };
    });
}

// Any mix of the three lists is accepted by the parser, even none of them; runLearn is what
// refuses an empty request, with a message naming the choices.
void addLearnCommand(CLI::App& app, Runner& run, std::ostream& out, std::ostream& err) {
    auto options = std::make_shared<LearnCommandOptions>();
    auto* command = app.add_subcommand(
        "learn",
        "Vouch for your own logs: their observations move a cell at once instead of being held "
        "as a conflict until seen on several days");
    command->add_option("--db", options->db, "Cell database file");
    command
        ->add_option("--trust", options->trusted,
                     "A log (OpenCellID measurement CSV, Android logger CSV, Geosubmit JSON) to "
                     "import, if new, and trust: this content, not its name")
        ->check(CLI::ExistingFile);
    command->add_option("--trust-import", options->trustedImports,
                        "Trust an import of your logs by the id status shows");
    command->add_option("--withdraw", options->withdrawn,
                        "Take the trust back from an import by the id status shows");
    command->callback([options, &run, &out, &err] {
        run = [options, &out, &err] { return runLearn(*options, out, err); };
    });
}

void addLookupCommand(CLI::App& app, Runner& run, std::ostream& out, std::ostream& err,
                      const Clock& clock) {
    auto options = std::make_shared<LookupCommandOptions>();
    auto* command = app.add_subcommand("lookup", "Look a cell up in the cell database");
    command->add_option("--db", options->db, "Cell database file");
    command->add_option("--mnc", options->mnc, "MNC (SID for China Telecom CDMA)");
    command->add_option("--lac", options->lac, "LAC or TAC (NID for China Telecom CDMA)");
    command->add_option("--cellid", options->cellId, "Cell ID (BID for China Telecom CDMA)");
    command->add_option("--query", options->query,
                        "A cell identity as written (\"460-00-22547-123456789\", \"0x75BCD15\", "
                        "\"482253/21\", \"13824-1-3456\") or a place name, in place of the three");
    // Kept in a variable because --format names it in needs: a format given without --batch is
    // refused. The default csv does not count as given, so plain lookups are unaffected.
    auto* batchOption =
        command->add_option("--batch", options->batch,
                            "Look up every row of a CSV file (header: mnc, lac, cellid, optional "
                            "mcc, radio, operator), or - for standard input");
    command->add_option("--format", options->format, "Batch output: csv, geojson or kml")
        ->capture_default_str()
        ->check(CLI::IsMember({"csv", "geojson", "kml"}))
        ->needs(batchOption);
    command->add_option("--operator", options->operatorName,
                        "移动, 联通 or 电信 (or CMCC, CUCC, CTCC, China Mobile...): the operator "
                        "you expect; a note says when the MNC is another's");
    // CLI11 puts a transform ahead of the checks, so "lte" has become "LTE" by the time it is
    // compared with the list, and the rest of the code sees capitals only.
    command
        ->add_option("--radio", options->radio,
                     "GSM, UMTS, LTE, NR or CDMA: only that radio's cells, and its own area "
                     "estimate")
        ->transform([](std::string radio) {
            for (char& c : radio) {
                // toupper is undefined for negative values, which a plain char can hold for bytes
                // outside ASCII; hence the cast to unsigned char first.
                c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
            }
            return radio;
        })
        ->check(CLI::IsMember({"GSM", "UMTS", "LTE", "NR", "CDMA"}));
    command->add_option("--mcc", options->mcc, "Mobile country code")
        ->capture_default_str()
        ->check(CLI::Range(1, 999));
    // No default is set on the option itself. The field stays empty when the option is absent,
    // which is how usableGnbBits knows to turn to CELLSPOT_GNB_BITS.
    command
        ->add_option("--gnb-bits", options->gnbBits,
                     "Bits of the gNB ID in a 5G NR cell identity (default 24, or "
                     "CELLSPOT_GNB_BITS)")
        ->check(CLI::Range(celldb::kMinGnbBits, celldb::kMaxGnbBits));
    command->add_flag("--json", options->json, "Answer in JSON");
    command->add_flag("--site", options->site,
                      "Print every known cell of the cell's site (eNodeB, gNB or RNC)");
    // The clock is passed on by reference and read when the lookup runs, not while the command
    // line is parsed, so it must live as long as the stored call.
    command->callback([options, &run, &out, &err, &clock] {
        run = [options, &out, &err, &clock] { return runLookup(*options, out, err, clock); };
    });
}

}  // namespace cellspot::cli
