/*
 * Turns lines of phone logs into checked observations. A file's first line goes to layoutOf, and
 * for a CSV layout also to CsvLogReader, which keeps the header's names so that read() can find
 * each value by name. The parsing helpers answer nullopt for bad text, and read() decides whether
 * that refuses the row or only leaves a field out. Both the radio words and the final plausibility
 * check are functions of their own. readGeosubmit instead runs the stream reader over a body held
 * in memory and gathers its batches.
 */
#include "measurement_log.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <iterator>
#include <limits>
#include <optional>

#include "core/ascii.h"
#include "core/dates.h"
#include "core/printable.h"
#include "learning/geosubmit_stream.h"

namespace cellspot::learning {
namespace {

constexpr std::int64_t kEarliestMs = 946'684'800'000;  // 2000-01-01
constexpr std::int64_t kDayMs = 86'400'000;
// Read as milliseconds this is a moment in 1973, before kEarliestMs, so no acceptable millisecond
// time is mistaken for seconds.
constexpr std::int64_t kSecondsLimit = 100'000'000'000;  // smaller times are in seconds
constexpr std::size_t kQuotedBytes = 40;

// The result is a view into the same text, so it lives no longer than the line. The carriage
// return of a CRLF line is dropped at the back only, in any mix with quotes and spaces.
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
    // Runs one step past the last character, so that the last field is stored without a comma
    // after it. "a,,b" gives three fields and an empty line gives one empty field.
    for (std::size_t i = 0; i <= line.size(); ++i) {
        if (i < line.size() && line[i] == '"') {
            // A doubled quote flips the state twice and so changes nothing; a quote that is never
            // closed makes the rest of the line one field.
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
    // The number must fill the whole text: "12.0", "12 " and "+12" are all refused, as is a value
    // too large for 64 bits.
    if (error != std::errc() || end != text.data() + text.size() || text.empty()) {
        return std::nullopt;
    }
    return value;
}

std::optional<double> realNumber(std::string_view text) {
    double value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // from_chars also reads "nan" and "inf", which would slip through later comparisons, so only
    // finite values pass.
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
    // A date fails as a number because parsing stops at its first dash, so "2024-01-15 10:23:45"
    // arrives here.
    if (!number) {
        return parseUtcDateTimeMs(text);  // "2024-01-15 10:23:45", "...T10:23:45.123Z"
    }
    if (*number < 0 || *number > kLatestTime) {
        return std::nullopt;
    }
    const auto whole = static_cast<std::int64_t>(*number);
    // 1705314225 is below the limit and becomes 1705314225000, while 1705314225123 stays as it is.
    // The fraction was cut before scaling, so seconds keep no milliseconds.
    return whole < kSecondsLimit ? whole * 1000 : whole;
}

// The value is cut before it is escaped, which bounds the message however long the field was.
std::string quoted(std::string_view name, std::string_view value) {
    return name.empty()
               ? std::string("a field")
               : std::string(name) + " \"" + escapeControls(value.substr(0, kQuotedBytes)) + "\"";
}

std::optional<std::int64_t> optionalWhole(std::string_view text, std::int64_t low,
                                          std::int64_t high) {
    const auto value = wholeNumber(text);
    // Both bounds are inclusive. Text that is no number and a number out of range give the same
    // nullopt, so the caller simply stores the result.
    return value && *value >= low && *value <= high ? value : std::nullopt;
}

}  // namespace

// The checks run in order and the first failure is the one reported. Only reason may quote a
// value; kind stays free of them so that equal problems can be counted together.
std::optional<RowProblem> observationProblem(const celldb::Observation& observation,
                                             const Clock& clock) {
    const celldb::CellKey& key = observation.key;
    if (key.mcc < 1 || key.mcc > 999) {
        return RowProblem{"MCC " + std::to_string(key.mcc) + " is not 1 to 999",
                          "MCC not 1 to 999"};
    }
    // read() stores a CDMA row's sid as the MNC, so that bound has to exceed three digits. The
    // upper limits themselves are accepted, and the shift needs the 64-bit type because it does
    // not fit an int.
    if (key.mnc < 0 || key.mnc > 32767 || key.area < 0 || key.area > 0xFFFFFF || key.cell < 0 ||
        key.cell > (std::int64_t{1} << 36)) {
        return RowProblem{"the cell identity is out of range", "cell identity out of range"};
    }
    const geo::LatLon& position = observation.position;
    // Written as a negation so that NaN fails too: every comparison with NaN is false, and a plain
    // "> 90" would let it pass. The longitude check does the same.
    if (!(std::abs(position.lat) <= 90)) {
        return RowProblem{"the position is not a coordinate (latitude beyond -90 to 90)",
                          "latitude beyond -90 to 90"};
    }
    if (!(std::abs(position.lon) <= 180)) {
        return RowProblem{"the position is not a coordinate (longitude beyond -180 to 180)",
                          "longitude beyond -180 to 180"};
    }
    // Only the exact pair is refused; a point on the equator or on the prime meridian alone is a
    // valid place.
    if (position.lat == 0 && position.lon == 0) {
        // Where a phone without a fix puts itself.
        return RowProblem{"the position is not a coordinate (0,0: no fix)", "position 0,0"};
    }
    const std::int64_t latest = unixSeconds(clock) * 1000 + kDayMs;
    if (observation.timeMs > latest) {
        return RowProblem{"the time is in the future", "time in the future"};
    }
    if (observation.timeMs < kEarliestMs) {
        // A time that is a believable one read as seconds was sent in the wrong unit.
        const bool seconds =
            observation.timeMs >= kEarliestMs / 1000 && observation.timeMs <= latest / 1000;
        // 1705314225 taken as milliseconds falls in January 1970 but lies within the window in
        // seconds, so the problem names the unit. The time is still refused, not converted. A
        // value such as 5000 is merely before 2000.
        return seconds ? RowProblem{"the time is before 2000 (it reads as seconds, not "
                                    "milliseconds)",
                                    "timestamp in seconds, not milliseconds"}
                       : RowProblem{"the time is before 2000", "time before 2000"};
    }
    return std::nullopt;
}

std::string radioOf(std::string_view word) {
    // Whole words are compared, not prefixes: "HSPA+" in quotes matches after trimming, while "LTE
    // CA" falls through to the empty result, which read() reports as an unknown radio.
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
    // Only the first 200 bytes count, so a long line costs little, but net_type must appear within
    // them to be found.
    const std::string header = asciiLower(start.substr(0, 200));
    if (header.starts_with("radio,")) {
        return LogLayout::CellDump;
    }
    // The two log layouts part at the fourth name, cellid here against cell_id below.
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
        // Stored in lower case, so the names that read() asks for must be lower case as well.
        names_.push_back(asciiLower(name));
    }
}

int CsvLogReader::column(std::string_view name) const {
    // If a name occurs twice in the header, the first column wins.
    const auto found = std::find(names_.begin(), names_.end(), name);
    return found == names_.end() ? -1 : static_cast<int>(found - names_.begin());
}

std::variant<celldb::Observation, RowProblem> CsvLogReader::read(std::string_view line) const {
    const std::vector<std::string_view> fields = fieldsOf(line);
    // A column the header lacks and a row too short to reach it both give an empty view. The
    // number parsers refuse that, so a required field becomes a problem and an optional one is
    // left out.
    const auto field = [&](std::string_view name) -> std::string_view {
        const int index = column(name);
        return index >= 0 && static_cast<std::size_t>(index) < fields.size()
                   ? fields[static_cast<std::size_t>(index)]
                   : std::string_view();
    };
    const bool opencellid = layout_ == LogLayout::OpenCellIdMeasurements;
    const std::string_view radioField = field(opencellid ? "act" : "net_type");
    celldb::Observation observation;
    // The radio comes first because it decides which columns hold the identity.
    observation.key.radio = radioOf(radioField);
    if (observation.key.radio.empty()) {
        return RowProblem{"unknown radio " + quoted(opencellid ? "act" : "net_type", radioField)};
    }
    const bool cdma = observation.key.radio == "CDMA" && opencellid;
    const bool lte = observation.key.radio == "LTE" || observation.key.radio == "NR";
    // An OpenCellID row for LTE or NR takes its area from tac when that is filled and from lac
    // otherwise. CDMA rows of that layout use sid, nid and bid in place of mnc, area and cell; in
    // the other layout CDMA is read from the usual columns.
    const std::string_view areaName =
        cdma ? "nid" : (opencellid && lte && !field("tac").empty() ? "tac" : "lac");
    const std::string_view cellName = cdma ? "bid" : (opencellid ? "cellid" : "cell_id");
    const std::string_view mncName = cdma ? "sid" : "mnc";
    const auto mcc = wholeNumber(field("mcc"));
    const auto mnc = wholeNumber(field(mncName));
    const auto area = wholeNumber(field(areaName));
    const auto cell = wholeNumber(field(cellName));
    if (!mcc || !mnc || !area || !cell) {
        // Tested in the same order as they were read, so the first bad field is the one named.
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
    // Strictly between -160 and 0: -95 is kept, while 0, -160 and positive values leave the signal
    // unset and the row still counts.
    if (const auto signal = realNumber(field(opencellid ? "signal" : "dbm"));
        signal && *signal < 0 && *signal > -160) {
        observation.signalDbm = signal;
    }
    const std::string_view neighbouring = field("neighboring");
    // A log without this column gives an empty view, so its rows count as serving cells and keep
    // their timing advance.
    if (neighbouring != "1" && asciiLower(neighbouring) != "true") {
        observation.timingAdvance = optionalWhole(field("ta"), 0, 4'000);
    }
    observation.arfcn = optionalWhole(field("arfcn"), 0, 3'279'165);
    // Needs the finished observation, so it runs last; it judges the time by the system clock.
    if (auto problem = observationProblem(observation)) {
        return *problem;
    }
    return observation;
}

GeosubmitRead readGeosubmit(std::string_view body) {
    GeosubmitRead read;
    // Shortens body itself, so each call goes on where the last one stopped and returns 0 once
    // everything was handed out.
    const ByteSource source = [&body](char* into, std::size_t size) {
        const std::size_t count = std::min(size, body.size());
        std::copy_n(body.data(), count, into);
        body.remove_prefix(count);
        return count;
    };
    const GeosubmitBatchSink collect = [&read](GeosubmitRead& batch) {
        std::move(batch.observations.begin(), batch.observations.end(),
                  std::back_inserter(read.observations));
        std::move(batch.problems.begin(), batch.problems.end(), std::back_inserter(read.problems));
    };
    read.error =
        readGeosubmitStream(source, std::numeric_limits<std::size_t>::max(), collect).error;
    // Batches may have arrived before the error was met. Dropping them makes a body all or
    // nothing.
    if (!read.error.empty()) {
        read.observations.clear();
        read.problems.clear();
    }
    return read;
}

}  // namespace cellspot::learning
