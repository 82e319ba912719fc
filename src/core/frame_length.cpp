#include "core/frame_length.h"

namespace core {

int requestLength(const std::vector<std::uint8_t>& bytes) {
    if (bytes.size() < 2) return 0;
    switch (bytes[1]) {
        case 0x01:
        case 0x02:
        case 0x03:
        case 0x04:
        case 0x05:
        case 0x06:
            return 8;  // slave, function, address, count or value, CRC
        case 0x0F:
        case 0x10:
            // slave, function, address, count, byte count, data, CRC
            return bytes.size() < 7 ? 0 : 9 + bytes[6];
        default:
            return -1;
    }
}

int replyLength(const std::vector<std::uint8_t>& bytes) {
    if (bytes.size() < 2) return 0;
    if (bytes[1] & 0x80) return 5;  // an exception: slave, function, code, CRC
    switch (bytes[1]) {
        case 0x01:
        case 0x02:
        case 0x03:
        case 0x04:
            return bytes.size() < 3 ? 0 : 5 + bytes[2];
        case 0x05:
        case 0x06:
        case 0x0F:
        case 0x10:
            return 8;
        default:
            return -1;
    }
}

}  // namespace core
