// The check's side of the link: every request a step makes goes through here, so that
// the burn-in summary can count requests, failures by kind and round trips.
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

    // Points the link at `address` for the requests that follow.
    Session(boardlink::BoardLink& link, int address) : link_(link), address_(address) {
        link_.setSlave(address);
    }

    int address() const { return address_; }
    boardlink::BoardLink& link() { return link_; }

    boardlink::Result writeRelay(int relay, bool on);
    boardlink::Result writeAllRelays(bool on);
    boardlink::Result startTimedSwitch(int relay, int modeCode, int tenths);
    boardlink::Result readInputs(Channels& inputs);
    boardlink::Result readRelays(Channels& relays);
    boardlink::Result readAddressRegister(int& address);
    boardlink::Result readAddressRegisterAtZero(int& address);

    // When the last request was begun and when its answer was in: the board acted on it
    // somewhere between the two.
    Clock::time_point lastStarted() const { return lastStarted_; }
    Clock::time_point lastFinished() const { return lastFinished_; }

    const Counters& counters() const { return counters_; }

  private:
    template <typename Call>
    boardlink::Result counted(Call call);

    boardlink::BoardLink& link_;
    int address_;
    Counters counters_;
    Clock::time_point lastStarted_{};
    Clock::time_point lastFinished_{};
};

}  // namespace check
