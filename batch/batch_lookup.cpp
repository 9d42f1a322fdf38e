#include "batch_lookup.h"

#include <future>
#include <vector>

#include "celldb/dump_reader.h"
#include "celldb/learnt_trust.h"

namespace cellspot::batch {
namespace {

constexpr std::uint64_t kProgressEvery = 16384;

constexpr std::size_t kChunkRows = 4096;

using Chunk = std::vector<BatchResult>;

void lookUp(BatchResult& result, const RowFinder& find) {
    celldb::LookupResult found = find(result.query->query);
    for (celldb::CellHit& hit : found.cells) {
        if (result.query->radio.empty() || hit.row.radio == result.query->radio) {
            result.status = BatchStatus::Found;
            result.hit = std::move(hit);
            return;
        }
    }
    // A cell the dumps lack but the user's own observations know answers as they place it.
    if (const celldb::LearntHit* learnt =
            celldb::answeringLearnt(found, result.query->radio, 1)) {
        result.status = BatchStatus::Found;
        result.hit = celldb::learntAsHit(*learnt, result.query->query);
        return;
    }
    if (found.area) {
        result.status = BatchStatus::AreaEstimate;
        result.area = std::move(found.area);
    }
}

void lookUpChunk(Chunk& chunk, const RowFinder& find) {
    for (BatchResult& result : chunk) {
        if (result.status != BatchStatus::Malformed) {
            lookUp(result, find);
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
    const std::function<void(std::uint64_t)>& progress) {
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
        lookingUp = std::async(std::launch::async, [&find, chunk = std::move(chunk)]() mutable {
            lookUpChunk(chunk, find);
            return std::move(chunk);
        });
    }
    writer.end();
    return summary;
}

}  // namespace cellspot::batch
