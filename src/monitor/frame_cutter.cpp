#include "monitor/frame_cutter.h"

#include <algorithm>

namespace monitor {

std::chrono::microseconds silenceFor(int baud) {
    if (baud <= 0 || baud > 19200) return std::chrono::microseconds(1750);
    return std::chrono::microseconds(38'500'000LL / baud);  // 3.5 characters of 11 bits
}

namespace {

// A USB serial adapter hands on what it has received in packets, up to its latency timer
// (16 ms by default) apart, which can split a frame on a pause longer than the silence.
// A frame whose function code promises more bytes, or that is too short to tell, waits
// this long for them.
constexpr std::chrono::milliseconds kPacketGrace(20);

int expectedLength(const Frame& f) {
    return f.direction == Direction::ToBoard ? requestLength(f.bytes) : replyLength(f.bytes);
}

bool startsWith(const Bytes& bytes, const Bytes& head) {
    return !head.empty() && bytes.size() >= head.size() &&
           std::equal(head.begin(), head.end(), bytes.begin());
}

}  // namespace

Clock::duration FrameCutter::gapFor(const Frame& f) const {
    const int len = expectedLength(f);
    if (len == 0 || (len > 0 && f.bytes.size() < static_cast<std::size_t>(len)))
        return std::max<Clock::duration>(silence_, kPacketGrace);
    return silence_;
}

std::vector<Frame> FrameCutter::feed(Direction direction, const std::uint8_t* data,
                                     std::size_t size, Clock::time_point now,
                                     WallClock::time_point wallNow) {
    std::vector<Frame> done;
    if (size == 0) return done;
    // Silence that passed before these bytes ends the frame before them, however late
    // the caller looked; so does the other side starting to talk.
    if (current_ &&
        (current_->direction != direction || now - current_->end >= gapFor(*current_))) {
        remember(*current_);
        done.push_back(std::move(*current_));
        current_.reset();
    }
    if (!current_) current_ = Frame{direction, {}, now, now, wallNow};
    current_->bytes.insert(current_->bytes.end(), data, data + size);
    current_->end = now;
    cutByLength(done);
    return done;
}

void FrameCutter::cutByLength(std::vector<Frame>& done) {
    while (current_) {
        Bytes& b = current_->bytes;
        const bool echo = current_->direction == Direction::ToMaster && startsWith(b, lastRequest_);
        const int len = echo ? int(lastRequest_.size()) : expectedLength(*current_);
        if (len <= 0 || static_cast<std::size_t>(len) > b.size() ||
            !crcOk(Bytes(b.begin(), b.begin() + len)))
            return;
        Frame rest{current_->direction, Bytes(b.begin() + len, b.end()), current_->end,
                   current_->end, current_->wallStart};
        b.resize(static_cast<std::size_t>(len));
        remember(*current_);
        done.push_back(std::move(*current_));
        current_.reset();
        if (!rest.bytes.empty()) {
            // Bytes that came in the same read: their own start is unknown, the read is
            // the best time there is.
            rest.wallStart =
                done.back().wallStart +
                std::chrono::duration_cast<WallClock::duration>(rest.start - done.back().start);
            current_ = std::move(rest);
        }
    }
}

std::optional<Frame> FrameCutter::expire(Clock::time_point now) {
    if (!current_ || now - current_->end < gapFor(*current_)) return std::nullopt;
    return flush();
}

std::optional<Frame> FrameCutter::flush() {
    std::optional<Frame> frame = std::move(current_);
    current_.reset();
    if (frame) remember(*frame);
    return frame;
}

void FrameCutter::remember(const Frame& frame) {
    if (frame.direction == Direction::ToBoard)
        lastRequest_ = frame.bytes;
    else
        lastRequest_.clear();  // the echo comes first, or not at all
}

std::optional<Clock::time_point> FrameCutter::deadline() const {
    if (!current_) return std::nullopt;
    return current_->end + gapFor(*current_);
}

}  // namespace monitor
