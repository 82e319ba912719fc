// A TCP connection to a gateway, the one place that knows the system's sockets: POSIX
// here, Winsock on Windows (started once, closed with closesocket), both behind the same
// few calls. Every wait has a deadline: a connect never waits out the system's own
// time-out, a read never blocks past the link's.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>

namespace boardlink::net {

using Clock = std::chrono::steady_clock;

// The system's socket handle (an int on POSIX, a SOCKET on Windows), as wide as both.
using Handle = std::intptr_t;
constexpr Handle kNoSocket = -1;

class Socket {
  public:
    Socket() = default;
    ~Socket() { close(); }
    Socket(Socket&& other) noexcept : handle_(other.handle_) { other.handle_ = kNoSocket; }
    Socket& operator=(Socket&& other) noexcept;
    Socket(const Socket&) = delete;
    Socket& operator=(const Socket&) = delete;

    // Connects to `host` (a name, an IPv4 or IPv6 address) at `port`, trying each address
    // the name has until `deadline`: 0, or an errno value (ECONNREFUSED, ETIMEDOUT,
    // EHOSTUNREACH, ENETUNREACH, ENOENT for a name that no address has, ...).
    int connect(const std::string& host, std::uint16_t port, Clock::time_point deadline);
    bool open() const { return handle_ != kNoSocket; }
    void close();

    // Sends all of `bytes`: 0, or the errno value (EPIPE, ECONNRESET: the gateway has
    // closed the connection).
    int send(const std::uint8_t* bytes, std::size_t size);

    struct Read {
        std::size_t count = 0;  // bytes read
        bool closed = false;    // the gateway closed the connection (count is 0 then)
        int error = 0;          // the connection failed: the errno value (closed is set too)
    };
    // Waits until bytes come or `deadline` passes, and reads what has come, at most
    // `size` bytes; a deadline in the past reads only what is already there.
    Read receive(std::uint8_t* buffer, std::size_t size, Clock::time_point deadline);

  private:
    Handle handle_ = kNoSocket;
};

// A connection's error in words ("connection refused"), the same on every system.
std::string errorText(int error);

}  // namespace boardlink::net
