/*
 * Turns a typed listen address into a bound TCP socket and takes connections from it. The parsed
 * host and port go to the resolver, and the first resolved address that can be bound and listened
 * on is served. Addresses are read back from the sockets themselves, so the text shows what the
 * kernel chose. No state is kept here: descriptors pass to the caller, and failures come back as
 * text or an invalid descriptor.
 */
#include "vboard/net.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

#include <cerrno>
#include <cstring>

#include "pty/program_start.h"

namespace vboard::net {

namespace {

bool fail(std::string* error, std::string message) {
    if (error) *error = std::move(message);
    return false;
}

// A family other than IPv4 or IPv6 gives "?:0". Ports arrive in network byte order, hence ntohs.
std::string addressText(const sockaddr* sa, int* port) {
    char host[INET6_ADDRSTRLEN] = "?";
    int p = 0;
    if (sa->sa_family == AF_INET) {
        const auto* in = reinterpret_cast<const sockaddr_in*>(sa);
        ::inet_ntop(AF_INET, &in->sin_addr, host, sizeof host);
        p = ntohs(in->sin_port);
    } else if (sa->sa_family == AF_INET6) {
        const auto* in6 = reinterpret_cast<const sockaddr_in6*>(sa);
        ::inet_ntop(AF_INET6, &in6->sin6_addr, host, sizeof host);
        p = ntohs(in6->sin6_port);
    }
    if (port) *port = p;
    return hostPort(host, p);
}

}  // namespace

// `out` is written only once the whole text has passed, so a refused text leaves it as it was.
bool parseListenAddress(const std::string& text, ListenAddress& out, std::string* error) {
    const std::string forms = "use HOST:PORT, [IPV6]:PORT, :PORT or PORT (port 0 to 65535)";
    std::string host = "127.0.0.1", portText = text;
    if (!text.empty() && text[0] == '[') {
        const auto close = text.find(']');
        if (close == std::string::npos || close + 1 >= text.size() || text[close + 1] != ':')
            return fail(error, "\"" + text + "\" is no address to listen on: " + forms);
        host = text.substr(1, close - 1);
        portText = text.substr(close + 2);
    } else if (const auto colon = text.rfind(':'); colon != std::string::npos) {
        // Without brackets the last colon must also be the first: "::1" would otherwise split into
        // host ":" and port 1.
        if (text.find(':') != colon)
            return fail(error, "\"" + text + "\": an IPv6 address goes in brackets; " + forms);
        if (colon > 0) host = text.substr(0, colon);
        portText = text.substr(colon + 1);
    }
    int port = -1;
    // The host can be empty here only through empty brackets, as in "[]:1502".
    if (host.empty() || !pty::parseInt(portText, port) || port < 0 || port > 65535)
        return fail(error, "\"" + text + "\" is no address to listen on: " + forms);
    out.host = host;
    out.port = port;
    return true;
}

std::string hostPort(const std::string& host, int port) {
    const bool v6 = host.find(':') != std::string::npos;
    return (v6 ? "[" + host + "]" : host) + ":" + std::to_string(port);
}

pty::UniqueFd listenOn(const ListenAddress& address, int* port, std::string* bound,
                       std::string* error) {
    const std::string typed = hostPort(address.host, address.port);
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_PASSIVE | AI_NUMERICSERV;
    addrinfo* found = nullptr;
    const std::string service = std::to_string(address.port);
    if (const int rc = ::getaddrinfo(address.host.c_str(), service.c_str(), &hints, &found)) {
        fail(error, "cannot listen on " + typed + ": " + ::gai_strerror(rc));
        return {};
    }
    // Survives only if the resolver's list is empty; otherwise the last address tried supplies the
    // reason.
    std::string why = "no address";
    pty::UniqueFd fd;
    for (addrinfo* a = found; a; a = a->ai_next) {
        fd = pty::UniqueFd(
            ::socket(a->ai_family, a->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, a->ai_protocol));
        const int on = 1;
        if (fd) ::setsockopt(fd.get(), SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
        if (fd && ::bind(fd.get(), a->ai_addr, a->ai_addrlen) == 0 && ::listen(fd.get(), 16) == 0)
            break;
        // Read errno before the reset, since closing the socket may overwrite it.
        why = std::strerror(errno);
        fd.reset();
    }
    ::freeaddrinfo(found);
    if (!fd) {
        fail(error, "cannot listen on " + typed + ": " + why);
        return {};
    }
    // With port 0 the kernel picks the port at bind time, so only the socket knows it.
    sockaddr_storage local{};
    socklen_t length = sizeof local;
    ::getsockname(fd.get(), reinterpret_cast<sockaddr*>(&local), &length);
    const std::string text = addressText(reinterpret_cast<sockaddr*>(&local), port);
    if (bound) *bound = text;
    return fd;
}

pty::UniqueFd acceptFrom(int listenFd, std::string* peer) {
    sockaddr_storage from{};
    socklen_t length = sizeof from;
    pty::UniqueFd fd(::accept4(listenFd, reinterpret_cast<sockaddr*>(&from), &length,
                               SOCK_NONBLOCK | SOCK_CLOEXEC));
    // Any accept failure ends here, not just an empty queue, and leaves *peer untouched.
    if (!fd) return fd;
    const int on = 1;
    ::setsockopt(fd.get(), IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    if (peer) *peer = addressText(reinterpret_cast<sockaddr*>(&from), nullptr);
    return fd;
}

}  // namespace vboard::net
