/*
 * Makes one blocking GET out of asynchronous steps on an io_context of its own. Connect, write and
 * read are chained, each started by the handler of the one before; a failed step starts nothing
 * more, so the context runs out of work and run() returns. Only a completed read sets `answered`.
 */
#include "http_client.h"

#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>

namespace cellspot::web {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;

std::optional<HttpResponse> httpGet(const std::string& host, int port, const std::string& target,
                                    std::chrono::milliseconds deadline) {
    asio::io_context context;
    beast::tcp_stream stream(context);
    beast::flat_buffer buffer;
    http::request<http::empty_body> request{http::verb::get, target, 11};
    request.set(http::field::host, host + ":" + std::to_string(port));
    request.set(http::field::connection, "close");
    http::response_parser<http::string_body> parser;
    // A body above 64 KiB fails the read, and the caller gets nullopt.
    parser.body_limit(std::uint64_t{64} * 1024);
    bool answered = false;

    beast::error_code error;
    // Only an IP address literal is taken, as no name is looked up: "localhost" ends here with
    // nullopt.
    const auto address = asio::ip::make_address(host, error);
    if (error) {
        return std::nullopt;
    }
    // Set once and not renewed between steps, so the deadline covers connect, write and read
    // together.
    stream.expires_after(deadline);
    stream.async_connect(
        {address, static_cast<unsigned short>(port)}, [&](beast::error_code connected) {
            if (connected) {
                return;
            }
            http::async_write(stream, request, [&](beast::error_code written, std::size_t) {
                if (written) {
                    return;
                }
                http::async_read(stream, buffer, parser,
                                 [&](beast::error_code read, std::size_t) { answered = !read; });
            });
        });
    // The handlers refer to locals of this function, which stay alive because run() returns only
    // when no handler is left.
    context.run();
    if (!answered) {
        return std::nullopt;
    }
    const auto& message = parser.get();
    const auto type = message[http::field::content_type];
    return HttpResponse{static_cast<int>(message.result_int()),
                        std::string(type.data(), type.size()),
                        message.body(),
                        {}};
}

}  // namespace cellspot::web
