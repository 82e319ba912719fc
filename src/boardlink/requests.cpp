#include "boardlink/requests.h"

#include <modbus.h>

#include <algorithm>

#include "core/frame_length.h"
#include "core/modbus_words.h"

namespace boardlink {

namespace {

namespace fc = core::fc;

std::uint8_t high(int value) { return std::uint8_t(value >> 8); }
std::uint8_t low(int value) { return std::uint8_t(value & 0xFF); }

// Slave, function and CRC around the data of a reply.
constexpr int kReplyFraming = 5;

}  // namespace

namespace request {

Request writeCoil(int coil, bool on) {
    // A single write is answered with a copy of itself.
    return {{fc::kWriteSingleCoil, high(coil), low(coil), std::uint8_t(on ? 0xFF : 0x00), 0x00}};
}

Request writeCoils(int first, int count, bool on) {
    Request r{{fc::kWriteMultipleCoils, high(first), low(first), high(count), low(count),
               std::uint8_t((count + 7) / 8)}};
    for (int bit = 0; bit < count; bit += 8) {
        const int bits = std::min(8, count - bit);
        r.pdu.push_back(on ? std::uint8_t((1 << bits) - 1) : 0);
    }
    return r;
}

Request writeRegisters(int first, std::vector<std::uint16_t> values) {
    const int count = int(values.size());
    Request r{{fc::kWriteMultipleRegisters, high(first), low(first), high(count), low(count),
               std::uint8_t(2 * count)}};
    for (std::uint16_t value : values) {
        r.pdu.push_back(high(value));
        r.pdu.push_back(low(value));
    }
    return r;
}

Request readBits(std::uint8_t function, int first, int count) {
    return {{function, high(first), low(first), high(count), low(count)}};
}

Request readRegisters(int first, int count) {
    return {{fc::kReadHoldingRegisters, high(first), low(first), high(count), low(count)}};
}

Request typed(Bytes frame) { return {std::move(frame), true}; }

}  // namespace request

int replyError(const Bytes& frame, const std::uint8_t* reply, int length) {
    const int replyLength = core::replyLengthFor(frame);
    // The library's own checks, in its order: the slave (a request to slave 0 takes any),
    // an exception, the length, the function, the count; a write's address and values
    // must come back too, or the board did not do what it was asked.
    if (frame[0] != reply[0] && frame[0] != core::kBroadcastSlave) return EMBBADSLAVE;
    const std::uint8_t function = frame[1];
    if (reply[1] & fc::kExceptionBit) {
        const int code = reply[2];
        if (length != 5 || reply[1] != (function | fc::kExceptionBit)) return EMBBADEXC;
        return code > 0 && code < MODBUS_EXCEPTION_MAX ? MODBUS_ENOBASE + code : EMBBADEXC;
    }
    if (length != replyLength || reply[1] != function) return EMBBADDATA;
    switch (function) {
        case fc::kWriteSingleCoil:
        case fc::kWriteSingleRegister:
        case fc::kWriteMultipleCoils:
        case fc::kWriteMultipleRegisters:
            return std::equal(frame.begin() + 2, frame.begin() + 6, reply + 2) ? 0 : EMBBADDATA;
        default:
            return reply[2] == replyLength - kReplyFraming ? 0 : EMBBADDATA;
    }
}

Channels channelsOf(const Bytes& reply) {
    Channels channels{};
    for (int i = 0; i < core::kChannelCount; ++i) channels[i] = (reply[3 + i / 8] >> (i % 8)) & 1;
    return channels;
}

std::uint16_t registerOf(const Bytes& reply, int n) {
    return std::uint16_t(reply[3 + 2 * n] << 8 | reply[4 + 2 * n]);
}

}  // namespace boardlink
