#pragma once

#include <chrono>
#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "web/http_message.h"

// An event-driven HTTP/1.1 server (Boost.Beast on Asio): one event loop a core, each run by
// one thread, serves every connection, and each connection costs a buffer, not a thread,
// so slow or idle clients cannot shut others out. A connection is handed to a loop when it
// is accepted and stays there; the loops share nothing on the way of a request. Work that
// may take long runs on bounded worker lanes, never on the loops. Whatever the clients do,
// memory and threads stay bounded.
namespace cellspot::web {

struct ServerLimits {
    std::size_t headerBytes = 8UL * 1024;  // request line and header fields together
    std::size_t bodyBytes = 64UL * 1024;   // for the requests that may carry a body
    // The bodies of all connections together: a request whose body would not fit now is
    // asked to come again (503) before its body is read.
    std::size_t bodyBytesInFlight = 16UL * 1024 * 1024;
    // From the first byte a connection may send (or the end of the previous answer on a
    // kept-alive one) to the whole request read: a client that trickles is cut off.
    std::chrono::milliseconds requestDeadline{5'000};
    std::chrono::milliseconds writeDeadline{10'000};
    // Connections open at once (also bounded by the descriptors the process may hold);
    // when all are taken, the one that has waited longest for a request makes room.
    std::size_t maxConnections = 16'000;
    std::size_t requestsPerConnection = 1'000;
    // Event loops, one thread each; 0: one a core. A loop never waits for a slow request
    // (those go to the lanes), so more loops than cores would only contend for the cores.
    unsigned threads = 0;
    // Each worker lane: its threads, and the requests it may hold, running and waiting.
    unsigned laneThreads = 4;
    std::size_t laneCapacity = 64;
    std::size_t lanes = 2;
};

// What the server asks of the program behind it.
class RequestHandler {
  public:
    RequestHandler() = default;
    RequestHandler(const RequestHandler&) = delete;
    RequestHandler& operator=(const RequestHandler&) = delete;
    RequestHandler(RequestHandler&&) = delete;
    RequestHandler& operator=(RequestHandler&&) = delete;
    virtual ~RequestHandler() = default;

    // Whether a request with this method and path may carry a body (it is refused before
    // it is read otherwise).
    [[nodiscard]] virtual bool acceptsBody(std::string_view method,
                                           std::string_view path) const = 0;
    // The answer when it costs no waiting (kept in memory), given on the request's event
    // loop (HttpRequest::loop); nullptr hands the request to a worker lane.
    [[nodiscard]] virtual SharedResponse answerAtOnce(const HttpRequest& request) = 0;
    // Which lane answers the request, below ServerLimits::lanes.
    [[nodiscard]] virtual std::size_t laneOf(const HttpRequest& request) const = 0;
    // Runs on a worker lane's thread.
    [[nodiscard]] virtual HttpResponse answer(const HttpRequest& request) = 0;
};

// The event loops a server with these limits runs.
[[nodiscard]] unsigned eventLoops(const ServerLimits& limits);

class HttpServer {
  public:
    // The handler outlives the server.
    explicit HttpServer(RequestHandler& handler, ServerLimits limits = {});
    HttpServer(const HttpServer&) = delete;
    HttpServer& operator=(const HttpServer&) = delete;
    HttpServer(HttpServer&&) = delete;
    HttpServer& operator=(HttpServer&&) = delete;
    ~HttpServer();

    // Listens on host:port (port 0: any free port); the reason when it cannot. A port
    // another program listens on is refused, never shared.
    [[nodiscard]] std::optional<std::string> bind(const std::string& host, int port);
    [[nodiscard]] int port() const;

    // Serves until stop(), on this thread and the limits' other threads, or on threads
    // of its own.
    void run();
    void start();
    void stop();

  private:
    class Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace cellspot::web
