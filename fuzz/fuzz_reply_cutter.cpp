// Fuzz target for the cutting of replies out of a gateway's TCP stream: any bytes, in
// either framing, must be cut without a crash or an out-of-bounds read; a reply cut is
// never longer than the bytes it was cut from, a Modbus TCP reply never shorter than its
// header and the shortest PDU, and a stream that was short of a reply is still short of
// it (or whole) with more bytes behind. What a reply turns into (an RTU frame with its
// CRC) is one byte shorter than the ADU plus the CRC.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "core/gateway_frames.h"

using core::ReplyCut;

namespace {

void cutAll(const std::uint8_t* data, std::size_t size, bool tcp) {
    std::size_t at = 0;
    while (at < size) {
        const std::uint8_t* bytes = data + at;
        const std::size_t left = size - at;
        const ReplyCut cut =
            tcp ? core::cutModbusTcpReply(bytes, left) : core::cutRtuReply(bytes, left);
        if (cut.kind != ReplyCut::Kind::Whole) {
            // Fewer bytes never make a reply whole that more bytes did not.
            for (std::size_t n = 0; n < left; ++n) {
                const ReplyCut shorter =
                    tcp ? core::cutModbusTcpReply(bytes, n) : core::cutRtuReply(bytes, n);
                if (shorter.kind == ReplyCut::Kind::Whole) std::abort();
            }
            return;
        }
        if (cut.length == 0 || cut.length > left) std::abort();
        if (tcp) {
            if (cut.length < core::mbap::kHeaderLength + 1) std::abort();
            const std::vector<std::uint8_t> frame = core::mbap::rtuFrameOf(bytes, cut.length);
            if (frame.size() != cut.length - (core::mbap::kHeaderLength - 1) + 2) std::abort();
            core::mbap::transactionId(bytes);
        }
        at += cut.length;
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    cutAll(data, size, true);
    cutAll(data, size, false);
    return 0;
}
