#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "celldb/observation.h"
#include "core/clock.h"

// Measurement logs that phone apps write: which layout a file has, and its rows read as
// observations.
namespace cellspot::learning {

enum class LogLayout {
    CellDump,                // a public cell dump (radio,mcc,net,area,cell,...), not a log
    OpenCellIdMeasurements,  // mcc,mnc,lac,cellid,lat,lon,signal,measured_at,rating,...,act,ta,...
    AndroidLogger,           // mcc,mnc,lac,cell_id,short_cell_id,...,net_type,...,arfcn
    Geosubmit,               // {"items":[{"timestamp",...,"position":{...},"cellTowers":[...]}]}
    Unknown,
};

// The layout that a file's first line (without its line break) tells.
[[nodiscard]] LogLayout layoutOf(std::string_view firstLine);

// Why a row was not read, in a few words naming the field. kind, when set, says it without
// the row's values ("MCC not 1 to 999"), so that problems of one kind can be counted.
struct RowProblem {
    std::string reason;
    std::string kind;
};

// Reads the rows of a CSV log by the names in its header, in any order.
class CsvLogReader {
  public:
    // layout is OpenCellIdMeasurements or AndroidLogger; header is the first line.
    CsvLogReader(LogLayout layout, std::string_view header);

    // One data row as an observation, or why it is unusable: missing or malformed
    // identity, a position that is no coordinate, an unknown radio, a time before 2000 or
    // in the future. Unusable optional fields (signal, timing advance, accuracy, ARFCN) are
    // left out instead. A neighbouring cell's row keeps no timing advance, which belongs to
    // the serving cell.
    [[nodiscard]] std::variant<celldb::Observation, RowProblem> read(std::string_view line) const;

  private:
    [[nodiscard]] int column(std::string_view name) const;

    LogLayout layout_;
    std::vector<std::string> names_;
};

// The checks every observation passes, whatever its layout: an MCC of 1 to 999, a cell
// identity in range, a position that is a coordinate (and not 0,0), a time from 2000 to a
// day after the clock's now. nullopt when it passes.
[[nodiscard]] std::optional<RowProblem> observationProblem(const celldb::Observation& observation,
                                                           const Clock& clock = systemClock());

// The items of a geosubmit v2 body: every usable cell tower of every item with a position
// and a time, and each tower or item that was not usable as the kind of its problem
// (value-free words such as "timestamp in seconds, not milliseconds", one per tower or item). An
// error text, and no observations, for a body that is not such JSON at all (geosubmit_stream.h
// reads one as a stream).
struct GeosubmitRead {
    std::vector<celldb::Observation> observations;
    std::vector<std::string> problems;
    std::string error;
};
[[nodiscard]] GeosubmitRead readGeosubmit(std::string_view body);

// The radio of a log's words for it ("LTE", "LTE+", "lte", "wcdma", "HSPA", "NR", "CDMA",
// "1xRTT", ...), as the cell database names it; empty for an unknown word.
[[nodiscard]] std::string radioOf(std::string_view word);

}  // namespace cellspot::learning
