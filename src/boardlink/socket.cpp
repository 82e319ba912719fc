/*
 * Opens, writes and reads a non-blocking TCP connection, with waits bounded by a deadline on the
 * steady clock. A connect turns the host into a list of addresses and tries them in order under
 * one shared deadline; the first that answers hands its handle to the Socket, which owns it until
 * it is closed. Sends and reads make the system call first and wait only when it would block. The
 * two platform branches offer the same helper names and deal in errno values, so the code after
 * them is written once.
 */
#include "boardlink/socket.h"

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#ifdef _WIN32
#ifndef NOMINMAX
#define NOMINMAX
#endif
#define WIN32_LEAN_AND_MEAN
#include <winsock2.h>
#include <ws2tcpip.h>
#else
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#endif

#include "core/modbus_words.h"

namespace boardlink::net {

namespace {

using std::chrono::milliseconds;

// A send that finds the system's buffer full waits this long for room: a request is a
// few bytes, so only a connection that is gone fills it.
constexpr milliseconds kLongestSendWait{1000};

// A copy of one lookup result, so that it outlives the addrinfo list it came from. `length` says
// how much of `storage` connect may read.
struct Address {
    sockaddr_storage storage{};
    socklen_t length = 0;
    int family = 0;
};

// ---- The system seam: everything that differs between POSIX sockets and Winsock. ----
#ifdef _WIN32
using SocketLength = int;

void startSockets() {
    // Once per process; Winsock is left started until the process ends.
    static std::once_flag started;
    std::call_once(started, [] {
        WSADATA data;
        WSAStartup(MAKEWORD(2, 2), &data);
    });
}

SOCKET native(Handle handle) { return SOCKET(handle); }

// Maps Winsock codes to the errno values that wouldBlock and errorText test for. Codes that come
// to the same thing for a caller share a value, as WSAEHOSTDOWN and WSAEHOSTUNREACH do; a code not
// listed becomes EIO.
int errnoOf(int wsaError) {
    switch (wsaError) {
        case WSAECONNREFUSED:
            return ECONNREFUSED;
        case WSAETIMEDOUT:
            return ETIMEDOUT;
        case WSAEHOSTUNREACH:
        case WSAEHOSTDOWN:
            return EHOSTUNREACH;
        case WSAENETUNREACH:
        case WSAENETDOWN:
            return ENETUNREACH;
        case WSAECONNRESET:
        case WSAENETRESET:
            return ECONNRESET;
        case WSAECONNABORTED:
            return ECONNABORTED;
        case WSAESHUTDOWN:
        case WSAENOTCONN:
            return EPIPE;
        case WSAEADDRNOTAVAIL:
            return EADDRNOTAVAIL;
        // A non-blocking connect under way reports WSAEWOULDBLOCK on Winsock, so this must come
        // out as a value wouldBlock accepts, or connectTo would give up at once.
        case WSAEWOULDBLOCK:
        case WSAEINPROGRESS:
            return EWOULDBLOCK;
        case WSAEINTR:
            return EINTR;
        default:
            return EIO;
    }
}

int lastError() { return errnoOf(WSAGetLastError()); }

void closeNative(Handle handle) { ::closesocket(native(handle)); }

bool makeNonBlocking(Handle handle) {
    u_long on = 1;
    return ::ioctlsocket(native(handle), FIONBIO, &on) == 0;
}

Handle openNative(int family) {
    const SOCKET s = ::socket(family, SOCK_STREAM, IPPROTO_TCP);
    return s == INVALID_SOCKET ? kNoSocket : Handle(s);
}

// Waits until the socket can be read (`write` false) or written, or has failed; false
// when the deadline came first.
bool waitFor(Handle handle, bool write, Clock::time_point deadline) {
    // Rounded up so that a fraction of a microsecond still waits, and held at 0 so that a deadline
    // already past polls once instead of passing a negative time.
    const auto left = std::max<long long>(
        0, std::chrono::ceil<std::chrono::microseconds>(deadline - Clock::now()).count());
    fd_set ready, failed;
    FD_ZERO(&ready);
    FD_ZERO(&failed);
    FD_SET(native(handle), &ready);
    FD_SET(native(handle), &failed);  // a failed connect shows here on Windows
    // Whole seconds and the rest: 1500000 microseconds left become 1 s and 500000 us.
    timeval tv{long(left / 1000000), long(left % 1000000)};
    const int rc = ::select(0, write ? nullptr : &ready, write ? &ready : nullptr, &failed, &tv);
    return rc > 0;
}

int sendNative(Handle handle, const std::uint8_t* bytes, std::size_t size) {
    return ::send(native(handle), reinterpret_cast<const char*>(bytes), int(size), 0);
}

int receiveNative(Handle handle, std::uint8_t* buffer, std::size_t size) {
    return ::recv(native(handle), reinterpret_cast<char*>(buffer), int(size), 0);
}

bool wouldBlock(int error) { return error == EWOULDBLOCK || error == EINTR; }
#else
using SocketLength = socklen_t;

void startSockets() {}

int native(Handle handle) { return int(handle); }

int lastError() { return errno; }

void closeNative(Handle handle) { ::close(int(handle)); }

bool makeNonBlocking(Handle handle) {
    const int fd = int(handle);
    const int flags = ::fcntl(fd, F_GETFL);
    // O_NONBLOCK is added to the flags already set. FD_CLOEXEC keeps a program started by this
    // process from inheriting the connection and holding it open.
    return flags != -1 && ::fcntl(fd, F_SETFL, flags | O_NONBLOCK) == 0 &&
           ::fcntl(fd, F_SETFD, FD_CLOEXEC) == 0;
}

Handle openNative(int family) {
    const int fd = ::socket(family, SOCK_STREAM, IPPROTO_TCP);
#ifdef SO_NOSIGPIPE
    // With this option a write to a connection the other end has closed returns EPIPE; otherwise
    // it could raise SIGPIPE, which by default ends the process.
    if (fd != -1) {
        const int on = 1;
        ::setsockopt(fd, SOL_SOCKET, SO_NOSIGPIPE, &on, sizeof on);
    }
#endif
    return fd;
}

bool waitFor(Handle handle, bool write, Clock::time_point deadline) {
    for (;;) {
        // Worked out anew on each turn, so a signal that interrupts the poll does not lengthen the
        // wait. Rounding up makes 0.3 ms left a wait of 1 ms, where 0 would make callers spin
        // until the deadline.
        const auto left = std::max<long long>(
            0, std::chrono::ceil<milliseconds>(deadline - Clock::now()).count());
        pollfd p{int(handle), short(write ? POLLOUT : POLLIN), 0};
        // The cap, 1073741824 ms or about 12 days, keeps a distant deadline within poll's int.
        const int rc = ::poll(&p, 1, int(std::min<long long>(left, 1 << 30)));
        if (rc < 0 && errno == EINTR) continue;
        return rc > 0;  // ready, hung up or failed: the next call says which
    }
}

#ifndef MSG_NOSIGNAL
#define MSG_NOSIGNAL 0
#endif

int sendNative(Handle handle, const std::uint8_t* bytes, std::size_t size) {
    return int(::send(int(handle), bytes, size, MSG_NOSIGNAL));
}

int receiveNative(Handle handle, std::uint8_t* buffer, std::size_t size) {
    return int(::recv(int(handle), buffer, size, 0));
}

bool wouldBlock(int error) { return error == EAGAIN || error == EWOULDBLOCK || error == EINTR; }
#endif
// ---- End of the system seam. ----

int errnoOfLookup(int rc) {
    // getaddrinfo has error codes of its own, which could collide with errno values; here ENOENT
    // comes to mean a name without an address, and EAGAIN a lookup that may work later.
    switch (rc) {
        case EAI_NONAME:
#if defined(EAI_NODATA) && EAI_NODATA != EAI_NONAME
        // Guarded because a value equal to EAI_NONAME would repeat a case label, which does not
        // compile.
        case EAI_NODATA:
#endif
        case EAI_FAIL:
            return ENOENT;
        case EAI_AGAIN:
            return EAGAIN;
        default:
            return EIO;
    }
}

std::vector<Address> addressesOf(addrinfo* list) {
    std::vector<Address> addresses;
    for (addrinfo* ai = list; ai; ai = ai->ai_next) {
        // The copy below would run past `storage` for a longer address, so such an entry is left
        // out. The others keep the resolver's order, which is the order connect tries them in.
        if (ai->ai_addrlen > sizeof(sockaddr_storage)) continue;
        Address a;
        std::memcpy(&a.storage, ai->ai_addr, ai->ai_addrlen);
        a.length = socklen_t(ai->ai_addrlen);
        a.family = ai->ai_family;
        addresses.push_back(a);
    }
    return addresses;
}

// The addresses of `host`: at once for an address written as one; a name is looked up on
// a thread of its own, so that a name server that does not answer is waited for only
// until `deadline`.
int resolve(const std::string& host, std::uint16_t port, Clock::time_point deadline,
            std::vector<Address>* addresses) {
    const std::string service = std::to_string(port);
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_protocol = IPPROTO_TCP;
    // With AI_NUMERICHOST no name server is asked, so this call can run on the caller's thread; a
    // name simply fails here and goes on to the lookup below.
    hints.ai_flags = AI_NUMERICHOST | AI_NUMERICSERV;
    addrinfo* list = nullptr;
    if (::getaddrinfo(host.c_str(), service.c_str(), &hints, &list) == 0) {
        *addresses = addressesOf(list);
        ::freeaddrinfo(list);
        return 0;
    }

    // Shared by the caller and the detached thread through a shared_ptr, so whichever lets go last
    // frees it. The mutex guards the other fields.
    struct Lookup {
        std::mutex mutex;
        std::condition_variable done;
        bool finished = false;
        bool abandoned = false;
        int rc = 0;
        std::vector<Address> addresses;
    };
    const auto lookup = std::make_shared<Lookup>();
    hints.ai_flags = AI_NUMERICSERV;
    // Everything is captured by value: after a time-out the caller returns while this thread may
    // still be inside getaddrinfo.
    std::thread([lookup, host, service, hints] {
        addrinfo* found = nullptr;
        // Called without the mutex held; otherwise the caller could not take it back at its
        // deadline and would wait for the name server after all.
        const int rc = ::getaddrinfo(host.c_str(), service.c_str(), &hints, &found);
        std::lock_guard<std::mutex> lock(lookup->mutex);
        if (rc == 0) {
            if (!lookup->abandoned) lookup->addresses = addressesOf(found);
            ::freeaddrinfo(found);
        }
        lookup->rc = rc;
        lookup->finished = true;
        lookup->done.notify_all();
    }).detach();
    std::unique_lock<std::mutex> lock(lookup->mutex);
    // The predicate is tested before sleeping, so a lookup that finished before this line is not
    // missed, and a spurious wake-up is not taken for an answer.
    if (!lookup->done.wait_until(lock, deadline, [&] { return lookup->finished; })) {
        lookup->abandoned = true;
        return ETIMEDOUT;
    }
    if (lookup->rc != 0) return errnoOfLookup(lookup->rc);
    *addresses = std::move(lookup->addresses);
    // A lookup can succeed and still leave no address that fits, which counts as an unknown name.
    return addresses->empty() ? ENOENT : 0;
}

// One address: 0 with the connected socket in `*out`, or why not.
int connectTo(const Address& address, Clock::time_point deadline, Handle* out) {
    const Handle handle = openNative(address.family);
    if (handle == kNoSocket) return lastError();
    // Each failure from here on must close the handle, as nobody else owns it yet. The error is
    // read before the call, so closing cannot overwrite it.
    const auto fail = [handle](int error) {
        closeNative(handle);
        return error;
    };
    // This has to come before connect, which would otherwise block for the system's own time-out.
    if (!makeNonBlocking(handle)) return fail(lastError());
    // A request goes out in the write that sends it, not after the system's delay.
    const int on = 1;
    ::setsockopt(native(handle), IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&on),
                 sizeof on);
    if (::connect(native(handle), reinterpret_cast<const sockaddr*>(&address.storage),
                  SocketLength(address.length)) != 0) {
        const int error = lastError();
        // These errors mean that the handshake goes on in the background; any other is final for
        // this address.
        if (error != EINPROGRESS && !wouldBlock(error)) return fail(error);
        if (!waitFor(handle, true, deadline)) return fail(ETIMEDOUT);
        // Being writable only says that the attempt has ended. SO_ERROR tells how: 0 for
        // connected, otherwise the reason, such as a refusal.
        int soError = 0;
        SocketLength length = sizeof soError;
        if (::getsockopt(native(handle), SOL_SOCKET, SO_ERROR, reinterpret_cast<char*>(&soError),
                         &length) != 0)
            return fail(lastError());
#ifdef _WIN32
        soError = soError ? errnoOf(soError) : 0;
#endif
        if (soError) return fail(soError);
    }
    *out = handle;
    return 0;
}

}  // namespace

Socket& Socket::operator=(Socket&& other) noexcept {
    // Without this test a self-move would close the connection it is meant to keep. The other
    // socket is emptied so that its destructor does not close the handle taken over.
    if (this != &other) {
        close();
        handle_ = other.handle_;
        other.handle_ = kNoSocket;
    }
    return *this;
}

int Socket::connect(const std::string& host, std::uint16_t port, Clock::time_point deadline) {
    // An earlier connection is dropped first, so after a failed connect the socket is closed
    // rather than still on the old host.
    close();
    startSockets();
    std::vector<Address> addresses;
    if (const int error = resolve(host, port, deadline, &addresses)) return error;
    int error = ENOENT;
    for (const Address& address : addresses) {
        if (Clock::now() >= deadline) return ETIMEDOUT;
        Handle handle = kNoSocket;
        error = connectTo(address, deadline, &handle);
        if (!error) {
            handle_ = handle;
            return 0;
        }
    }
    // The last address tried decides the error: if the first is unreachable and the second
    // refuses, the caller gets ECONNREFUSED.
    return error;
}

void Socket::close() {
    if (handle_ == kNoSocket) return;
    closeNative(handle_);
    handle_ = kNoSocket;
}

int Socket::send(const std::uint8_t* bytes, std::size_t size) {
    if (!open()) return EPIPE;
    // One deadline for the whole send, not one for each piece.
    const auto deadline = Clock::now() + kLongestSendWait;
    // The system may take only part: if 5 of 8 bytes go out, the next turn sends the 3 from offset
    // 5.
    for (std::size_t sent = 0; sent < size;) {
        const int n = sendNative(handle_, bytes + sent, size - sent);
        if (n > 0) {
            sent += std::size_t(n);
            continue;
        }
        const int error = lastError();
        if (!wouldBlock(error)) return error;
        if (!waitFor(handle_, true, deadline)) return ETIMEDOUT;
    }
    return 0;
}

Socket::Read Socket::receive(std::uint8_t* buffer, std::size_t size, Clock::time_point deadline) {
    Read read;
    if (!open()) {
        read.closed = true;
        read.error = EPIPE;
        return read;
    }
    for (;;) {
        // Read before the clock is looked at, so that a deadline in the past still collects bytes
        // already there.
        const int n = receiveNative(handle_, buffer, size);
        if (n > 0) {
            read.count = std::size_t(n);
            return read;
        }
        // Zero means the other end closed in order. This holds only for a `size` above 0, since a
        // read of no bytes returns 0 too.
        if (n == 0) {
            read.closed = true;
            return read;
        }
        const int error = lastError();
        if (!wouldBlock(error)) {
            read.closed = true;
            read.error = error;
            return read;
        }
        // On a time-out the result stays at its defaults, count 0 and not closed, which tells the
        // caller that the connection still stands. A wake-up without data goes round again.
        if (Clock::now() >= deadline || !waitFor(handle_, false, deadline)) return read;
    }
}

std::string errorText(int error) {
    switch (error) {
        case ECONNREFUSED:
            return "connection refused";
        case ETIMEDOUT:
            return "no answer in time";
        case EHOSTUNREACH:
            return "no route to the host";
        case ENETUNREACH:
            return "network unreachable";
        // ENOENT and EAGAIN are worded for the meaning errnoOfLookup gives them, not the system's
        // usual one.
        case ENOENT:
            return "no address known for that host name";
        case EAGAIN:
            return "the host name could not be looked up now";
        case ECONNRESET:
            return "connection reset by the gateway";
        case EPIPE:
            return "connection closed by the gateway";
        case ECONNABORTED:
            return "connection aborted";
        case EADDRNOTAVAIL:
            return "address not available";
        default:
            return core::systemErrorName(error);
    }
}

}  // namespace boardlink::net
