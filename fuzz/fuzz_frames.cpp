// Fuzz target for the line monitor's reading of the line: any bytes, cut into any reads
// at any times, must be described without a crash or an out-of-bounds read, and the
// frames cut must give back every byte fed, in order; the same for the Modbus TCP cutter,
// side by side.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "monitor/line_log.h"
#include "monitor/mbap_cutter.h"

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
    MbapCutter mbapCutter(std::chrono::milliseconds(5));
    LineLog log, mbapLog;
    const auto start = Clock::now();
    auto now = start;
    Bytes fed, cut, fedBySide[2], cutBySide[2];
    const auto keep = [&](const Frame& f) {
        cut.insert(cut.end(), f.bytes.begin(), f.bytes.end());
        for (const Line& line : log.frame(f)) {
            textLine(line);
            csvLine(line);
        }
    };
    const auto keepMbap = [&](const std::vector<Frame>& frames) {
        for (const Frame& f : frames) {
            Bytes& side = cutBySide[static_cast<std::size_t>(f.direction)];
            side.insert(side.end(), f.bytes.begin(), f.bytes.end());
            for (const Line& line : mbapLog.frame(f)) {
                textLine(line);
                csvLine(line);
            }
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
        keepMbap(mbapCutter.expire(now));
        keepMbap(mbapCutter.feed(d, data + at, n, now, WallClock::now()));
        fed.insert(fed.end(), data + at, data + at + n);
        Bytes& side = fedBySide[static_cast<std::size_t>(d)];
        side.insert(side.end(), data + at, data + at + n);
        at += n;
    }
    if (auto f = cutter.flush()) keep(*f);
    keepMbap(mbapCutter.flush());
    if (cut != fed || cutBySide[0] != fedBySide[0] || cutBySide[1] != fedBySide[1]) std::abort();
    summaryText(mbapLog.summary());
    summaryText(log.summary());
    return 0;
}
