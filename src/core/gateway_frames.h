// The frames a gateway carries over TCP, as pure byte work: the Modbus TCP ADU (MBAP
// header: transaction id, protocol id 0, length, unit id; then the PDU, no CRC), and where
// a reply ends in a stream of bytes of either kind. TCP keeps no frame boundaries: a reply
// may come in many segments, or in one with the next, so a reply is cut by its own length
// and only then checked.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace core {

namespace mbap {
constexpr std::size_t kHeaderLength = 7;  // transaction id, protocol id, length, unit id
constexpr std::size_t kLongestAdu = kHeaderLength + 253;

// The request ADU for the RTU request `frame` (unit id first, then the PDU, no CRC).
std::vector<std::uint8_t> requestOf(std::uint16_t transactionId,
                                    const std::vector<std::uint8_t>& frame);
std::uint16_t transactionId(const std::uint8_t* adu);
// The RTU frame of the ADU `adu` of `length` bytes: unit id, PDU and the CRC computed.
std::vector<std::uint8_t> rtuFrameOf(const std::uint8_t* adu, std::size_t length);
}  // namespace mbap

struct ReplyCut {
    enum class Kind {
        NeedMore,  // too few bytes yet to know, or to hold the whole reply
        Whole,     // a whole reply of `length` bytes starts the stream
        Unframed,  // RTU: the function gives no length; the stream's quiet ends the reply
        Broken,    // Modbus TCP: a header no server sends; nothing after it can be trusted
    };
    Kind kind = Kind::NeedMore;
    std::size_t length = 0;
};

// A Modbus TCP reply by its header's length field: Broken when the protocol id is not 0
// or the length is outside 2 (unit id and function) to 254.
ReplyCut cutModbusTcpReply(const std::uint8_t* bytes, std::size_t size);
// An RTU reply by its function code, as core::replyLength reads it.
ReplyCut cutRtuReply(const std::uint8_t* bytes, std::size_t size);

}  // namespace core
