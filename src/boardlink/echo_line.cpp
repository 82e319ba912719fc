#include "boardlink/echo_line.h"

#include <modbus.h>

#include <algorithm>
#include <cerrno>
#include <thread>

#ifndef _WIN32
#include <poll.h>
#include <unistd.h>
#endif

#include "boardlink/port.h"
#include "core/crc16.h"
#include "core/modbus_words.h"

namespace boardlink {

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// The bytes of a frame stop coming once the line has been quiet this long: many
// character times even at the slowest rate.
constexpr milliseconds kShortQuiet{50};

// The frame as it goes on the line: the request and the CRC the library appends.
std::vector<std::uint8_t> onTheLine(std::vector<std::uint8_t> frame) {
    const std::uint16_t crc = core::Crc16(frame.data(), std::uint16_t(frame.size()));
    frame.push_back(std::uint8_t(crc >> 8));
    frame.push_back(std::uint8_t(crc & 0xFF));
    return frame;
}

bool replyMayCopy(const std::vector<std::uint8_t>& frame) {
    return frame.size() > 1 && core::isSingleWrite(frame[1]);
}

}  // namespace

EchoSeen takeEcho(int fd, const std::vector<std::uint8_t>& frame, Clock::duration timeout) {
#ifdef _WIN32
    (void)fd;
    (void)frame;
    (void)timeout;
    errno = ENOTSUP;
    return EchoSeen::PortFailed;
#else
    // The echo comes while the request is still going out; a reply only once the line
    // has been quiet, and never longer than its request. So the bytes waiting, once they
    // stop coming, tell: fewer than the request are a reply without an echo before it.
    const int length = int(frame.size());
    auto deadline = Clock::now() + timeout;
    int waiting = 0;
    for (;;) {
        const int n = port::bytesWaiting(fd);
        if (n < 0) return EchoSeen::PortFailed;
        if (n >= length) break;
        if (n > waiting) deadline = Clock::now() + kShortQuiet;
        waiting = n;
        const auto left = std::chrono::ceil<milliseconds>(deadline - Clock::now()).count();
        if (left <= 0) return waiting == 0 ? EchoSeen::Nothing : EchoSeen::NotEchoed;
        if (waiting > 0) {
            std::this_thread::sleep_for(milliseconds(1));  // bytes wait: poll would not block
            continue;
        }
        pollfd p{fd, POLLIN, 0};
        const int rc = ::poll(&p, 1, int(left));
        if (rc < 0 && errno != EINTR) return EchoSeen::PortFailed;
        if (rc > 0 && !(p.revents & POLLIN)) {
            errno = EIO;  // hung up: nothing more can come
            return EchoSeen::PortFailed;
        }
    }
    std::vector<std::uint8_t> got(frame.size());
    for (std::size_t have = 0; have < got.size();) {
        const ssize_t n = ::read(fd, got.data() + have, got.size() - have);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            if (n == 0) errno = EIO;
            return EchoSeen::PortFailed;
        }
        have += std::size_t(n);
    }
    if (got == frame) return EchoSeen::Consumed;
    return std::equal(frame.begin(), frame.begin() + 2, got.begin()) ? EchoSeen::Damaged
                                                                     : EchoSeen::Other;
#endif
}

bool EchoLine::echoes() const {
    return echo_ == Echo::Present || (echo_ == Echo::Unknown && expected_);
}

bool EchoLine::mayEcho() const {
#ifdef _WIN32
    // The echo is read off the port's descriptor, which this build does not reach.
    return false;
#else
    return echo_ != Echo::Absent;
#endif
}

bool EchoLine::copyWasEcho() {
    const bool wasEcho = copyTakenAsReply_ && port::bytesWaiting(modbus_get_socket(ctx_)) > 0;
    if (wasEcho) echo_ = Echo::Present;
    copyTakenAsReply_ = false;
    return wasEcho;
}

Result EchoLine::send(const Bytes& frame) {
    nothingCame_ = false;
    copyTakenAsReply_ = false;
    if (modbus_send_raw_request(ctx_, frame.data(), int(frame.size())) == -1) {
        const int error = errno;
        return error == EINVAL ? Result{Failure::Refused, error}
                               : Result{Failure::PortError, error};
    }
    return learn(takeEcho(modbus_get_socket(ctx_), onTheLine(frame), timeout_), frame);
}

Result EchoLine::learn(EchoSeen seen, const Bytes& frame) {
    switch (seen) {
        case EchoSeen::Nothing:
            nothingCame_ = true;
            break;
        case EchoSeen::NotEchoed:
            echo_ = Echo::Absent;
            break;
        case EchoSeen::Damaged:
            return {Failure::BadCrc, 0};
        case EchoSeen::Other:
            // Neither the echo nor a reply short enough, and now gone: noise.
            return {Failure::BadReply, EMBBADDATA};
        case EchoSeen::PortFailed:
            // The port's own error; what the line does with echoes is no better known.
            return {Failure::PortError, errno};
        case EchoSeen::Consumed:
            if (!replyMayCopy(frame)) {
                echo_ = Echo::Present;
            } else if (!echoes()) {
                // The setting says this line does not echo: the copy is the reply. Should
                // the board's own reply follow, the next request finds it settling.
                copyTakenAsReply_ = true;
            }
            break;
    }
    return {};
}

int EchoLine::receive(const Bytes& frame, std::uint8_t* reply) {
    if (nothingCame_) {
        errno = ETIMEDOUT;
        return -1;
    }
    if (copyTakenAsReply_) {
        const auto copy = onTheLine(frame);
        std::copy(copy.begin(), copy.end(), reply);
        return int(copy.size());
    }
    return modbus_receive_confirmation(ctx_, reply);
}

}  // namespace boardlink
