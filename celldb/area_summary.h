#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "celldb/sqlite.h"
#include "geo/coordinates.h"

// Where each area's known cells lie, kept beside the cells: every import summarises the
// areas it wrote, so the estimate for an unknown cell reads one row instead of every cell
// of its area (tens of thousands in a city's area).
namespace cellspot::celldb {

// Where the area's known cells of one radio lie, when the cell itself is unknown. Each
// radio numbers its areas on its own (a GSM LAC, a UMTS LAC, an LTE TAC, an NR TAC and a
// CDMA NID of one number are different places), so each has an estimate of its own.
struct AreaEstimate {
    geo::LatLon centre;
    double spreadMetres = 0;  // distance from the centre to its farthest known cell
    std::int64_t cellCount = 0;
    std::vector<std::string> radios;  // the estimate's one radio
    bool sample = false;
    double reachMetres = 0;  // how far its cells reach: the median of their ranges
};

// Cells spread wider than this make no estimate: a point between them would mislead.
inline constexpr double kRoughSpreadMetres = 50'000;

// Whether the estimate's cells spread too wide for it to place an unknown cell.
[[nodiscard]] bool isTooRough(const AreaEstimate& estimate);

struct AreaKey {
    std::int64_t mcc = 0;
    std::int64_t mnc = 0;
    std::int64_t area = 0;

    bool operator==(const AreaKey&) const = default;
};

inline constexpr const char* kAreaSummariesTable = "area_summaries";

// Whether the file's summaries are kept per radio; a file from before keeps one row per
// area, which the schema replaces.
[[nodiscard]] bool summarisedByRadio(const Connection& connection);

// Summarises these areas afresh from their cells, a row per radio (an area without cells
// loses its rows), in the caller's transaction.
void summarizeAreas(Connection& connection, const std::vector<AreaKey>& areas);
// Summarises every area: for a file made before the summaries were kept.
void summarizeAllAreas(Connection& connection);

// Summarises areas from their cells as an import writes them, without reading them back:
// every cell of an area is added, one area after another, and none is in the table from
// before. The same rows as summarizeAreas, in the caller's transaction; finish() writes
// the last area. Throws SqliteError when writing fails.
class AreaSummarizer {
  public:
    AreaSummarizer(Connection& connection, bool sample);

    void add(const AreaKey& area, std::string_view radio, geo::LatLon position);
    void finish();

  private:
    Statement write_;
    bool sample_;
    AreaKey area_;
    bool pending_ = false;
    std::vector<std::pair<std::string, std::vector<geo::LatLon>>> radioPoints_;
};

// Area estimates on one connection: from the summaries, or from the cells themselves in a
// file made before them (opened read-only, so it cannot gain them). Not shared between
// threads.
class AreaEstimates {
  public:
    explicit AreaEstimates(const Connection& connection);

    // One estimate per radio that has cells in the area (only radio's, when given), the
    // one of most cells first; empty when none has.
    [[nodiscard]] std::vector<AreaEstimate> find(const AreaKey& key, std::string_view radio = {});

  private:
    bool summarised_;
    Statement read_;
};

}  // namespace cellspot::celldb
