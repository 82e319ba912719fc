// Fuzz target for the line monitor's reading of the line: any bytes, cut into any reads
// at any times, must be described without a crash or an out-of-bounds read, and the
// frames cut must give back every byte fed, in order.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "monitor/line_log.h"

using namespace monitor;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1) return 0;
    // The first byte splits the rest into a request and a reply.
    const std::size_t split = 1 + std::min<std::size_t>(data[0], size - 1);
    const Bytes request(data + 1, data + split);
    const Bytes reply(data + split, data + size);
    describeRequest(request);
    describeReply(reply, &request);
    describeReply(reply, nullptr);

    // The same bytes as reads: each read is a header byte (direction, length, pause)
    // followed by up to eight bytes.
    FrameCutter cutter(silenceFor(9600));
    LineLog log;
    const auto start = Clock::now();
    auto now = start;
    Bytes fed, cut;
    const auto keep = [&](const Frame& f) {
        cut.insert(cut.end(), f.bytes.begin(), f.bytes.end());
        for (const Line& line : log.frame(f)) {
            textLine(line);
            csvLine(line);
        }
    };
    for (std::size_t at = 1; at < size;) {
        const std::uint8_t header = data[at++];
        const std::size_t n = std::min<std::size_t>(header & 7, size - at);
        now += std::chrono::microseconds((header >> 4) * 1500);
        if (auto f = cutter.expire(now)) keep(*f);
        for (const Line& line : log.tick(now)) textLine(line);
        const Direction d = header & 8 ? Direction::ToMaster : Direction::ToBoard;
        for (const Frame& f : cutter.feed(d, data + at, n, now, WallClock::now())) keep(f);
        fed.insert(fed.end(), data + at, data + at + n);
        at += n;
    }
    if (auto f = cutter.flush()) keep(*f);
    if (cut != fed) std::abort();
    summaryText(log.summary());
    return 0;
}
