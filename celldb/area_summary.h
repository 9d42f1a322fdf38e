#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "celldb/geo.h"
#include "celldb/sqlite.h"

// Where each area's known cells lie, kept beside the cells: every import summarises the
// areas it wrote, so the estimate for an unknown cell reads one row instead of every cell
// of its area (tens of thousands in a city's area).
namespace cellspot::celldb {

// Where the area's known cells lie, when the cell itself is unknown.
struct AreaEstimate {
    LatLon centre;
    double spreadMetres = 0;  // distance from the centre to its farthest known cell
    std::int64_t cellCount = 0;
    std::vector<std::string> radios;
    bool sample = false;
    double reachMetres = 0;  // how far its cells reach: the median of their ranges
};

struct AreaKey {
    std::int64_t mcc = 0;
    std::int64_t mnc = 0;
    std::int64_t area = 0;

    bool operator==(const AreaKey&) const = default;
};

inline constexpr const char* kAreaSummariesTable = "area_summaries";

// Summarises these areas afresh from their cells (an area without cells loses its row),
// in the caller's transaction.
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

    void add(const AreaKey& area, std::string_view radio, LatLon position);
    void finish();

  private:
    Statement write_;
    bool sample_;
    AreaKey area_;
    std::vector<LatLon> points_;
    std::vector<std::string> radios_;
};

// Area estimates on one connection: from the summaries, or from the cells themselves in a
// file made before them (opened read-only, so it cannot gain them). Not shared between
// threads.
class AreaEstimates {
  public:
    explicit AreaEstimates(const Connection& connection);

    [[nodiscard]] std::optional<AreaEstimate> find(const AreaKey& key);

  private:
    bool summarised_;
    Statement read_;
};

}  // namespace cellspot::celldb
