#pragma once

#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <vector>

#include "celldb/cell_lookup.h"
#include "celldb/identity_range.h"

// What a lookup's answer should not be taken for, as stable codes that scripts test and
// texts in Chinese and English that people read.
namespace cellspot::celldb {

struct LookupWarning {
    std::string_view code;  // sample_data, data_old, cell_old, few_samples, operator_mismatch,
                            // area_estimate, rough_estimate, sources_conflict, value_out_of_range
    std::string chinese;
    std::string english;
};

// What the answer rests on besides the result itself.
struct WarningContext {
    long long now = 0;                       // Unix seconds, for how old the data is
    std::string pickedOperator{};            // 移动, 联通 or 电信 when one was named
    std::vector<RangeProblem> outOfRange{};  // values no network uses
};

// Every warning the answer carries, in the order of the codes above.
[[nodiscard]] std::vector<LookupWarning> lookupWarnings(const CellQuery& query,
                                                        const LookupResult& result,
                                                        const WarningContext& context);

// [{"code", "zh", "en"}, ...]; an empty array when nothing is doubtful.
[[nodiscard]] nlohmann::json warningsToJson(const std::vector<LookupWarning>& warnings);

}  // namespace cellspot::celldb
