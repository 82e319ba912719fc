/*
 * Translates between Modbus TCP and RTU frames by swapping the six leading header bytes for a
 * trailing CRC and back. cut() finds the first whole request in a buffer, and toRtu() relies on
 * those six bytes being there.
 */
#include "vboard/mbap.h"

#include "vboard/rtu.h"

namespace vboard::mbap {

namespace {

// High byte first: 0x01 0x2C gives 300. The caller must make sure that at + 1 is inside.
std::uint16_t word(const std::vector<std::uint8_t>& b, std::size_t at) {
    return static_cast<std::uint16_t>((b[at] << 8) | b[at + 1]);
}

}  // namespace

Cut cut(const std::vector<std::uint8_t>& bytes) {
    Cut c;
    // Checked from four bytes on, so a stream out of step is noticed before its length arrives.
    if (bytes.size() >= 4 && word(bytes, 2) != 0) {
        c.kind = Cut::Kind::OutOfStep;
        c.why = "protocol id " + std::to_string(word(bytes, 2)) + ", not 0";
        return c;
    }
    if (bytes.size() < 6) return c;
    const std::size_t length = word(bytes, 4);  // unit id and PDU
    if (length < 2 || length > kMaxAdu - 6) {
        c.kind = Cut::Kind::OutOfStep;
        c.why =
            "length " + std::to_string(length) + ", outside 2 to " + std::to_string(kMaxAdu - 6);
        return c;
    }
    if (bytes.size() < 6 + length) return c;
    c.kind = Cut::Kind::Request;
    // A length field of 6 makes a request of 12 bytes; later bytes stay uncounted.
    c.length = 6 + length;
    return c;
}

std::uint16_t transactionId(const std::vector<std::uint8_t>& adu) {
    return adu.size() >= 2 ? word(adu, 0) : 0;
}

std::vector<std::uint8_t> toRtu(const std::vector<std::uint8_t>& adu) {
    std::vector<std::uint8_t> frame(adu.begin() + 6, adu.end());
    rtu::appendCrc(frame);
    return frame;
}

std::vector<std::uint8_t> fromRtu(const std::vector<std::uint8_t>& rtu, std::uint16_t tid) {
    // An 8-byte RTU frame gives a body of 6.
    const std::size_t body = rtu.size() >= 2 ? rtu.size() - 2 : 0;  // unit id and PDU
    std::vector<std::uint8_t> adu;
    adu.reserve(6 + body);
    const std::size_t header[] = {
        std::size_t(tid) >> 8, std::size_t(tid) & 0xFF, 0, 0, body >> 8, body & 0xFF};
    for (const std::size_t v : header) adu.push_back(static_cast<std::uint8_t>(v));
    for (std::size_t i = 0; i < body; ++i) adu.push_back(rtu[i]);
    return adu;
}

}  // namespace vboard::mbap
