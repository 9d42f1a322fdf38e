#include "batch_lookup.h"

#include <cmath>
#include <future>
#include <vector>

#include "celldb/dump_reader.h"
#include "celldb/identity_range.h"
#include "celldb/learnt_trust.h"
#include "operators/operator_alias.h"

namespace cellspot::batch {
namespace {

constexpr std::uint64_t kProgressEvery = 16384;

constexpr std::size_t kChunkRows = 4096;

using Chunk = std::vector<BatchResult>;

// Why an area estimate was refused: "the area's LTE cells spread over 120 km: too rough".
std::string roughReason(const celldb::AreaEstimate& estimate) {
    return "the area's " + estimate.radios.front() + " cells spread over " +
           std::to_string(std::lround(estimate.spreadMetres / 1000)) +
           " km: too rough to place the cell";
}

// The row's operator as the window's choice; empty, with the reason said, for a text that
// names no operator.
std::string pickedOperator(BatchResult& result) {
    const std::string& text = result.query->operatorName;
    if (text.empty()) {
        return {};
    }
    if (auto choice = operators::operatorChoice(text)) {
        return *choice;
    }
    result.reason = "operator \"" + text + "\" is unknown; expected " +
                    std::string(operators::knownOperatorNames());
    return {};
}

void lookUp(BatchResult& result, const RowFinder& find, long long now) {
    celldb::CellQuery query = result.query->query;
    // A row's radio keeps its own numbering of areas apart from the other radios'.
    if (celldb::isKnownRadio(result.query->radio)) {
        query.radio = result.query->radio;
    }
    celldb::WarningContext context{now, pickedOperator(result)};
    context.outOfRange = celldb::outOfRange(query, context.pickedOperator);
    if (!context.outOfRange.empty()) {
        result.reason = celldb::describeInEnglish(context.outOfRange.front());
        result.warnings = celldb::lookupWarnings(query, {}, context);
        return;
    }
    celldb::LookupResult found = find(query);
    result.warnings = celldb::lookupWarnings(query, found, context);
    for (celldb::CellHit& hit : found.cells) {
        if (result.query->radio.empty() || hit.row.radio == result.query->radio) {
            result.status = BatchStatus::Found;
            result.hit = std::move(hit);
            return;
        }
    }
    // A cell the dumps lack but the user's own observations know answers as they place it.
    if (const celldb::LearntHit* learnt = celldb::answeringLearnt(found, result.query->radio, 1)) {
        result.status = BatchStatus::Found;
        result.hit = celldb::learntAsHit(*learnt, result.query->query);
        return;
    }
    if (found.area) {
        result.status = BatchStatus::AreaEstimate;
        result.area = std::move(found.area);
    } else if (!found.rough.empty()) {
        result.reason = roughReason(found.rough.front());
    }
}

void lookUpChunk(Chunk& chunk, const RowFinder& find, long long now) {
    for (BatchResult& result : chunk) {
        if (result.status != BatchStatus::Malformed) {
            lookUp(result, find, now);
        }
    }
}

// The next rows of the file, parsed but not yet looked up; empty at the end.
Chunk readChunk(celldb::DumpReader& in, const BatchColumns& columns) {
    Chunk chunk;
    chunk.reserve(kChunkRows);
    while (chunk.size() < kChunkRows) {
        const auto line = in.nextLine();
        if (!line) {
            break;
        }
        if (line->empty() || *line == "\r") {
            continue;
        }
        const std::uint64_t firstLine = in.lineNumber();
        std::string record(*line);
        // A quoted field may hold line breaks: the record goes on to where it closes.
        while (insideQuotes(record) && record.size() <= celldb::kMaxLineLength) {
            const auto more = in.nextLine();
            if (!more) {
                break;
            }
            record.append("\n").append(*more);
        }
        auto row = record.size() > celldb::kMaxLineLength
                       ? std::variant<BatchQuery, std::string>(std::string("line too long"))
                       : readRow(record, columns);
        BatchResult& result = chunk.emplace_back();
        result.line = firstLine;
        if (auto* reason = std::get_if<std::string>(&row)) {
            result.status = BatchStatus::Malformed;
            result.reason = std::move(*reason);
        } else {
            result.query = std::move(std::get<BatchQuery>(row));
        }
    }
    return chunk;
}

void count(const BatchResult& result, BatchSummary& summary) {
    ++summary.rows;
    switch (result.status) {
        case BatchStatus::Found:
            ++summary.found;
            break;
        case BatchStatus::AreaEstimate:
            ++summary.areaEstimates;
            break;
        case BatchStatus::Unknown:
            ++summary.unknown;
            break;
        case BatchStatus::Malformed:
            ++summary.malformed;
            break;
    }
}

}  // namespace

std::variant<BatchSummary, std::string> lookUpBatch(
    celldb::DumpReader& in, const RowFinder& find, BatchWriter& writer,
    const std::function<void(std::uint64_t)>& progress, long long now) {
    const auto first = in.nextLine();
    if (!first) {
        return std::string("the file is empty: it needs a header naming mnc, lac and cellid");
    }
    const auto header = readHeader(*first);
    if (const auto* error = std::get_if<std::string>(&header)) {
        return *error;
    }
    const auto& columns = std::get<BatchColumns>(header);
    BatchSummary summary;
    writer.begin();
    // Two stages on two threads: this one reads, parses and writes chunks in order while
    // the other looks up the chunk before.
    std::future<Chunk> lookingUp;
    const auto writeChunk = [&](const Chunk& chunk) {
        for (const BatchResult& result : chunk) {
            writer.write(result);
            count(result, summary);
            if (progress && summary.rows % kProgressEvery == 0) {
                progress(summary.rows);
            }
        }
    };
    while (true) {
        Chunk chunk = readChunk(in, columns);
        if (lookingUp.valid()) {
            writeChunk(lookingUp.get());
        }
        if (chunk.empty()) {
            break;
        }
        lookingUp =
            std::async(std::launch::async, [&find, now, chunk = std::move(chunk)]() mutable {
                lookUpChunk(chunk, find, now);
                return std::move(chunk);
            });
    }
    writer.end();
    return summary;
}

}  // namespace cellspot::batch
