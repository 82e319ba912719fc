// What both bridges (the serial one and the one before a network gateway) need of their
// loops: how long a poll may wait for the next thing due, and how a failure is said.
#pragma once

#include <time.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <optional>
#include <string>

#include "monitor/frame_cutter.h"

namespace monitor {

// The wait for a poll until `due`, at most a second, so that a loop also notices a stop.
inline timespec timeoutUntil(std::optional<Clock::time_point> due, Clock::time_point now) {
    if (!due) return {1, 0};
    const auto left = std::max(Clock::duration::zero(),
                               std::min<Clock::duration>(*due - now, std::chrono::seconds(1)));
    const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(left).count();
    return {static_cast<time_t>(ns / 1'000'000'000), static_cast<long>(ns % 1'000'000'000)};
}

inline std::optional<Clock::time_point> earliest(std::optional<Clock::time_point> a,
                                                 std::optional<Clock::time_point> b) {
    if (!a) return b;
    if (!b) return a;
    return std::min(*a, *b);
}

// Says `why` on standard error; false, for returning at once.
inline bool failed(const std::string& why) {
    std::fprintf(stderr, "relay-line-monitor: %s\n", why.c_str());
    return false;
}

}  // namespace monitor
