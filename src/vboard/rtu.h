// The RTU framing as the board does it on its side of the line, the CRC and the length of
// a request, apart from the program's own (core/crc16, core/frame_length), so that a fault
// in either shows in the tests.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace vboard::rtu {

std::uint16_t crc16(const std::uint8_t* data, std::size_t size);

// Appends the CRC in wire order (low byte first).
void appendCrc(std::vector<std::uint8_t>& frame);

bool crcOk(const std::vector<std::uint8_t>& frame);

// Length of the request that starts `bytes`, CRC included: 0 while more bytes are needed
// to know, -1 for a function the board cannot measure (the silence after it ends it).
int requestLength(const std::vector<std::uint8_t>& bytes);

}  // namespace vboard::rtu
