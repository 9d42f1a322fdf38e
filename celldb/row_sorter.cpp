#include "row_sorter.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <future>
#include <queue>
#include <span>
#include <stdexcept>
#include <string_view>
#include <system_error>
#include <tuple>

namespace cellspot::celldb {
namespace {

// The table compares radios as text: this is their byte order.
constexpr std::array<std::string_view, 5> kRadiosInKeyOrder = {"CDMA", "GSM", "LTE", "NR", "UMTS"};
constexpr std::size_t kMergeBufferRows = 4096;

std::uint8_t radioIndex(std::string_view radio) {
    const auto* found = std::find(kRadiosInKeyOrder.begin(), kRadiosInKeyOrder.end(), radio);
    return static_cast<std::uint8_t>(found - kRadiosInKeyOrder.begin());
}

// A function object rather than a function, so std::sort inlines the comparison.
struct KeyLess {
    bool operator()(const PackedRow& a, const PackedRow& b) const {
        return std::tie(a.mcc, a.net, a.area, a.cell, a.radio, a.sequence) <
               std::tie(b.mcc, b.net, b.area, b.cell, b.radio, b.sequence);
    }
};
constexpr KeyLess keyLess;

PackedRow pack(const CellRow& row, std::uint64_t sequence) {
    return {row.area,
            row.cell,
            row.range,
            row.samples,
            row.created,
            row.updated,
            row.lon,
            row.lat,
            sequence,
            static_cast<std::int32_t>(row.net),
            static_cast<std::int16_t>(row.mcc),
            radioIndex(row.radio)};
}

CellRow unpack(const PackedRow& row) {
    return {std::string(kRadiosInKeyOrder.at(row.radio)),
            row.mcc,
            row.net,
            row.area,
            row.cell,
            row.lon,
            row.lat,
            row.range,
            row.samples,
            row.created,
            row.updated};
}

// An unnamed file in folder that the system removes when it is closed, or when the
// process dies; a named temporary file where the file system cannot do that.
std::FILE* openSpillFile(const std::filesystem::path& folder) {
    const int descriptor = open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    std::FILE* file = descriptor >= 0 ? fdopen(descriptor, "w+b") : std::tmpfile();
    if (file == nullptr) {
        throw std::runtime_error("cannot make a temporary file for sorting in " + folder.string() +
                                 ": " + std::system_category().message(errno));
    }
    return file;
}

// One sorted run, read back from its file in small pieces or walked in memory.
class RunReader {
  public:
    explicit RunReader(std::FILE* file) : file_(file) {
        std::rewind(file_);
        buffer_.resize(kMergeBufferRows);
        refill();
    }
    explicit RunReader(std::span<const PackedRow> rows) : rows_(rows) {}

    [[nodiscard]] bool done() const { return next_ == rows_.size(); }
    [[nodiscard]] const PackedRow& current() const { return rows_[next_]; }
    void advance() {
        if (++next_ == rows_.size() && file_ != nullptr) {
            refill();
        }
    }

  private:
    void refill() {
        const std::size_t filled =
            std::fread(buffer_.data(), sizeof(PackedRow), buffer_.size(), file_);
        rows_ = std::span<const PackedRow>(buffer_.data(), filled);
        next_ = 0;
    }
    std::FILE* file_ = nullptr;
    std::vector<PackedRow> buffer_;
    std::span<const PackedRow> rows_;
    std::size_t next_ = 0;
};

// Sorts the two halves of rows on two threads; each half is then a run of its own.
std::array<std::span<PackedRow>, 2> sortHalves(std::vector<PackedRow>& rows) {
    const std::span<PackedRow> all(rows);
    const std::array<std::span<PackedRow>, 2> halves = {all.first(all.size() / 2),
                                                        all.subspan(all.size() / 2)};
    auto first = std::async(std::launch::async,
                            [&halves] { std::sort(halves[0].begin(), halves[0].end(), keyLess); });
    std::sort(halves[1].begin(), halves[1].end(), keyLess);
    first.get();
    return halves;
}

}  // namespace

RowSorter::RowSorter(std::size_t memoryBytes, std::filesystem::path spillFolder)
    : maxRowsInMemory_(std::max<std::size_t>(kMergeBufferRows, memoryBytes / sizeof(PackedRow))),
      spillFolder_(std::move(spillFolder)) {
    // Address space only: pages become resident as rows arrive, and the buffer is never
    // copied to grow.
    rows_.reserve(maxRowsInMemory_);
}

void RowSorter::add(const CellRow& row) {
    if (rows_.size() == maxRowsInMemory_) {
        spill();
    }
    rows_.push_back(pack(row, added_++));
}

void RowSorter::spill() {
    for (const std::span<PackedRow> half : sortHalves(rows_)) {
        SpillFile file(openSpillFile(spillFolder_));
        if (std::fwrite(half.data(), sizeof(PackedRow), half.size(), file.get()) != half.size() ||
            std::fflush(file.get()) != 0) {
            throw std::runtime_error("cannot write a temporary file for sorting in " +
                                     spillFolder_.string() + ": " +
                                     std::system_category().message(errno));
        }
        runs_.push_back(std::move(file));
    }
    rows_.clear();
}

void RowSorter::forEachInKeyOrder(const std::function<void(const CellRow&)>& visit) {
    std::vector<RunReader> readers;
    readers.reserve(runs_.size() + 2);
    for (const SpillFile& run : runs_) {
        readers.emplace_back(run.get());
    }
    for (const std::span<PackedRow> half : sortHalves(rows_)) {
        readers.emplace_back(std::span<const PackedRow>(half));
    }
    const auto later = [&readers](std::size_t a, std::size_t b) {
        return keyLess(readers[b].current(), readers[a].current());
    };
    std::priority_queue<std::size_t, std::vector<std::size_t>, decltype(later)> heads(later);
    for (std::size_t i = 0; i < readers.size(); ++i) {
        if (!readers[i].done()) {
            heads.push(i);
        }
    }
    while (!heads.empty()) {
        const std::size_t run = heads.top();
        heads.pop();
        visit(unpack(readers[run].current()));
        readers[run].advance();
        if (!readers[run].done()) {
            heads.push(run);
        }
    }
}

}  // namespace cellspot::celldb
