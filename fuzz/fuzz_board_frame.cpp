// The virtual board's side of the line: any received bytes, in any state of the board,
// end in a reply or silence, never in a crash, and the reply is one the protocol allows.
//
// The first bytes of the input choose the board's state; a flag closes the frame with a
// good CRC, so that the fuzzer reaches the requests themselves and not only the check.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "core/crc16.h"
#include "vboard/board_logic.h"
#include "vboard/rtu.h"

namespace {

void check(bool ok) {
    if (!ok) std::abort();
}

constexpr std::size_t kStateBytes = 7;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < kStateBytes || size > 4096) return 0;
    using vboard::Fault;
    vboard::BoardState state;
    static constexpr Fault faults[] = {Fault::None,      Fault::Silent, Fault::BadCrc,
                                       Fault::Exception, Fault::Late,   Fault::Garbage};
    state.fault = faults[data[0] % 6];
    state.faultParam = data[1] | (data[0] & 0x80 ? 0x100 : 0);
    if (state.fault == Fault::Exception && state.faultParam == 0) state.faultParam = 6;
    for (int i = 0; i < vboard::kChannels; ++i) {
        state.stuck[std::size_t(i)] = (data[2] >> i) & 1;
        state.coils[std::size_t(i)] = (data[3] >> i) & 1;
        state.inputs[std::size_t(i)] = (data[4] >> i) & 1;
    }
    const std::uint8_t flags = data[5];
    state.loopback = flags & 1;
    const bool closeWithGoodCrc = flags & 2;
    state.registers[0] = std::uint16_t(1 + data[6] % 247);
    for (std::size_t r = 1; r < state.registers.size(); ++r)
        state.registers[r] = std::uint16_t(r * 2654435761u);

    std::vector<std::uint8_t> frame(data + kStateBytes, data + size);
    if (closeWithGoodCrc) vboard::rtu::appendCrc(frame);
    const vboard::BoardState before = state;

    // The journal's reading of the same bytes.
    const vboard::Frame entry = vboard::decodeFrame(frame);
    check(entry.bytes == frame);
    check(entry.slave == (frame.empty() ? -1 : frame[0]));
    check(entry.function == (frame.size() < 2 ? -1 : frame[1]));
    check(vboard::rtu::requestLength(frame) >= -1);

    const vboard::Answer answer = vboard::answerFrame(state, frame);
    const std::vector<std::uint8_t>& reply = answer.reply;
    check(reply.size() <= vboard::kMaxFrame);

    // The program's own CRC, a separate implementation, judges the frames.
    const auto crcGood = [](const std::vector<std::uint8_t>& f) {
        if (f.size() < 4) return false;
        // Its value reads as the two bytes in line order.
        const std::uint16_t crc = core::Crc16(f.data(), std::uint16_t(f.size() - 2));
        return f[f.size() - 2] == (crc >> 8) && f[f.size() - 1] == (crc & 0xFF);
    };
    const bool forUs = crcGood(frame) && (frame[0] == 0 || frame[0] == before.registers[0]);
    check(reply.empty() == (!forUs || before.fault == Fault::Silent));

    // A stuck relay never moves, an input follows its relay only in loopback, the
    // address stays one that a master can reach, and nothing but a request changes state.
    for (std::size_t i = 0; i < std::size_t(vboard::kChannels); ++i) {
        if (before.stuck[i]) check(state.coils[i] == before.coils[i]);
        check(state.input(int(i)) == (state.loopback ? state.coils[i] : state.inputs[i]));
    }
    check(state.registers[0] >= 1 && state.registers[0] <= vboard::kMaxAddress);
    if (reply.empty() || before.fault == Fault::Exception)
        check(state.coils == before.coils && state.registers == before.registers);

    if (reply.empty()) return 0;
    switch (before.fault) {
        case Fault::Garbage:
            check(reply.size() ==
                  std::min<std::size_t>(std::max(before.faultParam, 1), vboard::kMaxFrame));
            return 0;
        case Fault::BadCrc:
            check(!crcGood(reply));
            return 0;
        default:
            check(crcGood(reply));
    }
    const std::uint8_t fc = frame[1];
    check(reply[0] == frame[0]);
    if (reply[1] == (fc | 0x80)) {
        check(reply.size() == 5);
        if (before.fault == Fault::Exception)
            check(reply[2] == std::uint8_t(before.faultParam));
        else
            check(reply[2] >= 1 && reply[2] <= 3);
        return 0;
    }
    check(before.fault != Fault::Exception && reply[1] == fc);
    switch (fc) {
        case 0x01:
        case 0x02:
        case 0x03:
            check(reply.size() == 5u + reply[2]);
            break;
        case 0x05:
        case 0x06:
            check(reply == frame);  // a single write is echoed
            break;
        case 0x0F:
        case 0x10:
            check(reply.size() == 8 && std::equal(reply.begin(), reply.begin() + 6, frame.begin()));
            break;
        default:
            check(false);  // no other function is answered but with an exception
    }
    return 0;
}
