// The map service's whole request path, from the socket through the HTTP server to our
// handlers: any bytes a client sends get a well-formed response or a closed connection,
// never a crash, a hang or an internal error.
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <memory>

#include "fuzz_check.h"
#include "service/map_service.h"

using cellspot::fuzz::require;
namespace service = cellspot::service;

namespace {

class ServiceUnderTest {
  public:
    ServiceUnderTest()
        : service_(service::ServiceConfig{u"abcdefg1234", "/nonexistent/cells.sqlite",
                                          service::parseTileSource("")}) {
        require(!service_.bind({"127.0.0.1", 0}).has_value(), "the service binds");
        service_.start();
    }

    [[nodiscard]] int port() const { return service_.port(); }

  private:
    service::MapService service_;
};

int connectTo(int port) {
    const int socket = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (connect(socket, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {  // NOLINT
        require(errno == EINTR, "the service accepts a connection");
        // Interrupted by libFuzzer's timer: the connection goes on; wait for its outcome.
        pollfd writable{socket, POLLOUT, 0};
        while (poll(&writable, 1, -1) < 0) {
        }
        int error = 0;
        socklen_t length = sizeof error;
        getsockopt(socket, SOL_SOCKET, SO_ERROR, &error, &length);
        require(error == 0, "the service accepts a connection");
    }
    constexpr timeval kWait{10, 0};  // beyond the service's own request deadline
    setsockopt(socket, SOL_SOCKET, SO_RCVTIMEO, &kWait, sizeof kWait);
    return socket;
}

// Sends the bytes, says it has no more, and reads until the service closes.
std::string exchange(int port, std::string_view request) {
    const int socket = connectTo(port);
    std::size_t sent = 0;
    while (sent < request.size()) {
        const ssize_t n = send(socket, request.data() + sent, request.size() - sent, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            break;  // the service may close early on a bad request
        }
        sent += static_cast<std::size_t>(n);
    }
    shutdown(socket, SHUT_WR);
    std::string response;
    std::array<char, 16384> buffer{};
    while (true) {
        const ssize_t n = recv(socket, buffer.data(), buffer.size(), 0);
        if (n < 0 && errno == EINTR) {
            continue;  // libFuzzer's own timer signal
        }
        if (n == 0 || (n < 0 && errno == ECONNRESET)) {
            break;
        }
        require(n > 0, "the service answers or closes within its deadline");
        response.append(buffer.data(), static_cast<std::size_t>(n));
    }
    close(socket);
    return response;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const auto service = std::make_unique<ServiceUnderTest>();
    const std::string response = exchange(service->port(), cellspot::fuzz::bytesOf(data, size));
    if (response.empty()) {
        return 0;
    }
    require(response.starts_with("HTTP/1.1 ") && response.size() >= 12,
            "a response starts with a status line");
    require(response.compare(9, 3, "500") != 0, "no request causes an internal error");
    return 0;
}
