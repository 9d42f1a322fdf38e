/*
 * Turns a finished lookup into indented text for a person. printLookup writes a header with the
 * query and its operator, then the dump's cells, the learnt cells, the area estimates that give a
 * position and those too spread out to give one, in that order. The helpers before it build a
 * piece of a line or write whole lines to the stream. No state is kept between calls: the present
 * time, the finders and the gNB ID length are all passed in.
 */
#include "lookup_text.h"

#include <array>
#include <cmath>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "bands/radio_band.h"
#include "celldb/data_credit.h"
#include "celldb/learnt_trust.h"
#include "celldb/lookup_json.h"
#include "celldb/site_lookup.h"
#include "celldb/station_split.h"
#include "cli/street_lines.h"
#include "core/dates.h"
#include "core/plural.h"
#include "core/printable.h"
#include "geo/coordinates.h"
#include "operators/network_operator.h"
#include "places/place.h"

namespace cellspot::cli {
namespace {

// Takes WGS-84 and gives the same point in all three systems, so callers must not convert
// beforehand. The binding names rely on the order in which inEverySystem returns them.
std::string formatPosition(geo::LatLon wgs) {
    const auto [wgs84, gcj, bd] = geo::inEverySystem(wgs);
    std::array<char, 160> text{};
    // Six decimals are about 0.1 m of latitude. With latitudes within 90 and longitudes within 180
    // degrees the longest line is 90 characters, so the 160-byte buffer holds it; snprintf would
    // cut a longer one short.
    std::snprintf(text.data(), text.size(), "WGS-84 %.6f,%.6f  GCJ-02 %.6f,%.6f  BD-09 %.6f,%.6f",
                  wgs84.lat, wgs84.lon, gcj.lat, gcj.lon, bd.lat, bd.lon);
    return text.data();
}

// "浙江省 杭州市", or why there is no name.
std::string placeText(const places::PlaceFinder* finder, geo::LatLon point) {
    // A null finder means there is no place data at hand, which is told apart from a finder that
    // knows no place at the point.
    if (finder == nullptr) {
        return "unknown (no place data)";
    }
    const auto place = finder->find(point.lat, point.lon);
    return place ? placeLine(*place) : "none (at sea or off the map's land)";
}

// "OpenCellID, CC BY-SA 4.0, of 2026-12-12", with a warning when the data is old.
std::string creditText(const celldb::CellHit& hit, celldb::Freshening freshening, long long now) {
    const std::string credit = celldb::creditLine(hit.credit);
    std::string text = escapeControls(credit.empty() ? "from an unknown provider" : credit);
    if (!hit.dataDay.empty()) {
        text += ", of " + escapeControls(hit.dataDay);
        // staleDays decides what counts as old; an empty result leaves the day without a warning,
        // and with no day the age is not asked for at all.
        if (const auto age = celldb::staleDays(hit.dataDay, hit.sample, now)) {
            text +=
                " (" + std::to_string(*age) + " days old: " + celldb::staleAdvice(freshening) + ")";
        }
    }
    return text;
}

// "site eNodeB 123456 at ..., 3 known cells", and with everyCell a line for each.
void printSite(const celldb::Site& site, bool everyCell, std::ostream& out) {
    out << "      site " << site.kind << ' ' << site.id << " at " << formatPosition(site.position)
        << ", " << counted(std::ssize(site.cells), "known cell")
        << (site.scattered ? " (some far from the rest: left out of the site's position)" : "")
        << '\n';
    if (!everyCell) {
        return;
    }
    for (const celldb::SiteCell& cell : site.cells) {
        // Local numbers under an eNodeB are called sectors, under other kinds of site cells.
        out << "        " << (site.kind == "eNodeB" ? "sector " : "cell ") << cell.local << " ("
            << cell.cell << ")  " << formatPosition(cell.position) << ", range " << cell.rangeMetres
            << " m, " << std::lround(cell.fromSiteMetres) << " m from the site"
            << (cell.far ? ", far" : "") << '\n';
    }
}

// "      doubtful: last updated 12 years ago, from 2 samples", or nothing.
void printDoubt(const celldb::CellHit& hit, long long now, std::ostream& out) {
    const celldb::CellDoubt doubt =
        celldb::cellDoubt(hit.row.updated, hit.row.samples, hit.sample, now);
    if (!doubt.updatedYearsAgo && !doubt.fewSamples) {
        return;
    }
    out << "      doubtful position:";
    if (doubt.updatedYearsAgo) {
        // The semicolon joins the two reasons, so it is written only when the sample count
        // follows: "may have moved; it rests on only 2 samples".
        out << " the cell was last updated " << *doubt.updatedYearsAgo
            << " years ago and may have moved" << (doubt.fewSamples ? ";" : "");
    }
    if (doubt.fewSamples) {
        out << " it rests on only " << counted(*doubt.fewSamples, "sample");
    }
    out << '\n';
}

// "中国移动 (460-00)", "德国 T-Mobile(Telekom) (262-01)"; an operator the tables do not know
// is "unknown (460-99, 中国)" in the line's own language, its country named as the data has it.
std::string operatorText(const operators::NetworkOperator& network) {
    if (network.name.empty()) {
        return "unknown (" + network.code +
               (network.country.empty() ? "" : ", " + network.country) + ")";
    }
    return network.label();
}

// What one radio calls its area: TAC for LTE and NR, else what the labels say.
std::string_view radioAreaName(std::string_view radio, std::string_view labelled) {
    // For example an LTE estimate under the label LAC says TAC, a GSM one under TAC says LAC, and
    // a CDMA one under NID keeps NID.
    return radio == "LTE" || radio == "NR" ? "TAC" : labelled == "TAC" ? "LAC" : labelled;
}

// LTE and NR call their areas TAC; GSM and UMTS keep LAC, and CDMA its NID.
std::string_view areaLabel(const celldb::IdentityLabels& labels,
                           const celldb::LookupResult& result) {
    // Radios are gathered from every part of the answer, estimates included, since one GSM hit
    // among LTE ones is enough to keep the label as it was.
    std::vector<std::string> radios;
    for (const celldb::CellHit& hit : result.cells) {
        radios.push_back(hit.row.radio);
    }
    for (const celldb::LearntHit& hit : result.learnt) {
        radios.push_back(hit.radio);
    }
    for (const auto* estimates : {&result.areas, &result.rough}) {
        for (const celldb::AreaEstimate& area : *estimates) {
            // front() needs a non-empty radios list; an estimate is judged by its first radio
            // alone, here as in printLookup's lines.
            radios.push_back(area.radios.front());
        }
    }
    // all_of is true for an empty list, so without the first test a lookup that found nothing
    // would turn LAC into TAC.
    const bool tracking = !radios.empty() && std::ranges::all_of(radios, [](const auto& radio) {
        return radio == "LTE" || radio == "NR";
    });
    return labels.area == "LAC" && tracking ? "TAC" : labels.area;
}

}  // namespace

// The sections do not exclude each other: each list is printed if it has entries and is passed
// over when empty. finder may be null, which placeText puts into words.
void printLookup(const celldb::CellQuery& query, const celldb::LookupResult& result, int gnbBits,
                 bool everySiteCell, const places::PlaceFinder* finder,
                 const streets::StreetFinder& streets, celldb::Freshening freshening, long long now,
                 std::ostream& out) {
    // Shared by dump rows and learnt cells, which hand on their range as the accuracy. When
    // streetLine has no answer, no line is written.
    const auto printStreet = [&streets, &out](geo::LatLon at, double accuracyMetres) {
        if (const auto line = streetLine(streets, at, accuracyMetres)) {
            out << "      " << *line << '\n';
        }
    };
    const celldb::IdentityLabels labels = celldb::labelsFor(query, result);
    // One label for the whole answer, used in the header; the estimates below pass it through
    // radioAreaName to suit their own radio.
    const std::string_view areaName = areaLabel(labels, result);
    out << "MCC " << query.mcc << ", " << labels.mnc << ' ' << query.mnc << ", " << areaName << ' '
        << query.area << ", " << labels.cell << ' ' << query.cell << '\n'
        << "  operator " << operatorText(celldb::networkOf(query, result)) << '\n';
    for (const celldb::CellHit& hit : result.cells) {
        // Texts from the database file are shown, never obeyed, by the terminal.
        out << "  " << escapeControls(hit.row.radio) << "  "
            << formatPosition({hit.row.lat, hit.row.lon}) << '\n'
            << "      range " << hit.row.range << " m, " << counted(hit.row.samples, "sample")
            << ", updated " << formatUtcDate(hit.row.updated) << ", source "
            << escapeControls(hit.source) << (hit.sample ? " [SAMPLE DATA, not a real cell]" : "")
            << '\n'
            << "      data " << creditText(hit, freshening, now) << '\n';
        printDoubt(hit, now, out);
        out << "      place " << placeText(finder, {hit.row.lat, hit.row.lon}) << '\n';
        printStreet({hit.row.lat, hit.row.lon}, static_cast<double>(hit.row.range));
        // The line is left out when there is no split. For NR the assumed gNB ID length is printed
        // too, as another length moves the border between station and cell: of NR's 36 bits, a
        // 24-bit gNB ID leaves 12 for the cell and a 32-bit one only 4.
        if (const auto split = celldb::splitStation(hit.row.radio, hit.row.cell, gnbBits)) {
            out << "      " << split->stationName << ' ' << split->station << ", "
                << split->localName << ' ' << split->local;
            if (hit.row.radio == "NR") {
                out << " (" << gnbBits << "-bit gNB ID)";
            }
            out << '\n';
        }
        if (hit.site) {
            printSite(*hit.site, everySiteCell, out);
        }
    }
    for (const celldb::LearntHit& hit : result.learnt) {
        const celldb::LearntCell& cell = hit.cell;
        // firstMs and lastMs are milliseconds while formatUtcDate takes seconds, hence the
        // division by 1000. The cast drops the range's fraction, so 149.9 m reads 149 m.
        out << "  " << escapeControls(hit.radio) << "  measured here, "
            << counted(cell.observations, "time") << "  " << formatPosition(cell.centre) << '\n'
            << "      range " << static_cast<std::int64_t>(cell.rangeMetres) << " m, learnt from "
            << "your own observations of " << formatUtcDate(cell.firstMs / 1000) << " to "
            << formatUtcDate(cell.lastMs / 1000)
            << (cell.moved ? " (it moved: earlier observations left out)" : "") << '\n';
        for (const bands::BandMatch& band : celldb::measuredBands(hit)) {
            out << "      channel " << *cell.arfcn << ": " << bands::describeInEnglish(band)
                << '\n';
        }
        if (cell.antenna) {
            out << "      antenna " << formatPosition(*cell.antenna) << '\n';
        }
        if (const auto apart = celldb::distanceToDump(hit, result.cells)) {
            out << "      " << static_cast<std::int64_t>(*apart) << " m from the dump's row\n";
        }
        // Where it is and which site it belongs to, as a dump's row says.
        out << "      place " << placeText(finder, cell.centre) << '\n';
        printStreet(cell.centre, cell.rangeMetres);
        // Learnt cells are brought into the shape of a dump row first, so the same splitStation
        // call serves both.
        const celldb::CellRow row = celldb::learntAsHit(hit, query).row;
        if (const auto split = celldb::splitStation(row.radio, row.cell, gnbBits)) {
            out << "      " << split->stationName << ' ' << split->station << ", "
                << split->localName << ' ' << split->local << '\n';
        }
        if (hit.site) {
            printSite(*hit.site, everySiteCell, out);
        }
    }
    for (const celldb::AreaEstimate& area : result.areas) {
        out << "  cell not found. " << escapeControls(area.radios.front())
            << " AREA ESTIMATE (not the cell's position) from "
            << counted(area.cellCount, "known cell") << " of "
            << radioAreaName(area.radios.front(), areaName) << ' ' << query.area << ":\n"
            << "      " << formatPosition(area.centre) << '\n'
            << "      spread " << static_cast<std::int64_t>(area.spreadMetres) << " m"
            << (area.sample ? " [SAMPLE DATA]" : "") << '\n'
            << "      area estimate's place " << placeText(finder, area.centre) << '\n';
        // Only whether a street line exists matters here. Its text is dropped for a fixed line,
        // because an estimate is not the cell's position and a street name would claim too much.
        if (streetLine(streets, area.centre, 0)) {
            out << "      " << kEstimateStreetLine << '\n';
        }
    }
    for (const celldb::AreaEstimate& area : result.rough) {
        // The spread is rounded to whole kilometres: 12600 m reads 13 km. No centre is printed, as
        // these estimates are too scattered to stand for the cell.
        out << "  cell not found, and no " << escapeControls(area.radios.front())
            << " area estimate: the area's " << area.cellCount << " known cells spread over "
            << std::lround(area.spreadMetres / 1000) << " km, too far apart to place the cell\n";
    }
}

}  // namespace cellspot::cli
