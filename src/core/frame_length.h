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

// Length of the reply, CRC included, that answers the request frame `request` (slave,
// function and fields; its CRC may follow or not): the one table above, read for the
// reply the request asks for. -1 when the request does not tell (a function without a
// known reply, a request cut short).
int replyLengthFor(const std::vector<std::uint8_t>& request);

}  // namespace core
