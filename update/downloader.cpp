#include "downloader.h"

#include <curl/curl.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fstream>
#include <memory>
#include <string_view>
#include <thread>

#include "core/dates.h"
#include "core/printable.h"
#include "net/answer_body.h"
#include "net/answer_headers.h"
#include "net/answer_status.h"
#include "net/curl_handle.h"
#include "net/curl_options.h"
#include "net/retry_after.h"

namespace cellspot::update {
namespace {

constexpr long kLowSpeedBytes = 1024;
constexpr long kMaxRedirects = 10;
constexpr std::int64_t kLongestRetryAfterWait = 60;  // within one run; longer is reported
constexpr const char* kUserAgent = "CellSpot-update/1";

struct HeaderListCloser {
    void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};
struct FileCloser {
    void operator()(std::FILE* file) const {
        std::fclose(file);  // NOLINT(cppcoreguidelines-owning-memory): the deleter owns it
    }
};

std::filesystem::path validatorFile(const std::filesystem::path& partFile) {
    return partFile.string() + ".validator";
}

std::string readValidator(const std::filesystem::path& partFile) {
    std::ifstream in(validatorFile(partFile));
    std::string validator;
    std::getline(in, validator);
    return validator;
}

// Written beside the partial file under another name and moved over the old one, so a
// validator is whole or absent, never cut; 0 or the errno of what failed.
int writeValidator(const std::filesystem::path& partFile, const std::string& validator) {
    const std::filesystem::path target = validatorFile(partFile);
    const std::filesystem::path fresh = target.string() + ".new";
    std::FILE* out = std::fopen(fresh.c_str(), "w");  // NOLINT(cppcoreguidelines-owning-memory)
    if (out == nullptr) {
        return errno;
    }
    const std::string line = validator + "\n";
    const bool written = std::fwrite(line.data(), 1, line.size(), out) == line.size();
    int error = written ? 0 : errno;
    if (std::fclose(out) != 0 && error == 0) {  // NOLINT(cppcoreguidelines-owning-memory)
        error = errno;
    }
    if (error == 0 && std::rename(fresh.c_str(), target.c_str()) != 0) {
        error = errno;
    }
    if (error != 0) {
        std::remove(fresh.c_str());
        std::remove(target.c_str());
    }
    return error;
}

bool diskFull(int error) {
    return error == ENOSPC || error == EFBIG || error == EDQUOT;
}

// What one transfer saw, filled by libcurl's callbacks.
struct Transfer {
    CURL* curl = nullptr;
    std::FILE* file = nullptr;
    std::uint64_t offset = 0;  // bytes in the file before this transfer
    std::uint64_t written = 0;
    std::uint64_t maxBytes = 0;
    long status = 0;
    bool gzipChecked = false;
    bool notGzip = false;
    bool tooLarge = false;
    bool writeFailed = false;
    bool pastDeadline = false;
    int writeError = 0;  // errno of the write that failed
    std::string head;    // the first bytes of the file, or of an answer that is not it
    net::AnswerHeaders headers;
    std::filesystem::path partFile;
    const DownloadSettings* settings = nullptr;

    [[nodiscard]] bool fileAnswer() const { return status == 200 || status == 206; }
    [[nodiscard]] std::string validator() const {
        return headers.etag.empty() ? headers.lastModified : headers.etag;
    }
};

bool writeToFile(Transfer& transfer, std::string_view bytes) {
    if (transfer.offset + transfer.written + bytes.size() > transfer.maxBytes) {
        transfer.tooLarge = true;
        return false;
    }
    if (std::fwrite(bytes.data(), 1, bytes.size(), transfer.file) != bytes.size()) {
        transfer.writeFailed = true;
        transfer.writeError = errno;
        return false;
    }
    transfer.written += bytes.size();
    return true;
}

// A new file must start as gzip; anything else is an answer in place of the file.
bool takeFileStart(Transfer& transfer, std::string_view bytes) {
    transfer.head.append(bytes);
    if (transfer.head.size() < 3) {
        return true;
    }
    transfer.gzipChecked = true;
    if (!net::startsGzip(transfer.head)) {
        transfer.notGzip = true;
        return transfer.head.size() < net::kAnswerBodyKept;
    }
    const std::string start = std::move(transfer.head);
    transfer.head.clear();
    // Kept from now on, so that a run stopped or killed mid-transfer can be resumed.
    if (const int error = writeValidator(transfer.partFile, transfer.validator()); error != 0) {
        transfer.writeFailed = true;
        transfer.writeError = error;
        return false;
    }
    return writeToFile(transfer, start);
}

std::size_t onData(char* data, std::size_t size, std::size_t count, void* user) {
    auto& transfer = *static_cast<Transfer*>(user);
    const std::size_t length = size * count;
    const std::string_view bytes(data, length);
    if (transfer.status == 0) {
        curl_easy_getinfo(transfer.curl, CURLINFO_RESPONSE_CODE, &transfer.status);
    }
    if (!transfer.fileAnswer() || transfer.notGzip) {
        // An error answer: keep its start to tell what it says, and stop when that is full.
        const std::size_t room =
            net::kAnswerBodyKept - std::min(net::kAnswerBodyKept, transfer.head.size());
        transfer.head.append(bytes.substr(0, room));
        return transfer.head.size() < net::kAnswerBodyKept ? length : 0;
    }
    if (transfer.status == 200 && !transfer.gzipChecked) {
        return takeFileStart(transfer, bytes) ? length : 0;
    }
    return writeToFile(transfer, bytes) ? length : 0;
}

std::size_t onHeader(char* data, std::size_t size, std::size_t count, void* user) {
    auto& transfer = *static_cast<Transfer*>(user);
    const std::string_view line(data, size * count);
    if (net::readHeaderLine(line, transfer.headers)) {
        transfer.status = 0;
    }
    return line.size();
}

bool pastDeadline(const DownloadSettings& settings) {
    return settings.deadline && std::chrono::steady_clock::now() >= *settings.deadline;
}

// Also stops the transfer at the deadline: libcurl calls it at least once a second.
int onProgress(void* user, curl_off_t total, curl_off_t now, curl_off_t /*upTotal*/,
               curl_off_t /*upNow*/) {
    auto& transfer = *static_cast<Transfer*>(user);
    if (pastDeadline(*transfer.settings)) {
        transfer.pastDeadline = true;
        return 1;
    }
    if (transfer.settings->progress && transfer.fileAnswer()) {
        transfer.settings->progress(
            transfer.offset + static_cast<std::uint64_t>(now),
            total > 0 ? transfer.offset + static_cast<std::uint64_t>(total) : 0);
    }
    return 0;
}

struct Attempt {
    CURLcode code = CURLE_OK;
    std::string error;  // libcurl's words, secrets hidden
    Transfer transfer;
    std::optional<std::int64_t> lastModified;
    std::optional<std::int64_t> retryAt;  // Unix time, from Retry-After
    bool pastDeadline = false;
};

// libcurl's own limit on the transfer, in ms (0: none): a second after the deadline, in
// case the progress callback that stops it at the deadline is not called.
long msLeft(const DownloadSettings& settings) {
    if (!settings.deadline) {
        return 0;
    }
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        *settings.deadline - std::chrono::steady_clock::now());
    return static_cast<long>(std::max<std::int64_t>(left.count(), 0) + 1000);
}

void setOptions(net::CurlOptions& options, const std::string& address, Transfer& transfer,
                const DownloadSettings& settings, char* errorBuffer) {
    options.set(CURLOPT_URL, address.c_str(), "CURLOPT_URL");
    options.set(CURLOPT_PROTOCOLS_STR, "http,https", "CURLOPT_PROTOCOLS_STR");
    // A download that began over HTTPS never follows a redirect to plain HTTP, which
    // would send the token in the clear.
    options.set(CURLOPT_REDIR_PROTOCOLS_STR, address.starts_with("https:") ? "https" : "http,https",
                "CURLOPT_REDIR_PROTOCOLS_STR");
    options.set(CURLOPT_FOLLOWLOCATION, 1L, "CURLOPT_FOLLOWLOCATION");
    options.set(CURLOPT_MAXREDIRS, kMaxRedirects, "CURLOPT_MAXREDIRS");
    options.set(CURLOPT_WRITEFUNCTION, onData, "CURLOPT_WRITEFUNCTION");
    options.set(CURLOPT_WRITEDATA, &transfer, "CURLOPT_WRITEDATA");
    options.set(CURLOPT_HEADERFUNCTION, onHeader, "CURLOPT_HEADERFUNCTION");
    options.set(CURLOPT_HEADERDATA, &transfer, "CURLOPT_HEADERDATA");
    options.set(CURLOPT_NOPROGRESS, 0L, "CURLOPT_NOPROGRESS");
    options.set(CURLOPT_XFERINFOFUNCTION, onProgress, "CURLOPT_XFERINFOFUNCTION");
    options.set(CURLOPT_XFERINFODATA, &transfer, "CURLOPT_XFERINFODATA");
    options.set(CURLOPT_LOW_SPEED_LIMIT, kLowSpeedBytes, "CURLOPT_LOW_SPEED_LIMIT");
    options.set(CURLOPT_LOW_SPEED_TIME, settings.stallSeconds, "CURLOPT_LOW_SPEED_TIME");
    options.set(CURLOPT_CONNECTTIMEOUT, settings.connectSeconds, "CURLOPT_CONNECTTIMEOUT");
    options.set(CURLOPT_TIMEOUT_MS, msLeft(settings), "CURLOPT_TIMEOUT_MS");
    options.set(CURLOPT_FILETIME, 1L, "CURLOPT_FILETIME");
    options.set(CURLOPT_NOSIGNAL, 1L, "CURLOPT_NOSIGNAL");
    options.set(CURLOPT_USERAGENT, kUserAgent, "CURLOPT_USERAGENT");
    options.set(CURLOPT_ERRORBUFFER, errorBuffer, "CURLOPT_ERRORBUFFER");
    // The caller makes sure the part already held is below the limit.
    options.set(CURLOPT_MAXFILESIZE_LARGE,
                static_cast<curl_off_t>(settings.maxBytes - transfer.offset),
                "CURLOPT_MAXFILESIZE_LARGE");
    if (!settings.caFile.empty()) {
        options.set(CURLOPT_CAINFO, settings.caFile.c_str(), "CURLOPT_CAINFO");
    }
    if (transfer.offset > 0) {
        options.set(CURLOPT_RESUME_FROM_LARGE, static_cast<curl_off_t>(transfer.offset),
                    "CURLOPT_RESUME_FROM_LARGE");
    }
}

// Where a request begins: at the end of a partial file whose validator is known, else at 0.
struct Start {
    std::string validator;
    std::uint64_t offset = 0;
};

Start startOf(const std::filesystem::path& partFile) {
    const std::string validator = readValidator(partFile);
    std::error_code failed;
    const auto existing = std::filesystem::file_size(partFile, failed);
    if (validator.empty() || failed || existing == 0) {
        return {};
    }
    return {validator, existing};
}

// One request: appends to partFile from its current size when a validator is known.
Attempt transferOnce(const std::string& address, const net::Secrets& secrets,
                     const std::filesystem::path& partFile, const DownloadSettings& settings) {
    Attempt attempt;
    const Start start = startOf(partFile);
    Transfer& transfer = attempt.transfer;
    transfer.offset = start.offset;
    if (start.offset >= settings.maxBytes) {
        // Kept from a run with a larger limit: refused before asking for more.
        transfer.tooLarge = true;
        return attempt;
    }
    if (pastDeadline(settings)) {
        attempt.pastDeadline = true;
        return attempt;
    }
    const std::unique_ptr<std::FILE, FileCloser> file(
        std::fopen(partFile.c_str(), start.offset > 0 ? "ab" : "wb"));
    if (!file) {
        transfer.writeFailed = true;
        transfer.writeError = errno;
        return attempt;
    }
    const net::CurlHandle curl = net::newCurlHandle();
    if (!curl) {
        attempt.code = CURLE_FAILED_INIT;
        attempt.error = "libcurl could not start a transfer";
        return attempt;
    }
    transfer.curl = curl.get();
    transfer.file = file.get();
    transfer.partFile = partFile;
    transfer.maxBytes = settings.maxBytes;
    transfer.settings = &settings;
    std::array<char, CURL_ERROR_SIZE> errorBuffer{};
    net::CurlOptions options(curl.get());
    setOptions(options, address, transfer, settings, errorBuffer.data());
    std::unique_ptr<curl_slist, HeaderListCloser> headers;
    if (start.offset > 0) {
        // The server sends the whole file again if it changed since the part was begun.
        headers.reset(curl_slist_append(nullptr, ("If-Range: " + start.validator).c_str()));
        options.set(CURLOPT_HTTPHEADER, headers.get(), "CURLOPT_HTTPHEADER");
    }
    if (options.code() != CURLE_OK) {
        attempt.code = options.code();
        attempt.error = options.refusal();
        return attempt;
    }
    attempt.code = curl_easy_perform(curl.get());
    attempt.error = secrets.hiddenIn(errorBuffer[0] != 0 ? errorBuffer.data()
                                                         : curl_easy_strerror(attempt.code));
    attempt.pastDeadline = transfer.pastDeadline ||
                           (attempt.code == CURLE_OPERATION_TIMEDOUT && pastDeadline(settings));
    curl_easy_getinfo(curl.get(), CURLINFO_RESPONSE_CODE, &transfer.status);
    curl_off_t fileTime = -1;
    if (curl_easy_getinfo(curl.get(), CURLINFO_FILETIME_T, &fileTime) == CURLE_OK &&
        fileTime >= 0) {
        attempt.lastModified = static_cast<std::int64_t>(fileTime);
    }
    attempt.retryAt = net::retryAfter(transfer.headers.retryAfter, unixSeconds(*settings.clock));
    if (std::fflush(file.get()) != 0 && !transfer.writeFailed) {
        transfer.writeFailed = true;
        transfer.writeError = errno;
    }
    return attempt;
}

std::string mebibytes(std::uint64_t bytes) {
    return std::to_string(bytes >> 20) + " MiB";
}

DownloadFailure failure(FailureKind kind, std::string message) {
    return {kind, std::move(message), std::nullopt};
}

std::string answered(const Attempt& attempt, const net::Secrets& secrets) {
    return net::describeAnswerBody(attempt.transfer.head, attempt.transfer.headers.contentType,
                                   secrets);
}

// The failure an HTTP status stands for; nullopt for a status worth retrying or resuming.
std::optional<DownloadFailure> statusFailure(const Attempt& attempt, const net::Secrets& secrets) {
    const long status = attempt.transfer.status;
    const std::string code = "HTTP " + std::to_string(status);
    const net::AnswerStatus kind = net::answerStatus(status);
    if (kind == net::AnswerStatus::Refused) {
        return failure(FailureKind::Refused,
                       "the download service refused the token (" + code + ", " +
                           answered(attempt, secrets) +
                           "): check the token in CELLSPOT_OPENCELLID_TOKEN or the token file");
    }
    if (kind == net::AnswerStatus::Missing) {
        return failure(FailureKind::Missing,
                       "the download service has no such file (" + code + ")");
    }
    if (kind == net::AnswerStatus::TooMany) {
        DownloadFailure limited =
            failure(FailureKind::RateLimited,
                    "the download service limits how often a token may download (" + code + ")");
        if (attempt.retryAt) {
            limited.retryAt = attempt.retryAt;
            limited.message += "; try again after " + formatUtcMinute(*limited.retryAt);
        } else {
            limited.message += "; try again tomorrow";
        }
        return limited;
    }
    if (kind == net::AnswerStatus::ServerError || kind == net::AnswerStatus::BeyondEnd) {
        return std::nullopt;
    }
    return failure(FailureKind::Network, "the download service answered " + code + " (" +
                                             answered(attempt, secrets) + ")");
}

// The failure of a partial file that could not be written: removed when the disk is full,
// since a part that can never be finished only keeps the disk full.
DownloadFailure writeFailure(const Transfer& transfer, const std::filesystem::path& partFile) {
    const std::string reason = std::strerror(transfer.writeError);
    if (diskFull(transfer.writeError)) {
        discardPartFile(partFile);
        return failure(FailureKind::DiskFull,
                       "the disk holding " + partFile.parent_path().string() + " is full (" +
                           reason + ") after " +
                           std::to_string(transfer.offset + transfer.written) +
                           " bytes; the partial download was removed. Make room and run the "
                           "update again");
    }
    return failure(FailureKind::Network,
                   "cannot write the download to " + partFile.string() + " (" + reason + ")");
}

void pause(std::chrono::milliseconds wait) {
    std::this_thread::sleep_for(wait);
}

}  // namespace

void discardPartFile(const std::filesystem::path& partFile) {
    std::error_code ignored;
    std::filesystem::remove(partFile, ignored);
    std::filesystem::remove(validatorFile(partFile), ignored);
}

namespace {

// The end of a download that an attempt brings whatever tries are left: past the time
// limit, an answer that is not the file, a file over the limit, or a write that failed.
// nullopt when the attempt may be resumed, retried or was whole.
std::optional<DownloadFailure> hopeless(const Attempt& attempt, const net::Secrets& secrets,
                                        const std::filesystem::path& partFile,
                                        const DownloadSettings& settings) {
    const Transfer& transfer = attempt.transfer;
    if (attempt.pastDeadline) {
        return failure(FailureKind::TimeLimit,
                       "the downloads took longer than the limit of " +
                           std::to_string(settings.timeLimit.count()) + " s (--time-limit) after " +
                           std::to_string(transfer.offset + transfer.written) +
                           " bytes of this file; run the update again to resume it");
    }
    if (transfer.notGzip ||
        (attempt.code == CURLE_OK && transfer.status == 200 && !transfer.gzipChecked)) {
        discardPartFile(partFile);
        return failure(
            FailureKind::NotTheFile,
            "the download service sent " + answered(attempt, secrets) + " instead of the file");
    }
    if (transfer.tooLarge || attempt.code == CURLE_FILESIZE_EXCEEDED) {
        discardPartFile(partFile);
        return failure(FailureKind::TooLarge, "the file is larger than the limit of " +
                                                  mebibytes(settings.maxBytes) +
                                                  " (raise it with --max-size MIB)");
    }
    if (transfer.writeFailed) {
        return writeFailure(transfer, partFile);
    }
    return std::nullopt;
}

// Why a transfer that brought no answer failed, once it may not be resumed again.
DownloadFailure networkFailure(const Attempt& attempt, bool cutShort,
                               const DownloadSettings& settings) {
    if (attempt.code == CURLE_OPERATION_TIMEDOUT) {
        return failure(FailureKind::Stalled,
                       "the transfer stalled (less than 1 KiB/s for " +
                           std::to_string(settings.stallSeconds) + " s) after " +
                           std::to_string(attempt.transfer.offset + attempt.transfer.written) +
                           " bytes; run the update again to resume it");
    }
    if (attempt.code == CURLE_TOO_MANY_REDIRECTS) {
        return failure(FailureKind::Network, "the download service redirected more than " +
                                                 std::to_string(kMaxRedirects) +
                                                 " times (a redirect loop)");
    }
    return failure(FailureKind::Network, std::string(cutShort ? "the transfer kept breaking off"
                                                              : "the download failed") +
                                             ": " + escapeControls(attempt.error));
}

// download() less the clean-up of an empty partial file.
DownloadOutcome transferWithRetries(const std::string& address, const net::Secrets& secrets,
                                    const std::filesystem::path& partFile,
                                    const DownloadSettings& settings) {
    int retriesLeft = settings.retries;
    int resumesLeft = settings.resumes;
    bool restarted = false;
    bool resumed = false;
    std::chrono::milliseconds backoff = settings.firstBackoff;
    for (;;) {
        const Attempt attempt = transferOnce(address, secrets, partFile, settings);
        const Transfer& transfer = attempt.transfer;
        if (auto ended = hopeless(attempt, secrets, partFile, settings)) {
            return *ended;
        }
        const bool cannotResume = attempt.code == CURLE_RANGE_ERROR ||
                                  (attempt.code == CURLE_OK && transfer.status == 416);
        if (cannotResume && !restarted) {
            // The server cannot resume, or the file changed: begin again.
            discardPartFile(partFile);
            restarted = true;
            continue;
        }
        if (attempt.code == CURLE_OK && transfer.fileAnswer()) {
            return Downloaded{.bytes = transfer.offset + transfer.written,
                              .lastModified = attempt.lastModified,
                              .resumed = resumed || transfer.offset > 0};
        }
        if (attempt.code == CURLE_OK || attempt.code == CURLE_WRITE_ERROR) {
            if (auto failed = statusFailure(attempt, secrets)) {
                return *failed;
            }
            if (retriesLeft-- > 0) {
                const std::int64_t wait =
                    attempt.retryAt ? *attempt.retryAt - unixSeconds(*settings.clock) : -1;
                const bool soon = wait >= 0 && wait <= kLongestRetryAfterWait;
                pause(soon ? std::chrono::seconds(wait) : backoff);
                backoff *= 2;
                continue;
            }
            return failure(FailureKind::Server, "the download service failed (HTTP " +
                                                    std::to_string(transfer.status) + ", " +
                                                    std::to_string(settings.retries + 1) +
                                                    " tries); try again later");
        }
        const bool cutShort = attempt.code == CURLE_PARTIAL_FILE ||
                              attempt.code == CURLE_RECV_ERROR ||
                              (attempt.code == CURLE_GOT_NOTHING && transfer.offset > 0);
        if (cutShort && resumesLeft-- > 0) {
            resumed = true;
            continue;
        }
        return networkFailure(attempt, cutShort, settings);
    }
}

}  // namespace

DownloadOutcome download(const std::string& address, const net::Secrets& secrets,
                         const std::filesystem::path& partFile, const DownloadSettings& settings) {
    DownloadOutcome outcome = transferWithRetries(address, secrets, partFile, settings);
    if (std::holds_alternative<DownloadFailure>(outcome)) {
        // A request answered with an error leaves an empty file that nothing would resume.
        std::error_code failed;
        if (std::filesystem::file_size(partFile, failed) == 0 && !failed) {
            discardPartFile(partFile);
        }
    }
    return outcome;
}

}  // namespace cellspot::update
