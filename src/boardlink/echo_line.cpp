#include "boardlink/echo_line.h"

#include <modbus.h>

#include <algorithm>
#include <cerrno>
#include <thread>

#ifndef _WIN32
#include <poll.h>
#include <unistd.h>
#endif

#include "boardlink/line.h"
#include "boardlink/port.h"
#include "core/crc16.h"
#include "core/frame_length.h"
#include "core/modbus_words.h"

namespace boardlink {

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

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

bool crcHolds(const std::uint8_t* frame, int length) {
    if (length < 4) return false;
    const std::uint16_t crc = core::Crc16(frame, std::uint16_t(length - 2));
    return frame[length - 2] == std::uint8_t(crc >> 8) && frame[length - 1] == (crc & 0xFF);
}

}  // namespace

void fillUnlike(const std::vector<std::uint8_t>& frame, std::vector<std::uint8_t>& buffer) {
    const auto line = onTheLine(frame);
    for (std::size_t i = 0; i < buffer.size(); ++i)
        buffer[i] = std::uint8_t(~line[i % line.size()]);
}

bool echoTakenForReply(const std::vector<std::uint8_t>& frame, const std::uint8_t* taken) {
    const auto line = onTheLine(frame);
    // A reply reader takes as much of the echo as a reply of that function would be: a
    // read's as long as its byte count (the echo's high address byte) says.
    const int length = core::replyLength(line);
    if (length <= 0) return false;
    const auto compared = std::min(std::size_t(length), line.size());
    return std::equal(line.begin(), line.begin() + std::ptrdiff_t(compared), taken);
}

EchoTaken takeEcho(int fd, const std::vector<std::uint8_t>& frame, Clock::duration timeout) {
#ifdef _WIN32
    (void)fd;
    (void)frame;
    (void)timeout;
    return {EchoSeen::PortFailed, ENOTSUP};
#else
    // The echo comes while the request is still going out; a reply only once the line
    // has been quiet, and never longer than its request. So the bytes waiting, once they
    // stop coming, tell: fewer than the request are a reply without an echo before it.
    const int length = int(frame.size());
    auto deadline = Clock::now() + timeout;
    int waiting = 0;
    for (;;) {
        const int n = port::bytesWaiting(fd);
        if (n < 0) return {EchoSeen::PortFailed, errno};
        if (n >= length) break;
        if (n > waiting) deadline = Clock::now() + kShortQuiet;
        waiting = n;
        const auto left = std::chrono::ceil<milliseconds>(deadline - Clock::now()).count();
        if (left <= 0) return {waiting == 0 ? EchoSeen::Nothing : EchoSeen::NotEchoed, 0};
        if (waiting > 0) {
            std::this_thread::sleep_for(milliseconds(1));  // bytes wait: poll would not block
            continue;
        }
        pollfd p{fd, POLLIN, 0};
        const int rc = ::poll(&p, 1, int(left));
        if (rc < 0 && errno != EINTR) return {EchoSeen::PortFailed, errno};
        if (rc > 0 && !(p.revents & POLLIN))
            return {EchoSeen::PortFailed, EIO};  // hung up: nothing more can come
    }
    std::vector<std::uint8_t> got(frame.size());
    for (std::size_t have = 0; have < got.size();) {
        const ssize_t n = ::read(fd, got.data() + have, got.size() - have);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return {EchoSeen::PortFailed, n == 0 ? EIO : errno};
        have += std::size_t(n);
    }
    if (got == frame) return {EchoSeen::Consumed, 0};
    return {std::equal(frame.begin(), frame.begin() + 2, got.begin()) ? EchoSeen::Damaged
                                                                      : EchoSeen::Other,
            0};
#endif
}

bool EchoLine::echoes() const {
    return echo_ == Echo::Present || (echo_ == Echo::Unknown && expected_);
}

bool EchoLine::mayEcho() const {
#ifdef _WIN32
    // Here the echo is read by the library's request reader, which would take a reply
    // for a request: only where the line is taken to echo. Elsewhere a failed reply shows
    // the echo (echoSeenInReply).
    return echoes();
#else
    return echo_ != Echo::Absent;
#endif
}

bool EchoLine::echoSeenInReply(const Bytes& frame, const std::uint8_t* taken) {
    if (!echoTakenForReply(frame, taken)) return false;
    echo_ = Echo::Present;
    return true;
}

bool EchoLine::reviewCopyTakenAsReply() {
    const bool wasEcho = copyTakenAsReply_ && port_->bytesWaiting() > 0;
    if (wasEcho) echo_ = Echo::Present;
    copyTakenAsReply_ = false;
    return wasEcho;
}

Result EchoLine::send(const Bytes& frame) {
    nothingCame_ = false;
    replyInHand_.clear();
    copyTakenAsReply_ = false;
    if (const int error = port_->sendFrame(frame))
        return error == EINVAL ? Result{Failure::Refused, error}
                               : Result{Failure::PortError, error};
#ifdef _WIN32
    return learn(readEcho(frame), frame);
#else
    return learn(port_->takeEcho(onTheLine(frame), timeout_), frame);
#endif
}

// The library's Windows side keeps the port's handle, and the bytes it has read ahead, to
// itself: a second reader beside it would lose bytes or race it. But an echo is a request,
// and the library has a reader for requests: it takes exactly one request frame off the
// line, checks its CRC, and leaves what follows for the reply reader.
EchoTaken EchoLine::readEcho(const Bytes& frame) {
    replyInHand_.clear();
    const auto line = onTheLine(frame);
    Bytes taken(MODBUS_RTU_MAX_ADU_LENGTH);
    fillUnlike(frame, taken);
    int error = 0;
    const int length = port_->receiveRequest(taken.data(), timeout_, &error);
    if (length == int(line.size()) && std::equal(line.begin(), line.end(), taken.begin()))
        return {EchoSeen::Consumed, 0};
    if (length == 0) {
        // A frame for another slave, which the library set aside: no echo of ours.
        port_->skipFrameSetAside();
        return {EchoSeen::Other, 0};
    }
    if (length == -1 && error != ETIMEDOUT && error != EMBBADCRC && error != EMBBADDATA)
        return {EchoSeen::PortFailed, error};
    if (taken[0] == std::uint8_t(~line[0])) return {EchoSeen::Nothing, 0};
    // Bytes came that are not the echo: a line without one, and they are the reply, if a
    // whole reply with its CRC is what came.
    const int replyLength = core::replyLength(Bytes(taken.begin(), taken.begin() + 3));
    if (replyLength > 0 && crcHolds(taken.data(), replyLength)) {
        replyInHand_.assign(taken.begin(), taken.begin() + replyLength);
        return {EchoSeen::NotEchoed, 0};
    }
    return {std::equal(line.begin(), line.begin() + 2, taken.begin()) ? EchoSeen::Damaged
                                                                      : EchoSeen::Other,
            0};
}

Result EchoLine::learn(const EchoTaken& taken, const Bytes& frame) {
    switch (taken.seen) {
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
            return {Failure::PortError, taken.error};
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

int EchoLine::receive(const Bytes& frame, std::uint8_t* reply, int* error) {
    if (!replyInHand_.empty()) {
        std::copy(replyInHand_.begin(), replyInHand_.end(), reply);
        const int length = int(replyInHand_.size());
        replyInHand_.clear();
        return length;
    }
    if (nothingCame_) {
        *error = ETIMEDOUT;
        return -1;
    }
    if (copyTakenAsReply_) {
        const auto copy = onTheLine(frame);
        std::copy(copy.begin(), copy.end(), reply);
        return int(copy.size());
    }
    return port_->receiveReply(reply, error);
}

}  // namespace boardlink
