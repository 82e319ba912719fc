/*
 * Wraps the socket calls for both ends: reading and binding the listening address, accepting
 * masters, and finding and connecting to the gateway. The sockets are non-blocking, so accepting
 * and connecting return at once and the caller waits with poll; the name look-ups do block. A
 * connect has two halves: startConnect begins it, and connectResult gives the outcome once the
 * socket polls writable. Functions with an error pointer report failure by false or an empty value
 * and put the reason there.
 */
#include "monitor/tcp_ends.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>

#include <cerrno>
#include <cstring>

#include "pty/program_start.h"

namespace monitor {

namespace {

bool fail(std::string* error, std::string message) {
    if (error) *error = std::move(message);
    return false;
}

// An IPv6 host needs brackets to keep its colons apart from the port's: "::1" with 502 gives
// "[::1]:502".
std::string hostPort(const std::string& host, int port) {
    return (host.find(':') != std::string::npos ? "[" + host + "]" : host) + ":" +
           std::to_string(port);
}

// Another address family leaves the initial values and reads "?:0".
std::string addressText(const sockaddr* sa) {
    char host[INET6_ADDRSTRLEN] = "?";
    int port = 0;
    if (sa->sa_family == AF_INET) {
        const auto* in = reinterpret_cast<const sockaddr_in*>(sa);
        ::inet_ntop(AF_INET, &in->sin_addr, host, sizeof host);
        port = ntohs(in->sin_port);
    } else if (sa->sa_family == AF_INET6) {
        const auto* in6 = reinterpret_cast<const sockaddr_in6*>(sa);
        ::inet_ntop(AF_INET6, &in6->sin6_addr, host, sizeof host);
        port = ntohs(in6->sin6_port);
    }
    return hostPort(host, port);
}

}  // namespace

// host and port are written only once the whole text is valid. For "[::1]:502" the bracket closes
// at index 4, so the host is the 3 characters from 1 and the port text starts at 6.
bool parseListenAddress(const std::string& text, std::string& host, int& port, std::string* error) {
    const std::string bad =
        "\"" + text + "\" is no address to listen on: use HOST:PORT or [IPV6]:PORT";
    std::string h, portText;
    if (!text.empty() && text[0] == '[') {
        const auto close = text.find(']');
        // For "[::1]" without a port, close + 1 is the end of the string; compare accepts that
        // position and finds no colon.
        if (close == std::string::npos || text.compare(close + 1, 1, ":") != 0)
            return fail(error, bad);
        h = text.substr(1, close - 1);
        portText = text.substr(close + 2);
    } else {
        const auto colon = text.rfind(':');
        // A second colon without brackets is refused, since "::1:502" does not tell where the host
        // ends.
        if (colon == std::string::npos || text.find(':') != colon) return fail(error, bad);
        h = text.substr(0, colon);
        portText = text.substr(colon + 1);
    }
    int p = -1;
    // parseInt takes a leading minus, hence the check for p < 0; it refuses an empty port text
    // itself.
    if (h.empty() || !pty::parseInt(portText, p) || p < 0 || p > 65535) return fail(error, bad);
    host = h;
    port = p;
    return true;
}

std::vector<SocketAddress> resolve(const std::string& host, int port, std::string* error) {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    // Without a socket type the resolver would list the same address once for each type.
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_NUMERICSERV;
    addrinfo* found = nullptr;
    const std::string service = std::to_string(port);
    std::vector<SocketAddress> all;
    if (const int rc = ::getaddrinfo(host.c_str(), service.c_str(), &hints, &found)) {
        fail(error, "cannot find " + host + ": " + ::gai_strerror(rc));
        return all;
    }
    for (addrinfo* a = found; a; a = a->ai_next) {
        SocketAddress s;
        // Copied out because the list is freed below; sockaddr_storage has room for an address of
        // any family.
        std::memcpy(&s.address, a->ai_addr, a->ai_addrlen);
        s.length = a->ai_addrlen;
        all.push_back(s);
    }
    ::freeaddrinfo(found);
    return all;
}

// The first address that can be bound wins, even if the host has several; when none can, the last
// bind or listen error is reported.
UniqueFd listenOn(const std::string& host, int port, std::string* bound, std::string* error) {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_PASSIVE | AI_NUMERICSERV;
    addrinfo* found = nullptr;
    const std::string service = std::to_string(port);
    if (const int rc = ::getaddrinfo(host.c_str(), service.c_str(), &hints, &found)) {
        fail(error, "cannot listen on " + hostPort(host, port) + ": " + ::gai_strerror(rc));
        return {};
    }
    UniqueFd fd;
    std::string why = "no address";
    for (addrinfo* a = found; a && !fd; a = a->ai_next) {
        fd = UniqueFd(
            ::socket(a->ai_family, a->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, a->ai_protocol));
        const int on = 1;
        // Lets a restarted monitor bind its port again while connections of the previous run are
        // still in TIME_WAIT.
        if (fd) ::setsockopt(fd.get(), SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
        if (fd &&
            (::bind(fd.get(), a->ai_addr, a->ai_addrlen) != 0 || ::listen(fd.get(), 4) != 0)) {
            // Taken before the reset, because closing the socket may change errno.
            why = std::strerror(errno);
            fd.reset();
        }
    }
    ::freeaddrinfo(found);
    if (!fd) {
        fail(error, "cannot listen on " + hostPort(host, port) + ": " + why);
        return {};
    }
    // With port 0 the kernel picks the port, so the address to show must be asked for after
    // binding.
    sockaddr_storage local{};
    socklen_t length = sizeof local;
    ::getsockname(fd.get(), reinterpret_cast<sockaddr*>(&local), &length);
    if (bound) *bound = addressText(reinterpret_cast<sockaddr*>(&local));
    return fd;
}

UniqueFd startConnect(const SocketAddress& to, std::string* error) {
    UniqueFd fd(::socket(to.address.ss_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
    if (!fd) {
        fail(error, std::strerror(errno));
        return {};
    }
    tuneConnection(fd.get());
    // EINPROGRESS is the usual result here. A connect that finishes at once needs no case of its
    // own, as its socket polls writable too.
    if (::connect(fd.get(), reinterpret_cast<const sockaddr*>(&to.address), to.length) != 0 &&
        errno != EINPROGRESS) {
        fail(error, std::strerror(errno));
        return {};
    }
    return fd;
}

// Reading SO_ERROR also clears it, so the outcome can be fetched once per attempt.
int connectResult(int fd) {
    int err = 0;
    socklen_t length = sizeof err;
    if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &length) != 0) return errno;
    return err;
}

void tuneConnection(int fd) {
    const int on = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
}

UniqueFd acceptFrom(int listenFd, std::string* peer) {
    sockaddr_storage from{};
    socklen_t length = sizeof from;
    // Accepted sockets do not inherit the listener's non-blocking mode on Linux, so the flags are
    // given again.
    UniqueFd fd(::accept4(listenFd, reinterpret_cast<sockaddr*>(&from), &length,
                          SOCK_NONBLOCK | SOCK_CLOEXEC));
    if (!fd) return fd;
    tuneConnection(fd.get());
    if (peer) *peer = addressText(reinterpret_cast<sockaddr*>(&from));
    return fd;
}

}  // namespace monitor
