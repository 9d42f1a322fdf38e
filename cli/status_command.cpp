#include "status_command.h"

#include <array>
#include <ctime>
#include <memory>
#include <optional>

#include <nlohmann/json.hpp>

#include "celldb/database_path.h"
#include "celldb/database_status.h"
#include "celldb/dates.h"
#include "cli/cli_app.h"
#include "core/printable.h"

namespace cellspot::cli {
namespace {

struct StatusCommandOptions {
    std::optional<std::string> db;
    bool json = false;
};

nlohmann::json recordJson(const celldb::UpdateRecord& record) {
    return {{"provider", record.provider},
            {"kind", record.kind},
            {"file", record.file},
            {"mccs", record.mccs},
            {"data_day", record.dataDay},
            {"rows_read", record.rowsRead},
            {"rows_kept", record.rowsKept},
            {"imported_at", celldb::formatUtcMinute(record.importedAt)}};
}

nlohmann::json statusJson(const std::string& path, bool exists,
                          const celldb::DatabaseStatus& status,
                          const std::vector<std::string>& warnings) {
    nlohmann::json json = {{"database", path}, {"exists", exists}, {"cells", status.cells}};
    json["counts"] = nlohmann::json::array();
    for (const celldb::CellCount& count : status.counts) {
        json["counts"].push_back({{"radio", count.radio},
                                  {"mcc", count.mcc},
                                  {"mnc", count.mnc},
                                  {"cells", count.cells}});
    }
    json["sources"] = nlohmann::json::array();
    for (const celldb::SourceSummary& source : status.sources) {
        json["sources"].push_back(
            {{"name", validUtf8(source.name)},
             {"provider", source.credit.provider},
             {"licence", source.credit.licence},
             {"data_day",
              source.dataDay.empty() ? nlohmann::json(nullptr) : nlohmann::json(source.dataDay)},
             {"cells", source.cells},
             {"observations", source.observations}});
    }
    json["observations"] = status.observations;
    json["learnt_cells"] = status.learntCells;
    json["last_update"] =
        status.lastUpdate ? recordJson(*status.lastUpdate) : nlohmann::json(nullptr);
    json["newest_data_day"] = status.newestDataDay.empty() ? nlohmann::json(nullptr)
                                                           : nlohmann::json(status.newestDataDay);
    json["warnings"] = warnings;
    return json;
}

void printStatus(const celldb::DatabaseStatus& status, std::ostream& out) {
    out << "cells:        " << status.cells << '\n';
    for (const celldb::CellCount& count : status.counts) {
        out << "  " << escapeControls(count.radio) << ' ' << count.mcc << '-' << count.mnc << ": "
            << count.cells << '\n';
    }
    out << "observations: " << status.observations << " of your own, " << status.learntCells
        << " cells learnt from them\n";
    out << "sources:\n";
    for (const celldb::SourceSummary& source : status.sources) {
        if (source.cells == 0 && source.observations > 0) {
            // A measurement log or submissions: the user's own, with no dump credit.
            out << "  " << escapeControls(source.name) << ": " << source.observations
                << " observations of your own\n";
            continue;
        }
        const std::string credit = celldb::creditLine(source.credit);
        out << "  " << escapeControls(source.name) << ": " << source.cells << " cells, "
            << (credit.empty() ? "source unknown" : credit) << ", data of "
            << (source.dataDay.empty() ? "an unknown day" : source.dataDay) << '\n';
    }
    if (status.lastUpdate) {
        const celldb::UpdateRecord& update = *status.lastUpdate;
        out << "last update:  " << update.file << " from " << update.provider << " at "
            << celldb::formatUtcMinute(update.importedAt) << ", data of " << update.dataDay << ", "
            << update.rowsRead << " rows read, " << update.rowsKept << " kept\n";
    } else {
        out << "last update:  none (cellspot-cli update downloads OpenCellID's data)\n";
    }
}

int runStatus(const StatusCommandOptions& options, std::ostream& out, std::ostream& err) {
    const std::string path = celldb::databasePath(options.db);
    try {
        const auto database = celldb::CellDatabase::openForLookup(path);
        const celldb::DatabaseStatus status =
            database ? celldb::readStatus(*database) : celldb::DatabaseStatus{};
        std::vector<std::string> warnings =
            celldb::statusWarnings(status, static_cast<long long>(std::time(nullptr)));
        if (!database) {
            warnings.insert(warnings.begin(),
                            "no database file yet: lookups answer from the bundled SAMPLE DATA");
        }
        if (options.json) {
            out << statusJson(path, database.has_value(), status, warnings).dump(2) << '\n';
            return kExitOk;
        }
        out << "database:     " << path << (database ? "" : " (no file)") << '\n';
        printStatus(status, out);
        for (const std::string& warning : warnings) {
            err << "warning: " << warning << '\n';
        }
        return kExitOk;
    } catch (const std::exception& error) {
        err << "error: " << escapeControls(error.what()) << '\n';
        return kExitRefused;
    }
}

}  // namespace

void addStatusCommand(CLI::App& app, Runner& run, std::ostream& out, std::ostream& err) {
    auto options = std::make_shared<StatusCommandOptions>();
    auto* command = app.add_subcommand(
        "status", "What the cell database holds, where it came from and how old it is");
    command->add_option("--db", options->db, "Cell database file");
    command->add_flag("--json", options->json, "Answer in JSON");
    command->callback([options, &run, &out, &err] {
        run = [options, &out, &err] { return runStatus(*options, out, err); };
    });
}

}  // namespace cellspot::cli
