// The importer on any file, plain or gzip-compressed (whole, cut short or with a byte
// changed): the report's counts add up and the database holds what it says it kept.
#include <fuzzer/FuzzedDataProvider.h>
#include <unistd.h>
#include <zlib.h>

#include <filesystem>
#include <fstream>

#include "celldb/importer.h"
#include "fuzz_check.h"

using cellspot::fuzz::require;
namespace celldb = cellspot::celldb;

namespace {

std::string gzipped(std::string_view text) {
    z_stream stream{};
    constexpr int kGzipWindowBits = 15 + 16;
    deflateInit2(&stream, Z_DEFAULT_COMPRESSION, Z_DEFLATED, kGzipWindowBits, 8,
                 Z_DEFAULT_STRATEGY);
    std::string out(deflateBound(&stream, text.size()), '\0');
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(text.data()));  // NOLINT
    stream.avail_in = static_cast<uInt>(text.size());
    stream.next_out = reinterpret_cast<Bytef*>(out.data());  // NOLINT
    stream.avail_out = static_cast<uInt>(out.size());
    deflate(&stream, Z_FINISH);
    out.resize(stream.total_out);
    deflateEnd(&stream);
    return out;
}

// The file as it reaches the importer: the bytes themselves, or their gzip form, whole,
// truncated, or with one byte changed.
std::string fileContent(FuzzedDataProvider& input) {
    const auto form = input.ConsumeIntegralInRange<int>(0, 3);
    const auto position = input.ConsumeIntegral<std::uint32_t>();
    const auto flip = input.ConsumeIntegralInRange<std::uint8_t>(1, 255);
    const std::string text = input.ConsumeRemainingBytesAsString();
    if (form == 0) {
        return text;
    }
    std::string compressed = gzipped(text);
    if (form == 2) {
        compressed.resize(position % (compressed.size() + 1));
    } else if (form == 3 && !compressed.empty()) {
        compressed[position % compressed.size()] ^= static_cast<char>(flip);
    }
    return compressed;
}

std::int64_t storedCells(celldb::CellDatabase& database) {
    cellspot::celldb::Statement count(database.connection(), "SELECT count(*) FROM cells");
    count.step();
    return count.integer(0);
}

const std::string& dumpPath() {
    static const std::string path = (std::filesystem::temp_directory_path() /
                                     ("cellspot-fuzz-import-" + std::to_string(getpid()) + ".csv"))
                                        .string();
    return path;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzedDataProvider input(data, size);
    const std::string content = fileContent(input);
    std::ofstream(dumpPath(), std::ios::binary | std::ios::trunc) << content;

    auto database = celldb::CellDatabase::openForImport(":memory:");
    celldb::ImportOptions options;
    options.memoryBytes = 1;  // the smallest runs: sorting spills and merges on most inputs
    options.batchRows = 64;
    const celldb::ImportReport report = celldb::importDumps(database, {dumpPath()}, options);
    require(report.rowsRead == report.kept + report.replaced + report.unchanged + report.filtered +
                                   report.malformed + report.discarded,
            "every row read is counted once");
    require(report.firstMalformed.size() ==
                std::min<std::uint64_t>(report.malformed, celldb::ImportReport::kMalformedShown),
            "the first malformed rows are listed");
    require(storedCells(database) == static_cast<std::int64_t>(report.kept),
            "the database holds the cells the report says were kept");
    return 0;
}
