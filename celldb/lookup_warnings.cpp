/*
 * Works out why a lookup's answer may mislead and words each reason in Chinese and English under a
 * code. lookupWarnings runs the checks one after another, and they append to one vector, so the
 * order of the calls is the order of the warnings. Findings about several cells are merged into
 * one warning of each kind; value_out_of_range is the code that can repeat. The current time comes
 * in with the context rather than from a clock, so equal input gives equal warnings.
 * warningsToJson then turns the list into an array for scripts.
 */
#include "lookup_warnings.h"

#include <algorithm>
#include <cmath>

#include "celldb/data_age.h"
#include "celldb/learnt_trust.h"
#include "operators/network_operator.h"

namespace cellspot::celldb {
namespace {

// One sample among the cells or the accepted or refused estimates is enough to mark the whole
// answer. Learnt hits are not consulted.
bool anySample(const LookupResult& result) {
    return std::ranges::any_of(result.cells, [](const CellHit& hit) { return hit.sample; }) ||
           std::ranges::any_of(result.areas, [](const AreaEstimate& a) { return a.sample; }) ||
           std::ranges::any_of(result.rough, [](const AreaEstimate& a) { return a.sample; });
}

// Rounds to the nearest whole kilometre: 1499 m gives "1" and 1500 m gives "2".
std::string kilometres(double metres) {
    return std::to_string(std::lround(metres / 1000));
}

// Gathers the worst figure of each kind over all hits first and words the warnings afterwards. The
// figures may come from different hits: one row can supply the age and another the sample count.
void addDataWarnings(const LookupResult& result, long long now,
                     std::vector<LookupWarning>& warnings) {
    // Empty means that no hit raised this doubt, which a plain 0 could not tell from a real
    // figure.
    std::optional<int> staleDataDays;
    std::optional<int> oldCellYears;
    std::optional<std::int64_t> fewSamples;
    for (const CellHit& hit : result.cells) {
        if (const auto days = staleDays(hit.dataDay, hit.sample, now)) {
            // The oldest data counts: hits 40 and 90 days old give one warning that says 90.
            staleDataDays = std::max(staleDataDays.value_or(0), *days);
        }
        const CellDoubt doubt = cellDoubt(hit.row.updated, hit.row.samples, hit.sample, now);
        if (doubt.updatedYearsAgo) {
            oldCellYears = std::max(oldCellYears.value_or(0), *doubt.updatedYearsAgo);
        }
        if (doubt.fewSamples) {
            // Here the smallest count is the worst, so the search starts from the threshold and
            // goes down. Starting from 0, as the two maxima do, would always report 0. Flagged
            // counts of 3 and 1 give 1.
            fewSamples = std::min(fewSamples.value_or(kFewSamples), *doubt.fewSamples);
        }
    }
    if (staleDataDays) {
        const std::string days = std::to_string(*staleDataDays);
        warnings.push_back(
            {"data_old", "数据已有 " + days + " 天未更新", "the data is " + days + " days old"});
    }
    if (oldCellYears) {
        const std::string years = std::to_string(*oldCellYears);
        warnings.push_back(
            {"cell_old", "该基站 " + years + " 年前最后更新，可能已迁移",
             "the cell was last updated " + years + " years ago and may have moved"});
    }
    if (fewSamples) {
        const std::string count = std::to_string(*fewSamples);
        warnings.push_back(
            {"few_samples", "位置仅依据 " + count + " 个样本",
             "the position rests on only " + count + (*fewSamples == 1 ? " sample" : " samples")});
    }
}

void addAreaWarnings(const LookupResult& result, std::vector<LookupWarning>& warnings) {
    // Tested apart from the refused estimates below, so one answer can carry both warnings, for
    // instance when one radio's cells lie close together and another's do not.
    if (result.area) {
        warnings.push_back({"area_estimate",
                            "未找到该基站；这是同一区域已知基站的中心，不是基站位置",
                            "the cell is unknown; this is the centre of its area's known "
                            "cells, not the cell's position"});
    }
    if (!result.rough.empty()) {
        // With several refused estimates the first one speaks for all; the JSON answer lists each
        // of them.
        const AreaEstimate& rough = result.rough.front();
        const std::string km = kilometres(rough.spreadMetres);
        warnings.push_back(
            {"rough_estimate",
             "同一区域的 " + rough.radios.front() + " 基站分布超过 " + km + " 公里，无法估计位置",
             "the area's " + rough.radios.front() + " cells spread over " + km +
                 " km: too rough to place the cell"});
    }
}

}  // namespace

std::vector<LookupWarning> lookupWarnings(const CellQuery& query, const LookupResult& result,
                                          const WarningContext& context) {
    std::vector<LookupWarning> warnings;
    if (anySample(result)) {
        warnings.push_back(
            {"sample_data", "示例数据，不是真实基站", "sample data, not a real cell"});
    }
    addDataWarnings(result, context.now, warnings);
    // An empty text from choiceMismatch means that the picked operator fits the MNC. A text that
    // is not empty is itself the Chinese wording, and the English is put together here.
    if (!context.pickedOperator.empty() &&
        !operators::choiceMismatch(context.pickedOperator, query.mcc, query.mnc).empty()) {
        const std::string owner = operators::operatorOf(query.mcc, query.mnc).name;
        warnings.push_back({"operator_mismatch",
                            operators::choiceMismatch(context.pickedOperator, query.mcc, query.mnc),
                            "MNC " + std::to_string(query.mnc) + " is " + owner + "'s, not " +
                                context.pickedOperator + "'s"});
    }
    addAreaWarnings(result, warnings);
    for (const LearntHit& hit : result.learnt) {
        if (const auto apart = dumpConflictMetres(hit, result.cells)) {
            const std::string km = kilometres(*apart);
            warnings.push_back({"sources_conflict", "本机测量的位置与公开数据相距 " + km + " 公里",
                                "measured here " + km + " km from where the public data has it"});
            // One conflict is enough to make the point, so the first learnt cell in conflict
            // supplies the distance and the rest are passed over.
            break;
        }
    }
    // Each value out of range gets its own warning, since each text names a different problem.
    for (const RangeProblem& problem : context.outOfRange) {
        warnings.push_back(
            {"value_out_of_range", describeInChinese(problem), describeInEnglish(problem)});
    }
    return warnings;
}

nlohmann::json warningsToJson(const std::vector<LookupWarning>& warnings) {
    // Without this an empty list would come out as null, and scripts could not loop over it.
    nlohmann::json json = nlohmann::json::array();
    for (const LookupWarning& warning : warnings) {
        json.push_back({{"code", warning.code}, {"zh", warning.chinese}, {"en", warning.english}});
    }
    return json;
}

}  // namespace cellspot::celldb
