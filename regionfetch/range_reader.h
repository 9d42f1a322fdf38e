#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "core/clock.h"
#include "regionfetch/source_address.h"

// Reads byte ranges of one remote file over HTTP or HTTPS (libcurl, one connection kept
// open between requests), or of a file on this machine named by a local source. A range cut
// short is asked for again from where it broke off (a try that delivered bytes does not use
// up a resume); a 429 or 5xx is retried after its Retry-After or a growing pause; a server
// that ignores Range is used only while the whole file is small. Every request after the
// first carries If-Range with the first answer's ETag (or Last-Modified), so an answer from
// another version of the file is refused as Changed instead of mixed in. Redirects are
// followed only to the same scheme, host and port.
namespace cellspot::regionfetch {

struct FetchSettings {
    std::string caFile;  // certificate authorities to trust instead of the system's
    long connectSeconds = 30;
    long stallSeconds = 30;                        // slower than 1 KiB/s this long: given up
    std::chrono::seconds timeLimit{6 * 3600};      // for every request of the reader together
    int retries = 3;                               // of a 429 or 5xx answer
    std::chrono::milliseconds firstBackoff{1000};  // doubled each retry
    std::chrono::seconds longestWait{60};          // a longer Retry-After is not waited for
    int resumes = 5;  // of each range cut short without a byte delivered
    // A server that answers a range with the whole file is used only up to this size.
    std::uint64_t wholeFileLimit = std::uint64_t{16} << 20;
    // Bytes received so far over every request, now and then.
    std::function<void(std::uint64_t)> received;
    // Waits between tries; a test may replace it.
    std::function<void(std::chrono::milliseconds)> sleep;
    // The time a Retry-After date is read against; outlives the reader.
    const Clock* clock = &systemClock();
};

enum class FetchError {
    NotFound,       // 404, 410
    Refused,        // 401, 403
    RateLimited,    // 429 or 503 asking for a long wait, or still after the retries
    Server,         // 5xx after the retries, or another unexpected answer
    IgnoresRanges,  // 200 with a whole file larger than wholeFileLimit
    BeyondEnd,      // the file ends before the range does
    TimedOut,       // the overall time limit
    Stalled,        // the low-speed limit
    Network,        // reaching the server, TLS, a transfer that kept breaking off
    Changed,        // an answer from another version of the file than the first
    Redirected,     // a redirect to another scheme, host or port
    Setting,        // libcurl refused an option (such as the CA file): nothing was sent
};

struct FetchFailure {
    FetchError kind = FetchError::Network;
    std::string message;  // for a person; names the source only by its shown form
};

using FetchOutcome = std::variant<std::string, FetchFailure>;

// Takes the bytes of a range in order, each once.
using ByteSink = std::function<void(std::string_view)>;

class RangeReader {
  public:
    RangeReader(SourceAddress source, FetchSettings settings);
    ~RangeReader();
    RangeReader(const RangeReader&) = delete;
    RangeReader& operator=(const RangeReader&) = delete;
    RangeReader(RangeReader&&) = delete;
    RangeReader& operator=(RangeReader&&) = delete;

    // Bytes [offset, offset + length) of the file; BeyondEnd when the file is shorter.
    [[nodiscard]] FetchOutcome read(std::uint64_t offset, std::uint64_t length);
    // The first `length` bytes, or the whole file when it is shorter.
    [[nodiscard]] FetchOutcome readStart(std::uint64_t length);
    // Hands bytes [offset, offset + length) to the sink as they arrive, without holding
    // them: a range that broke off is asked for again from where it stopped, so the sink
    // sees each byte once. On a failure the sink may have seen part of the range.
    [[nodiscard]] std::optional<FetchFailure> stream(std::uint64_t offset, std::uint64_t length,
                                                     const ByteSink& sink);

    // The file's size once an answer has told it.
    [[nodiscard]] std::optional<std::uint64_t> fileSize() const;
    // The Content-Type of the last answer with a body (to tell what a wrong file is).
    [[nodiscard]] std::string contentType() const;
    [[nodiscard]] std::uint64_t requests() const;
    [[nodiscard]] std::uint64_t bytesReceived() const;
    [[nodiscard]] const SourceAddress& source() const;
    // What names the version of the file the reader holds to ("etag \"…\"", "modified …"):
    // empty until an answer told it, or when the server tells neither.
    [[nodiscard]] std::string version() const;
    // Forgets the version, size and any whole file held, so that the next read starts on
    // whatever version the source has now.
    void startOver();

    // The connection and what the answers told (range_reader.cpp).
    struct State;

  private:
    [[nodiscard]] std::optional<FetchFailure> fetch(std::uint64_t offset, std::uint64_t length,
                                                    bool allowShort, const ByteSink& sink);
    [[nodiscard]] std::optional<FetchFailure> fetchLocal(std::uint64_t offset, std::uint64_t length,
                                                         bool allowShort, const ByteSink& sink);
    [[nodiscard]] FetchOutcome collected(std::uint64_t offset, std::uint64_t length,
                                         bool allowShort);
    std::unique_ptr<State> state_;
};

}  // namespace cellspot::regionfetch
