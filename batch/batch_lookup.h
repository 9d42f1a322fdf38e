#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <variant>

#include "batch/batch_writer.h"
#include "celldb/dump_reader.h"

// Looks up every row of a batch file as it streams past and writes each answer at once.
namespace cellspot::batch {

struct BatchSummary {
    std::uint64_t rows = 0;
    std::uint64_t found = 0;
    std::uint64_t areaEstimates = 0;
    std::uint64_t unknown = 0;
    std::uint64_t malformed = 0;
};

using RowFinder = std::function<celldb::LookupResult(const celldb::CellQuery&)>;

// The summary, or why the file cannot be read as a batch (its header). The reader bounds
// the memory a line may take, whatever the file. find is called from one other thread,
// one call at a time, so reading and writing overlap the lookups. progress is called now
// and then with the rows done so far. now (Unix seconds) tells how old the data is for the
// rows' warnings; 0 leaves age unjudged. A row with a value no network uses is not looked
// up: it is unknown, with the value named.
[[nodiscard]] std::variant<BatchSummary, std::string> lookUpBatch(
    celldb::DumpReader& in, const RowFinder& find, BatchWriter& writer,
    const std::function<void(std::uint64_t)>& progress = {}, long long now = 0);

}  // namespace cellspot::batch
