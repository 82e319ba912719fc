#include "check/session.h"

namespace check {

using boardlink::Failure;
using boardlink::Result;

template <typename Call>
Result Session::counted(Call call) {
    lastStarted_ = Clock::now();
    const Result result = call();
    lastFinished_ = Clock::now();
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
    return result;
}

Result Session::writeRelay(int relay, bool on) {
    return counted([&] { return link_.writeRelay(relay, on); });
}

Result Session::writeAllRelays(bool on) {
    return counted([&] { return link_.writeAllRelays(on); });
}

Result Session::startTimedSwitch(int relay, int modeCode, int tenths) {
    return counted([&] { return link_.startTimedSwitch(relay, modeCode, tenths); });
}

Result Session::readInputs(Channels& inputs) {
    return counted([&] { return link_.readInputs(inputs); });
}

Result Session::readRelays(Channels& relays) {
    return counted([&] { return link_.readRelays(relays); });
}

Result Session::readAddressRegister(int& address) {
    return counted([&] { return link_.readAddressRegister(address); });
}

Result Session::readAddressRegisterAtZero(int& address) {
    const boardlink::BoardLink::AddressZero zero(link_);
    return counted([&] { return link_.readAddressRegister(address); });
}

}  // namespace check
