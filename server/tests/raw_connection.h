#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <stdexcept>
#include <string>

namespace tobrix::server::testsupport {

// A plain TCP connection to the server, for clients that misbehave on purpose (dripping bytes,
// holding connections open without a word).
class RawConnection {
  public:
    // `from` is the loopback address the connection comes from (any of 127.0.0.0/8).
    explicit RawConnection(int port, const char* from = nullptr) : fd_(::socket(AF_INET, SOCK_STREAM, 0)) {
        if (from != nullptr) {
            sockaddr_in source{};
            source.sin_family = AF_INET;
            if (fd_ < 0 || ::inet_pton(AF_INET, from, &source.sin_addr) != 1 ||
                ::bind(fd_, reinterpret_cast<sockaddr*>(&source), sizeof source) != 0) {
                throw std::runtime_error("cannot bind to the source address");
            }
        }
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(static_cast<std::uint16_t>(port));
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (fd_ < 0 || ::connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
            throw std::runtime_error("cannot connect to the server");
        }
    }
    ~RawConnection() { ::close(fd_); }
    RawConnection(const RawConnection&) = delete;
    RawConnection& operator=(const RawConnection&) = delete;

    // False once the server has closed the connection.
    bool send(const std::string& bytes) {
        return ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(bytes.size());
    }

    // What arrives within the time; stops early when the server closes the connection.
    std::string receive(std::chrono::milliseconds limit) { return receiveUntil({}, limit); }

    // What arrives until it contains `needle`, the server closes the connection or the time is up.
    std::string receiveUntil(const std::string& needle, std::chrono::milliseconds limit) {
        std::string text;
        const auto end = std::chrono::steady_clock::now() + limit;
        for (;;) {
            if (!needle.empty() && text.find(needle) != std::string::npos) {
                return text;
            }
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
            pollfd entry{fd_, POLLIN, 0};
            if (left.count() <= 0 || ::poll(&entry, 1, static_cast<int>(left.count())) <= 0) {
                return text;
            }
            char buffer[4096];
            const ssize_t got = ::recv(fd_, buffer, sizeof buffer, 0);
            if (got <= 0) {
                closed_ = true;
                return text;
            }
            text.append(buffer, static_cast<size_t>(got));
        }
    }

    // Whether the server has closed the connection (seen by receive()).
    bool closed() const { return closed_; }

  private:
    int fd_;
    bool closed_ = false;
};

}  // namespace tobrix::server::testsupport
