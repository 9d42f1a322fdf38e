/*
 * Looks up a typed cell identity among the imported cells and those learnt from the user's
 * observations, and falls back to estimates for its area when neither knows it. CellLookup::find
 * builds the result and findWithSites adds a site to the hits. The free functions then read query
 * and result to decide whether the three numbers are named and attributed as CDMA's or as other
 * radios'. The member statements are rebound on every call, so two lookups on one object must not
 * overlap.
 */
#include "cell_lookup.h"

#include <algorithm>
#include <charconv>

#include "celldb/learnt_trust.h"
#include "celldb/sample_data.h"
#include "core/numeric.h"

namespace cellspot::celldb {
namespace {

constexpr std::string_view kCdma = "CDMA";

// Files from before the credit columns read them as unknown.
std::string cellsQuery(const CellDatabase& database) {
    // CellLookup::find reads these columns by position: 0 to 6 belong to the cell, 7 is the
    // source's name, 8 to 10 its provider, licence and day of data. Change both together.
    return "SELECT c.radio, c.lon, c.lat, c.range, c.samples, c.created, c.updated, s.name, " +
           database.sourceCreditColumns() +
           " FROM cells c JOIN sources s ON s.id = c.source_id "
           "WHERE c.mcc = ?1 AND c.mnc = ?2 AND c.area = ?3 AND c.cell = ?4 ORDER BY c.radio";
}

}  // namespace

bool isCdmaHit(const CellRow& row) {
    return row.radio == kCdma;
}

bool isCdmaArea(const AreaEstimate& area) {
    // An area that CDMA shares with another radio does not count: {CDMA} passes, {CDMA, LTE} does
    // not.
    return area.radios.size() == 1 && area.radios.front() == kCdma;
}

namespace {

bool isCdma(const LookupResult& result) {
    return std::ranges::any_of(result.cells,
                               [](const CellHit& hit) { return isCdmaHit(hit.row); }) ||
           std::ranges::any_of(result.learnt,
                               [](const LearntHit& hit) { return hit.radio == kCdma; }) ||
           (result.area && isCdmaArea(*result.area));
}

}  // namespace

IdentityLabels labelsFor(const LookupResult& result) {
    if (isCdma(result)) {
        return {"SID", "NID", "BID"};
    }
    return {"MNC", "LAC", "Cell ID"};
}

operators::NetworkOperator networkOf(const CellQuery& query, bool cdma) {
    return cdma ? operators::cdmaOperatorOf(query.mcc, query.mnc)
                : operators::operatorOf(query.mcc, query.mnc);
}

bool isTelecomSid(std::int64_t mcc, std::int64_t mnc) {
    constexpr std::int64_t kFirstTelecomSid = 13824;
    constexpr std::int64_t kLastTelecomSid = 14335;
    return mcc == kChinaMcc && mnc >= kFirstTelecomSid && mnc <= kLastTelecomSid;
}

bool cdmaTypedAsMnc(const CellQuery& query, std::string_view pickedOperator,
                    const LookupResult& result) {
    // Refused estimates in result.rough are not looked at, so a query that yields only those still
    // counts as finding nothing.
    const bool foundNothing = result.cells.empty() && result.learnt.empty() && !result.area;
    const std::string_view telecom = "电信";
    // A picked operator decides alone; the MNC is consulted only when nothing was picked.
    const bool telecomQuery =
        pickedOperator.empty() ? operators::operatorOf(query.mcc, query.mnc).windowChoice == telecom
                               : pickedOperator == telecom;
    return foundNothing && telecomQuery && query.mcc == kChinaMcc &&
           !isTelecomSid(query.mcc, query.mnc);
}

IdentityLabels labelsFor(const CellQuery& query, const LookupResult& result) {
    // The query is tested first, so that MCC 460 with MNC 13824 gets the CDMA names even when the
    // result is empty.
    return isTelecomSid(query.mcc, query.mnc) ? IdentityLabels{"SID", "NID", "BID"}
                                              : labelsFor(result);
}

operators::NetworkOperator networkOf(const CellQuery& query, const LookupResult& result) {
    return networkOf(query, isCdma(result) || isTelecomSid(query.mcc, query.mnc));
}

std::optional<std::int64_t> parseIdentity(std::u16string_view text) {
    const WholeNumber number = readWholeNumber(text);
    if (const auto* value = std::get_if<std::int64_t>(&number)) {
        return *value;
    }
    return std::nullopt;
}

CellLookup::CellLookup(const CellDatabase& database)
    : cells_(database.connection(), cellsQuery(database).c_str()),
      sites_(database),
      areas_(database.connection()),
      areaRanges_(
          database.connection(),
          "SELECT range FROM cells WHERE mcc = ?1 AND mnc = ?2 AND area = ?3 AND radio = ?4 "
          "LIMIT 1001"),
      learnt_(database.connection()) {}

LookupResult CellLookup::find(const CellQuery& query) {
    LookupResult result;
    cells_.bind(1, query.mcc).bind(2, query.mnc).bind(3, query.area).bind(4, query.cell);
    while (cells_.step()) {
        CellHit hit;
        // The WHERE clause has fixed the identity, so it is copied from the query; only the radio
        // and the measured values come from the row.
        hit.row = {cells_.text(0),    query.mcc,         query.mnc,        query.area,
                   query.cell,        cells_.real(1),    cells_.real(2),   cells_.integer(3),
                   cells_.integer(4), cells_.integer(5), cells_.integer(6)};
        // The statement has no parameter for the radio, so a query that names one drops the other
        // radios' rows here.
        if (!query.radio.empty() && hit.row.radio != query.radio) {
            continue;
        }
        hit.source = cells_.text(7);
        hit.credit = storedCredit(cells_, 8, hit.source);
        hit.dataDay = cells_.isNull(10) ? std::string() : cells_.text(10);
        hit.sample = isSampleSource(hit.source);
        result.cells.push_back(std::move(hit));
    }
    // SQLite refuses new bindings on a statement that was stepped and not reset, so the next find
    // depends on this.
    cells_.reset();
    result.learnt = learnt_.find(query.mcc, query.mnc, query.area, query.cell);
    if (!query.radio.empty()) {
        std::erase_if(result.learnt,
                      [&query](const LearntHit& hit) { return hit.radio != query.radio; });
    }
    // A single hit of either kind ends the search, which leaves area, areas and rough empty.
    if (!result.cells.empty() || !result.learnt.empty()) {
        return result;
    }
    for (AreaEstimate& estimate : areas_.find({query.mcc, query.mnc, query.area}, query.radio)) {
        // The reach must be set before the estimate is moved into one of the two lists.
        estimate.reachMetres = medianReach(query, estimate.radios.front());
        (isTooRough(estimate) ? result.rough : result.areas).push_back(std::move(estimate));
    }
    // Takes over the order in which the estimates were found; rough ones never become the area.
    if (!result.areas.empty()) {
        result.area = result.areas.front();
    }
    return result;
}

// An unknown cell of the area reaches as far as its neighbours of the radio do.
double CellLookup::medianReach(const CellQuery& query, const std::string& radio) {
    std::vector<double> ranges;
    areaRanges_.bind(1, query.mcc).bind(2, query.mnc).bind(3, query.area).bind(4, radio);
    while (areaRanges_.step()) {
        ranges.push_back(areaRanges_.real(0));
    }
    areaRanges_.reset();
    // With no rows, middle would be the end iterator and must not be read.
    if (ranges.empty()) {
        return 0;
    }
    // The upper median: ranges 100, 200, 300 and 900 give index 2, so 300, and the outlier has no
    // pull. nth_element places just that one value, without a full sort.
    const auto middle = ranges.begin() + static_cast<std::ptrdiff_t>(ranges.size() / 2);
    std::nth_element(ranges.begin(), middle, ranges.end());
    return *middle;
}

LookupResult CellLookup::findWithSites(const CellQuery& query, int gnbBits) {
    LookupResult result = find(query);
    for (CellHit& hit : result.cells) {
        hit.site = sites_.find(hit.row, gnbBits);
    }
    for (LearntHit& hit : result.learnt) {
        // A learnt hit is first turned into a cell row under the query's identity, because the
        // site lookup works on rows.
        hit.site = sites_.find(learntAsHit(hit, query).row, gnbBits);
    }
    return result;
}

bool isKnownRadio(std::string_view radio) {
    return radio == "GSM" || radio == "UMTS" || radio == "LTE" || radio == "NR" || radio == kCdma;
}

bool isSampleSource(std::string_view name) {
    return name == kSampleDataName;
}

}  // namespace cellspot::celldb
