#include "http_server.h"

#include <sys/resource.h>

#include <coroutine>
#include <utility>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <limits>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

#include "web/query_string.h"

namespace cellspot::web {
namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;

constexpr auto kAcceptRetryDelay = std::chrono::milliseconds(50);
constexpr std::size_t kSpareDescriptors = 64;

// Counts open connections, in all and per client address, and turns away those beyond
// the caps.
class ConnectionCounter {
  public:
    ConnectionCounter(std::size_t total, std::size_t perClient)
        : maxTotal_(total), maxPerClient_(perClient) {}

    bool admit(const asio::ip::address& client) {
        const std::lock_guard lock(mutex_);
        std::size_t& fromClient = perClient_[client];
        if (total_ >= maxTotal_ || fromClient >= maxPerClient_) {
            if (fromClient == 0) {
                perClient_.erase(client);
            }
            return false;
        }
        ++total_;
        ++fromClient;
        return true;
    }

    void release(const asio::ip::address& client) {
        const std::lock_guard lock(mutex_);
        --total_;
        if (--perClient_[client] == 0) {
            perClient_.erase(client);
        }
    }

  private:
    std::mutex mutex_;
    std::size_t maxTotal_;
    std::size_t maxPerClient_;
    std::size_t total_ = 0;
    std::map<asio::ip::address, std::size_t> perClient_;
};

// One admitted connection's place in the counts, given back when the connection ends.
class Admission {
  public:
    Admission(ConnectionCounter& counter, asio::ip::address client)
        : counter_(&counter), client_(std::move(client)) {}
    Admission(const Admission&) = delete;
    Admission& operator=(const Admission&) = delete;
    Admission(Admission&& other) noexcept
        : counter_(std::exchange(other.counter_, nullptr)), client_(std::move(other.client_)) {}
    Admission& operator=(Admission&&) = delete;
    ~Admission() {
        if (counter_ != nullptr) {
            counter_->release(client_);
        }
    }

  private:
    ConnectionCounter* counter_;
    asio::ip::address client_;
};

std::string_view view(beast::string_view text) {
    return {text.data(), text.size()};
}

bool isParseError(const beast::error_code& error) {
    return error.category() == beast::error_code(http::error::bad_target).category() &&
           error != http::error::end_of_stream;
}

HttpResponse plainError(int status, std::string_view reason) {
    return {status, "text/plain; charset=utf-8", std::string(reason) + "\n", {}};
}

// The descriptors a process may hold bound the connections it can take: raise the soft
// limit to the hard one, and keep a few for the database and the service's own files.
std::size_t descriptorBudget() {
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

HttpRequest toRequest(const http::request<http::string_body>& message) {
    HttpRequest request;
    request.method = std::string(view(message.method_string()));
    request.target = std::string(view(message.target()));
    const std::size_t question = request.target.find('?');
    request.path = request.target.substr(0, question);
    if (question != std::string::npos) {
        request.query = request.target.substr(question + 1);
        request.parameters = parseQuery(request.query);
    }
    request.host = std::string(view(message[http::field::host]));
    request.body = message.body();
    return request;
}

}  // namespace

class HttpServer::Impl {
  public:
    Impl(Handler handler, BodyPolicy acceptsBody, ServerLimits limits)
        : handler_(std::move(handler)),
          acceptsBody_(std::move(acceptsBody)),
          limits_(limits),
          counter_(std::min(limits.maxConnections, descriptorBudget()),
                   limits.maxConnectionsPerClient),
          acceptor_(context_) {}

    std::optional<std::string> bind(const std::string& host, int port) {
        const auto where = host + ":" + std::to_string(port);
        beast::error_code error;
        const asio::ip::address address = asio::ip::make_address(host, error);
        if (error) {
            return "cannot listen on " + where + ": \"" + host + "\" is not an IP address";
        }
        const tcp::endpoint endpoint(address, static_cast<unsigned short>(port));
        // SO_REUSEADDR lets a restarted service take its port from connections still in
        // TIME_WAIT; unlike SO_REUSEPORT it never lets two services share a port.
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
        asio::co_spawn(context_, accept(), asio::detached);
        return std::nullopt;
    }

    [[nodiscard]] int port() const { return port_; }

    void run() {
        std::vector<std::thread> helpers;
        const unsigned threads = limits_.threads > 0
                                     ? limits_.threads
                                     : 4 * std::max(1U, std::thread::hardware_concurrency());
        for (unsigned i = 1; i < threads; ++i) {
            helpers.emplace_back([this] { context_.run(); });
        }
        context_.run();
        for (std::thread& helper : helpers) {
            helper.join();
        }
    }

    void start() {
        thread_ = std::thread([this] { run(); });
    }

    void stop() {
        context_.stop();
        if (thread_.joinable()) {
            thread_.join();
        }
    }

  private:
    asio::awaitable<void> accept() {
        asio::steady_timer pause(context_);
        for (;;) {
            beast::tcp_stream stream(asio::make_strand(context_));
            beast::error_code error;
            co_await acceptor_.async_accept(stream.socket(),
                                            asio::redirect_error(asio::use_awaitable, error));
            if (error == asio::error::operation_aborted) {
                co_return;
            }
            if (error) {  // out of descriptors, say: let connections end first
                pause.expires_after(kAcceptRetryDelay);
                co_await pause.async_wait(asio::redirect_error(asio::use_awaitable, error));
                continue;
            }
            const asio::ip::address client = stream.socket().remote_endpoint(error).address();
            if (error || !counter_.admit(client)) {
                stream.socket().close(error);
                continue;
            }
            // Answers are small: send each at once instead of waiting for a delayed ACK.
            stream.socket().set_option(tcp::no_delay(true), error);
            auto executor = stream.get_executor();
            asio::co_spawn(executor, session(std::move(stream), Admission(counter_, client)),
                           asio::detached);
        }
    }

    asio::awaitable<void> session(beast::tcp_stream stream, Admission /*admission*/) {
        beast::flat_buffer buffer(limits_.headerBytes + 1'024);
        for (std::size_t served = 0; served < limits_.requestsPerConnection; ++served) {
            if (!co_await serveOne(stream, buffer, served + 1 < limits_.requestsPerConnection)) {
                break;
            }
        }
        beast::error_code ignored;
        stream.socket().shutdown(tcp::socket::shutdown_send, ignored);
    }

    // Reads one request and answers it; false when the connection is to end.
    asio::awaitable<bool> serveOne(beast::tcp_stream& stream, beast::flat_buffer& buffer,
                                   bool mayKeepAlive) {
        http::request_parser<http::string_body> parser;
        parser.header_limit(static_cast<std::uint32_t>(limits_.headerBytes));
        // The body's size is judged once the header has said where it goes.
        parser.body_limit(std::numeric_limits<std::uint64_t>::max());
        beast::error_code error;
        stream.expires_after(limits_.requestDeadline);
        co_await http::async_read_header(stream, buffer, parser,
                                         asio::redirect_error(asio::use_awaitable, error));
        if (error) {
            if (error == http::error::header_limit || isParseError(error)) {
                HttpResponse refused = plainError(400, "malformed request");
                if (error == http::error::header_limit) {
                    refused = plainError(431, "request header too large");
                }
                co_await write(stream, std::move(refused), false, false);
            }
            co_return false;
        }
        const auto& header = parser.get();
        const http::verb method = header.method();
        const bool head = method == http::verb::head;
        if (method != http::verb::get && !head && method != http::verb::post) {
            HttpResponse refused = plainError(405, "method not allowed");
            refused.headers.emplace_back("Allow", "GET, HEAD, POST");
            co_await write(stream, refused, false, false);
            co_return false;
        }
        const bool hasBody = parser.chunked() || parser.content_length().value_or(0) > 0;
        const std::string_view target = view(header.target());
        const std::string_view path = target.substr(0, target.find('?'));
        const bool accepted = acceptsBody_(view(header.method_string()), path);
        if (method == http::verb::post && !accepted) {
            HttpResponse refused = plainError(405, "this address only answers GET and HEAD");
            refused.headers.emplace_back("Allow", "GET, HEAD");
            co_await write(stream, refused, false, false);
            co_return false;
        }
        if (hasBody) {
            if (!accepted) {
                co_await write(stream, plainError(413, "this address takes no request body"), false,
                               false);
                co_return false;
            }
            if (parser.content_length().value_or(0) > limits_.bodyBytes) {
                co_await write(stream, plainError(413, "request body too large"), false, false);
                co_return false;
            }
            parser.body_limit(limits_.bodyBytes);
            if (beast::iequals(header[http::field::expect], "100-continue")) {
                http::response<http::empty_body> proceed{http::status::continue_, 11};
                co_await http::async_write(stream, proceed,
                                           asio::redirect_error(asio::use_awaitable, error));
            }
            co_await http::async_read(stream, buffer, parser,
                                      asio::redirect_error(asio::use_awaitable, error));
            if (error == http::error::body_limit) {
                co_await write(stream, plainError(413, "request body too large"), false, false);
                co_return false;
            }
            if (error) {
                co_return false;
            }
        }
        HttpResponse response;
        try {
            response = handler_(toRequest(parser.get()));
        } catch (const std::exception&) {
            response = plainError(500, "internal error");
        }
        const bool keepAlive = mayKeepAlive && parser.keep_alive();
        co_return co_await write(stream, response, head, keepAlive) && keepAlive;
    }

    // Writes the answer; false when it could not be written in time.
    // The response is taken by value: a coroutine must not hold a reference to a temporary.
    asio::awaitable<bool> write(beast::tcp_stream& stream, HttpResponse response, bool head,
                                bool keepAlive) {
        // An HTTP/1.1 server answers in its own version, also to HTTP/1.0 clients.
        http::response<http::string_body> message;
        message.version(11);
        message.result(static_cast<unsigned>(response.status));
        message.set(http::field::server, "CellSpot");
        if (!response.contentType.empty()) {
            message.set(http::field::content_type, response.contentType);
        }
        for (const auto& [name, value] : response.headers) {
            message.set(name, value);
        }
        message.body() = head ? std::string() : response.body;
        message.keep_alive(keepAlive);
        message.prepare_payload();
        if (head) {
            message.content_length(response.body.size());
        }
        beast::error_code error;
        stream.expires_after(limits_.writeDeadline);
        co_await http::async_write(stream, message,
                                   asio::redirect_error(asio::use_awaitable, error));
        co_return !error;
    }

    Handler handler_;
    BodyPolicy acceptsBody_;
    ServerLimits limits_;
    ConnectionCounter counter_;
    asio::io_context context_;
    tcp::acceptor acceptor_;
    std::thread thread_;
    int port_ = 0;
};

HttpServer::HttpServer(Handler handler, BodyPolicy acceptsBody, ServerLimits limits)
    : impl_(std::make_unique<Impl>(std::move(handler), std::move(acceptsBody), limits)) {}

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
