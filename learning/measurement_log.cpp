#include "measurement_log.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <ctime>
#include <optional>

#include <nlohmann/json.hpp>

#include "celldb/dates.h"
#include "core/ascii.h"
#include "core/printable.h"

namespace cellspot::learning {
namespace {

constexpr std::int64_t kEarliestMs = 946'684'800'000;  // 2000-01-01
constexpr std::int64_t kDayMs = 86'400'000;
constexpr std::int64_t kSecondsLimit = 100'000'000'000;  // smaller times are in seconds
constexpr std::size_t kQuotedBytes = 40;

std::string_view trimmed(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '"')) {
        text.remove_prefix(1);
    }
    while (!text.empty() && (text.back() == ' ' || text.back() == '"' || text.back() == '\r')) {
        text.remove_suffix(1);
    }
    return text;
}

// Fields of a CSV line; a quoted field may hold commas.
std::vector<std::string_view> fieldsOf(std::string_view line) {
    std::vector<std::string_view> fields;
    std::size_t start = 0;
    bool quoted = false;
    for (std::size_t i = 0; i <= line.size(); ++i) {
        if (i < line.size() && line[i] == '"') {
            quoted = !quoted;
        } else if (i == line.size() || (line[i] == ',' && !quoted)) {
            fields.push_back(trimmed(line.substr(start, i - start)));
            start = i + 1;
        }
    }
    return fields;
}

std::optional<std::int64_t> wholeNumber(std::string_view text) {
    std::int64_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size() || text.empty()) {
        return std::nullopt;
    }
    return value;
}

std::optional<double> realNumber(std::string_view text) {
    double value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size() || text.empty() ||
        !std::isfinite(value)) {
        return std::nullopt;
    }
    return value;
}

// Milliseconds, or seconds when smaller than kSecondsLimit; nullopt for a negative time or
// one past kLatestTime, which is no measurement's and would not convert.
std::optional<std::int64_t> timeMs(std::string_view text) {
    constexpr double kLatestTime = 1e15;
    std::optional<double> number = realNumber(text);
    if (!number) {
        return celldb::parseUtcDateTimeMs(text);  // "2024-01-15 10:23:45", "...T10:23:45.123Z"
    }
    if (*number < 0 || *number > kLatestTime) {
        return std::nullopt;
    }
    const auto whole = static_cast<std::int64_t>(*number);
    return whole < kSecondsLimit ? whole * 1000 : whole;
}

std::string quoted(std::string_view name, std::string_view value) {
    return name.empty()
               ? std::string("a field")
               : std::string(name) + " \"" + escapeControls(value.substr(0, kQuotedBytes)) + "\"";
}

// The checks every observation passes, whatever the layout.
std::optional<RowProblem> problemWith(const celldb::Observation& observation) {
    const celldb::CellKey& key = observation.key;
    if (key.mcc < 1 || key.mcc > 999) {
        return RowProblem{"MCC " + std::to_string(key.mcc) + " is not 1 to 999"};
    }
    if (key.mnc < 0 || key.mnc > 32767 || key.area < 0 || key.area > 0xFFFFFF || key.cell < 0 ||
        key.cell > (std::int64_t{1} << 36)) {
        return RowProblem{"the cell identity is out of range"};
    }
    const celldb::LatLon& position = observation.position;
    if (!(std::abs(position.lat) <= 90 && std::abs(position.lon) <= 180) ||
        (position.lat == 0 && position.lon == 0)) {
        return RowProblem{"the position is not a coordinate"};
    }
    const std::int64_t latest = static_cast<std::int64_t>(std::time(nullptr)) * 1000 + kDayMs;
    if (observation.timeMs < kEarliestMs || observation.timeMs > latest) {
        return RowProblem{"the time is before 2000 or in the future"};
    }
    return std::nullopt;
}

std::optional<std::int64_t> optionalWhole(std::string_view text, std::int64_t low,
                                          std::int64_t high) {
    const auto value = wholeNumber(text);
    return value && *value >= low && *value <= high ? value : std::nullopt;
}

}  // namespace

std::string radioOf(std::string_view word) {
    const std::string name = asciiLower(trimmed(word));
    if (name == "lte" || name == "lte+" || name == "lte-a" || name == "4g") {
        return "LTE";
    }
    if (name == "nr" || name == "5g" || name == "nr_sa" || name == "nr_nsa") {
        return "NR";
    }
    if (name == "gsm" || name == "gprs" || name == "edge" || name == "2g") {
        return "GSM";
    }
    if (name == "umts" || name == "wcdma" || name == "hspa" || name == "hsdpa" || name == "hsupa" ||
        name == "hspa+" || name == "hspap" || name == "td-scdma" || name == "tdscdma" ||
        name == "3g") {
        return "UMTS";
    }
    if (name == "cdma" || name == "1xrtt" || name == "evdo" || name == "evdo_0" ||
        name == "evdo_a" || name == "evdo_b" || name == "ehrpd" || name == "is95a" ||
        name == "is95b") {
        return "CDMA";
    }
    return "";
}

LogLayout layoutOf(std::string_view firstLine) {
    const std::string_view start = trimmed(firstLine);
    if (start.starts_with("{")) {
        return LogLayout::Geosubmit;
    }
    const std::string header = asciiLower(start.substr(0, 200));
    if (header.starts_with("radio,")) {
        return LogLayout::CellDump;
    }
    if (header.starts_with("mcc,mnc,lac,cellid,lat,lon")) {
        return LogLayout::OpenCellIdMeasurements;
    }
    if (header.starts_with("mcc,mnc,lac,cell_id,") &&
        header.find("net_type") != std::string::npos) {
        return LogLayout::AndroidLogger;
    }
    return LogLayout::Unknown;
}

CsvLogReader::CsvLogReader(LogLayout layout, std::string_view header) : layout_(layout) {
    for (const std::string_view name : fieldsOf(header)) {
        names_.push_back(asciiLower(name));
    }
}

int CsvLogReader::column(std::string_view name) const {
    const auto found = std::find(names_.begin(), names_.end(), name);
    return found == names_.end() ? -1 : static_cast<int>(found - names_.begin());
}

std::variant<celldb::Observation, RowProblem> CsvLogReader::read(std::string_view line) const {
    const std::vector<std::string_view> fields = fieldsOf(line);
    const auto field = [&](std::string_view name) -> std::string_view {
        const int index = column(name);
        return index >= 0 && static_cast<std::size_t>(index) < fields.size()
                   ? fields[static_cast<std::size_t>(index)]
                   : std::string_view();
    };
    const bool opencellid = layout_ == LogLayout::OpenCellIdMeasurements;
    const std::string_view radioField = field(opencellid ? "act" : "net_type");
    celldb::Observation observation;
    observation.key.radio = radioOf(radioField);
    if (observation.key.radio.empty()) {
        return RowProblem{"unknown radio " + quoted(opencellid ? "act" : "net_type", radioField)};
    }
    const bool cdma = observation.key.radio == "CDMA" && opencellid;
    const bool lte = observation.key.radio == "LTE" || observation.key.radio == "NR";
    const std::string_view areaName =
        cdma ? "nid" : (opencellid && lte && !field("tac").empty() ? "tac" : "lac");
    const std::string_view cellName = cdma ? "bid" : (opencellid ? "cellid" : "cell_id");
    const std::string_view mncName = cdma ? "sid" : "mnc";
    const auto mcc = wholeNumber(field("mcc"));
    const auto mnc = wholeNumber(field(mncName));
    const auto area = wholeNumber(field(areaName));
    const auto cell = wholeNumber(field(cellName));
    if (!mcc || !mnc || !area || !cell) {
        const std::string_view bad = !mcc ? "mcc" : !mnc ? mncName : !area ? areaName : cellName;
        return RowProblem{"malformed " + quoted(bad, field(bad))};
    }
    observation.key.mcc = *mcc;
    observation.key.mnc = *mnc;
    observation.key.area = *area;
    observation.key.cell = *cell;
    const auto lat = realNumber(field("lat"));
    const auto lon = realNumber(field("lon"));
    if (!lat || !lon) {
        return RowProblem{"malformed " +
                          (lat ? quoted("lon", field("lon")) : quoted("lat", field("lat")))};
    }
    observation.position = {*lat, *lon};
    const auto time = timeMs(field("measured_at"));
    if (!time) {
        return RowProblem{"malformed " + quoted("measured_at", field("measured_at"))};
    }
    observation.timeMs = *time;
    if (const auto accuracy = realNumber(field(opencellid ? "rating" : "accuracy"));
        accuracy && *accuracy >= 0) {
        observation.accuracyMetres = *accuracy;
    }
    if (const auto signal = realNumber(field(opencellid ? "signal" : "dbm"));
        signal && *signal < 0 && *signal > -160) {
        observation.signalDbm = signal;
    }
    const std::string_view neighbouring = field("neighboring");
    if (neighbouring != "1" && asciiLower(neighbouring) != "true") {
        observation.timingAdvance = optionalWhole(field("ta"), 0, 4'000);
    }
    observation.arfcn = optionalWhole(field("arfcn"), 0, 3'279'165);
    if (auto problem = problemWith(observation)) {
        return *problem;
    }
    return observation;
}

GeosubmitRead readGeosubmit(std::string_view body) {
    GeosubmitRead read;
    const auto json = nlohmann::json::parse(body, nullptr, false);
    if (json.is_discarded() || !json.is_object() || !json.contains("items") ||
        !json["items"].is_array()) {
        read.error = "not a geosubmit body: a JSON object with an \"items\" array";
        return read;
    }
    // Numbers beyond 2^53 are no identities, times or positions, and would not convert.
    const auto number = [](const nlohmann::json& object, const char* key) -> std::optional<double> {
        constexpr double kLargest = 9'007'199'254'740'992.0;
        const auto found = object.find(key);
        if (found == object.end() || !found->is_number()) {
            return std::nullopt;
        }
        const double value = found->get<double>();
        return std::isfinite(value) && std::abs(value) <= kLargest ? std::optional(value)
                                                                   : std::nullopt;
    };
    for (const auto& item : json["items"]) {
        if (!item.is_object() || !item.contains("position") || !item["position"].is_object()) {
            read.problems.emplace_back("an item without a position");
            continue;
        }
        const auto& position = item["position"];
        const auto lat = number(position, "latitude");
        const auto lon = number(position, "longitude");
        const auto timestamp = number(item, "timestamp");
        if (!lat || !lon || !timestamp) {
            read.problems.emplace_back("an item without latitude, longitude or timestamp");
            continue;
        }
        const auto towers = item.find("cellTowers");
        if (towers == item.end() || !towers->is_array()) {
            continue;  // Wi-Fi and Bluetooth only: nothing for cells
        }
        const std::string itemRadio = item.contains("radioType") && item["radioType"].is_string()
                                          ? item["radioType"].get<std::string>()
                                          : std::string();
        for (const auto& tower : *towers) {
            if (!tower.is_object()) {
                read.problems.emplace_back("a cell tower that is not an object");
                continue;
            }
            celldb::Observation observation;
            const std::string word = tower.contains("radioType") && tower["radioType"].is_string()
                                         ? tower["radioType"].get<std::string>()
                                         : itemRadio;
            observation.key.radio = radioOf(word);
            const auto mcc = number(tower, "mobileCountryCode");
            const auto mnc = number(tower, "mobileNetworkCode");
            const auto area = number(tower, "locationAreaCode");
            auto cell = number(tower, "cellId");
            if (!cell) {
                cell = number(tower, "newRadioCellId");
            }
            if (observation.key.radio.empty() || !mcc || !mnc || !area || !cell) {
                read.problems.emplace_back("a cell tower without its radio type or identity");
                continue;
            }
            observation.key.mcc = static_cast<std::int64_t>(*mcc);
            observation.key.mnc = static_cast<std::int64_t>(*mnc);
            observation.key.area = static_cast<std::int64_t>(*area);
            observation.key.cell = static_cast<std::int64_t>(*cell);
            observation.position = {*lat, *lon};
            observation.timeMs = static_cast<std::int64_t>(*timestamp);
            if (const auto accuracy = number(position, "accuracy"); accuracy && *accuracy >= 0) {
                observation.accuracyMetres = *accuracy;
            }
            if (const auto signal = number(tower, "signalStrength");
                signal && *signal < 0 && *signal > -160) {
                observation.signalDbm = signal;
            }
            if (const auto advance = number(tower, "timingAdvance");
                advance && *advance >= 0 && *advance <= 4'000) {
                observation.timingAdvance = static_cast<std::int64_t>(*advance);
            }
            if (const auto arfcn = number(tower, "arfcn");
                arfcn && *arfcn >= 0 && *arfcn <= 3'279'165) {
                observation.arfcn = static_cast<std::int64_t>(*arfcn);
            }
            if (const auto problem = problemWith(observation)) {
                read.problems.push_back(problem->reason);
                continue;
            }
            read.observations.push_back(std::move(observation));
        }
    }
    return read;
}

}  // namespace cellspot::learning
