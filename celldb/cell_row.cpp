/*
 * Turns one line of a cell dump into a CellRow, or into a RowError saying what was wrong with it.
 * parseCellRow splits the line at its commas into 14 views, checks the radio, then reads the other
 * fields through a RowReader, which tests ranges and keeps the first failure. The views point into
 * the caller's line; only the strings copied into the result outlive it.
 */
#include "cell_row.h"

#include <array>
#include <charconv>
#include <cmath>
#include <optional>

#include "core/printable.h"

namespace cellspot::celldb {
namespace {

constexpr std::size_t kFieldCount = 14;
constexpr std::size_t kShownBytes = 40;  // of a bad field, in a reason
constexpr std::array<std::string_view, 5> kRadios = {"GSM", "UMTS", "LTE", "CDMA", "NR"};
constexpr std::int64_t kMaxNet = 65535;             // CDMA SIDs reach 32767
constexpr std::int64_t kMaxArea = 4294967295;       // 32-bit TAC and NID at most
constexpr std::int64_t kMaxCell = (1LL << 36) - 1;  // 5G NR cell identities are 36 bits

// The values index the split fields, so their order must stay the dump's column order and their
// number kFieldCount.
enum Field {
    kRadio,
    kMcc,
    kNet,
    kArea,
    kCell,
    kUnit,
    kLon,
    kLat,
    kRange,
    kSamples,
    kChangeable,
    kCreated,
    kUpdated,
    kAverageSignal
};

std::optional<std::int64_t> toInteger(std::string_view text) {
    std::int64_t value = 0;
    const auto* end = text.data() + text.size();
    const auto [ptr, ec] = std::from_chars(text.data(), end, value);
    // The whole text has to be one number: "12a", " 12" and "+12" fail, as does a value too large
    // for 64 bits.
    if (ec != std::errc() || ptr != end || text.empty()) {
        return std::nullopt;
    }
    return value;
}

std::optional<double> toReal(std::string_view text) {
    double value = 0;
    const auto* end = text.data() + text.size();
    const auto [ptr, ec] = std::from_chars(text.data(), end, value);
    // from_chars also reads "nan" and "inf". A NaN compares false with both bounds, so without the
    // isfinite test it would pass the range check in RowReader::real.
    if (ec != std::errc() || ptr != end || text.empty() || !std::isfinite(value)) {
        return std::nullopt;
    }
    return value;
}

// Reads fields one after another without stopping at a bad one: a failed read returns 0 and
// records the error. The caller must therefore check error() before it uses any value. The reader
// refers to the array of fields, which has to outlive it.
class RowReader {
  public:
    explicit RowReader(const std::array<std::string_view, kFieldCount>& fields) : fields_(fields) {}

    std::int64_t integer(Field field, const char* name, std::int64_t low, std::int64_t high) {
        const auto value = toInteger(fields_[field]);
        if (!value || *value < low || *value > high) {
            fail(name, fields_[field]);
            return 0;
        }
        return *value;
    }

    double real(Field field, const char* name, double low, double high) {
        const auto value = toReal(fields_[field]);
        if (!value || *value < low || *value > high) {
            fail(name, fields_[field]);
            return 0;
        }
        return *value;
    }

    // Fields the database does not keep must still be integers, or empty.
    void optionalInteger(Field field, const char* name) {
        if (!fields_[field].empty() && !toReal(fields_[field])) {
            fail(name, fields_[field]);
        }
    }

    [[nodiscard]] const std::optional<RowError>& error() const { return error_; }

  private:
    void fail(const char* name, std::string_view value) {
        // Later failures are ignored, so the reason names the first bad field in reading order.
        if (!error_) {
            // Cut before escaping, so an escape sequence is never split, though the escaped text
            // can be longer than 40 bytes.
            const std::string shown = escapeControls(value.substr(0, kShownBytes));
            error_ = RowError{std::string("bad ") + name + " \"" + shown + "\""};
        }
    }

    const std::array<std::string_view, kFieldCount>& fields_;
    std::optional<RowError> error_;
};

}  // namespace

bool isHeaderRow(std::string_view line) {
    return line.starts_with("radio,");
}

std::int64_t latestPlausibleTime(const Clock& clock) {
    constexpr std::int64_t kOneDay = 24 * 60 * 60;
    // With the clock at 1700000000 the limit is 1700086400.
    return unixSeconds(clock) + kOneDay;
}

ParsedRow parseCellRow(std::string_view line, std::int64_t latestTime) {
    // Left in place, the CR would become part of the last field and make even an empty
    // averageSignal fail.
    if (line.ends_with('\r')) {
        line.remove_suffix(1);
    }
    std::array<std::string_view, kFieldCount> fields{};
    std::size_t count = 0;
    std::size_t start = 0;
    while (true) {
        const std::size_t comma = line.find(',', start);
        // Tested before the write below, so that a 15th field ends the parse instead of landing
        // past the end of the array.
        if (count == kFieldCount) {
            return RowError{"more than 14 fields"};
        }
        // For the last field comma is npos; the length is then huge and substr clips it to the end
        // of the line. Two commas in a row give an empty field, which still counts.
        fields[count++] = line.substr(start, comma - start);
        if (comma == std::string_view::npos) {
            break;
        }
        start = comma + 1;
    }
    if (count != kFieldCount) {
        return RowError{"only " + std::to_string(count) + " of 14 fields"};
    }

    CellRow row;
    bool knownRadio = false;
    for (const std::string_view radio : kRadios) {
        // The match is exact and case-sensitive: "LTE" is known, "lte" is not.
        knownRadio = knownRadio || fields[kRadio] == radio;
    }
    if (!knownRadio) {
        return RowError{"unknown radio \"" + escapeControls(fields[kRadio].substr(0, kShownBytes)) +
                        "\""};
    }
    row.radio = std::string(fields[kRadio]);

    RowReader reader(fields);
    row.mcc = reader.integer(kMcc, "mcc", 1, 999);
    row.net = reader.integer(kNet, "net", 0, kMaxNet);
    row.area = reader.integer(kArea, "area", 0, kMaxArea);
    row.cell = reader.integer(kCell, "cell", 0, kMaxCell);
    reader.optionalInteger(kUnit, "unit");
    row.lon = reader.real(kLon, "lon", -180.0, 180.0);
    row.lat = reader.real(kLat, "lat", -90.0, 90.0);
    row.range = reader.integer(kRange, "range", 0, 100'000'000);
    row.samples = reader.integer(kSamples, "samples", 0, INT64_MAX);
    // Checked but not kept: a value other than 0 or 1 rejects the row.
    reader.integer(kChangeable, "changeable", 0, 1);
    row.created = reader.integer(kCreated, "created", 0, latestTime);
    row.updated = reader.integer(kUpdated, "updated", 0, latestTime);
    reader.optionalInteger(kAverageSignal, "averageSignal");
    if (reader.error()) {
        return *reader.error();
    }
    return row;
}

}  // namespace cellspot::celldb
