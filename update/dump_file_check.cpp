/*
 * Decompresses a whole file to prove it intact and keeps just enough of its start to recognise the
 * header row. The order of the checks matters: the gzip test comes first, the read loop must then
 * reach the end so that zlib compares the check sum, and the text is judged last, so damage is
 * reported ahead of wrong content.
 */
#include "dump_file_check.h"

#include <zlib.h>

#include <memory>
#include <vector>

#include "celldb/cell_row.h"
#include "core/printable.h"

namespace cellspot::update {
namespace {

constexpr unsigned kChunkBytes = 1U << 20;
constexpr std::size_t kFirstLineShown = 80;

struct GzCloser {
    void operator()(gzFile_s* file) const { gzclose(file); }
};

std::string gzipProblem(gzFile file) {
    int code = Z_OK;
    const char* message = gzerror(file, &code);
    if (code == Z_BUF_ERROR) {
        return "cut short (the gzip stream ends early)";
    }
    return std::string("damaged (") + (message != nullptr ? message : "unreadable") + ")";
}

}  // namespace

Result<Done> checkDumpFile(const std::string& path) {
    const std::unique_ptr<gzFile_s, GzCloser> file(gzopen(path.c_str(), "rb"));
    if (!file) {
        return Failure{"cannot be opened"};
    }
    // zlib hands out a file without gzip framing unchanged, so plain text would otherwise read
    // without an error.
    if (gzdirect(file.get()) != 0) {
        return Failure{"not gzip data"};
    }
    gzbuffer(file.get(), kChunkBytes);
    std::vector<char> chunk(kChunkBytes);
    std::string firstLine;
    bool firstLineDone = false;
    for (;;) {
        const int length = gzread(file.get(), chunk.data(), kChunkBytes);
        if (length < 0) {
            return Failure{gzipProblem(file.get())};
        }
        if (length == 0) {
            break;
        }
        if (!firstLineDone) {
            const std::string_view text(chunk.data(), static_cast<std::size_t>(length));
            const auto end = text.find('\n');
            // Without a newline, end is npos and the whole chunk is appended; the next chunk then
            // continues the line, unless more than 80 characters are already held.
            firstLine += text.substr(0, end);
            firstLineDone = end != std::string_view::npos || firstLine.size() > kFirstLineShown;
        }
    }
    // gzread does not return -1 for a truncated stream, so the loop can end normally on one; the
    // error state read here tells the difference.
    int code = Z_OK;
    gzerror(file.get(), &code);
    if (gzeof(file.get()) == 0 || code != Z_OK) {
        return Failure{gzipProblem(file.get())};
    }
    if (!celldb::isHeaderRow(firstLine)) {
        return Failure{"not a cell dump: its first line is \"" +
                       escapeControls(firstLine.substr(0, kFirstLineShown)) + "\""};
    }
    return Done{};
}

}  // namespace cellspot::update
