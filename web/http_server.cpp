#include "http_server.h"

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <coroutine>
#include <utility>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/dispatch.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <limits>
#include <memory_resource>
#include <thread>
#include <vector>

#include "web/body_budget.h"
#include "web/connection_registry.h"
#include "web/query_string.h"
#include "web/thread_slice.h"
#include "web/worker_lane.h"

namespace cellspot::web {
namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;

// Everything of a connection runs on its loop's own executor: no strand, no type-erased
// executor to copy on every step.
using Executor = asio::io_context::executor_type;
template <class T>
using Task = asio::awaitable<T, Executor>;
constexpr asio::use_awaitable_t<Executor> kAwait{};
using Stream = beast::basic_stream<tcp, Executor, beast::unlimited_rate_policy>;
using Acceptor = asio::basic_socket_acceptor<tcp, Executor>;
using PeerSocket = asio::basic_stream_socket<tcp, Executor>;
// Header fields are laid out in a small arena of their connection, made anew for each
// request: a usual request's fields cost no allocation.
using FieldAllocator = std::pmr::polymorphic_allocator<char>;
using RequestParser = http::request_parser<http::string_body, FieldAllocator>;
using RequestHeader = http::request<http::string_body, http::basic_fields<FieldAllocator>>;
constexpr std::size_t kFieldArenaBytes = 1'024;

constexpr auto kAcceptRetryDelay = std::chrono::milliseconds(50);
// Connections taken from the listening queue in one turn of the accepting loop, so that its
// own connections are not kept waiting by a long queue either.
constexpr std::size_t kAcceptsAtOnce = 256;
constexpr std::size_t kSpareDescriptors = 64;
constexpr int kSendBufferBytes = 128 * 1024;
// How long, and how much, a refused client may go on sending before its connection closes.
constexpr auto kLingerTime = std::chrono::milliseconds(2'000);
constexpr std::size_t kLingerBytes = 1UL << 20;

std::string_view view(beast::string_view text) {
    return {text.data(), text.size()};
}

bool isParseError(const beast::error_code& error) {
    return error.category() == beast::error_code(http::error::bad_target).category() &&
           error != http::error::end_of_stream;
}

// The status line and header fields of an answer, in one piece, written over `head`. An HTTP/1.1
// server answers in its own version, also to HTTP/1.0 clients. The fields come from the service's
// own code, never from a request.
void writeStatusAndHeader(std::string& head, const HttpResponse& response,
                          std::size_t contentLength, bool keepAlive) {
    const auto reason = http::obsolete_reason(static_cast<http::status>(response.status));
    head.clear();
    head.append("HTTP/1.1 ").append(std::to_string(response.status)).append(" ");
    head.append(reason.data(), reason.size()).append("\r\nServer: CellSpot\r\n");
    if (!response.contentType.empty()) {
        head.append("Content-Type: ").append(response.contentType).append("\r\n");
    }
    for (const auto& [name, value] : response.headers) {
        head.append(name).append(": ").append(value).append("\r\n");
    }
    head.append("Content-Length: ").append(std::to_string(contentLength)).append("\r\n");
    head.append(keepAlive ? "Connection: keep-alive\r\n\r\n" : "Connection: close\r\n\r\n");
}

HttpResponse plainError(int status, std::string_view reason) {
    return {status, "text/plain; charset=utf-8", std::string(reason) + "\n", {}};
}

// The descriptors a process may hold bound the connections it can take: raises the soft
// limit to the hard one and returns the connections it allows, a few kept for the database
// and the service's own files.
std::size_t raiseDescriptorLimitForConnections() {
    rlimit limit{};
    if (getrlimit(RLIMIT_NOFILE, &limit) != 0) {
        return 1'024 - kSpareDescriptors;
    }
    if (limit.rlim_cur < limit.rlim_max) {
        rlimit raised = limit;
        raised.rlim_cur = limit.rlim_max;
        if (setrlimit(RLIMIT_NOFILE, &raised) == 0) {
            limit = raised;
        }
    }
    return limit.rlim_cur > kSpareDescriptors ? limit.rlim_cur - kSpareDescriptors : 1;
}

// Fills the connection's request, whose strings keep their room from one request to the
// next, from what was read.
void fillRequest(HttpRequest& request, const RequestHeader& message, std::size_t loop) {
    request.method.assign(view(message.method_string()));
    request.target.assign(view(message.target()));
    const std::string_view target = request.target;
    const std::size_t question = target.find('?');
    request.path.assign(target.substr(0, question));
    request.query.assign(question != std::string_view::npos ? target.substr(question + 1)
                                                            : std::string_view());
    request.host.assign(view(message[http::field::host]));
    request.contentType.assign(view(message[http::field::content_type]));
    request.origin.assign(view(message[http::field::origin]));
    request.acceptEncoding.clear();
    const auto [first, last] = message.equal_range(http::field::accept_encoding);
    for (auto field = first; field != last; ++field) {
        request.acceptEncoding.append(request.acceptEncoding.empty() ? "" : ", ")
            .append(view(field->value()));
    }
    request.body.assign(message.body());
    request.loop = loop;
}

}  // namespace

class HttpServer::Impl {
  public:
    Impl(RequestHandler& handler, ServerLimits limits)
        : handler_(handler), limits_(limits), acceptor_(makeLoops()) {
        for (std::size_t i = 0; i < std::max<std::size_t>(1, limits.lanes); ++i) {
            lanes_.push_back(std::make_unique<WorkerLane>(limits.laneThreads, limits.laneCapacity));
        }
    }

    std::optional<std::string> bind(const std::string& host, int port) {
        const auto where = host + ":" + std::to_string(port);
        beast::error_code error;
        const asio::ip::address address = asio::ip::make_address(host, error);
        if (error) {
            return "cannot listen on " + where + ": \"" + host + "\" is not an IP address";
        }
        const tcp::endpoint endpoint(address, static_cast<unsigned short>(port));
        // SO_REUSEADDR lets a restarted service take its port from connections still in
        // TIME_WAIT; unlike SO_REUSEPORT it never lets two services share a port. The loops
        // share this one listening socket instead.
        if (acceptor_.open(endpoint.protocol(), error) ||
            acceptor_.set_option(asio::socket_base::reuse_address(true), error) ||
            acceptor_.bind(endpoint, error) ||
            acceptor_.listen(asio::socket_base::max_listen_connections, error)) {
            const beast::error_code failure = error;
            acceptor_.close(error);
            return "cannot listen on " + where + ": " + failure.message() +
                   (failure == asio::error::address_in_use ? " (another program listens there)"
                                                           : "");
        }
        port_ = acceptor_.local_endpoint().port();
        protocol_ = endpoint.protocol();
        asio::co_spawn(loops_.front()->context, accept(), asio::detached);
        return std::nullopt;
    }

    [[nodiscard]] int port() const { return port_; }

    // One thread for each loop: this one runs the first.
    void run() {
        std::vector<std::thread> others;
        for (std::size_t i = 1; i < loops_.size(); ++i) {
            others.emplace_back([this, i] {
                askForShortSlice();
                loops_[i]->context.run();
            });
        }
        askForShortSlice();
        loops_.front()->context.run();
        for (std::thread& other : others) {
            other.join();
        }
    }

    void start() {
        thread_ = std::thread([this] { run(); });
    }

    void stop() {
        for (auto& loop : loops_) {
            loop->context.stop();
        }
        if (thread_.joinable()) {
            thread_.join();
        }
        for (auto& lane : lanes_) {
            lane->stop();
        }
    }

  private:
    // One event loop: its own io_context, run by one thread, and its own connections.
    // Nothing in it is touched by another loop's thread.
    struct Loop {
        Loop(std::size_t capacity, std::size_t slack) : connections(capacity, slack) {}

        // One thread runs the loop: Asio may skip locking the loop's own queue.
        asio::io_context context{1};
        asio::executor_work_guard<Executor> running{context.get_executor()};
        ConnectionRegistry connections;
        // Connections handed to the loop and not yet ended, for the acceptor to compare.
        std::atomic<std::size_t> open{0};
    };

    // The loops, each with its share of the connections; the first one accepts.
    asio::io_context& makeLoops() {
        const std::size_t count = eventLoops(limits_);
        const std::size_t connections =
            std::min(limits_.maxConnections, raiseDescriptorLimitForConnections());
        const auto share = [count](std::size_t total) { return (total + count - 1) / count; };
        // A loop closes the connection it sheds at once (shedder), so its descriptors never
        // outnumber its share; only the registry's entries wait for their coroutines to end,
        // which a burst of new connections queued before them may hold up for long. The
        // slack that bounds descriptors still closing is then no bound a loop needs.
        constexpr std::size_t kClosedAtOnce = std::numeric_limits<std::size_t>::max() / 2;
        for (std::size_t i = 0; i < count; ++i) {
            loops_.push_back(std::make_unique<Loop>(share(connections), kClosedAtOnce));
        }
        return loops_.front()->context;
    }

    // Accepts on the first loop and hands each connection to the loop that holds the fewest,
    // where it stays until it closes. Clients that end their connections together (each after
    // requestsPerConnection answers, say) come back together: the whole queue is taken at
    // once, not one connection each time round a busy loop, and connections given out in
    // turn would pile onto the loop whose connections did not end.
    Task<void> accept() {
        asio::steady_timer pause(co_await asio::this_coro::executor);
        beast::error_code error;
        acceptor_.non_blocking(true, error);
        for (;;) {
            // The loop is chosen once a connection is there, not when the wait begins.
            PeerSocket first = co_await acceptor_.async_accept(asio::redirect_error(kAwait, error));
            if (!error) {
                const std::size_t loop = fewestConnections();
                if (auto moved = onLoop(std::move(first), loop)) {
                    handOver(std::move(*moved), loop);
                }
            }
            for (std::size_t taken = 1; !error && taken < kAcceptsAtOnce; ++taken) {
                const std::size_t loop = fewestConnections();
                PeerSocket next = acceptor_.accept(loops_[loop]->context, error);
                if (!error) {
                    handOver(std::move(next), loop);
                }
            }
            if (error == asio::error::operation_aborted) {
                co_return;
            }
            if (error && error != asio::error::would_block) {
                // Out of descriptors, say: let connections end first.
                pause.expires_after(kAcceptRetryDelay);
                co_await pause.async_wait(asio::redirect_error(kAwait, error));
            }
        }
    }

    // A socket accepted on the first loop, moved to `loop`; nullopt (and closed) when the
    // system would not let it go.
    std::optional<PeerSocket> onLoop(PeerSocket socket, std::size_t loop) {
        if (loop == 0) {
            return socket;
        }
        beast::error_code error;
        const auto handle = socket.release(error);
        if (error) {
            socket.close(error);
            return std::nullopt;
        }
        PeerSocket moved(loops_[loop]->context);
        if (moved.assign(protocol_, handle, error)) {
            ::close(handle);
            return std::nullopt;
        }
        return moved;
    }

    // The loop with the fewest open connections; the one after the last chosen among equals.
    std::size_t fewestConnections() {
        std::size_t best = lastChosen_ = (lastChosen_ + 1) % loops_.size();
        std::size_t fewest = loops_[best]->open.load(std::memory_order_relaxed);
        for (std::size_t step = 1; step < loops_.size() && fewest > 0; ++step) {
            const std::size_t candidate = (lastChosen_ + step) % loops_.size();
            const std::size_t open = loops_[candidate]->open.load(std::memory_order_relaxed);
            if (open < fewest) {
                best = candidate;
                fewest = open;
            }
        }
        return best;
    }

    void handOver(PeerSocket socket, std::size_t loop) {
        loops_[loop]->open.fetch_add(1, std::memory_order_relaxed);
        asio::co_spawn(loops_[loop]->context, session(std::move(socket), loop), asio::detached);
    }

    // Closes a connection on its own loop (at once when called there, as the loop's
    // registry does), if it is still open by then. Holds nothing of the connection's but a
    // weak reference, so the registry never outlives what it names.
    static ConnectionRegistry::Shed shedder(const std::shared_ptr<Stream>& stream) {
        return [weak = std::weak_ptr<Stream>(stream)] {
            const std::shared_ptr<Stream> open = weak.lock();
            if (!open) {
                return;
            }
            asio::dispatch(open->get_executor(), [weak] {
                if (const std::shared_ptr<Stream> stillOpen = weak.lock()) {
                    beast::error_code ignored;
                    stillOpen->socket().close(ignored);
                }
            });
        };
    }

    // What a connection keeps from one request to the next, so that a request answered
    // from memory allocates nothing.
    struct Connection {
        explicit Connection(std::size_t bufferLimit) : buffer(bufferLimit) {}

        beast::flat_buffer buffer;
        std::array<std::byte, kFieldArenaBytes> fieldArena{};
        HttpRequest request;
        std::string head;
    };

    // Runs on the connection's loop from its first byte to its last.
    Task<void> session(PeerSocket socket, std::size_t loopIndex) {
        OpenCount counted(loops_[loopIndex]->open);
        ConnectionRegistry& connections = loops_[loopIndex]->connections;
        const auto stream = std::make_shared<Stream>(std::move(socket));
        beast::error_code error;
        const auto id = connections.admit(shedder(stream));
        if (!id) {
            stream->socket().close(error);
            co_return;
        }
        // Answers are small: send each at once instead of waiting for a delayed ACK.
        stream->socket().set_option(tcp::no_delay(true), error);
        // A client that never reads holds at most this much of the kernel's memory, and
        // a crowd of them costs little copying.
        stream->socket().set_option(asio::socket_base::send_buffer_size(kSendBufferBytes), error);
        Connection connection(limits_.headerBytes + 1'024);
        connection.request.loop = loopIndex;
        // Each request is read and answered here, in the connection's own coroutine frame,
        // not in a coroutine of its own: Asio keeps one freed frame a thread for the next,
        // and a frame for each request beside the read's and the write's would never find
        // it free (two allocations a request). What is rare (bodies, refusals, lanes) has
        // coroutines of its own.
        for (std::size_t served = 0; served < limits_.requestsPerConnection; ++served) {
            connections.waiting(*id);
            std::pmr::monotonic_buffer_resource fields(connection.fieldArena.data(),
                                                       connection.fieldArena.size());
            RequestParser parser(std::piecewise_construct, std::make_tuple(),
                                 std::make_tuple(FieldAllocator(&fields)));
            parser.header_limit(static_cast<std::uint32_t>(limits_.headerBytes));
            // The body's size is judged once the header has said where it goes.
            parser.body_limit(std::numeric_limits<std::uint64_t>::max());
            stream->expires_after(limits_.requestDeadline);
            co_await http::async_read_header(*stream, connection.buffer, parser,
                                             asio::redirect_error(kAwait, error));
            if (error) {
                co_await refuseUnread(*stream, error);
                break;
            }
            if (auto refused = refusal(parser)) {
                co_await refuse(*stream, std::move(*refused));
                break;
            }
            std::optional<BodyBudget::Reservation> bodyMemory;
            if ((parser.chunked() || parser.content_length().value_or(0) > 0) &&
                !co_await readBody(*stream, parser, connection.buffer, bodyMemory)) {
                break;
            }
            connections.busy(*id);
            HttpRequest& request = connection.request;
            fillRequest(request, parser.get(), request.loop);
            SharedResponse response = answerAtOnce(request);
            if (!response) {
                response = co_await answerOnLane(request);
            }
            const bool keepAlive =
                served + 1 < limits_.requestsPerConnection && parser.keep_alive();
            stream->expires_after(limits_.writeDeadline);
            co_await asio::async_write(*stream,
                                       layOut(connection.head, *response,
                                              parser.get().method() == http::verb::head, keepAlive),
                                       asio::redirect_error(kAwait, error));
            if (error || !keepAlive) {
                break;
            }
        }
        // Uncounted before the client can see the end: a client that connects again once
        // it has may find this loop with room for it.
        counted.end();
        stream->socket().shutdown(tcp::socket::shutdown_send, error);
        connections.release(*id);
    }

    // Tells a client whose request header could not be read why, when it is its fault.
    Task<void> refuseUnread(Stream& stream, const beast::error_code& error) {
        if (error == http::error::header_limit) {
            co_await refuse(stream, plainError(431, "request header too large"));
        } else if (isParseError(error)) {
            co_await refuse(stream, plainError(400, "malformed request"));
        }
    }

    // Reads the body the header announced, its memory reserved in `bodyMemory` until the
    // request is answered; false (the client told why, when it is its fault) when the
    // connection is to end.
    Task<bool> readBody(Stream& stream, RequestParser& parser, beast::flat_buffer& buffer,
                        std::optional<BodyBudget::Reservation>& bodyMemory) {
        parser.body_limit(limits_.bodyBytes);
        bodyMemory = bodies_.reserve(parser.content_length().value_or(limits_.bodyBytes));
        if (!bodyMemory) {
            HttpResponse busy = plainError(503, "too many requests are sending bodies; try again");
            busy.headers.emplace_back("Retry-After", "1");
            co_await refuse(stream, std::move(busy));
            co_return false;
        }
        beast::error_code error;
        if (beast::iequals(parser.get()[http::field::expect], "100-continue")) {
            http::response<http::empty_body> proceed{http::status::continue_, 11};
            co_await http::async_write(stream, proceed, asio::redirect_error(kAwait, error));
        }
        co_await http::async_read(stream, buffer, parser, asio::redirect_error(kAwait, error));
        if (error == http::error::body_limit) {
            co_await refuse(stream, plainError(413, "request body too large"));
            co_return false;
        }
        // A chunk size that is no number or overflows, say: the client is told, not cut off.
        if (isParseError(error)) {
            co_await refuse(stream, plainError(400, "malformed request body"));
            co_return false;
        }
        co_return !error;
    }

    // Why a request whose header was read is refused before its body; nullopt when it is
    // taken.
    std::optional<HttpResponse> refusal(const RequestParser& parser) {
        const auto& header = parser.get();
        const http::verb method = header.method();
        if (method != http::verb::get && method != http::verb::head && method != http::verb::post) {
            HttpResponse refused = plainError(405, "method not allowed");
            refused.headers.emplace_back("Allow", "GET, HEAD, POST");
            return refused;
        }
        // HTTP/1.1 requires exactly one Host (RFC 9112, section 3.2).
        if (header.version() >= 11 &&
            (header.count(http::field::host) != 1 || header[http::field::host].empty())) {
            return plainError(400, "an HTTP/1.1 request needs one Host header");
        }
        if (auto coding = codingRefusal(header)) {
            return coding;
        }
        const std::string_view target = view(header.target());
        const std::string_view path = target.substr(0, target.find('?'));
        const bool accepted = handler_.acceptsBody(view(header.method_string()), path);
        if (method == http::verb::post && !accepted) {
            HttpResponse refused = plainError(405, "this address only answers GET and HEAD");
            refused.headers.emplace_back("Allow", "GET, HEAD");
            return refused;
        }
        const bool hasBody = parser.chunked() || parser.content_length().value_or(0) > 0;
        if (hasBody && !accepted) {
            return plainError(413, "this address takes no request body");
        }
        if (parser.content_length().value_or(0) > limits_.bodyBytes) {
            return plainError(413, "request body too large");
        }
        return std::nullopt;
    }

    // Only chunked is understood, and only last (RFC 9112, section 6.3): any other coding
    // would leave the body to be read as the next request.
    static std::optional<HttpResponse> codingRefusal(const RequestHeader& header) {
        std::vector<beast::string_view> codings;
        const auto [first, last] = header.equal_range(http::field::transfer_encoding);
        for (auto field = first; field != last; ++field) {
            for (const beast::string_view coding : http::token_list(field->value())) {
                codings.push_back(coding);
            }
        }
        if (codings.empty()) {
            return std::nullopt;
        }
        const auto chunked = std::find_if(codings.begin(), codings.end(), [](auto coding) {
            return beast::iequals(coding, "chunked");
        });
        if (chunked != codings.end() && chunked + 1 != codings.end()) {
            return plainError(400, "chunked must be the last transfer coding");
        }
        if (codings.size() != 1 || chunked == codings.end()) {
            return plainError(501, "the only transfer coding understood is chunked");
        }
        return std::nullopt;
    }

    // The handler's answer when it is ready at once (500 when the handler fails); nullptr
    // when a worker lane is to answer.
    SharedResponse answerAtOnce(const HttpRequest& request) {
        try {
            return handler_.answerAtOnce(request);
        } catch (const std::exception&) {
            return std::make_shared<const HttpResponse>(plainError(500, "internal error"));
        }
    }

    // The answer of a worker lane; 503 when the lane is full. The connection's loop goes
    // on serving others while the lane works.
    Task<SharedResponse> answerOnLane(const HttpRequest& request) {
        try {
            co_return co_await answerOnLaneOrThrow(request);
        } catch (const std::exception&) {
            co_return std::make_shared<const HttpResponse>(plainError(500, "internal error"));
        }
    }

    Task<SharedResponse> answerOnLaneOrThrow(const HttpRequest& request) {
        WorkerLane& lane = *lanes_[std::min(handler_.laneOf(request), lanes_.size() - 1)];
        if (!lane.enter()) {
            HttpResponse busy = plainError(503, "the service is busy; try again shortly");
            busy.headers.emplace_back("Retry-After", "1");
            co_return std::make_shared<const HttpResponse>(std::move(busy));
        }
        const LaneSeat seat(lane);
        using LaneExecutor = asio::thread_pool::executor_type;
        co_return co_await asio::co_spawn(
            lane.executor(),
            [this, &request]() -> asio::awaitable<SharedResponse, LaneExecutor> {
                WorkerLane::lowerThisThread();
                co_return std::make_shared<const HttpResponse>(handler_.answer(request));
            },
            kAwait);
    }

    // Sends an answer that ends the connection, then closes as nginx's lingering close
    // does: the client may still be sending what was refused, and a socket closed with
    // unread data resets the connection, which can destroy the answer before it is read.
    Task<void> refuse(Stream& stream, HttpResponse response) {
        std::string head;
        if (!co_await write(stream, head, response, false, false)) {
            co_return;
        }
        beast::error_code error;
        stream.socket().shutdown(tcp::socket::shutdown_send, error);
        stream.expires_after(kLingerTime);
        std::array<char, 16'384> drain{};
        std::size_t drained = 0;
        while (!error && drained < kLingerBytes) {
            drained += co_await stream.async_read_some(asio::buffer(drain),
                                                       asio::redirect_error(kAwait, error));
        }
    }

    // Writes the answer, which the caller keeps until the write is over, its header laid out
    // in `head`; false when it could not be written in time.
    Task<bool> write(Stream& stream, std::string& head, const HttpResponse& response, bool headOnly,
                     bool keepAlive) {
        beast::error_code error;
        stream.expires_after(limits_.writeDeadline);
        co_await asio::async_write(stream, layOut(head, response, headOnly, keepAlive),
                                   asio::redirect_error(kAwait, error));
        co_return !error;
    }

    // The answer's header, laid out in `head`, and its body, sent from where it is, never
    // copied.
    static std::array<asio::const_buffer, 2> layOut(std::string& head, const HttpResponse& response,
                                                    bool headOnly, bool keepAlive) {
        const std::string_view body = response.content();
        writeStatusAndHeader(head, response, body.size(), keepAlive);
        return {asio::buffer(head), asio::buffer(body.data(), headOnly ? 0 : body.size())};
    }

    // A connection counted open on its loop until it takes no more requests (or its
    // coroutine ends, whichever way it ends).
    class OpenCount {
      public:
        explicit OpenCount(std::atomic<std::size_t>& open) : open_(open) {}
        OpenCount(const OpenCount&) = delete;
        OpenCount& operator=(const OpenCount&) = delete;
        OpenCount(OpenCount&&) = delete;
        OpenCount& operator=(OpenCount&&) = delete;
        ~OpenCount() { end(); }

        void end() {
            if (!ended_) {
                ended_ = true;
                open_.fetch_sub(1, std::memory_order_relaxed);
            }
        }

      private:
        std::atomic<std::size_t>& open_;
        bool ended_ = false;
    };

    // A place in a worker lane, left when the answer is back.
    class LaneSeat {
      public:
        explicit LaneSeat(WorkerLane& lane) : lane_(lane) {}
        LaneSeat(const LaneSeat&) = delete;
        LaneSeat& operator=(const LaneSeat&) = delete;
        LaneSeat(LaneSeat&&) = delete;
        LaneSeat& operator=(LaneSeat&&) = delete;
        ~LaneSeat() { lane_.leave(); }

      private:
        WorkerLane& lane_;
    };

    RequestHandler& handler_;
    ServerLimits limits_;
    BodyBudget bodies_{limits_.bodyBytesInFlight};
    std::vector<std::unique_ptr<Loop>> loops_;
    Acceptor acceptor_;
    std::vector<std::unique_ptr<WorkerLane>> lanes_;
    std::thread thread_;
    std::size_t lastChosen_ = 0;  // only the accepting loop's thread
    tcp protocol_ = tcp::v4();
    int port_ = 0;
};

unsigned eventLoops(const ServerLimits& limits) {
    return limits.threads > 0 ? limits.threads : std::max(1U, std::thread::hardware_concurrency());
}

HttpServer::HttpServer(RequestHandler& handler, ServerLimits limits)
    : impl_(std::make_unique<Impl>(handler, limits)) {}

HttpServer::~HttpServer() {
    impl_->stop();
}

std::optional<std::string> HttpServer::bind(const std::string& host, int port) {
    return impl_->bind(host, port);
}

int HttpServer::port() const {
    return impl_->port();
}

void HttpServer::run() {
    impl_->run();
}

void HttpServer::start() {
    impl_->start();
}

void HttpServer::stop() {
    impl_->stop();
}

}  // namespace cellspot::web
