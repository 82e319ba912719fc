// Cuts the two streams of a Modbus TCP connection into frames by the length in each MBAP
// header (transaction id, protocol id, length, unit id): a frame split across segments is
// put together, frames merged into one segment are taken apart. A header that no Modbus
// TCP peer sends (protocol id not 0, length outside 2 to 254) puts the stream out of
// step: what is there is shown as one broken frame, and the cutter starts afresh with the
// next bytes. A frame that stops short is shown as it is once it has waited `patience`.
#pragma once

#include <array>
#include <optional>
#include <string>

#include "monitor/frame_cutter.h"

namespace monitor {

namespace mbap {

constexpr std::size_t kHeader = 7;

// The RTU frame the ADU `adu` stands for (unit id, PDU and its CRC), so that it reads as
// a frame on the line; empty when `adu` is no whole MBAP frame.
Bytes rtuFrame(const Bytes& adu);
// The transaction id of `adu`; -1 when it is shorter than two bytes.
int transactionId(const Bytes& adu);
// What is wrong with the header of `adu`, empty when nothing (or too short to tell).
std::string headerFault(const Bytes& adu);

}  // namespace mbap

class MbapCutter {
  public:
    explicit MbapCutter(std::chrono::milliseconds patience) : patience_(patience) {}

    // Bytes read at `now` from one side; returns the frames they complete.
    std::vector<Frame> feed(Direction direction, const std::uint8_t* data, std::size_t size,
                            Clock::time_point now, WallClock::time_point wallNow);
    // A frame that stopped short and has waited long enough at `now`.
    std::vector<Frame> expire(Clock::time_point now);
    // Whatever is left on both sides (at the end of a connection).
    std::vector<Frame> flush();
    std::optional<Clock::time_point> deadline() const;

  private:
    std::chrono::milliseconds patience_;
    std::array<std::optional<Frame>, 2> current_;  // by Direction
};

}  // namespace monitor
