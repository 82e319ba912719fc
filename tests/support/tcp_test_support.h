// A raw TCP client for the suites that test the board's gateways and the monitor on
// them: bytes exactly as written, and what comes back read as it arrives, each read kept
// apart, so that a suite sees the segments as well as the bytes. Loopback only.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QByteArray>
#include <QElapsedTimer>
#include <QList>
#include <QString>
#include <cerrno>
#include <chrono>
#include <cstring>

namespace tcptest {

// One read as it returned, and when.
struct TimedRead {
    QByteArray bytes;
    std::chrono::steady_clock::time_point at;
};

class Client {
  public:
    Client() = default;
    ~Client() { close(); }
    Client(const Client&) = delete;
    Client& operator=(const Client&) = delete;

    // `host` is a loopback address literal: 127.0.0.1 or ::1.
    bool connect(const QString& host, int port) {
        close();
        const bool v6 = host.contains(':');
        fd_ = ::socket(v6 ? AF_INET6 : AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (fd_ < 0) return false;
        int rc = -1;
        if (v6) {
            sockaddr_in6 a{};
            a.sin6_family = AF_INET6;
            a.sin6_port = htons(static_cast<uint16_t>(port));
            ::inet_pton(AF_INET6, host.toLatin1().constData(), &a.sin6_addr);
            rc = ::connect(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a);
        } else {
            sockaddr_in a{};
            a.sin_family = AF_INET;
            a.sin_port = htons(static_cast<uint16_t>(port));
            ::inet_pton(AF_INET, host.toLatin1().constData(), &a.sin_addr);
            rc = ::connect(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a);
        }
        const int on = 1;
        ::setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
        if (rc != 0) close();
        return rc == 0;
    }
    void close() {
        if (fd_ >= 0) ::close(fd_);
        fd_ = -1;
        closedByPeer_ = false;
    }
    bool isOpen() const { return fd_ >= 0; }
    int fd() const { return fd_; }

    bool send(const QByteArray& bytes) {
        return fd_ >= 0 && ::send(fd_, bytes.constData(), size_t(bytes.size()), MSG_NOSIGNAL) ==
                               ssize_t(bytes.size());
    }

    // Every read that returns within `ms`, until `bytes` have come (0: read for all of
    // `ms`), each read as one entry.
    QList<QByteArray> reads(int ms, int bytes = 0) {
        QList<QByteArray> got;
        for (const TimedRead& r : timedReads(ms, bytes)) got << r.bytes;
        return got;
    }
    // The same, each with the time it returned.
    QList<TimedRead> timedReads(int ms, int bytes = 0) {
        QList<TimedRead> got;
        int total = 0;
        QElapsedTimer clock;
        clock.start();
        while (fd_ >= 0 && !closedByPeer_ && (bytes == 0 || total < bytes)) {
            const int left = ms - int(clock.elapsed());
            if (left <= 0) break;
            pollfd p{fd_, POLLIN, 0};
            if (::poll(&p, 1, left) <= 0) continue;
            char buf[1024];
            const ssize_t n = ::recv(fd_, buf, sizeof buf, 0);
            if (n <= 0) {
                closedByPeer_ = true;
                break;
            }
            got << TimedRead{QByteArray(buf, int(n)), std::chrono::steady_clock::now()};
            total += int(n);
        }
        return got;
    }
    // The bytes of `reads`, joined.
    QByteArray read(int ms, int bytes = 0) {
        QByteArray all;
        for (const QByteArray& r : reads(ms, bytes)) all += r;
        return all;
    }
    // True once the peer has closed (within `ms`); bytes read meanwhile are dropped.
    bool closedWithin(int ms) {
        reads(ms);
        return closedByPeer_;
    }
    bool closedByPeer() const { return closedByPeer_; }

  private:
    int fd_ = -1;
    bool closedByPeer_ = false;
};

// "01 02 0A" -> bytes; spaces are left out.
inline QByteArray hexBytes(const char* text) {
    return QByteArray::fromHex(QByteArray(text).replace(' ', ""));
}

}  // namespace tcptest
