/*
 * Serves byte ranges of one source to a sink, whether the source is a local file or an HTTP
 * server. The public reads end in fetch, which hands over to fetchLocal, cuts from a whole file
 * already held, or loops over requestOnce. There perform runs libcurl, whose callbacks fill an
 * Answer and pass on 206 bytes as they come, and step functions then judge that Answer in a fixed
 * order and either ask again or end the fetch. Attempts carries progress within one fetch, while
 * State carries the version, address and deadline from one to the next. Both calls and callbacks
 * change State without a lock, so a reader serves one call at a time.
 */
#include "range_reader.h"

#include <curl/curl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <thread>

#include "core/dates.h"
#include "core/printable.h"
#include "net/answer_body.h"
#include "net/answer_headers.h"
#include "net/answer_status.h"
#include "net/curl_handle.h"
#include "net/curl_options.h"
#include "net/retry_after.h"
#include "pmtiles/regular_file.h"

namespace cellspot::regionfetch {
namespace {

// Bytes per second, measured by libcurl over stallSeconds. The stall message in failedStep spells
// the same figure out as 1 KiB/s, so the two must change together.
constexpr long kLowSpeedBytes = 1024;
// Counted within one fetch: the tenth redirect is still followed, the eleventh ends the fetch.
constexpr long kMaxRedirects = 10;
constexpr const char* kUserAgent = "CellSpot-map/1";

// Adding half a MiB before the shift rounds to the nearest: 1572864 bytes (1.5 MiB) become 2097152
// and show as "2 MiB", while 500000 bytes show as "0 MiB".
std::string mebibytes(std::uint64_t bytes) {
    return std::to_string((bytes + (1U << 19)) >> 20) + " MiB";
}

}  // namespace

// What one request saw, filled by libcurl's callbacks.
struct Answer {
    // Zero means that onData has not looked at the status yet. It fetches the status and checks
    // the version only then, so that check runs once per answer.
    long status = 0;
    std::string body;            // the whole file sent for a range, or the start of an error answer
    std::uint64_t streamed = 0;  // bytes of a 206 answer handed to the sink
    bool wrongRange = false;     // a 206 answer of bytes other than those asked for
    net::AnswerHeaders headers;
    bool tooLarge = false;  // a whole file beyond the limit
    bool changed = false;   // from another version of the file than the first answer's
};

// A local file's version: its size and modification time.
std::string localVersion(int fd) {
    // A failed fstat gives an empty text, which version() treats as no local version.
    struct stat info {};
    if (::fstat(fd, &info) != 0) {
        return "";
    }
    return "size " + std::to_string(info.st_size) + ", modified " +
           std::to_string(info.st_mtim.tv_sec) + "." + std::to_string(info.st_mtim.tv_nsec);
}

// What outlives a single request. The callbacks get a pointer to this object as their user data,
// so whatever they need of the request under way has to be reachable from here.
struct RangeReader::State {
    SourceAddress source;
    FetchSettings settings;
    net::CurlHandle curl;
    // Set once by the constructor; neither a new fetch nor startOver moves it.
    std::chrono::steady_clock::time_point deadline;
    std::optional<std::uint64_t> fileSize;
    std::optional<std::string> wholeFile;  // once a server sent it in place of a range
    std::string contentType;
    std::uint64_t requests = 0;
    // Counts body bytes as they arrive, including those of error answers and of ranges then turned
    // down, so it can exceed what the sinks were given.
    std::uint64_t received = 0;
    // The version every answer must come from, once the first told it.
    std::string etag;
    std::string lastModified;
    std::string ifRange;       // the validator sent as If-Range; empty while none is known
    bool sentIfRange = false;  // by the request under way
    std::string address;       // where requests go: the source's, or where it redirected to
    std::optional<pmtiles::RegularFile> localFile;
    std::string localVersion;
    // Points at a local of requestOnce and is set only while curl_easy_perform runs. The same
    // holds for sink below; the callbacks use both without a null check.
    Answer* answer = nullptr;  // the request under way
    std::uint64_t at = 0;      // where the request under way starts
    std::uint64_t wanted = 0;  // bytes the request under way asked for
    const ByteSink* sink = nullptr;

    // The failures made in this file are all built here, so that the redaction runs over the
    // finished text, with whatever the server or libcurl added to it.
    [[nodiscard]] FetchFailure failure(FetchError kind, const std::string& what) const {
        // The whole message: a server may echo a key of the address, in any case.
        return {kind, withoutSecrets("the map source " + source.shown + " " + what, source)};
    }

    // Holds the reader to the answer's version, or marks the answer as from another one.
    void checkVersion(Answer& reply) {
        // The first 200 or 206 with a body sets the version. If it named neither header, both
        // fields stay empty and the next answer is taken as the first again. With a weak ETag and
        // a Last-Modified, the date goes into If-Range; with a weak ETag alone nothing is sent,
        // and only the comparison below guards the version.
        if (etag.empty() && lastModified.empty()) {
            etag = reply.headers.etag;
            lastModified = reply.headers.lastModified;
            // A weak ETag cannot ask for a range (RFC 9110 section 13.1.5).
            ifRange = !etag.empty() && !etag.starts_with("W/") ? etag : lastModified;
            return;
        }
        // A header counts only when both sides have it, so an answer that leaves out its ETag is
        // not taken for a change. One differing header is enough, even if the other agrees.
        const bool otherTag =
            !etag.empty() && !reply.headers.etag.empty() && reply.headers.etag != etag;
        const bool otherTime = !lastModified.empty() && !reply.headers.lastModified.empty() &&
                               reply.headers.lastModified != lastModified;
        reply.changed = otherTag || otherTime;
    }
};

namespace {

bool isWholeFile(const Answer& answer) {
    return answer.status == 200;
}

// libcurl calls this for each header line and aborts the transfer unless the full length comes
// back. When readHeaderLine returns true, all that was gathered for this request is dropped,
// status included, so onData will judge the status afresh.
std::size_t onHeader(char* data, std::size_t size, std::size_t count, void* user) {
    auto& state = *static_cast<RangeReader::State*>(user);
    Answer& answer = *state.answer;
    const std::string_view line(data, size * count);
    if (net::readHeaderLine(line, answer.headers)) {
        answer = Answer{};
    }
    return line.size();
}

// Any return other than the chunk's length makes libcurl stop with CURLE_WRITE_ERROR. That code
// does not count as a broken-off transfer in requestOnce, so an answer cut off here is not
// resumed; the flags set in the Answer tell requestOnce the reason.
std::size_t onData(char* data, std::size_t size, std::size_t count, void* user) {
    auto& state = *static_cast<RangeReader::State*>(user);
    Answer& answer = *state.answer;
    const std::size_t length = size * count;
    // The headers are complete by the time a body chunk arrives, so the version can be checked
    // before a single byte reaches the sink. An answer without a body never comes through here.
    if (answer.status == 0) {
        curl_easy_getinfo(state.curl.get(), CURLINFO_RESPONSE_CODE, &answer.status);
        if (answer.status == 200 || answer.status == 206) {
            state.checkVersion(answer);
        }
        // A whole file in answer to If-Range: the version asked for is gone.
        answer.changed = answer.changed || (answer.status == 200 && state.sentIfRange);
    }
    // Leaving before the counting and the sink keeps bytes of another version out of a range
    // already begun.
    if (answer.changed) {
        return 0;
    }
    state.received += length;
    if (state.settings.received) {
        state.settings.received(state.received);
    }
    if (answer.status == 206) {
        // Only the bytes asked for: a server that sends others, or more, is cut off.
        if (!answer.headers.contentRange || answer.headers.contentRange->first != state.at) {
            answer.wrongRange = true;
            return 0;
        }
        // A chunk that would pass the end is dropped whole, not trimmed. With 100 bytes wanted and
        // 80 streamed, a chunk of 30 makes 110 and stops the transfer with streamed still at 80.
        if (answer.streamed + length > state.wanted) {
            return 0;
        }
        (*state.sink)(std::string_view(data, length));
        answer.streamed += length;
        return length;
    }
    if (isWholeFile(answer)) {
        const std::uint64_t limit = state.settings.wholeFileLimit;
        // The announced length rejects a large file on its first chunk; the running size catches
        // one sent without a Content-Length. A file of exactly the limit is accepted.
        if ((answer.headers.contentLength && *answer.headers.contentLength > limit) ||
            answer.body.size() + length > limit) {
            answer.tooLarge = true;
            return 0;
        }
        answer.body.append(data, length);
        return length;
    }
    // An error answer: keep its start to tell what it says.
    const std::size_t room =
        net::kAnswerBodyKept - std::min(net::kAnswerBodyKept, answer.body.size());
    // Once the room is used up nothing more is stored, yet the full length is still returned: a
    // shorter count would abort the transfer and replace the HTTP error by a write error.
    answer.body.append(data, std::min(room, length));
    return length;
}

}  // namespace

RangeReader::RangeReader(SourceAddress source, FetchSettings settings)
    : state_(std::make_unique<State>()) {
    state_->source = std::move(source);
    state_->settings = std::move(settings);
    if (!state_->settings.sleep) {
        state_->settings.sleep = [](std::chrono::milliseconds wait) {
            std::this_thread::sleep_for(wait);
        };
    }
    state_->address = state_->source.address;
    state_->curl = net::newCurlHandle();
    // The time limit runs from construction, not from the first read, and covers the waits between
    // tries as well.
    state_->deadline = std::chrono::steady_clock::now() + state_->settings.timeLimit;
}

RangeReader::~RangeReader() = default;

std::optional<std::uint64_t> RangeReader::fileSize() const {
    return state_->fileSize;
}
std::string RangeReader::contentType() const {
    return state_->contentType;
}
std::uint64_t RangeReader::requests() const {
    return state_->requests;
}
std::uint64_t RangeReader::bytesReceived() const {
    return state_->received;
}
const SourceAddress& RangeReader::source() const {
    return state_->source;
}
// A local version wins over an ETag, and an ETag over a Last-Modified, so the text names one
// validator even when the server sent both.
std::string RangeReader::version() const {
    const State& state = *state_;
    if (!state.localVersion.empty()) {
        return state.localVersion;
    }
    if (!state.etag.empty()) {
        return "etag " + state.etag;
    }
    return state.lastModified.empty() ? "" : "modified " + state.lastModified;
}
// If ifRange were kept, a server holding a newer file would answer the next range with a 200,
// which onData marks as changed. The address goes back to the source's own so that redirects are
// worked out again. The deadline, the counters and the content type stay as they are.
void RangeReader::startOver() {
    State& state = *state_;
    state.etag.clear();
    state.lastModified.clear();
    state.ifRange.clear();
    state.localVersion.clear();
    state.localFile.reset();
    state.fileSize.reset();
    state.wholeFile.reset();
    state.address = state.source.address;
}

FetchOutcome RangeReader::read(std::uint64_t offset, std::uint64_t length) {
    return collected(offset, length, false);
}

FetchOutcome RangeReader::readStart(std::uint64_t length) {
    return collected(0, length, true);
}

std::optional<FetchFailure> RangeReader::stream(std::uint64_t offset, std::uint64_t length,
                                                const ByteSink& sink) {
    return fetch(offset, length, false, sink);
}

// Collects a range in memory for read and readStart. On a failure the bytes gathered so far are
// dropped and only the failure is returned.
FetchOutcome RangeReader::collected(std::uint64_t offset, std::uint64_t length, bool allowShort) {
    std::string bytes;
    // Reserves at most 16 MiB up front, so an enormous length does not claim its memory before a
    // byte has arrived; a longer range grows the string as it comes in.
    bytes.reserve(
        static_cast<std::size_t>(std::min<std::uint64_t>(length, std::uint64_t{1} << 24)));
    auto failure = fetch(offset, length, allowShort,
                         [&bytes](std::string_view chunk) { bytes.append(chunk); });
    if (failure) {
        return *failure;
    }
    return bytes;
}

namespace {

struct Performed {
    CURLcode code = CURLE_OK;
    std::string error;
    std::string redirect;  // where a 3xx answer pointed
    bool refused = false;  // libcurl refused an option: nothing was sent
};

struct HeaderListFree {
    void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};

// Sends one request and gathers its outcome without judging it. HTTP ranges include their last
// byte, hence the minus one: offset 100 and length 50 ask for "100-149".
Performed perform(RangeReader::State& state, Answer& answer, std::uint64_t offset,
                  std::uint64_t length, const ByteSink& sink) {
    CURL* curl = state.curl.get();
    // Clears every option but keeps the open connection for reuse. All options must therefore be
    // set again below for each request, and none can linger from the one before, such as an old
    // If-Range header.
    curl_easy_reset(curl);
    std::array<char, CURL_ERROR_SIZE> errorBuffer{};
    const std::string range = std::to_string(offset) + "-" + std::to_string(offset + length - 1);
    const auto remaining = std::chrono::duration_cast<std::chrono::milliseconds>(
        state.deadline - std::chrono::steady_clock::now());
    const std::string& address = state.address;
    net::CurlOptions options(curl);
    options.set(CURLOPT_URL, address.c_str(), "CURLOPT_URL");
    options.set(CURLOPT_PROTOCOLS_STR, "http,https", "CURLOPT_PROTOCOLS_STR");
    // Redirects are looked at here: only those to the source's own origin are followed.
    options.set(CURLOPT_FOLLOWLOCATION, 0L, "CURLOPT_FOLLOWLOCATION");
    options.set(CURLOPT_RANGE, range.c_str(), "CURLOPT_RANGE");
    // libcurl does not copy this list, so its owner sits at function scope and outlives the
    // transfer. The text of the header may go out of scope earlier, because curl_slist_append
    // copies it.
    std::unique_ptr<curl_slist, HeaderListFree> headers;
    // Remembered for onData: a 200 means a changed file only if this request carried an If-Range.
    // Without one it just means that the server ignored the range.
    state.sentIfRange = !state.ifRange.empty();
    if (state.sentIfRange) {
        const std::string ifRange = "If-Range: " + state.ifRange;
        headers.reset(curl_slist_append(nullptr, ifRange.c_str()));
        options.set(CURLOPT_HTTPHEADER, headers.get(), "CURLOPT_HTTPHEADER");
    }
    options.set(CURLOPT_WRITEFUNCTION, onData, "CURLOPT_WRITEFUNCTION");
    options.set(CURLOPT_WRITEDATA, &state, "CURLOPT_WRITEDATA");
    options.set(CURLOPT_HEADERFUNCTION, onHeader, "CURLOPT_HEADERFUNCTION");
    options.set(CURLOPT_HEADERDATA, &state, "CURLOPT_HEADERDATA");
    options.set(CURLOPT_LOW_SPEED_LIMIT, kLowSpeedBytes, "CURLOPT_LOW_SPEED_LIMIT");
    options.set(CURLOPT_LOW_SPEED_TIME, state.settings.stallSeconds, "CURLOPT_LOW_SPEED_TIME");
    options.set(CURLOPT_CONNECTTIMEOUT, state.settings.connectSeconds, "CURLOPT_CONNECTTIMEOUT");
    // libcurl reads a timeout of 0 as no limit at all, so a deadline reached or already past
    // becomes 1 ms and the request ends at once.
    options.set(CURLOPT_TIMEOUT_MS, std::max<long>(1, remaining.count()), "CURLOPT_TIMEOUT_MS");
    // Keeps libcurl from using signals for its timeouts, which would act on the whole process and
    // are unfit for programs with several threads.
    options.set(CURLOPT_NOSIGNAL, 1L, "CURLOPT_NOSIGNAL");
    options.set(CURLOPT_USERAGENT, kUserAgent, "CURLOPT_USERAGENT");
    options.set(CURLOPT_ERRORBUFFER, errorBuffer.data(), "CURLOPT_ERRORBUFFER");
    if (!state.settings.caFile.empty()) {
        options.set(CURLOPT_CAINFO, state.settings.caFile.c_str(), "CURLOPT_CAINFO");
    }
    Performed performed;
    // One check covers all the options set above. It comes before the counter, so a refused
    // request is not counted in requests.
    if (options.code() != CURLE_OK) {
        // Never run with libcurl's defaults in place of a setting (the CA file among them).
        performed.code = options.code();
        performed.error = options.refusal();
        performed.refused = true;
        return performed;
    }
    // The callbacks read these four fields, so they must be in place before the transfer starts.
    // at and wanted describe this request alone, which after a resume is only the tail of the
    // caller's range.
    state.answer = &answer;
    state.at = offset;
    state.wanted = length;
    state.sink = &sink;
    ++state.requests;
    performed.code = curl_easy_perform(curl);
    state.answer = nullptr;
    state.sink = nullptr;
    // Needed for answers without a body, for which onData never ran. It stays 0 when no answer
    // came at all.
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &answer.status);
    char* redirect = nullptr;
    // With FOLLOWLOCATION off, libcurl reports here where it would have gone, already made
    // absolute. The string belongs to the handle, so it is copied.
    if (curl_easy_getinfo(curl, CURLINFO_REDIRECT_URL, &redirect) == CURLE_OK &&
        redirect != nullptr) {
        performed.redirect = redirect;
    }
    // The error buffer can stay empty even when a request fails, so libcurl's general text for the
    // code stands in.
    performed.error = withoutSecrets(
        errorBuffer[0] != 0 ? errorBuffer.data() : curl_easy_strerror(performed.code),
        state.source);
    return performed;
}

std::string answered(const Answer& answer) {
    return "HTTP " + std::to_string(answer.status) + ", " +
           net::describeAnswerBody(answer.body, answer.headers.contentType, "");
}

// scheme://host:port of an address (the port written out), or nullopt when it is no URL.
std::optional<std::string> originOf(const std::string& address) {
    CURLU* url = curl_url();
    if (url == nullptr) {
        return std::nullopt;
    }
    std::optional<std::string> origin;
    char* scheme = nullptr;
    char* host = nullptr;
    char* port = nullptr;
    if (curl_url_set(url, CURLUPART_URL, address.c_str(), 0) == CURLUE_OK &&
        curl_url_get(url, CURLUPART_SCHEME, &scheme, 0) == CURLUE_OK &&
        curl_url_get(url, CURLUPART_HOST, &host, 0) == CURLUE_OK &&
        curl_url_get(url, CURLUPART_PORT, &port, CURLU_DEFAULT_PORT) == CURLUE_OK) {
        origin = std::string(scheme) + "://" + host + ":" + port;
    }
    curl_free(scheme);
    curl_free(host);
    curl_free(port);
    curl_url_cleanup(url);
    return origin;
}

// Where a redirect pointed, as it may be shown: without user, password or query.
std::string shownTarget(const std::string& target) {
    const auto parsed = parseSourceAddress(target);
    if (const auto* address = std::get_if<SourceAddress>(&parsed)) {
        return address->shown;
    }
    return escapeControls(target.substr(0, target.find_first_of("?#")));
}

// Bytes [offset, offset + length) of a local file to the sink, a buffer at a time.
std::optional<std::string> readLocal(int fd, std::uint64_t offset, std::uint64_t length,
                                     const ByteSink& sink) {
    constexpr std::uint64_t kChunk = std::uint64_t{1} << 20;
    std::string buffer;
    while (length > 0) {
        buffer.resize(static_cast<std::size_t>(std::min(length, kChunk)));
        // pread may return less than asked for, so the loop moves on by what it got; 2.5 MiB
        // normally takes reads of 1, 1 and 0.5 MiB. Zero bytes mean that the file ends before the
        // range does, and treating that as an error also keeps the loop from spinning.
        const ssize_t got = ::pread(fd, buffer.data(), buffer.size(), static_cast<off_t>(offset));
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got <= 0) {
            return got < 0 ? std::string(std::strerror(errno)) : std::string("the file ended");
        }
        sink(std::string_view(buffer.data(), static_cast<std::size_t>(got)));
        offset += static_cast<std::uint64_t>(got);
        length -= static_cast<std::uint64_t>(got);
    }
    return std::nullopt;
}

// Ranges of a file the source sent whole, cut from the copy held here.
std::optional<FetchFailure> cutFromWhole(const RangeReader::State& state, std::uint64_t offset,
                                         std::uint64_t length, bool allowShort,
                                         const ByteSink& sink) {
    if (length == 0) {
        return std::nullopt;
    }
    const std::string& whole = *state.wholeFile;
    // Written as a subtraction because offset + length could overflow; the first test keeps the
    // subtraction itself from wrapping. With 100 bytes held, offset 90 and length 20 are beyond
    // since 20 > 10. If short reads are allowed, substr then yields the last 10 bytes, but an
    // offset at or past the end still fails.
    const bool beyond = offset > whole.size() || length > whole.size() - offset;
    if (beyond && !(allowShort && offset < whole.size())) {
        return state.failure(FetchError::BeyondEnd,
                             "ends at byte " + std::to_string(whole.size()) +
                                 ", before the range " + std::to_string(offset) + "-" +
                                 std::to_string(offset + length - 1) + " it was asked for");
    }
    sink(std::string_view(whole).substr(offset, length));
    return std::nullopt;
}

// Where one fetch stands between its requests.
struct Attempts {
    std::uint64_t offset = 0;
    std::uint64_t length = 0;
    bool allowShort = false;
    std::uint64_t done = 0;  // bytes handed to the sink
    // Spent on 429 and 5xx answers and not refilled within a fetch, unlike resumesLeft, which
    // partialStep refills whenever bytes arrived.
    int retriesLeft = 0;
    int resumesLeft = 0;
    long redirects = 0;
    std::chrono::milliseconds backoff{};

    // The next request starts here. For offset 1000 and length 500 with 200 bytes done, at() is
    // 1200 and rest() is 300, which perform sends as "1200-1499".
    [[nodiscard]] std::uint64_t at() const { return offset + done; }
    [[nodiscard]] std::uint64_t rest() const { return length - done; }
};

// After one request: ask again, or end the fetch (nullopt: every byte asked for was read).
struct AskAgain {};
using Step = std::variant<AskAgain, std::optional<FetchFailure>>;

// Both ETags are named only if the answer brought a different one. A change seen through
// Last-Modified, or through a 200 to an If-Range, gets the general wording.
FetchFailure changedFailure(const RangeReader::State& state, const Answer& answer) {
    return state.failure(FetchError::Changed,
                         "changed while the region was being read (" +
                             (answer.headers.etag != state.etag && !answer.headers.etag.empty()
                                  ? "its ETag went from " + escapeControls(state.etag) + " to " +
                                        escapeControls(answer.headers.etag)
                                  : std::string("it no longer has the version first read")) +
                             ")");
}

// A redirect is followed only within the source's own origin; nullopt for other answers.
std::optional<Step> followRedirect(RangeReader::State& state, const Performed& performed,
                                   const Answer& answer, Attempts& attempts) {
    if (net::answerStatus(answer.status) != net::AnswerStatus::Redirect ||
        performed.redirect.empty()) {
        return std::nullopt;
    }
    // Compares with the current address, not the source's. As each hop must match the one before
    // it, a chain still cannot leave the first origin.
    const auto from = originOf(state.address);
    const auto to = originOf(performed.redirect);
    if (!from || !to || *from != *to) {
        return state.failure(FetchError::Redirected,
                             "redirected to " + shownTarget(performed.redirect) +
                                 ", another scheme, host or port: map get reads only "
                                 "from the source's own; give that address instead");
    }
    if (++attempts.redirects > kMaxRedirects) {
        return state.failure(
            FetchError::Network,
            "redirected more than " + std::to_string(kMaxRedirects) + " times (a redirect loop)");
    }
    // Kept in State, so later fetches go straight to the target until startOver. done has not
    // moved, so the next request asks for the same bytes there.
    state.address = performed.redirect;
    return AskAgain{};
}

FetchFailure tooLargeFailure(const RangeReader::State& state, const Answer& answer) {
    return state.failure(FetchError::IgnoresRanges,
                         "ignores byte ranges: it answered a range with the whole file (" +
                             (answer.headers.contentLength
                                  ? mebibytes(*answer.headers.contentLength)
                                  : "more than " + mebibytes(state.settings.wholeFileLimit)) +
                             "), and map get reads only files up to " +
                             mebibytes(state.settings.wholeFileLimit) +
                             " that way; use a server that honours Range requests");
}

// A whole file in answer to a range: asked for again when it broke off, else kept here;
// nullopt when it failed otherwise.
std::optional<Step> wholeFileStep(RangeReader::State& state, const Performed& performed,
                                  Answer& answer, Attempts& attempts, bool brokeOff,
                                  const ByteSink& sink) {
    // Nothing of a whole file reaches the sink before it is complete, so fetching it again repeats
    // no byte. The partial body goes away with its Answer, and resumesLeft is not refilled, since
    // such a try made no progress.
    if (brokeOff && attempts.resumesLeft-- > 0) {
        return AskAgain{};  // the whole file again: this server cannot resume
    }
    if (performed.code != CURLE_OK) {
        return std::nullopt;
    }
    // Small enough: every range from now on is cut from it here.
    state.fileSize = answer.body.size();
    state.wholeFile = std::move(answer.body);
    return Step{cutFromWhole(state, attempts.at(), attempts.rest(), attempts.allowShort, sink)};
}

// A 206 answer: the bytes it brought count, and what is still missing is asked for again;
// nullopt when it failed and no resume is left.
std::optional<Step> partialStep(RangeReader::State& state, const Performed& performed,
                                const Answer& answer, Attempts& attempts, bool brokeOff) {
    if (answer.wrongRange) {
        return state.failure(FetchError::Server,
                             "answered the range " + std::to_string(attempts.at()) + "-" +
                                 std::to_string(attempts.at() + attempts.rest() - 1) +
                                 " with other bytes (Content-Range missing or wrong)");
    }
    if (answer.headers.contentRange->total) {
        state.fileSize = answer.headers.contentRange->total;
    }
    // Counted even if the transfer broke off afterwards, because the sink already has these bytes.
    attempts.done += answer.streamed;
    if (answer.streamed > 0) {
        attempts.resumesLeft = state.settings.resumes;  // progress: the try was not wasted
    }
    const bool whole = attempts.done == attempts.length;
    // A server shortens a range that runs past the end. For a file of 1000 bytes and the range
    // 900-1099, 100 bytes arrive and at() reaches 1000: readStart accepts that, while read and
    // stream report BeyondEnd.
    const bool endOfFile = state.fileSize && attempts.at() >= *state.fileSize;
    if (performed.code == CURLE_OK && (whole || endOfFile)) {
        if (!whole && !attempts.allowShort) {
            return state.failure(FetchError::BeyondEnd,
                                 "ends at byte " + std::to_string(*state.fileSize) +
                                     ", inside the range " + std::to_string(attempts.offset) + "-" +
                                     std::to_string(attempts.offset + attempts.length - 1) +
                                     " it was asked for");
        }
        // Two levels of empty meet here: an empty optional inside the Step means success, while a
        // plain nullopt from this function would send the answer on to failedStep.
        return Step{std::optional<FetchFailure>()};
    }
    // A transfer that ended cleanly but short of both the range and the file's end is resumed too.
    // With resumes at 5, a try that brought bytes leaves 4, so what runs out is the number of
    // tries in a row without progress.
    if ((brokeOff || performed.code == CURLE_OK) && attempts.resumesLeft-- > 0) {
        return AskAgain{};
    }
    return std::nullopt;
}

// A busy or failing server: waited for and asked again while tries and time are left.
Step retryStep(RangeReader::State& state, const Answer& answer, Attempts& attempts,
               net::AnswerStatus kind) {
    // Retry-After may be a date, so it is measured on the settings' wall clock; the deadline
    // further down uses the steady clock, which clock changes do not touch. With now at 1000 and
    // retryAt at 1030, asked is 30 s.
    const std::int64_t now = unixSeconds(*state.settings.clock);
    const std::optional<std::int64_t> retryAt = net::retryAfter(answer.headers.retryAfter, now);
    const std::optional<std::chrono::seconds> asked =
        retryAt ? std::optional(std::chrono::seconds(*retryAt - now)) : std::nullopt;
    // Gives up without sleeping or spending a retry: with longestWait at 60 s, a Retry-After of
    // 120 fails at once and tells when to come back.
    if (asked && *asked > state.settings.longestWait) {
        return state.failure(FetchError::RateLimited,
                             "asks to wait (HTTP " + std::to_string(answer.status) +
                                 ", Retry-After " + std::to_string(asked->count()) +
                                 " s); try again after " + formatUtcMinute(*retryAt));
    }
    const std::chrono::milliseconds wait =
        asked ? std::chrono::milliseconds(*asked) : attempts.backoff;
    // With 3 retries and a first backoff of 1000 ms the pauses are 1, 2 and 4 s, making four
    // tries. A pause that would reach the deadline is not begun. The backoff doubles even when the
    // server's own wait was used instead.
    if (attempts.retriesLeft-- > 0 && std::chrono::steady_clock::now() + wait < state.deadline) {
        state.settings.sleep(wait);
        attempts.backoff *= 2;
        return AskAgain{};
    }
    return state.failure(
        kind == net::AnswerStatus::TooMany ? FetchError::RateLimited : FetchError::Server,
        "kept failing (" + answered(answer) + ", " + std::to_string(state.settings.retries + 1) +
            " tries); try again later");
}

// What went wrong with a request that brought no usable bytes.
Step failedStep(RangeReader::State& state, const Performed& performed, const Answer& answer,
                Attempts& attempts, bool brokeOff) {
    // The overall limit and the low-speed limit end with the same libcurl code, so the clock has
    // to tell them apart. The 50 ms margin allows for a transfer that stops just short of the
    // deadline, as its timeout was cut to whole milliseconds.
    if (performed.code == CURLE_OPERATION_TIMEDOUT) {
        if (std::chrono::steady_clock::now() + std::chrono::milliseconds(50) >= state.deadline) {
            return state.failure(FetchError::TimedOut,
                                 "did not send the region within the time limit of " +
                                     std::to_string(state.settings.timeLimit.count()) + " s");
        }
        return state.failure(
            FetchError::Stalled,
            "stalled: less than 1 KiB/s for " + std::to_string(state.settings.stallSeconds) + " s");
    }
    // The HTTP status is judged before the libcurl code, so a 503 whose body broke off is still
    // retried as a busy server and not reported as a network failure.
    const net::AnswerStatus kind = net::answerStatus(answer.status);
    if (kind == net::AnswerStatus::BeyondEnd) {
        return state.failure(FetchError::BeyondEnd,
                             "has no bytes at " + std::to_string(attempts.at()) +
                                 " (HTTP 416): the file is shorter than its directory says");
    }
    if (kind == net::AnswerStatus::Missing) {
        return state.failure(FetchError::NotFound, "does not exist (" + answered(answer) + ")");
    }
    if (kind == net::AnswerStatus::Refused) {
        return state.failure(FetchError::Refused, "refused the request (" + answered(answer) +
                                                      "): check the address and its key");
    }
    if (kind == net::AnswerStatus::TooMany || kind == net::AnswerStatus::ServerError) {
        return retryStep(state, answer, attempts, kind);
    }
    if (performed.code != CURLE_OK) {
        return state.failure(
            FetchError::Network,
            std::string(brokeOff ? "kept breaking off the transfer" : "could not be read") + ": " +
                escapeControls(performed.error));
    }
    return state.failure(FetchError::Server, "answered a range request with " + answered(answer));
}

// One request for what is still missing, and what to do next.
Step requestOnce(RangeReader::State& state, Attempts& attempts, const ByteSink& sink) {
    // Fresh for each request, so no flag or header of an earlier try can be mistaken for this
    // one's; what must survive goes into attempts or state.
    Answer answer;
    const Performed performed = perform(state, answer, attempts.at(), attempts.rest(), sink);
    if (performed.refused) {
        return state.failure(FetchError::Setting,
                             "could not be asked for: " + escapeControls(performed.error));
    }
    if (answer.status == 200 || answer.status == 206) {
        state.contentType = answer.headers.contentType;
    }
    // Comes before the checks on the transfer: onData stopped this answer itself, and its write
    // error would otherwise be reported as a network failure. tooLarge is tested ahead of
    // wholeFileStep for the same reason.
    if (answer.changed) {
        return changedFailure(state, answer);
    }
    if (auto step = followRedirect(state, performed, answer, attempts)) {
        return *step;
    }
    if (answer.tooLarge) {
        return tooLargeFailure(state, answer);
    }
    // The connection closed early, failed while receiving, or closed without any answer. For a 200
    // or 206 these lead to another request while resumes are left.
    const bool brokeOff = performed.code == CURLE_PARTIAL_FILE ||
                          performed.code == CURLE_RECV_ERROR || performed.code == CURLE_GOT_NOTHING;
    if (isWholeFile(answer)) {
        if (auto step = wholeFileStep(state, performed, answer, attempts, brokeOff, sink)) {
            return *step;
        }
    }
    if (answer.status == 206) {
        if (auto step = partialStep(state, performed, answer, attempts, brokeOff)) {
            return *step;
        }
    }
    return failedStep(state, performed, answer, attempts, brokeOff);
}

}  // namespace

std::optional<FetchFailure> RangeReader::fetch(std::uint64_t offset, std::uint64_t length,
                                               bool allowShort, const ByteSink& sink) {
    State& state = *state_;
    // An empty range succeeds without touching the source, so it tells neither a size nor a
    // version. It also keeps the "offset + length - 1" of the range texts from wrapping at offset
    // 0.
    if (length == 0) {
        return std::nullopt;
    }
    if (!state.source.localPath.empty()) {
        return fetchLocal(offset, length, allowShort, sink);
    }
    // Once a whole file is held, ranges are served from memory without a request, until startOver
    // drops it.
    if (state.wholeFile) {
        return cutFromWhole(state, offset, length, allowShort, sink);
    }
    // The values follow the order of the fields in Attempts, so a field added or moved there has
    // to be matched here.
    Attempts attempts{offset,
                      length,
                      allowShort,
                      0,
                      state.settings.retries,
                      state.settings.resumes,
                      0,
                      state.settings.firstBackoff};
    // The loop ends because each AskAgain has used up a redirect, a resume or a retry, or has
    // moved done forward.
    for (;;) {
        const Step step = requestOnce(state, attempts, sink);
        if (const auto* end = std::get_if<std::optional<FetchFailure>>(&step)) {
            return *end;
        }
    }
}

}  // namespace cellspot::regionfetch

namespace cellspot::regionfetch {

std::optional<FetchFailure> RangeReader::fetchLocal(std::uint64_t offset, std::uint64_t length,
                                                    bool allowShort, const ByteSink& sink) {
    State& state = *state_;
    // Opened on the first read and kept open, with the version and size taken once at that point.
    // Later reads are held to them until startOver closes the file.
    if (!state.localFile) {
        try {
            // An open that throws becomes an ordinary failure here, so callers see a missing local
            // file the same way as a 404.
            state.localFile.emplace(state.source.localPath);
        } catch (const std::runtime_error& error) {
            return state.failure(FetchError::NotFound,
                                 std::string("cannot be read: ") + error.what());
        }
        state.localVersion = localVersion(state.localFile->descriptor());
        state.fileSize = state.localFile->size();
    }
    // Looks at the open descriptor, not the path: a file edited in place is noticed, while one
    // replaced by a rename leaves this reader on the old content.
    if (localVersion(state.localFile->descriptor()) != state.localVersion) {
        return state.failure(FetchError::Changed, "changed while the region was being read");
    }
    const std::uint64_t size = *state.fileSize;
    // Testing the offset first keeps size - offset from wrapping. For 100 bytes, offset 90 and
    // length 20, a short read is cut to 10 bytes below, and any other fails before the sink has
    // seen a byte.
    if (offset >= size || length > size - offset) {
        if (!(allowShort && offset < size)) {
            return state.failure(FetchError::BeyondEnd,
                                 "ends at byte " + std::to_string(size) + ", before the range " +
                                     std::to_string(offset) + "+" + std::to_string(length) +
                                     " it was asked for");
        }
        length = size - offset;
    }
    // One request per range, however many buffers readLocal needs for it.
    ++state.requests;
    // Wraps the sink so that bytesReceived covers local reads too; the settings' received callback
    // is run only for network answers.
    const auto counted = [&state, &sink](std::string_view bytes) {
        state.received += bytes.size();
        sink(bytes);
    };
    if (auto error = readLocal(state.localFile->descriptor(), offset, length, counted)) {
        return state.failure(FetchError::Network, "could not be read: " + *error);
    }
    return std::nullopt;
}

}  // namespace cellspot::regionfetch
