#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <variant>

#include "core/clock.h"

// One row of a public cell dump:
// radio,mcc,net,area,cell,unit,lon,lat,range,samples,changeable,created,updated,averageSignal
namespace cellspot::celldb {

struct CellRow {
    std::string radio;  // GSM, UMTS, LTE, CDMA or NR
    std::int64_t mcc = 0;
    std::int64_t net = 0;   // MNC; the SID for CDMA
    std::int64_t area = 0;  // LAC or TAC; the NID for CDMA
    std::int64_t cell = 0;  // cell identity; the BID for CDMA
    double lon = 0;         // WGS-84
    double lat = 0;
    std::int64_t range = 0;  // metres
    std::int64_t samples = 0;
    std::int64_t created = 0;  // Unix time
    std::int64_t updated = 0;
};

// Why a row was not read, in a few words naming the field.
struct RowError {
    std::string reason;
};

using ParsedRow = std::variant<CellRow, RowError>;

// The latest "created" or "updated" time a row may carry: a day past the current time,
// for clocks that run ahead. A later time is no real measurement, and a row dated far in
// the future could never be replaced by a newer one.
[[nodiscard]] std::int64_t latestPlausibleTime(const Clock& clock = systemClock());

// Parses one line (without its line break; a trailing CR is ignored). Times must lie
// between 1970 and latestTime. A reason quotes at most 40 bytes of the bad field, with
// control characters escaped so it can be shown on a terminal.
[[nodiscard]] ParsedRow parseCellRow(std::string_view line,
                                     std::int64_t latestTime = latestPlausibleTime());

// Whether the line is the dump's header row.
[[nodiscard]] bool isHeaderRow(std::string_view line);

}  // namespace cellspot::celldb
