/*
 * Converts Modbus messages between RTU and Modbus TCP form and finds where a reply ends in the
 * bytes received so far. A request is wrapped by requestOf; a reply is measured by a cut function
 * first, and a Whole Modbus TCP one can then go to rtuFrameOf with the length found. Nothing is
 * remembered between calls, so after NeedMore the same bytes must be passed again with the new
 * ones behind them.
 */
#include "core/gateway_frames.h"

#include <algorithm>

#include "core/crc16.h"
#include "core/frame_length.h"

namespace core {

namespace mbap {

std::vector<std::uint8_t> requestOf(std::uint16_t transactionId,
                                    const std::vector<std::uint8_t>& frame) {
    const std::size_t length = frame.size();  // unit id and PDU
    // Bytes 2 and 3 keep the zero given here, which is the protocol id. A frame of 6 bytes makes
    // 12 in all, with 00 06 as its length field.
    std::vector<std::uint8_t> adu(kHeaderLength - 1 + length);
    adu[0] = std::uint8_t(transactionId >> 8);
    adu[1] = std::uint8_t(transactionId & 0xFF);
    adu[4] = std::uint8_t(length >> 8);
    adu[5] = std::uint8_t(length & 0xFF);
    std::copy(frame.begin(), frame.end(), adu.begin() + std::ptrdiff_t(kHeaderLength - 1));
    return adu;
}

std::uint16_t transactionId(const std::uint8_t* adu) { return std::uint16_t(adu[0] << 8 | adu[1]); }

std::vector<std::uint8_t> rtuFrameOf(const std::uint8_t* adu, std::size_t length) {
    std::vector<std::uint8_t> frame(adu + kHeaderLength - 1, adu + length);
    const std::uint16_t crc = Crc16(frame.data(), std::uint16_t(frame.size()));
    frame.push_back(std::uint8_t(crc >> 8));
    frame.push_back(std::uint8_t(crc & 0xFF));
    return frame;
}

}  // namespace mbap

ReplyCut cutModbusTcpReply(const std::uint8_t* bytes, std::size_t size) {
    // The protocol id is known from the fourth byte on, the length from the sixth.
    if (size >= 4 && (bytes[2] != 0 || bytes[3] != 0)) return {ReplyCut::Kind::Broken, 0};
    if (size < 6) return {};
    const std::size_t length = std::size_t(bytes[4] << 8 | bytes[5]);
    if (length < 2 || length > 254) return {ReplyCut::Kind::Broken, 0};
    // The field counts from the unit id: 5 gives 11 bytes, and 254 gives 260, which is
    // kLongestAdu.
    const std::size_t whole = mbap::kHeaderLength - 1 + length;
    if (size < whole) return {};
    return {ReplyCut::Kind::Whole, whole};
}

ReplyCut cutRtuReply(const std::uint8_t* bytes, std::size_t size) {
    const std::vector<std::uint8_t> head(bytes, bytes + std::min<std::size_t>(size, 3));
    const int length = replyLength(head);
    // Tested before the cast below, which would turn a negative length into a huge one.
    if (length < 0) return {ReplyCut::Kind::Unframed, 0};
    if (length == 0 || size < std::size_t(length)) return {};
    return {ReplyCut::Kind::Whole, std::size_t(length)};
}

}  // namespace core
