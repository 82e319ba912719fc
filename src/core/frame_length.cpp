/*
 * Works out Modbus RTU frame lengths from leading bytes. requestLength and replyLength measure a
 * frame from what has come in so far; replyLengthFor builds the head of the expected reply from a
 * request and passes it to replyLength.
 */
#include "core/frame_length.h"

#include "core/modbus_words.h"

namespace core {

int requestLength(const std::vector<std::uint8_t>& bytes) {
    if (bytes.size() < 2) return 0;
    switch (bytes[1]) {
        case fc::kReadCoils:
        case fc::kReadDiscreteInputs:
        case fc::kReadHoldingRegisters:
        case fc::kReadInputRegisters:
        case fc::kWriteSingleCoil:
        case fc::kWriteSingleRegister:
            return 8;  // slave, function, address, count or value, CRC
        // The byte count is the seventh byte, hence the wait for it; eight coils fill one data
        // byte, so 10 in all.
        case fc::kWriteMultipleCoils:
        case fc::kWriteMultipleRegisters:
            // slave, function, address, count, byte count, data, CRC
            return bytes.size() < 7 ? 0 : 9 + bytes[6];
        default:
            return -1;
    }
}

int replyLength(const std::vector<std::uint8_t>& bytes) {
    if (bytes.size() < 2) return 0;
    // Comes before the switch, since a function code with this bit set matches none of its cases.
    if (bytes[1] & fc::kExceptionBit) return 5;  // an exception: slave, function, code, CRC
    switch (bytes[1]) {
        case fc::kReadCoils:
        case fc::kReadDiscreteInputs:
        case fc::kReadHoldingRegisters:
        case fc::kReadInputRegisters:
            return bytes.size() < 3 ? 0 : 5 + bytes[2];
        case fc::kWriteSingleCoil:
        case fc::kWriteSingleRegister:
        case fc::kWriteMultipleCoils:
        case fc::kWriteMultipleRegisters:
            return 8;
        default:
            return -1;
    }
}

int replyLengthFor(const std::vector<std::uint8_t>& request) {
    if (request.size() < 2) return -1;
    std::vector<std::uint8_t> head{request[0], request[1], 0};
    switch (request[1]) {
        case fc::kReadCoils:
        case fc::kReadDiscreteInputs:
        case fc::kReadHoldingRegisters:
        case fc::kReadInputRegisters: {
            if (request.size() < 6) return -1;
            const int count = request[4] << 8 | request[5];
            const bool bits = request[1] == fc::kReadCoils || request[1] == fc::kReadDiscreteInputs;
            // Coils are packed eight to a byte, rounded up: 10 coils make 2 bytes, 10 registers
            // 20.
            const int bytes = bits ? (count + 7) / 8 : 2 * count;
            // The reply holds its byte count in one byte; 128 registers (256 bytes) would wrap to
            // 0 in the cast below.
            if (bytes > 0xFF) return -1;
            head[2] = std::uint8_t(bytes);
            break;
        }
        default:
            break;
    }
    return replyLength(head);
}

}  // namespace core
