#include "vboard/rtu.h"

namespace vboard::rtu {

std::uint16_t crc16(const std::uint8_t* data, std::size_t size) {
    std::uint16_t crc = 0xFFFF;
    for (std::size_t i = 0; i < size; ++i) {
        crc ^= data[i];
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc & 1) ? static_cast<std::uint16_t>((crc >> 1) ^ 0xA001)
                            : static_cast<std::uint16_t>(crc >> 1);
    }
    return crc;
}

void appendCrc(std::vector<std::uint8_t>& frame) {
    const std::uint16_t crc = crc16(frame.data(), frame.size());
    frame.push_back(static_cast<std::uint8_t>(crc & 0xFF));
    frame.push_back(static_cast<std::uint8_t>(crc >> 8));
}

bool crcOk(const std::vector<std::uint8_t>& frame) {
    if (frame.size() < 4) return false;
    const std::uint16_t crc = crc16(frame.data(), frame.size() - 2);
    return frame[frame.size() - 2] == (crc & 0xFF) && frame[frame.size() - 1] == (crc >> 8);
}

int requestLength(const std::vector<std::uint8_t>& bytes) {
    if (bytes.size() < 2) return 0;
    const std::uint8_t function = bytes[1];
    // The reads 01 to 04 and the single writes 05 and 06: slave, function, two words, CRC.
    if (function >= 0x01 && function <= 0x06) return 8;
    // The multiple writes 0F and 10: slave, function, address, count, byte count, data, CRC.
    if (function == 0x0F || function == 0x10) return bytes.size() < 7 ? 0 : 9 + bytes[6];
    return -1;
}

}  // namespace vboard::rtu
