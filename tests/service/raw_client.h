#pragma once

#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <string>
#include <string_view>

namespace cellspot::service::testing_support {

// A client socket that writes exactly the bytes it is given, as a hostile client would.
class RawClient {
  public:
    // from: the loopback address it connects from, 127.0.0.<from>.
    explicit RawClient(int port, int from = 1) : socket_(::socket(AF_INET, SOCK_STREAM, 0)) {
        if (from != 1) {
            sockaddr_in source{};
            source.sin_family = AF_INET;
            source.sin_addr.s_addr = htonl(INADDR_LOOPBACK - 1 + static_cast<std::uint32_t>(from));
            // NOLINTNEXTLINE(cppcoreguidelines-pro-type-reinterpret-cast): the sockets API
            (void)::bind(socket_, reinterpret_cast<const sockaddr*>(&source), sizeof source);
        }
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(static_cast<std::uint16_t>(port));
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        // NOLINTNEXTLINE(cppcoreguidelines-pro-type-reinterpret-cast): the sockets API
        connected_ =
            ::connect(socket_, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
    }
    RawClient(const RawClient&) = delete;
    RawClient& operator=(const RawClient&) = delete;
    RawClient(RawClient&&) = delete;
    RawClient& operator=(RawClient&&) = delete;
    ~RawClient() { ::close(socket_); }

    [[nodiscard]] bool connected() const { return connected_; }

    // False once the service has closed the connection.
    bool send(std::string_view bytes) {
        while (!bytes.empty()) {
            const ssize_t sent = ::send(socket_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
            if (sent <= 0) {
                return false;
            }
            bytes.remove_prefix(static_cast<std::size_t>(sent));
        }
        return true;
    }

    // Everything the service sends until it closes or stays silent for `quiet`.
    std::string receive(std::chrono::milliseconds quiet = std::chrono::milliseconds(2'000)) {
        std::string received;
        std::array<char, 65'536> chunk{};
        pollfd poll{socket_, POLLIN, 0};
        while (::poll(&poll, 1, static_cast<int>(quiet.count())) > 0) {
            const ssize_t count = ::recv(socket_, chunk.data(), chunk.size(), 0);
            if (count <= 0) {
                break;
            }
            received.append(chunk.data(), static_cast<std::size_t>(count));
        }
        return received;
    }

    // One whole answer whose length its Content-Length gives, read as soon as it is there;
    // what came by then when the service closes or stays silent for `quiet` first.
    std::string receiveAnswer(std::chrono::milliseconds quiet = std::chrono::milliseconds(2'000)) {
        std::string received;
        std::array<char, 4'096> chunk{};
        pollfd poll{socket_, POLLIN, 0};
        while (!wholeAnswer(received) && ::poll(&poll, 1, static_cast<int>(quiet.count())) > 0) {
            const ssize_t count = ::recv(socket_, chunk.data(), chunk.size(), 0);
            if (count <= 0) {
                break;
            }
            received.append(chunk.data(), static_cast<std::size_t>(count));
        }
        return received;
    }

    // Whether the service has sent something, or closed the connection, within `wait`;
    // nothing is read, so what it sent stays waiting in the socket.
    bool answeredWithin(std::chrono::milliseconds wait) {
        pollfd poll{socket_, POLLIN, 0};
        return ::poll(&poll, 1, static_cast<int>(wait.count())) > 0;
    }

    // Whether the service closes the connection within `wait`; what it sends is skipped.
    bool closedWithin(std::chrono::milliseconds wait) {
        std::array<char, 4'096> chunk{};
        pollfd poll{socket_, POLLIN, 0};
        while (::poll(&poll, 1, static_cast<int>(wait.count())) > 0) {
            if (::recv(socket_, chunk.data(), chunk.size(), 0) <= 0) {
                return true;
            }
        }
        return false;
    }

  private:
    static bool wholeAnswer(std::string_view received) {
        constexpr std::string_view kLength = "Content-Length: ";
        const std::size_t headerEnd = received.find("\r\n\r\n");
        const std::size_t length = received.find(kLength);
        if (headerEnd == std::string_view::npos || length == std::string_view::npos) {
            return false;
        }
        const std::size_t bodyBytes = std::stoul(std::string(received.substr(
            length + kLength.size(), received.find('\r', length) - length - kLength.size())));
        return received.size() >= headerEnd + 4 + bodyBytes;
    }

    int socket_;
    bool connected_ = false;
};

// The status code of the first response in what a service sent; 0 when there is none.
inline int statusOf(std::string_view response) {
    if (!response.starts_with("HTTP/1.") || response.size() < 12) {
        return 0;
    }
    return std::stoi(std::string(response.substr(9, 3)));
}

}  // namespace cellspot::service::testing_support
