#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "celldb/area_summary.h"
#include "celldb/cell_database.h"
#include "celldb/cell_row.h"
#include "celldb/data_credit.h"
#include "celldb/observation_store.h"
#include "celldb/site_lookup.h"
#include "celldb/station_split.h"
#include "geo/coordinates.h"
#include "operators/network_operator.h"

// Finding a cell, or failing that its area, in the cell database.
namespace cellspot::celldb {

inline constexpr std::int64_t kChinaMcc = 460;

// What was typed, read as numbers. How the three values are named depends on the
// operator: China Telecom's CDMA cells are SID, NID and BID, which the dumps keep in
// the MNC, area and cell columns, so every operator searches the same columns.
struct CellQuery {
    std::int64_t mcc = kChinaMcc;
    std::int64_t mnc = 0;
    std::int64_t area = 0;
    std::int64_t cell = 0;
    std::string radio{};  // GSM, UMTS, LTE, NR or CDMA when known: only its cells and areas
};

// A cell identity as typed: any non-negative whole number that the window's numeric test
// accepts ("12345", " 7 ", "+7", "1e3", "0x3039", "&H3039"); nullopt for anything else.
[[nodiscard]] std::optional<std::int64_t> parseIdentity(std::u16string_view text);

struct CellHit {
    CellRow row;
    std::string source;
    bool sample = false;  // from the bundled made-up sample data
    DataCredit credit{};
    std::string dataDay{};       // "YYYY-MM-DD" of the source's data; empty when unknown
    std::optional<Site> site{};  // when asked for, and the radio has sites
};

struct LookupResult {
    std::vector<CellHit> cells;        // one per radio type that knows the cell
    std::vector<LearntHit> learnt;     // the same, learnt from the user's own observations
    std::optional<AreaEstimate> area;  // only when neither knows the cell: areas' first
    std::vector<AreaEstimate> areas;   // every radio's estimate, most cells first
    std::vector<AreaEstimate> rough;   // radios' estimates refused: their cells spread too far
};

// Whether a radio names one this lookup knows: GSM, UMTS, LTE, NR or CDMA.
[[nodiscard]] bool isKnownRadio(std::string_view radio);

// Names of the three values: SID, NID and BID when what was found is CDMA (its cells,
// or an area of CDMA cells only), else MNC, LAC and Cell ID.
struct IdentityLabels {
    std::string_view mnc;
    std::string_view area;
    std::string_view cell;
};
[[nodiscard]] IdentityLabels labelsFor(const LookupResult& result);
// The same, and SID, NID and BID when the query's MNC is one of China Telecom's SIDs.
[[nodiscard]] IdentityLabels labelsFor(const CellQuery& query, const LookupResult& result);

// Whether what was found is CDMA: a CDMA cell, or an area of CDMA cells only.
[[nodiscard]] bool isCdmaHit(const CellRow& row);
[[nodiscard]] bool isCdmaArea(const AreaEstimate& area);

// Whether the MNC is one of China Telecom's CDMA SIDs (13824 to 14335), which its CDMA
// cells carry in the MNC's place.
[[nodiscard]] bool isTelecomSid(std::int64_t mcc, std::int64_t mnc);

// Whether a query for 电信 (picked, or when nothing was picked an MNC of China Telecom's)
// found nothing while its MNC is an operator's rather than a SID: a CDMA cell typed with
// its operator's MNC instead of SID, NID and BID.
[[nodiscard]] bool cdmaTypedAsMnc(const CellQuery& query, std::string_view pickedOperator,
                                  const LookupResult& result);

// Who runs the network of a query: by SID for CDMA (a hit, or an MNC in China Telecom's
// SID range), else by MCC and MNC.
[[nodiscard]] operators::NetworkOperator networkOf(const CellQuery& query, bool cdma);
[[nodiscard]] operators::NetworkOperator networkOf(const CellQuery& query,
                                                   const LookupResult& result);

// Prepared lookups on one connection; not shared between threads.
class CellLookup {
  public:
    explicit CellLookup(const CellDatabase& database);

    [[nodiscard]] LookupResult find(const CellQuery& query);
    // The same, each hit with its site; NR gNB IDs take gnbBits.
    [[nodiscard]] LookupResult findWithSites(const CellQuery& query, int gnbBits);

  private:
    [[nodiscard]] double medianReach(const CellQuery& query, const std::string& radio);

    Statement cells_;
    SiteLookup sites_;
    AreaEstimates areas_;
    Statement areaRanges_;
    LearntCellLookup learnt_;
};

// Whether a source name is the bundled sample data.
[[nodiscard]] bool isSampleSource(std::string_view name);

}  // namespace cellspot::celldb
