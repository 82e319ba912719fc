// The check's side of the link: it watches every request the link makes for a step, so
// that the burn-in summary can count requests, failures by kind and round trips. The
// steps make their requests on the link itself.
#pragma once

#include <chrono>
#include <vector>

#include "boardlink/board_link.h"

namespace check {

struct Counters {
    long requests = 0;
    long timeouts = 0;
    long crcErrors = 0;
    long exceptions = 0;
    long otherFailures = 0;            // stale or unfitting replies, port errors
    std::vector<double> roundTripsMs;  // one per answered request
};

class Session {
  public:
    using Channels = boardlink::BoardLink::Channels;
    using Clock = std::chrono::steady_clock;

    // Points the link at `address` for the requests that follow, and watches them.
    Session(boardlink::BoardLink& link, int address);
    ~Session();
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    int address() const { return address_; }
    boardlink::BoardLink& link() { return link_; }

    // When the last request was begun and when its answer was in: the board acted on it
    // somewhere between the two.
    Clock::time_point lastStarted() const { return lastStarted_; }
    Clock::time_point lastFinished() const { return lastFinished_; }

    const Counters& counters() const { return counters_; }

  private:
    void count(const boardlink::Result& result, Clock::time_point started,
               Clock::time_point finished);

    boardlink::BoardLink& link_;
    int address_;
    Counters counters_;
    Clock::time_point lastStarted_{};
    Clock::time_point lastFinished_{};
};

}  // namespace check
