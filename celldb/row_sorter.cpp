#include "row_sorter.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <future>
#include <queue>
#include <span>
#include <stdexcept>
#include <system_error>

namespace cellspot::celldb {
namespace {

// The table compares radios as text: this is their byte order.
constexpr std::array<std::string_view, 5> kRadiosInKeyOrder = {"CDMA", "GSM", "LTE", "NR", "UMTS"};
constexpr std::size_t kMergeBufferRows = 4096;
// A row's place in memory rides in the low bits of its sort entry.
constexpr unsigned kPlaceBits = 25;
constexpr std::size_t kMaxPlaces = std::size_t{1} << kPlaceBits;
constexpr std::uint32_t kMoved = UINT32_MAX;
// What a row in memory costs: itself, its sort entry and its place in the sorted order.
constexpr std::size_t kBytesPerRow = sizeof(PackedRow) + 16 + sizeof(std::uint32_t);

std::uint64_t radioIndex(std::string_view radio) {
    const auto* found = std::find(kRadiosInKeyOrder.begin(), kRadiosInKeyOrder.end(), radio);
    return static_cast<std::uint64_t>(found - kRadiosInKeyOrder.begin());
}

bool keyLess(const PackedRow& a, const PackedRow& b) {
    return a.high < b.high || (a.high == b.high && a.low < b.low);
}

// Folds later, a row of the same key read after every row folded into earlier: the
// newer one stays, the earlier one on equal times.
void fold(PackedRow& earlier, const PackedRow& later) {
    const bool newer = later.updated > earlier.updated;
    // A later row newer than every earlier one would have replaced, and so would every
    // raise among its own folded rows as long as they start above the earlier ones; a
    // later group that starts below them is counted by its newest row alone.
    const std::uint32_t raises = earlier.raises + (newer ? 1 + later.raises : 0);
    const std::uint32_t repeats = earlier.repeats + later.repeats + 1;
    if (newer) {
        earlier = later;
    }
    earlier.raises = std::min(raises, repeats);
    earlier.repeats = repeats;
}

// A sort entry: the key, with the row's place in memory below the cell and radio.
struct Entry {
    std::uint64_t high;
    std::uint64_t lowAndPlace;
    bool operator<(const Entry& other) const {
        return high < other.high || (high == other.high && lowAndPlace < other.lowAndPlace);
    }
};

// The places of rows in key order (rows of equal keys in the order they were added),
// sorting two halves on two threads.
std::vector<std::uint32_t> sortedPlaces(std::span<const PackedRow> rows) {
    std::vector<Entry> entries(rows.size());
    for (std::size_t i = 0; i < rows.size(); ++i) {
        entries[i] = {rows[i].high, (rows[i].low << kPlaceBits) | i};
    }
    const auto middle = entries.begin() + static_cast<std::ptrdiff_t>(entries.size() / 2);
    auto first = std::async(std::launch::async, [&] { std::sort(entries.begin(), middle); });
    std::sort(middle, entries.end());
    first.get();
    std::vector<std::uint32_t> places(rows.size());
    auto a = entries.begin();
    auto b = middle;
    constexpr std::uint64_t kPlaceMask = kMaxPlaces - 1;
    for (std::uint32_t& place : places) {
        const bool takeA = b == entries.end() || (a != middle && !(*b < *a));
        place = static_cast<std::uint32_t>(((takeA ? a++ : b++)->lowAndPlace) & kPlaceMask);
    }
    return places;
}

// Moves rows so that rows[k] is the row that was at places[k], following each cycle of
// the permutation once.
void permute(std::span<PackedRow> rows, std::vector<std::uint32_t>& places) {
    for (std::size_t start = 0; start < rows.size(); ++start) {
        if (places[start] == kMoved || places[start] == start) {
            continue;
        }
        const PackedRow held = rows[start];
        std::size_t to = start;
        while (places[to] != start) {
            const std::size_t from = places[to];
            rows[to] = rows[from];
            places[to] = kMoved;
            to = from;
        }
        rows[to] = held;
        places[to] = kMoved;
    }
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

[[noreturn]] void spillFailed(const std::filesystem::path& folder) {
    throw std::runtime_error("cannot write a temporary file for sorting in " + folder.string() +
                             ": " + std::system_category().message(errno));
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

}  // namespace

std::string_view PackedRow::radio() const {
    return kRadiosInKeyOrder.at(low & 7);
}

PackedRow packRow(const CellRow& row) {
    PackedRow packed;
    packed.high = (static_cast<std::uint64_t>(row.mcc) << 48) |
                  (static_cast<std::uint64_t>(row.net) << 32) |
                  static_cast<std::uint64_t>(row.area);
    packed.low = (static_cast<std::uint64_t>(row.cell) << 3) | radioIndex(row.radio);
    packed.range = row.range;
    packed.samples = row.samples;
    packed.created = row.created;
    packed.updated = row.updated;
    packed.lon = row.lon;
    packed.lat = row.lat;
    return packed;
}

RowSorter::RowSorter(std::size_t memoryBytes, std::filesystem::path spillFolder)
    : maxRowsInMemory_(
          std::clamp<std::size_t>(memoryBytes / kBytesPerRow, kMergeBufferRows, kMaxPlaces)),
      spillFolder_(std::move(spillFolder)) {
    // Address space only: pages become resident as rows arrive, and the buffer is never
    // copied to grow.
    rows_.reserve(maxRowsInMemory_);
}

void RowSorter::add(const CellRow& row) {
    if (rows_.size() == maxRowsInMemory_) {
        sortAndFold();
        // Rows that fold well stay in memory: only a buffer at least half of distinct keys
        // is worth a run on disk.
        if (rows_.size() > maxRowsInMemory_ / 2) {
            spill();
        }
    }
    rows_.push_back(packRow(row));
    ++added_;
}

void RowSorter::sortAndFold() {
    if (sortedRows_ == rows_.size()) {
        return;
    }
    const auto start = std::chrono::steady_clock::now();
    std::vector<std::uint32_t> places = sortedPlaces(rows_);
    permute(rows_, places);
    std::size_t kept = 0;
    for (std::size_t i = 0; i < rows_.size(); ++i) {
        if (kept > 0 && rows_[kept - 1].sameKey(rows_[i])) {
            fold(rows_[kept - 1], rows_[i]);
        } else {
            rows_[kept++] = rows_[i];
        }
    }
    rows_.resize(kept);
    sortedRows_ = kept;
    sortSeconds_ += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void RowSorter::spill() {
    SpillFile file(openSpillFile(spillFolder_));
    if (std::fwrite(rows_.data(), sizeof(PackedRow), rows_.size(), file.get()) != rows_.size() ||
        std::fflush(file.get()) != 0) {
        spillFailed(spillFolder_);
    }
    const std::uint64_t bytes = rows_.size() * sizeof(PackedRow);
    runs_.push_back({std::move(file), bytes});
    spillBytes_ += bytes;
    peakSpillBytes_ = std::max(peakSpillBytes_, spillBytes_);
    rows_.clear();
    sortedRows_ = 0;
    if (runs_.size() >= kMaxRuns) {
        mergeRuns();
    }
}

// Merges every run into one, folding the rows of a key that several runs hold: what the
// files hold stays within the distinct rows plus kMaxRuns runs.
void RowSorter::mergeRuns() {
    SpillFile merged(openSpillFile(spillFolder_));
    std::vector<PackedRow> buffer;
    buffer.reserve(kMergeBufferRows);
    std::uint64_t bytes = 0;
    const auto flush = [&] {
        if (std::fwrite(buffer.data(), sizeof(PackedRow), buffer.size(), merged.get()) !=
            buffer.size()) {
            spillFailed(spillFolder_);
        }
        bytes += buffer.size() * sizeof(PackedRow);
        spillBytes_ += buffer.size() * sizeof(PackedRow);
        peakSpillBytes_ = std::max(peakSpillBytes_, spillBytes_);
        buffer.clear();
    };
    std::vector<std::size_t> order(runs_.size());
    for (std::size_t i = 0; i < order.size(); ++i) {
        order[i] = i;
    }
    merge(order, [&](const PackedRow& row) {
        buffer.push_back(row);
        if (buffer.size() == kMergeBufferRows) {
            flush();
        }
    });
    flush();
    if (std::fflush(merged.get()) != 0) {
        spillFailed(spillFolder_);
    }
    runs_.clear();
    spillBytes_ = bytes;
    runs_.push_back({std::move(merged), bytes});
}

// Merges the runs named by order (earlier rows first) and, last, the rows in memory when
// order names runs_.size().
void RowSorter::merge(std::vector<std::size_t> order,
                      const std::function<void(const PackedRow&)>& visit) {
    std::vector<RunReader> readers;
    readers.reserve(order.size());
    for (const std::size_t run : order) {
        if (run < runs_.size()) {
            readers.emplace_back(runs_[run].file.get());
        } else {
            readers.emplace_back(std::span<const PackedRow>(rows_));
        }
    }
    // Equal keys come from the earlier run first, so folding keeps the order rows came in.
    const auto later = [&readers](std::size_t a, std::size_t b) {
        const PackedRow& ra = readers[a].current();
        const PackedRow& rb = readers[b].current();
        return keyLess(rb, ra) || (ra.sameKey(rb) && b < a);
    };
    std::priority_queue<std::size_t, std::vector<std::size_t>, decltype(later)> heads(later);
    for (std::size_t i = 0; i < readers.size(); ++i) {
        if (!readers[i].done()) {
            heads.push(i);
        }
    }
    PackedRow pending;
    bool holding = false;
    while (!heads.empty()) {
        const std::size_t run = heads.top();
        heads.pop();
        const PackedRow& row = readers[run].current();
        if (holding && pending.sameKey(row)) {
            fold(pending, row);
        } else {
            if (holding) {
                visit(pending);
            }
            pending = row;
            holding = true;
        }
        readers[run].advance();
        if (!readers[run].done()) {
            heads.push(run);
        }
    }
    if (holding) {
        visit(pending);
    }
}

void RowSorter::forEachInKeyOrder(const std::function<void(const PackedRow&)>& visit) {
    sortAndFold();
    if (runs_.empty()) {
        for (const PackedRow& row : rows_) {
            visit(row);
        }
        return;
    }
    std::vector<std::size_t> order(runs_.size() + 1);
    for (std::size_t i = 0; i < order.size(); ++i) {
        order[i] = i;
    }
    merge(order, visit);
}

}  // namespace cellspot::celldb
