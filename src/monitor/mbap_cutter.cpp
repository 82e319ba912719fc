/*
 * feed() gathers each direction's bytes in its own slot of current_ and hands a frame out as soon
 * as its length is met; expire() and flush() empty slots whose frame never got that far. The
 * functions in mbap work on bytes alone: feed() uses headerFault() to see a bad header while the
 * frame is still growing.
 */
#include "monitor/mbap_cutter.h"

#include "core/crc16.h"

namespace monitor {

namespace mbap {

namespace {

// High byte first: 0x01 0x2C gives 300. The caller makes sure that both bytes are there.
int word(const Bytes& b, std::size_t at) { return (b[at] << 8) | b[at + 1]; }

constexpr int kMaxLength = 254;  // unit id and the longest PDU

}  // namespace

// Each field is judged only once its bytes have arrived, so a partial header counts as good so
// far.
std::string headerFault(const Bytes& adu) {
    if (adu.size() >= 4 && word(adu, 2) != 0)
        return "protocol id " + std::to_string(word(adu, 2)) + ", not 0";
    if (adu.size() >= 6 && (word(adu, 4) < 2 || word(adu, 4) > kMaxLength))
        return "length " + std::to_string(word(adu, 4)) + ", outside 2 to " +
               std::to_string(kMaxLength);
    return {};
}

Bytes rtuFrame(const Bytes& adu) {
    // The length counts what follows its own field, so a length of 6 needs exactly 12 bytes.
    if (adu.size() < kHeader + 1 || !headerFault(adu).empty() ||
        adu.size() != 6u + static_cast<std::size_t>(word(adu, 4)))
        return {};
    Bytes frame(adu.begin() + 6, adu.end());
    const std::uint16_t crc = core::Crc16(frame.data(), static_cast<std::uint16_t>(frame.size()));
    frame.push_back(static_cast<std::uint8_t>(crc >> 8));
    frame.push_back(static_cast<std::uint8_t>(crc & 0xFF));
    return frame;
}

int transactionId(const Bytes& adu) { return adu.size() >= 2 ? word(adu, 0) : -1; }

}  // namespace mbap

std::vector<Frame> MbapCutter::feed(Direction direction, const std::uint8_t* data, std::size_t size,
                                    Clock::time_point now, WallClock::time_point wallNow) {
    std::vector<Frame> done;
    auto& current = current_[static_cast<std::size_t>(direction)];
    for (std::size_t i = 0; i < size;) {
        if (!current) current = Frame{direction, {}, now, now, wallNow, true};
        Bytes& b = current->bytes;
        // Moved on by each read, so patience runs from the last bytes and not from the first.
        current->end = now;
        // Whole frames only: take what the header says, or what is there.
        std::size_t want = mbap::kHeader;
        // For a 12-byte frame the first round takes the 7 header bytes, and the second finds
        // length 6 and takes the other 5. Bytes beyond that start a new frame in the next round.
        if (b.size() >= 6) want = 6 + static_cast<std::size_t>((b[4] << 8) | b[5]);
        const bool outOfStep = !mbap::headerFault(b).empty();
        const std::size_t take =
            outOfStep ? size - i : std::min(size - i, want - std::min(want, b.size()));
        b.insert(b.end(), data + i, data + i + take);
        i += take;
        if (!mbap::headerFault(b).empty()) {
            // Out of step: this read and the frame so far are one broken frame.
            b.insert(b.end(), data + i, data + size);
            i = size;
            done.push_back(std::move(*current));
            current.reset();
            continue;
        }
        if (b.size() >= 6 && b.size() == 6 + static_cast<std::size_t>((b[4] << 8) | b[5])) {
            done.push_back(std::move(*current));
            current.reset();
        }
    }
    return done;
}

std::vector<Frame> MbapCutter::expire(Clock::time_point now) {
    std::vector<Frame> done;
    for (auto& current : current_)
        if (current && now - current->end >= patience_) {
            done.push_back(std::move(*current));
            current.reset();
        }
    return done;
}

std::vector<Frame> MbapCutter::flush() {
    std::vector<Frame> done;
    for (auto& current : current_)
        if (current) {
            done.push_back(std::move(*current));
            current.reset();
        }
    return done;
}

// The earlier of the two sides; expire() called at exactly this time already returns that frame.
std::optional<Clock::time_point> MbapCutter::deadline() const {
    std::optional<Clock::time_point> due;
    for (const auto& current : current_)
        if (current && (!due || current->end + patience_ < *due)) due = current->end + patience_;
    return due;
}

}  // namespace monitor
