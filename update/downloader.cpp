#include "downloader.h"

#include <curl/curl.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <ctime>
#include <fstream>
#include <memory>
#include <string_view>
#include <thread>

#include "celldb/dates.h"
#include "core/printable.h"
#include "update/answer_body.h"

namespace cellspot::update {
namespace {

constexpr long kLowSpeedBytes = 1024;
constexpr long kMaxRedirects = 10;
constexpr std::int64_t kLongestRetryAfterWait = 60;
constexpr const char* kUserAgent = "CellSpot-update/1";

class CurlLibrary {
  public:
    CurlLibrary() { curl_global_init(CURL_GLOBAL_DEFAULT); }
    ~CurlLibrary() { curl_global_cleanup(); }
    CurlLibrary(const CurlLibrary&) = delete;
    CurlLibrary& operator=(const CurlLibrary&) = delete;
    CurlLibrary(CurlLibrary&&) = delete;
    CurlLibrary& operator=(CurlLibrary&&) = delete;
};

void ensureCurlLibrary() {
    static const CurlLibrary library;
}

struct CurlCloser {
    void operator()(CURL* curl) const { curl_easy_cleanup(curl); }
};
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

void writeValidator(const std::filesystem::path& partFile, const std::string& validator) {
    std::ofstream(validatorFile(partFile), std::ios::trunc) << validator << '\n';
}

bool startsWithNoCase(std::string_view text, std::string_view prefix) {
    return text.size() >= prefix.size() &&
           std::equal(prefix.begin(), prefix.end(), text.begin(), [](char a, char b) {
               return std::tolower(static_cast<unsigned char>(a)) ==
                      std::tolower(static_cast<unsigned char>(b));
           });
}

std::string headerValue(std::string_view line, std::size_t nameLength) {
    std::string_view value = line.substr(nameLength);
    while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) {
        value.remove_prefix(1);
    }
    while (!value.empty() &&
           (value.back() == '\r' || value.back() == '\n' || value.back() == ' ')) {
        value.remove_suffix(1);
    }
    return std::string(value);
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
    std::string head;  // the first bytes of the file, or of an answer that is not it
    std::string contentType;
    std::string etag;
    std::string lastModified;
    const DownloadSettings* settings = nullptr;

    [[nodiscard]] bool fileAnswer() const { return status == 200 || status == 206; }
    [[nodiscard]] std::string validator() const { return etag.empty() ? lastModified : etag; }
};

bool writeToFile(Transfer& transfer, std::string_view bytes) {
    if (transfer.offset + transfer.written + bytes.size() > transfer.maxBytes) {
        transfer.tooLarge = true;
        return false;
    }
    if (std::fwrite(bytes.data(), 1, bytes.size(), transfer.file) != bytes.size()) {
        transfer.writeFailed = true;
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
    if (!startsGzip(transfer.head)) {
        transfer.notGzip = true;
        return transfer.head.size() < kAnswerBodyKept;
    }
    const std::string start = std::move(transfer.head);
    transfer.head.clear();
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
        const std::size_t room = kAnswerBodyKept - std::min(kAnswerBodyKept, transfer.head.size());
        transfer.head.append(bytes.substr(0, room));
        return transfer.head.size() < kAnswerBodyKept ? length : 0;
    }
    if (transfer.status == 200 && !transfer.gzipChecked) {
        return takeFileStart(transfer, bytes) ? length : 0;
    }
    return writeToFile(transfer, bytes) ? length : 0;
}

std::size_t onHeader(char* data, std::size_t size, std::size_t count, void* user) {
    auto& transfer = *static_cast<Transfer*>(user);
    const std::string_view line(data, size * count);
    if (line.starts_with("HTTP/")) {
        // A new answer, after a redirect or an interim one.
        transfer.status = 0;
        transfer.contentType.clear();
        transfer.etag.clear();
        transfer.lastModified.clear();
    } else if (startsWithNoCase(line, "content-type:")) {
        transfer.contentType = headerValue(line, 13);
    } else if (startsWithNoCase(line, "etag:")) {
        transfer.etag = headerValue(line, 5);
    } else if (startsWithNoCase(line, "last-modified:")) {
        transfer.lastModified = headerValue(line, 14);
    }
    return line.size();
}

int onProgress(void* user, curl_off_t total, curl_off_t now, curl_off_t /*upTotal*/,
               curl_off_t /*upNow*/) {
    const auto& transfer = *static_cast<Transfer*>(user);
    if (transfer.settings->progress && transfer.fileAnswer()) {
        transfer.settings->progress(
            transfer.offset + static_cast<std::uint64_t>(now),
            total > 0 ? transfer.offset + static_cast<std::uint64_t>(total) : 0);
    }
    return 0;
}

struct Attempt {
    CURLcode code = CURLE_OK;
    std::string error;  // libcurl's words, without the secret
    Transfer transfer;
    std::optional<std::int64_t> lastModified;
    std::optional<std::int64_t> retryAfterSeconds;
};

void setOptions(CURL* curl, const std::string& address, Transfer& transfer,
                const DownloadSettings& settings, char* errorBuffer) {
    curl_easy_setopt(curl, CURLOPT_URL, address.c_str());
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
    // A download that began over HTTPS never follows a redirect to plain HTTP, which
    // would send the token in the clear.
    curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR,
                     address.starts_with("https:") ? "https" : "http,https");
    curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(curl, CURLOPT_MAXREDIRS, kMaxRedirects);
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, onData);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &transfer);
    curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, onHeader);
    curl_easy_setopt(curl, CURLOPT_HEADERDATA, &transfer);
    curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, onProgress);
    curl_easy_setopt(curl, CURLOPT_XFERINFODATA, &transfer);
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, kLowSpeedBytes);
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_TIME, settings.stallSeconds);
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, settings.connectSeconds);
    curl_easy_setopt(curl, CURLOPT_FILETIME, 1L);
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_USERAGENT, kUserAgent);
    curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, errorBuffer);
    curl_easy_setopt(curl, CURLOPT_MAXFILESIZE_LARGE,
                     static_cast<curl_off_t>(settings.maxBytes - transfer.offset));
    if (!settings.caFile.empty()) {
        curl_easy_setopt(curl, CURLOPT_CAINFO, settings.caFile.c_str());
    }
    if (transfer.offset > 0) {
        curl_easy_setopt(curl, CURLOPT_RESUME_FROM_LARGE, static_cast<curl_off_t>(transfer.offset));
    }
}

// One request: appends to partFile from its current size when a validator is known.
Attempt transferOnce(const std::string& address, const std::string& secret,
                     const std::filesystem::path& partFile, const DownloadSettings& settings) {
    Attempt attempt;
    const std::string validator = readValidator(partFile);
    std::error_code ignored;
    const auto existing = std::filesystem::file_size(partFile, ignored);
    const bool resume = !validator.empty() && !ignored && existing > 0;
    const std::unique_ptr<std::FILE, FileCloser> file(
        std::fopen(partFile.c_str(), resume ? "ab" : "wb"));
    if (!file) {
        attempt.code = CURLE_WRITE_ERROR;
        attempt.error = "cannot write " + partFile.string();
        return attempt;
    }
    const std::unique_ptr<CURL, CurlCloser> curl(curl_easy_init());
    Transfer& transfer = attempt.transfer;
    transfer.curl = curl.get();
    transfer.file = file.get();
    transfer.offset = resume ? existing : 0;
    transfer.maxBytes = settings.maxBytes;
    transfer.settings = &settings;
    std::array<char, CURL_ERROR_SIZE> errorBuffer{};
    setOptions(curl.get(), address, transfer, settings, errorBuffer.data());
    std::unique_ptr<curl_slist, HeaderListCloser> headers;
    if (resume) {
        // The server sends the whole file again if it changed since the part was begun.
        headers.reset(curl_slist_append(nullptr, ("If-Range: " + validator).c_str()));
        curl_easy_setopt(curl.get(), CURLOPT_HTTPHEADER, headers.get());
    }
    attempt.code = curl_easy_perform(curl.get());
    attempt.error = withoutSecret(
        errorBuffer[0] != 0 ? errorBuffer.data() : curl_easy_strerror(attempt.code), secret);
    curl_easy_getinfo(curl.get(), CURLINFO_RESPONSE_CODE, &transfer.status);
    curl_off_t fileTime = -1;
    if (curl_easy_getinfo(curl.get(), CURLINFO_FILETIME_T, &fileTime) == CURLE_OK &&
        fileTime >= 0) {
        attempt.lastModified = static_cast<std::int64_t>(fileTime);
    }
    curl_off_t retryAfter = 0;
    if (curl_easy_getinfo(curl.get(), CURLINFO_RETRY_AFTER, &retryAfter) == CURLE_OK &&
        retryAfter > 0) {
        attempt.retryAfterSeconds = static_cast<std::int64_t>(retryAfter);
    }
    if (std::fflush(file.get()) != 0) {
        transfer.writeFailed = true;
    }
    if (transfer.status == 200 && transfer.gzipChecked && !transfer.notGzip) {
        writeValidator(partFile, transfer.validator());
    }
    return attempt;
}

std::string mebibytes(std::uint64_t bytes) {
    return std::to_string(bytes >> 20) + " MiB";
}

DownloadFailure failure(FailureKind kind, std::string message) {
    return {kind, std::move(message), std::nullopt};
}

std::string answered(const Attempt& attempt, const std::string& secret) {
    return describeAnswerBody(attempt.transfer.head, attempt.transfer.contentType, secret);
}

// The failure an HTTP status stands for; nullopt for a status worth retrying or resuming.
std::optional<DownloadFailure> statusFailure(const Attempt& attempt, const std::string& secret) {
    const long status = attempt.transfer.status;
    const std::string code = "HTTP " + std::to_string(status);
    if (status == 401 || status == 403) {
        return failure(FailureKind::Refused,
                       "the download service refused the token (" + code + ", " +
                           answered(attempt, secret) +
                           "): check the token in CELLSPOT_OPENCELLID_TOKEN or the token file");
    }
    if (status == 404 || status == 410) {
        return failure(FailureKind::Missing,
                       "the download service has no such file (" + code + ")");
    }
    if (status == 429) {
        DownloadFailure limited =
            failure(FailureKind::RateLimited,
                    "the download service limits how often a token may download (" + code + ")");
        if (attempt.retryAfterSeconds) {
            limited.retryAt =
                static_cast<std::int64_t>(std::time(nullptr)) + *attempt.retryAfterSeconds;
            limited.message += "; try again after " + celldb::formatUtcMinute(*limited.retryAt);
        } else {
            limited.message += "; try again tomorrow";
        }
        return limited;
    }
    if (status >= 500 || status == 416) {
        return std::nullopt;
    }
    return failure(FailureKind::Network, "the download service answered " + code + " (" +
                                             answered(attempt, secret) + ")");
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

DownloadOutcome download(const std::string& address, const std::string& secret,
                         const std::filesystem::path& partFile, const DownloadSettings& settings) {
    ensureCurlLibrary();
    int retriesLeft = settings.retries;
    int resumesLeft = settings.resumes;
    bool restarted = false;
    bool resumed = false;
    std::chrono::milliseconds backoff = settings.firstBackoff;
    for (;;) {
        const Attempt attempt = transferOnce(address, secret, partFile, settings);
        const Transfer& transfer = attempt.transfer;
        if (transfer.notGzip ||
            (attempt.code == CURLE_OK && transfer.status == 200 && !transfer.gzipChecked)) {
            discardPartFile(partFile);
            return failure(
                FailureKind::NotTheFile,
                "the download service sent " + answered(attempt, secret) + " instead of the file");
        }
        if (transfer.tooLarge || attempt.code == CURLE_FILESIZE_EXCEEDED) {
            discardPartFile(partFile);
            return failure(FailureKind::TooLarge, "the file is larger than the limit of " +
                                                      mebibytes(settings.maxBytes) +
                                                      " (raise it with --max-size MIB)");
        }
        if (transfer.writeFailed) {
            return failure(FailureKind::Network, "cannot write the download to " +
                                                     partFile.string() + " (is the disk full?)");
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
            Downloaded done;
            done.bytes = transfer.offset + transfer.written;
            done.lastModified = attempt.lastModified;
            done.resumed = resumed || transfer.offset > 0;
            return done;
        }
        if (attempt.code == CURLE_OK || attempt.code == CURLE_WRITE_ERROR) {
            if (auto failed = statusFailure(attempt, secret)) {
                return *failed;
            }
            if (retriesLeft-- > 0) {
                const bool soon = attempt.retryAfterSeconds &&
                                  *attempt.retryAfterSeconds <= kLongestRetryAfterWait;
                pause(soon ? std::chrono::seconds(*attempt.retryAfterSeconds) : backoff);
                backoff *= 2;
                continue;
            }
            return failure(FailureKind::Server, "the download service failed (HTTP " +
                                                    std::to_string(transfer.status) + ", " +
                                                    std::to_string(settings.retries + 1) +
                                                    " tries); try again later");
        }
        if (attempt.code == CURLE_OPERATION_TIMEDOUT) {
            return failure(FailureKind::Stalled,
                           "the transfer stalled (less than 1 KiB/s for " +
                               std::to_string(settings.stallSeconds) + " s) after " +
                               std::to_string(transfer.offset + transfer.written) +
                               " bytes; run the update again to resume it");
        }
        const bool cutShort = attempt.code == CURLE_PARTIAL_FILE ||
                              attempt.code == CURLE_RECV_ERROR ||
                              (attempt.code == CURLE_GOT_NOTHING && transfer.offset > 0);
        if (cutShort && resumesLeft-- > 0) {
            resumed = true;
            continue;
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
}

}  // namespace cellspot::update
