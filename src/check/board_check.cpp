/*
 * Runs one board's check over a link it owns: open() connects the link and builds the session on
 * it, and run() takes the stages through that session. run() uses both unchecked, so open() must
 * have returned an empty string first.
 */
#include "check/board_check.h"

#include "boardlink/ports.h"

namespace check {

BoardCheck::BoardCheck(QString device, CheckSettings settings, bool echo)
    : device_(std::move(device)),
      settings_(settings),
      echo_(echo),
      stages_(checkStages(settings)),
      names_(check::stepNames(stages_)) {}

BoardCheck::~BoardCheck() = default;

QString BoardCheck::open() {
    // The session goes first, as it was built on the link replaced next.
    session_.reset();
    link_ = boardlink::BoardLink::create(device_, settings_.baud);
    if (!link_) return QStringLiteral("%1: cannot be used as a serial port").arg(device_);
    if (const int error = link_->connect()) {
        link_.reset();
        return boardlink::openFailureReason(device_, error);
    }
    link_->setEchoExpected(echo_);
    session_ = std::make_unique<Session>(*link_, settings_.address);
    return {};
}

RunResult BoardCheck::run(const std::function<void(const StepResult&)>& onStep) {
    RunResult result = runCheck(stages_, *session_, onStep, [this] { return stopRequested(); });
    // Whatever step it stopped after, no relay is left on.
    if (result.interrupted) link_->writeAllRelays(false);
    return result;
}

void BoardCheck::allRelaysOff() {
    // After a failed open() there is no link, and this does nothing.
    if (link_) link_->writeAllRelays(false);
}

QString BoardCheck::lineName() const {
    if (link_ && link_->throughGateway()) return link_->displayName();
    return QStringLiteral("%1, %2 baud").arg(device_).arg(settings_.baud);
}

bool BoardCheck::lineEchoes() const { return link_ && link_->echoes(); }

}  // namespace check
