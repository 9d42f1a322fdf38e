#pragma once

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <memory>
#include <vector>

#include "celldb/cell_row.h"

// Puts the rows of a dump into the cells table's key order before they are written, so
// the B-tree is walked once from start to end instead of at random: random order costs
// a page read and write per row once the table outgrows the page cache. Rows beyond the
// memory budget are sorted in runs, kept in unnamed temporary files and merged.
namespace cellspot::celldb {

// A row in 80 bytes, with its place in the input so equal keys keep their input order.
struct PackedRow {
    std::int64_t area = 0;
    std::int64_t cell = 0;
    std::int64_t range = 0;
    std::int64_t samples = 0;
    std::int64_t created = 0;
    std::int64_t updated = 0;
    double lon = 0;
    double lat = 0;
    std::uint64_t sequence = 0;
    std::int32_t net = 0;
    std::int16_t mcc = 0;
    std::uint8_t radio = 0;  // index into the radios in key order
};

class RowSorter {
  public:
    // memoryBytes bounds the rows held in memory; spills go to spillFolder.
    RowSorter(std::size_t memoryBytes, std::filesystem::path spillFolder);

    void add(const CellRow& row);
    [[nodiscard]] std::uint64_t size() const { return added_; }

    // Hands every row to visit in key order (mcc, mnc, area, cell, radio as the table
    // sorts them), rows with equal keys in the order they were added. Once only.
    void forEachInKeyOrder(const std::function<void(const CellRow&)>& visit);

  private:
    struct FileCloser {
        void operator()(std::FILE* file) const {
            std::fclose(file);  // NOLINT(cppcoreguidelines-owning-memory): the deleter owns it
        }
    };
    using SpillFile = std::unique_ptr<std::FILE, FileCloser>;

    void spill();

    std::size_t maxRowsInMemory_;
    std::filesystem::path spillFolder_;
    std::vector<PackedRow> rows_;
    std::vector<SpillFile> runs_;
    std::uint64_t added_ = 0;
};

}  // namespace cellspot::celldb
