#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <variant>

#include "core/clock.h"
#include "net/secret_text.h"

// Downloads one file over HTTP or HTTPS with libcurl into a partial file that survives
// the run: a transfer cut short is resumed with a Range request, from this run or a
// later one.
namespace cellspot::update {

struct DownloadSettings {
    std::string caFile;  // certificate authorities to trust instead of the system's
    std::uint64_t maxBytes = std::uint64_t{1} << 30;
    long stallSeconds = 60;    // a transfer slower than 1 KiB/s this long is given up
    long connectSeconds = 30;  // to reach the server
    int retries = 3;           // of a 5xx answer, with backoff
    std::chrono::milliseconds firstBackoff{1000};  // doubled each retry
    int resumes = 5;                               // of a transfer cut short
    // When every transfer of the run is given up, however fast it goes; none: no limit.
    std::optional<std::chrono::steady_clock::time_point> deadline;
    std::chrono::seconds timeLimit{0};  // how the deadline was set, for the message
    // Bytes received of the total (0 while unknown), now and then.
    std::function<void(std::uint64_t, std::uint64_t)> progress;
    // The time a Retry-After date is read against; outlives the download.
    const Clock* clock = &systemClock();
};

struct Downloaded {
    std::uint64_t bytes = 0;
    std::optional<std::int64_t> lastModified;  // Unix time, from Last-Modified
    bool resumed = false;                      // some bytes came from an earlier transfer
};

enum class FailureKind {
    Refused,      // 401, 403: the token
    Missing,      // 404, 410: no such file
    RateLimited,  // 429
    Server,       // 5xx after the retries
    NotTheFile,   // an answer that is not gzip: a message, a page, a text
    TooLarge,
    Stalled,
    TimeLimit,  // the run's deadline passed; the partial file is kept
    DiskFull,   // the partial file could not be written and is removed
    Network,    // reaching the server, TLS, redirects, a transfer that kept breaking
};

struct DownloadFailure {
    FailureKind kind = FailureKind::Network;
    std::string message;                  // for a person; never holds a secret
    std::optional<std::int64_t> retryAt;  // Unix time, for RateLimited
};

using DownloadOutcome = std::variant<Downloaded, DownloadFailure>;

// Downloads address into partFile. A partFile left by an earlier transfer of the same
// file (its validator kept beside it from the moment the file's first bytes came) is
// resumed, also after the program was killed; one that the server cannot resume, or that
// changed since, is started again; one already larger than settings.maxBytes is refused
// without a request. A partFile holding an error page, or that could not be written for a
// full disk, is removed; one cut short by a stall, a broken connection or the deadline is
// kept for the next run. Every secret is hidden in every message. A setting libcurl
// refuses (the protocols allowed among them) stops the download before any request.
[[nodiscard]] DownloadOutcome download(const std::string& address, const net::Secrets& secrets,
                                       const std::filesystem::path& partFile,
                                       const DownloadSettings& settings);

// Removes partFile and what was kept beside it.
void discardPartFile(const std::filesystem::path& partFile);

}  // namespace cellspot::update
