// CRC of a Modbus RTU frame, table-driven.
#pragma once

#include <cstdint>

namespace core {

// The result reads, as four hex digits, as the two CRC bytes in the order they go on the
// line: the CRC-16/MODBUS value with its bytes swapped (01 0F 00 00 00 08 01 FF -> 0xBED5).
std::uint16_t Crc16(const std::uint8_t* data, std::uint16_t length);

}  // namespace core
