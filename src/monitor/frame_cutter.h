// Cuts the two byte streams of a half-duplex line into frames: a frame ends at the
// silence RTU prescribes, when the other side starts talking, or as soon as its function
// code gives its length and the CRC confirms it (so that a line can be shown before the
// silence has passed). A frame shorter than its function code promises waits a little
// longer than the silence for the rest.
#pragma once

#include <chrono>
#include <optional>

#include "monitor/frame_text.h"

namespace monitor {

using Clock = std::chrono::steady_clock;
using WallClock = std::chrono::system_clock;

enum class Direction { ToBoard, ToMaster };

struct Frame {
    Direction direction = Direction::ToBoard;
    Bytes bytes;
    Clock::time_point start;  // first byte read
    Clock::time_point end;    // last byte read
    WallClock::time_point wallStart;
    bool mbap = false;  // a Modbus TCP frame: `bytes` are its MBAP header and PDU, no CRC
};

// 3.5 character times of 11 bits, and RTU's fixed 1.75 ms above 19200 baud.
std::chrono::microseconds silenceFor(int baud);

class FrameCutter {
  public:
    explicit FrameCutter(std::chrono::microseconds silence) : silence_(silence) {}

    // Bytes read at `now`; returns the frames they complete.
    std::vector<Frame> feed(Direction direction, const std::uint8_t* data, std::size_t size,
                            Clock::time_point now, WallClock::time_point wallNow);
    // The frame in progress, if the line has been silent long enough at `now`.
    std::optional<Frame> expire(Clock::time_point now);
    // The frame in progress, whatever the silence (at exit).
    std::optional<Frame> flush();
    // When expire() would next return a frame.
    std::optional<Clock::time_point> deadline() const;

  private:
    void cutByLength(std::vector<Frame>& done);
    Clock::duration gapFor(const Frame& frame) const;
    void remember(const Frame& frame);

    // The last request: an adapter that echoes hands it straight back, and that copy is a
    // frame of its own, whatever follows it in the same read.
    Bytes lastRequest_;

    std::chrono::microseconds silence_;
    std::optional<Frame> current_;
};

}  // namespace monitor
