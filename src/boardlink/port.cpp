#include "boardlink/port.h"

#include <modbus.h>

#include <QRegularExpression>
#include <algorithm>
#include <cerrno>
#include <thread>

#ifdef _WIN32
#ifndef NOMINMAX
#define NOMINMAX
#endif
#define WIN32_LEAN_AND_MEAN
#include <windows.h>
#else
#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>
#endif
#ifdef __linux__
#include <asm/termbits.h>
#endif

namespace boardlink::port {

namespace {

#ifdef __linux__
// The library knows only the standard rates and quietly opens any other (14400, 28800) at
// 9600; Linux takes any rate when asked for it by number. 0, or the errno.
int setExactRate(int fd, int baud) {
    struct termios2 tio {};
    if (::ioctl(fd, TCGETS2, &tio) != 0 || int(tio.c_ospeed) == baud) return 0;
    tio.c_cflag &= ~CBAUD;
    tio.c_cflag |= BOTHER;
    tio.c_ispeed = tio.c_ospeed = speed_t(baud);
    return ::ioctl(fd, TCSETS2, &tio) == 0 ? 0 : errno;
}
#endif

#ifdef _WIN32
// The library's Windows side knows only these rates: for any other (28800) it opens the
// port, refuses, and leaves the port open, locked for every program.
bool windowsKnowsRate(int baud) {
    constexpr int kRates[] = {110,    300,    600,    1200,   2400,   4800,
                              9600,   14400,  19200,  38400,  57600,  115200,
                              230400, 250000, 460800, 500000, 921600, 1000000};
    return std::find(std::begin(kRates), std::end(kRates), baud) != std::end(kRates);
}

// The library says why an open failed through GetLastError, not errno.
int errnoOfOpen(DWORD error) {
    switch (error) {
        case ERROR_FILE_NOT_FOUND:
        case ERROR_PATH_NOT_FOUND:
            return ENOENT;
        case ERROR_ACCESS_DENIED:
        case ERROR_SHARING_VIOLATION:
            return EBUSY;
        default:
            return EIO;
    }
}
#endif

}  // namespace

std::string libraryName(const QString& device) {
#ifdef _WIN32
    static const QRegularExpression comPort(QStringLiteral("^COM[1-9][0-9]*$"),
                                            QRegularExpression::CaseInsensitiveOption);
    if (comPort.match(device).hasMatch())
        return (QStringLiteral("\\\\.\\") + device).toLocal8Bit().toStdString();
#endif
    return device.toLocal8Bit().toStdString();
}

int open(modbus_t* ctx, int baud) {
#ifdef _WIN32
    if (!windowsKnowsRate(baud)) return EINVAL;
    if (modbus_connect(ctx) == 0) return 0;
    const int error = errnoOfOpen(GetLastError());
    modbus_close(ctx);
    return error;
#else
    if (modbus_connect(ctx) == -1) return errno;
#ifdef __linux__
    if (const int error = setExactRate(modbus_get_socket(ctx), baud)) {
        modbus_close(ctx);
        return error;
    }
#else
    (void)baud;
#endif
    return 0;
#endif
}

bool drainUntil(modbus_t* ctx, Clock::time_point deadline, bool* failed) {
#ifdef _WIN32
    // No readiness wait on a serial handle that the library keeps to itself: let the time
    // pass, and the flush before the request throws away whatever came in it.
    (void)ctx;
    (void)failed;
    std::this_thread::sleep_until(deadline);
    return false;
#else
    const int fd = modbus_get_socket(ctx);
    for (;;) {
        const auto left =
            std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0) return false;
        pollfd p{fd, POLLIN, 0};
        const int rc = ::poll(&p, 1, int(left));
        if (rc < 0 && errno == EINTR) continue;
        if (rc <= 0) return false;
        if (!(p.revents & POLLIN)) {
            *failed = true;
            return false;
        }
        std::uint8_t sink[256];
        const ssize_t n = ::read(fd, sink, sizeof sink);
        if (n > 0) return true;
        if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
        *failed = true;
        return false;
    }
#endif
}

int bytesWaiting(int fd) {
#ifdef _WIN32
    (void)fd;
    errno = ENOTSUP;
    return -1;
#else
    int n = 0;
    return ::ioctl(fd, FIONREAD, &n) == 0 ? n : -1;
#endif
}

}  // namespace boardlink::port
