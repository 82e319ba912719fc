// How long a Modbus RTU frame is, as its function code tells it. The line monitor cuts
// both directions with it; the virtual board measures requests its own way (vboard/rtu.h).
#pragma once

#include <cstdint>
#include <vector>

namespace core {

// Length of the frame that starts `bytes`, CRC included: 0 when more bytes are needed to
// know, -1 when the function gives no length (the silence on the line has to end it).
int requestLength(const std::vector<std::uint8_t>& bytes);
int replyLength(const std::vector<std::uint8_t>& bytes);

}  // namespace core
