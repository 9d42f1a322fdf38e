#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <variant>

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
    // Bytes received of the total (0 while unknown), now and then.
    std::function<void(std::uint64_t, std::uint64_t)> progress;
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
    Network,  // reaching the server, TLS, redirects, a transfer that kept breaking
};

struct DownloadFailure {
    FailureKind kind = FailureKind::Network;
    std::string message;                  // for a person; never holds the token
    std::optional<std::int64_t> retryAt;  // Unix time, for RateLimited and Server
};

using DownloadOutcome = std::variant<Downloaded, DownloadFailure>;

// Downloads address into partFile. A partFile left by an earlier transfer of the same
// file (its validator kept beside it) is resumed; one that the server cannot resume, or
// that changed since, is started again. A partFile holding an error page is removed;
// one cut short by a stall or a broken connection is kept for the next run. secret is
// written as "…" in every message.
[[nodiscard]] DownloadOutcome download(const std::string& address, const std::string& secret,
                                       const std::filesystem::path& partFile,
                                       const DownloadSettings& settings);

// Removes partFile and what was kept beside it.
void discardPartFile(const std::filesystem::path& partFile);

}  // namespace cellspot::update
