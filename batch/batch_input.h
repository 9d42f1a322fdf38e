#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "celldb/cell_lookup.h"

// The rows of a batch lookup file: CSV whose header names the columns mnc, lac and
// cellid, and optionally mcc, radio and operator, in any order and any letter case.
namespace cellspot::batch {

struct BatchColumns {
    std::size_t mnc = 0;
    std::size_t lac = 0;
    std::size_t cellId = 0;
    std::optional<std::size_t> mcc;
    std::optional<std::size_t> radio;
    std::optional<std::size_t> operatorName;
};

// The columns a header names, or why it is no batch header.
[[nodiscard]] std::variant<BatchColumns, std::string> readHeader(std::string_view line);

struct BatchQuery {
    celldb::CellQuery query;
    std::string radio;         // GSM, UMTS, LTE, NR or CDMA as given; empty for any
    std::string operatorName;  // as given; empty for the default
};

// One data row, or why it cannot be looked up ("cellid \"12.5\": 带有小数部分…").
[[nodiscard]] std::variant<BatchQuery, std::string> readRow(std::string_view line,
                                                            const BatchColumns& columns);

// The fields of one CSV line: commas separate, double quotes may enclose a field.
[[nodiscard]] std::vector<std::string> splitCsv(std::string_view line);

// Whether a record so far leaves a quoted field open: its next line belongs to it.
[[nodiscard]] bool insideQuotes(std::string_view record);

}  // namespace cellspot::batch
