// The CRC as the board computes it on its side of the line, apart from the program's own
// (core/crc16), so that a fault in either shows in the tests.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace vboard::rtu {

std::uint16_t crc16(const std::uint8_t* data, std::size_t size);

// Appends the CRC in wire order (low byte first).
void appendCrc(std::vector<std::uint8_t>& frame);

bool crcOk(const std::vector<std::uint8_t>& frame);

}  // namespace vboard::rtu
