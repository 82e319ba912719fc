// Small pieces of Modbus RTU framing that the board needs on its side of the line.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace vboard::rtu {

std::uint16_t crc16(const std::uint8_t* data, std::size_t size);

// Appends the CRC in wire order (low byte first).
void appendCrc(std::vector<std::uint8_t>& frame);

bool crcOk(const std::vector<std::uint8_t>& frame);

// Length of the request frame that starts `bytes`, CRC included, when the function
// code tells it: 0 when more bytes are needed to know, -1 when the function's length
// is unknown to the board (the silence on the line has to end such a frame).
int requestLength(const std::vector<std::uint8_t>& bytes);

}  // namespace vboard::rtu
