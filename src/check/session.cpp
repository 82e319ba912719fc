/*
 * Keeps the figures on a link's requests while a Session lives. The constructor points the link at
 * the address and installs an observer; count() then files each result under one counter and
 * stores its times, and the destructor takes the observer out.
 */
#include "check/session.h"

namespace check {

using boardlink::Failure;
using boardlink::Result;

Session::Session(boardlink::BoardLink& link, int address) : link_(link), address_(address) {
    link_.setSlave(address);
    link_.setObserver([this](const Result& result, Clock::time_point started,
                             Clock::time_point finished) { count(result, started, finished); });
}

// The observer holds `this`, so it has to go before the object does; the link must outlive the
// session.
Session::~Session() { link_.setObserver({}); }

void Session::count(const Result& result, Clock::time_point started, Clock::time_point finished) {
    lastStarted_ = started;
    lastFinished_ = finished;
    ++counters_.requests;
    switch (result.failure()) {
        case Failure::None:
            counters_.roundTripsMs.push_back(
                std::chrono::duration<double, std::milli>(link_.lastRoundTrip()).count());
            break;
        case Failure::TimedOut:
            ++counters_.timeouts;
            break;
        case Failure::BadCrc:
            ++counters_.crcErrors;
            break;
        case Failure::Exception:
            ++counters_.exceptions;
            break;
        default:
            ++counters_.otherFailures;
            break;
    }
}

}  // namespace check
