#pragma once

#include <memory>
#include <optional>
#include <ostream>
#include <string>

#include "batch/batch_input.h"
#include "celldb/lookup_warnings.h"
#include "places/place_finder.h"
#include "streets/street_finder.h"

// Writing batch lookup results as they come, one row or feature per input row.
namespace cellspot::batch {

enum class BatchFormat { Csv, GeoJson, Kml };

enum class BatchStatus { Found, AreaEstimate, Unknown, Malformed };

struct BatchResult {
    std::uint64_t line = 0;  // in the input file
    std::optional<BatchQuery> query;
    BatchStatus status = BatchStatus::Unknown;
    std::string reason;  // why a row is malformed
    std::optional<celldb::CellHit> hit;
    std::optional<celldb::AreaEstimate> area;
    std::vector<celldb::LookupWarning> warnings;  // what the answer should not be taken for
};

[[nodiscard]] std::string_view statusName(BatchStatus status);

class BatchWriter {
  public:
    BatchWriter() = default;
    BatchWriter(const BatchWriter&) = delete;
    BatchWriter& operator=(const BatchWriter&) = delete;
    BatchWriter(BatchWriter&&) = delete;
    BatchWriter& operator=(BatchWriter&&) = delete;
    virtual ~BatchWriter() = default;

    virtual void begin() = 0;
    virtual void write(const BatchResult& result) = 0;
    virtual void end() = 0;
};

// CSV with a header; GeoJSON (RFC 7946) as one FeatureCollection, rows without a
// position as features with a null geometry; KML 2.2 with a Placemark per row. Each
// row names its operator, the credit of its data (provider and licence, in a "credit"
// column or property) and gives its position also in GCJ-02 and BD-09, and with places,
// the province (or country) and city it lies in; with street names (vector maps on the
// machine), a found cell sure to 2 km names its nearest road within 500 m ("street",
// "street_m") and its town or village within 3 km ("locality"). Pairs of coordinates keep each
// format's order: CSV names its columns (gcj02_lat, gcj02_lon), GeoJSON's pairs are [lon, lat] and
// KML's "lon,lat", its gcj02 and bd09 values as its own coordinates.
[[nodiscard]] std::unique_ptr<BatchWriter> makeWriter(
    BatchFormat format, std::ostream& out, const places::PlaceFinder* places = nullptr,
    const streets::StreetFinder* streets = nullptr);

}  // namespace cellspot::batch
