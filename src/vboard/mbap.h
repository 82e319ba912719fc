// The Modbus TCP framing as a translating gateway does it on the board's behalf: the MBAP
// header (transaction id, protocol id, length, unit id) in front of the PDU, no CRC. Like
// rtu.h, the board's own reading, apart from the program's, so that a fault in either
// shows in the tests.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace vboard::mbap {

constexpr std::size_t kHeader = 7;    // transaction id, protocol id, length, unit id
constexpr std::size_t kMaxAdu = 260;  // the header and the longest PDU (253 bytes)

struct Cut {
    enum class Kind { NeedMore, Request, OutOfStep } kind = Kind::NeedMore;
    std::size_t length = 0;  // of the whole request, for Request
    std::string why;         // for OutOfStep: what is wrong with the header
};

// What the stream `bytes` starts with: a whole request, not enough bytes yet, or a header
// that no Modbus TCP master sends (another protocol id, or a length outside 2 to 254),
// after which nothing in the stream can be trusted.
Cut cut(const std::vector<std::uint8_t>& bytes);

std::uint16_t transactionId(const std::vector<std::uint8_t>& adu);

// The RTU frame that a gateway puts on its line for the request `adu`: unit id, PDU, CRC.
std::vector<std::uint8_t> toRtu(const std::vector<std::uint8_t>& adu);

// The reply ADU for the RTU reply frame `rtu` (its CRC is dropped unchecked), carrying
// the transaction id `tid`.
std::vector<std::uint8_t> fromRtu(const std::vector<std::uint8_t>& rtu, std::uint16_t tid);

}  // namespace vboard::mbap
