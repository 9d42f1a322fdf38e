#pragma once

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <memory>
#include <string_view>
#include <vector>

#include "celldb/cell_row.h"

// Puts the rows of a dump into the cells table's key order before they are written, so
// the B-tree is walked once from start to end instead of at random: random order costs
// a page read and write per row once the table outgrows the page cache. Rows of one key
// are folded into the one the importer keeps as they meet, so only distinct rows are
// held or spilled. Rows beyond the memory budget are sorted in runs, kept in unnamed
// temporary files and merged; past kMaxRuns runs, the runs are merged into one.
namespace cellspot::celldb {

// A row in 72 bytes. The key (mcc, mnc, area, cell, radio as the table sorts them) is
// packed into two words that compare in the table's order.
struct PackedRow {
    std::uint64_t high = 0;  // mcc (10 bits), mnc (16), area (32)
    std::uint64_t low = 0;   // cell (36 bits), radio (3: its index in key order)
    std::int64_t range = 0;
    std::int64_t samples = 0;
    std::int64_t created = 0;
    std::int64_t updated = 0;
    double lon = 0;
    double lat = 0;
    // Rows of the same key folded into this one, and how many of them were newer than
    // every row of the key read before them (a write one by one would have replaced).
    std::uint32_t repeats = 0;
    std::uint32_t raises = 0;

    [[nodiscard]] std::int64_t mcc() const { return static_cast<std::int64_t>(high >> 48); }
    [[nodiscard]] std::int64_t net() const {
        return static_cast<std::int64_t>((high >> 32) & 0xFFFF);
    }
    [[nodiscard]] std::int64_t area() const {
        return static_cast<std::int64_t>(high & 0xFFFF'FFFF);
    }
    [[nodiscard]] std::int64_t cell() const { return static_cast<std::int64_t>(low >> 3); }
    [[nodiscard]] std::string_view radio() const;
    [[nodiscard]] bool sameKey(const PackedRow& other) const {
        return high == other.high && low == other.low;
    }
};

// Packs a row as parseCellRow makes it (fields within their ranges).
[[nodiscard]] PackedRow packRow(const CellRow& row);

class RowSorter {
  public:
    // memoryBytes bounds the rows held in memory; spills go to spillFolder.
    RowSorter(std::size_t memoryBytes, std::filesystem::path spillFolder);

    void add(const CellRow& row);
    // Rows added, repeated keys included.
    [[nodiscard]] std::uint64_t size() const { return added_; }
    // The most bytes the temporary files held at one time.
    [[nodiscard]] std::uint64_t peakSpillBytes() const { return peakSpillBytes_; }
    // Seconds spent sorting, folding and spilling, merging excepted.
    [[nodiscard]] double sortSeconds() const { return sortSeconds_; }

    // Hands one row per key to visit, in key order: of the rows added with that key, the
    // newest (by "updated"), the first added among equally new ones, with the count of
    // the others. Once only. Throws std::runtime_error when a temporary file fails.
    void forEachInKeyOrder(const std::function<void(const PackedRow&)>& visit);

    static constexpr std::size_t kMaxRuns = 16;

  private:
    struct FileCloser {
        void operator()(std::FILE* file) const {
            std::fclose(file);  // NOLINT(cppcoreguidelines-owning-memory): the deleter owns it
        }
    };
    using SpillFile = std::unique_ptr<std::FILE, FileCloser>;
    struct Run {
        SpillFile file;
        std::uint64_t bytes = 0;
    };

    void sortAndFold();
    void spill();
    void mergeRuns();
    void merge(std::vector<std::size_t> order, const std::function<void(const PackedRow&)>& visit);

    std::size_t maxRowsInMemory_;
    std::filesystem::path spillFolder_;
    std::vector<PackedRow> rows_;
    std::size_t sortedRows_ = 0;  // rows_ up to here are sorted and folded
    std::vector<Run> runs_;
    std::uint64_t added_ = 0;
    std::uint64_t spillBytes_ = 0;
    std::uint64_t peakSpillBytes_ = 0;
    double sortSeconds_ = 0;
};

}  // namespace cellspot::celldb
